#pragma once

// The parts that an output cut for the M770 must be, worked out here from
// the rules alone, from its uncut conversion: the output itself where it
// fits, else one packed part, else parts of whole 27-byte blocks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "wave_bytes.h"

struct written_output {
    unsigned number;  // 0: under the output's own name
    bytes content;
};

inline bool operator==(const written_output& a, const written_output& b)
{
    return a.number == b.number && a.content == b.content;
}

inline void PrintTo(const written_output& output, std::ostream* out)
{
    *out << "{" << output.number << ", " << output.content.size() << " bytes}";
}

// The uncut output's audio and whether it holds a "fact" chunk, read from
// its chunks.
struct uncut_audio {
    bytes audio;
    bool has_fact = false;
};

inline uncut_audio audio_of(const bytes& output)
{
    uncut_audio found;
    for (std::size_t at = 54; at + 8 <= output.size();) {
        std::uint32_t size = static_cast<unsigned char>(output[at + 4]) |
                             static_cast<unsigned char>(output[at + 5]) << 8 |
                             static_cast<unsigned char>(output[at + 6]) << 16 |
                             static_cast<std::uint32_t>(static_cast<unsigned char>(output[at + 7])) << 24;
        if (output.compare(at, 4, "data") == 0)
            found.audio += output.substr(at + 8, size);
        if (output.compare(at, 4, "fact") == 0)
            found.has_fact = true;
        at += 8 + size + size % 2;
    }
    return found;
}

// A complete part as the M770 takes it, built here from the rules alone.
inline bytes packed(const bytes& audio, bool with_fact)
{
    bytes fact = with_fact ? chunk("fact", le32(static_cast<std::uint32_t>(audio.size() * 80 / 3))) : "";
    return converted(fact + chunk("data", audio));
}

// The most audio a part but the last takes: whole 27-byte blocks, and the
// pad byte of an odd body, within the part size.
inline std::size_t full_part_audio(std::uint64_t part_bytes, bool with_fact)
{
    std::size_t room = part_bytes - 62 - (with_fact ? 12 : 0);
    std::size_t audio = room - room % 27;
    while (audio + audio % 2 > room)
        audio -= 27;
    return audio;
}

// What the outputs must be, from the uncut conversion alone.
inline std::vector<written_output> expected_outputs(const bytes& uncut, std::uint64_t part_bytes)
{
    if (uncut.size() <= part_bytes)
        return {{0, uncut}};
    uncut_audio found = audio_of(uncut);
    if (packed(found.audio, found.has_fact).size() <= part_bytes)
        return {{0, packed(found.audio, found.has_fact)}};
    std::vector<written_output> parts;
    const std::size_t full = full_part_audio(part_bytes, found.has_fact);
    for (std::size_t at = 0; at < found.audio.size(); at += full)
        parts.push_back({static_cast<unsigned>(parts.size() + 1), packed(found.audio.substr(at, full), found.has_fact)});
    return parts;
}


// The recordings the walk tells apart, around a given audio.
struct layout {
    const char* name;
    bytes (*make)(const bytes& audio);
};

inline const layout layouts[] = {
    {"one_data", [](const bytes& a) { return riff(kd57_fmt() + chunk("data", a)); }},
    {"fact_first", [](const bytes& a) { return riff(kd57_fmt() + chunk("fact", le32(7)) + chunk("data", a)); }},
    // Odd bodies with their pad bytes, a chunk passed over between them.
    {"several_data",
     [](const bytes& a) {
         std::size_t third = a.size() / 3, second_end = std::min(a.size(), 2 * third + 1);
         return riff(kd57_fmt() + chunk("fact", le32(1)) + chunk("data", a.substr(0, third)) +
                     chunk("LIST", audio(5)) + chunk("data", a.substr(third, second_end - third)) +
                     chunk("data", a.substr(second_end)));
     }},
    // The uncut output longer than its packed parts.
    {"long_fact_chunk", [](const bytes& a) { return riff(kd57_fmt() + chunk("fact", audio(301)) + chunk("data", a)); }},
    {"cut_short", [](const bytes& a) { return riff(kd57_fmt() + chunk("fact", le32(3)) + raw_chunk("data", 900000, a)); }},
    {"unfinished", [](const bytes& a) { return riff(kd57_fmt() + raw_chunk("data", 0, "")) + a; }},
};

