#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "wave/output_stream.h"
#include "wave/wave_result.h"

// Every output starts with this fixed header: RIFF/WAVE and a 34-byte "fmt "
// chunk that declares KD57 under tag 0x0074 with its 16-byte codec extension.
constexpr std::uint64_t header_template_size = 54;

// Writes the header template at the start of the output; an output that
// tells another position than 0 is refused (wave_write_failed) with nothing
// written.
wave_result write_header_template(output_stream& output);

// The header template with its RIFF size filled in, into 54 bytes at `at`:
// how each part of an output cut into parts begins.
void put_header_template(unsigned char* at, std::uint32_t riff_size);

// The longest output whose RIFF size field can hold its length less 8.
constexpr std::uint64_t largest_output_length = (std::uint64_t{1} << 32) + 7;

// A copied chunk whose body the input did not hold as its header declared
// (cut short, or an unfinished recording's "data" chunk): its size field in
// the output must declare the body bytes that the output got.
struct chunk_size_patch {
    bool pending;
    std::uint64_t field_offset;  // where the size field stands in the output
    std::uint64_t body_size;     // the body bytes copied, pad byte not counted
};

// Whether `header`, the first 54 bytes of an output `length` bytes long, is
// the header template with the RIFF size that the size patch gives that
// length: what a complete conversion starts with. A run killed before the
// patch leaves 0 there.
bool is_complete_output_header(const unsigned char* header, std::uint64_t length);

// Whether `header` (54 bytes) is the header template with any RIFF size:
// what this tool's outputs start with, complete or not.
bool is_output_header_template(const unsigned char* header);

// Whether the `count` bytes (1 or more) of a file's start are the header
// template with any RIFF size, or a start of it: what this tool's outputs
// begin with, complete or not, also one cut off within its header.
bool begins_like_output_header(const unsigned char* bytes, std::size_t count);

// The RIFF size field for an output of the given total length (length - 8);
// false when that does not fit the field's 32 bits.
bool riff_size_for_length(std::uint64_t output_length, std::uint32_t& riff_size);

// Fills in the size field of a pending chunk patch, then the RIFF size field
// from the output's length. An output too long for the field is
// wave_too_large, and then nothing is patched.
wave_result patch_sizes(output_stream& output, const chunk_size_patch& chunk);
