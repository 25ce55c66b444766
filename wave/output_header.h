#pragma once

#include <cstdint>

#include "wave/output_stream.h"
#include "wave/wave_result.h"

// Every output starts with this fixed header: RIFF/WAVE and a 34-byte "fmt "
// chunk that declares KD57 under tag 0x0074 with its 16-byte codec extension.
constexpr std::uint64_t header_template_size = 54;

// Writes the header template at the start of the freshly opened output.
wave_result write_header_template(output_stream& output);

// The RIFF size field for an output of the given total length (length - 8);
// false when that does not fit the field's 32 bits.
bool riff_size_for_length(std::uint64_t output_length, std::uint32_t& riff_size);

// Fills in the RIFF size field from the output's length. An output too long
// for the field is wave_too_large.
wave_result patch_riff_size(output_stream& output);
