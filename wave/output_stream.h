#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The output as the conversion writes it: strictly in order from its first
// byte, so that the count of bytes written is its length. The size patch
// takes the length from this count, never from the stream's position, which
// on a device such as /dev/null says nothing about what was written.
//
// An output without a file only counts: a conversion onto it judges the
// input, writing nothing anywhere.
//
// An output may be held back in memory that the caller gives (`held`): the
// bytes then reach the file a block of `held_room` at a time, and the size
// patch of an output that still lies whole in the block is made there, so
// that such an output is one write and no seek. Only for a stream that the
// caller opened itself, at the start of the file and not in append mode:
// held back, the patch cannot tell where such a stream writes.
struct output_stream {
    std::FILE* file;       // null: nothing is written, the bytes are only counted
    std::uint64_t length;  // bytes written so far
    unsigned char* held = nullptr;
    std::size_t held_room = 0;
    std::size_t held_count = 0;  // the output's last bytes, not yet sent to the file
    bool at_start = false;       // the stream told position 0 before the first byte: it can seek
};

// Copies the block into the held memory, sending it on each time it fills.
bool hold_output(output_stream& output, const void* bytes, std::size_t count);

// Sends what is held to the file.
bool send_held(output_stream& output);

// Whether the whole output is still held, nothing of it in the file yet,
// on a stream that can seek (a pipe fails at the size patch, as unheld).
inline bool all_held(const output_stream& output)
{
    return output.held && output.at_start && output.held_count == output.length;
}

// Writes all of the block or reports that it could not.
inline bool write_output(output_stream& output, const void* bytes, std::size_t count)
{
    if (output.held && output.file)
        return hold_output(output, bytes, count);
    if (output.file && std::fwrite(bytes, 1, count, output.file) != count)
        return false;
    output.length += count;
    return true;
}
