#pragma once

// The sample recording that the repository carries (samples/kd57-181c.wav):
// ten seconds of stand-in KD57 audio labelled with tag 0x181C, with a LIST
// chunk that the conversion drops.

#include "wave_bytes.h"

inline bytes sample_kept_chunks()
{
    return chunk("fact", le32(80000)) + chunk("data", audio(3000, 57));
}

inline bytes sample_recording()
{
    bytes list = chunk("LIST", "INFO" + chunk("INAM", "Sample recording") + chunk("ISFT", "morventa tests"));
    bytes kept = sample_kept_chunks();
    const std::size_t fact_size = 12;
    return riff(kd57_fmt(0x181C) + kept.substr(0, fact_size) + list + kept.substr(fact_size));
}
