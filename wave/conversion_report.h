#pragma once

#include <cstdint>
#include <cstring>

#include "morventa.h"

// The walk's notes into the caller's morventa_report, where there is one: a
// null report takes no note at all, so a conversion without one does no
// more work than before. The lists are bounded: entries past their room are
// only counted.

inline void start_report(morventa_report* report)
{
    if (report)
        std::memset(report, 0, sizeof *report);
}

inline void finish_report(morventa_report* report, morventa_outcome outcome, std::uint64_t output_bytes)
{
    if (!report)
        return;
    report->outcome = outcome;
    report->output_bytes = output_bytes;
}

inline void note_chunk(morventa_report* report, const unsigned char* id, std::uint32_t declared_size,
                       morventa_chunk_fate fate)
{
    if (!report)
        return;
    if (report->chunk_count == MORVENTA_REPORT_CHUNKS) {
        ++report->chunks_omitted;
        return;
    }
    morventa_chunk& entry = report->chunks[report->chunk_count++];
    std::memcpy(entry.id, id, sizeof entry.id);
    entry.declared_size = declared_size;
    entry.fate = fate;
}

// A mended chunk ends the walk: it is the last chunk met, kept in the list
// unless the list was full before it.
inline void note_mend(morventa_report* report, morventa_mend mend, std::uint64_t body_bytes)
{
    if (!report)
        return;
    report->mend = mend;
    report->mended_bytes = body_bytes;
    if (report->chunks_omitted == 0 && report->chunk_count > 0)
        report->chunks[report->chunk_count - 1].fate =
            mend == morventa_unfinished ? morventa_chunk_unfinished : morventa_chunk_cut_short;
}

inline void note_audio(morventa_report* report, std::uint64_t body_bytes)
{
    if (report)
        report->audio_bytes += body_bytes;
}

inline void note_format(morventa_report* report, std::uint16_t tag, std::uint16_t channels,
                        std::uint32_t samples_per_sec, std::uint32_t avg_bytes_per_sec, bool accepted)
{
    if (!report)
        return;
    if (report->format_count == MORVENTA_REPORT_FORMATS) {
        ++report->formats_omitted;
        return;
    }
    report->formats[report->format_count++] = {tag, channels, samples_per_sec, avg_bytes_per_sec, accepted ? 1 : 0};
}
