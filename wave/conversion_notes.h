#pragma once

#include <cstdint>

#include "morventa.h"
#include "wave/door.h"

// What the walk meets, as it meets it: each chunk, each format read and the
// mend, counted here and handed on as an event (morventa_event) to whoever
// asked: the caller's listing (its lines made by the one formatter,
// morventa_listing_lines), the caller's event callback, and version 1's
// fixed report. A conversion that asks for none of them only counts.
struct walk_notes {
    door* io = nullptr;                 // its listing and event calls, where the caller gave them
    morventa_report* report = nullptr;  // version 1's report, or null
    std::uint64_t audio_bytes = 0;      // body bytes of the "data" chunks copied, pad bytes excluded
    morventa_mend mend = morventa_intact;
    std::uint64_t mended_bytes = 0;
    std::uint64_t chunk_count = 0;
    std::uint64_t format_count = 0;
    morventa_chunk last_chunk{};  // the chunk met last, which a format or a mend is about
};

void note_chunk(walk_notes& notes, const unsigned char* id, std::uint32_t declared_size, morventa_chunk_fate fate);

void note_format(walk_notes& notes, std::uint16_t tag, std::uint16_t channels, std::uint32_t samples_per_sec,
                 std::uint32_t avg_bytes_per_sec, bool accepted);

// A mended chunk ends the walk: it is the last chunk met.
void note_mend(walk_notes& notes, morventa_mend mend, std::uint64_t body_bytes);

// An output of a conversion cut into parts is written whole: `number` 0 is
// the output under its own name.
void note_part(walk_notes& notes, unsigned number, std::uint64_t output_bytes, std::uint64_t audio_bytes);

inline void note_audio(walk_notes& notes, std::uint64_t body_bytes)
{
    notes.audio_bytes += body_bytes;
}

// Version 1's report: emptied before the walk, and given the outcome and
// the totals after it.
void start_report(morventa_report* report);
void finish_report(morventa_report* report, const walk_notes& notes, morventa_outcome outcome,
                   std::uint64_t output_bytes);
