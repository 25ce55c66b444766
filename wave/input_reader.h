#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The input as the walk reads it: forward only, with two ways of moving on
// that work whether or not the input can seek. On a file, passing over bytes
// is a seek forward and giving bytes back a seek back. On a pipe, a FIFO or a
// terminal, passed-over bytes are read and dropped, and bytes given back are
// kept and served again by the next read; so are passed-over bytes where a
// device refuses the seek. Callers never learn which way it
// went, and nothing here depends on the C runtime's end-of-file indicator.
constexpr std::size_t max_given_back = 18;  // the fmt record, the longest read given back

struct input_reader {
    std::FILE* file;
    bool seekable;
    unsigned char kept[max_given_back];  // given back and not yet served again
    std::size_t kept_count;
    unsigned char dropped[1024];  // where passed-over bytes go when they are read
};

input_reader reader_for(std::FILE* file);

// Reads up to `count` bytes and returns how many came; fewer means the end of
// the input or a read error, which read_failed tells apart.
std::size_t read_input(input_reader& input, void* bytes, std::size_t count);
bool read_failed(const input_reader& input);

// Moves past `count` bytes. Passing over the end is no error: the next read
// then finds nothing. False only when the input failed.
bool pass_over(input_reader& input, std::uint64_t count);

// Gives back the last `count` bytes of the read just made, which start at
// `bytes`, so that the next read begins with them again.
bool give_back(input_reader& input, const unsigned char* bytes, std::size_t count);
