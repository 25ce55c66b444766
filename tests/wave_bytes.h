#pragma once

// Builders for the bytes of test recordings, and for the output expected of
// them. The expected header is spelled out here on its own, not taken from
// the tool, so that a fault in the tool's template shows.

#include <cstdint>
#include <string>

using bytes = std::string;

inline bytes le16(std::uint16_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline bytes le32(std::uint32_t value)
{
    return le16(static_cast<std::uint16_t>(value & 0xFFFF)) + le16(static_cast<std::uint16_t>(value >> 16));
}

// A chunk whose header declares `declared_size`, followed by exactly `body`:
// for chunks cut short or otherwise lying about their size.
inline bytes raw_chunk(const char* id, std::uint32_t declared_size, const bytes& body)
{
    return bytes(id, 4) + le32(declared_size) + body;
}

// A well-formed chunk: its size is the body's, and an odd body gets a pad byte.
inline bytes chunk(const char* id, const bytes& body)
{
    bytes padded = body;
    if (padded.size() % 2 == 1)
        padded += '\0';
    return raw_chunk(id, static_cast<std::uint32_t>(body.size()), padded);
}

// A RIFF/WAVE file around the given chunks, with a true RIFF size.
inline bytes riff(const bytes& chunks)
{
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// The fmt record; `extension` follows it inside the chunk body.
inline bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t byte_rate,
                      const bytes& extension = le16(0))
{
    return le16(tag) + le16(channels) + le32(rate) + le32(byte_rate) + le16(27) + le16(16) + extension;
}

inline bytes kd57_fmt(std::uint16_t tag = 0x0074)
{
    return chunk("fmt ", fmt_body(tag, 1, 8000, 300, le16(2) + le16(0x0140)));
}

// Stand-in coded audio: every byte value appears, none of it is silence.
// The generator works modulo 2^32: the products are taken in 64 bits and
// cut to 32 on purpose, so that no arithmetic wraps unseen.
inline bytes audio(std::size_t count, unsigned seed = 1)
{
    bytes out(count, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(std::uint64_t{seed} * 2654435761u + 1);
    for (auto& byte : out) {
        state = static_cast<std::uint32_t>(std::uint64_t{state} * 1103515245u + 12345u);
        byte = static_cast<char>(state >> 24);
    }
    return out;
}

// What every converted file must be: the fixed header with its RIFF size,
// then the copied chunks.
inline bytes converted(const bytes& copied_chunks)
{
    bytes header = "RIFF" + le32(static_cast<std::uint32_t>(46 + copied_chunks.size())) + "WAVE";
    header += "fmt " + le32(34) + le16(0x0074) + le16(1) + le32(8000) + le32(300) + le16(27) + le16(16) + le16(16);
    header += "KEL." + le32(8) + le32(0) + "KELa";
    return header + copied_chunks;
}
