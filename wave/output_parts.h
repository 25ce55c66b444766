#pragma once

#include <cstddef>
#include <cstdint>

#include "wave/conversion_notes.h"
#include "wave/door.h"
#include "wave/output_header.h"
#include "wave/output_stream.h"
#include "wave/wave_result.h"

// An output cut into parts that the M770 plays (io.part_bytes), in the one
// pass of the walk. The uncut output is held whole by its stream while it
// may still fit one part; its audio, the bodies of its "data" chunks, comes
// here besides, and nothing is written while the uncut output may fit.
// Once it is longer than a part, the parts decide:
// - while the audio still fits one part (its header, a 4-byte "fact" chunk
//   when the output holds any, one "data" chunk and a pad byte), it is held
//   for a single part written under the output's own name;
// - once it passes that, the output is cut: part 1 takes the whole 27-byte
//   blocks that fit, and each part after it is written as soon as it is as
//   full; the last takes the rest. No block is split.
// Each output is written whole, its sizes in place, into the output that
// io.next_part gave for it, so that the caller learns which output it is
// before the first byte. Whether the parts have a "fact" chunk is fixed
// when the output is cut: a "fact" chunk after that, in parts without one,
// fails the conversion (wave_fact_after_parts).
struct output_parts {
    door* io = nullptr;
    walk_notes* notes = nullptr;  // each output written is an event
    std::uint64_t part_bytes = 0;
    bool fact_met = false;   // the uncut output holds a "fact" chunk
    bool cut = false;        // parts numbered from 1 are written
    bool with_fact = false;  // the parts' "fact" chunk, fixed when the output was cut
    std::size_t capacity = 0;      // a full part's audio: whole blocks
    unsigned written = 0;          // parts written
    std::uint64_t bytes_written = 0;  // every output's bytes
    bool all_fit_m770 = true;         // every output written is at most MORVENTA_M770_BYTES long
    // The part in making: room for its chunk headers, then its audio and
    // the pad byte.
    unsigned char* buffer = nullptr;
    std::size_t buffer_room = 0;
    std::size_t audio_count = 0;
    wave_result failure = wave_ok;
};

// Whether the door's part size is one that parts can be made of.
bool part_size_allowed(std::uint64_t part_bytes);

// The parts of `output`, whose stream is cut through them.
void start_parts(output_parts& parts, door& io, walk_notes& notes, output_stream& output);

// Audio that the uncut output has just been given (`uncut_held`: it may
// still fit, and nothing is cut yet).
bool take_audio(output_parts& parts, const unsigned char* bytes, std::size_t count, bool uncut_held);

// The conversion has walked its input to the end: writes the uncut output
// where it fits, or the single part, or the parts still held.
wave_result finish_parts(output_parts& parts, output_stream& output, const chunk_size_patch& chunk);

void release_parts(output_parts& parts);
