#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian fields of RIFF files, decoded byte by byte so that the host's
// byte order and struct layout never matter.
inline std::uint16_t read_le16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t read_le32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void write_le32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A body of odd length is followed by a pad byte, so that every chunk starts
// at an even offset. Done in 64 bits: 0xFFFFFFFF rounds to 2^32, not to 0.
inline std::uint64_t padded_size(std::uint32_t declared_size)
{
    return std::uint64_t{declared_size} + (declared_size & 1u);
}
