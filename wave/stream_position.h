#pragma once

#include <cstdint>
#include <cstdio>

// Seeks and tells with 64-bit offsets, so that chunks of up to 4 GiB can be
// passed over and an input's position told even where `long` has 32 bits.
bool seek_relative(std::FILE* stream, std::int64_t offset);
bool seek_to(std::FILE* stream, std::uint64_t position);
bool tell_position(std::FILE* stream, std::uint64_t& position);
bool seek_to_end(std::FILE* stream);
