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
struct output_stream {
    std::FILE* file;       // null: nothing is written, the bytes are only counted
    std::uint64_t length;  // bytes written so far
};

// Writes all of the block or reports that it could not.
inline bool write_output(output_stream& output, const void* bytes, std::size_t count)
{
    if (output.file && std::fwrite(bytes, 1, count, output.file) != count)
        return false;
    output.length += count;
    return true;
}
