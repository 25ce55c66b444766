#pragma once

#include <cstddef>
#include <cstdint>

#include "wave/door.h"
#include "wave/wave_result.h"

struct output_parts;

// The output as the conversion writes it: strictly in order from its first
// byte, so that the count of bytes written is its length. The size patch
// takes the length from this count, never from the stream's position, which
// on a device such as /dev/null says nothing about what was written.
//
// An output without a door only counts: a conversion onto it judges the
// input, writing nothing anywhere.
//
// An output may be held back in memory (`held`), in one of two ways:
// - a block that the caller gives (`hold_all` false): the bytes reach the
//   output a block of `held_room` at a time, and the size patch of an output
//   that still lies whole in the block is made there, so that such an output
//   is one write and no seek. Only for a stream that the caller opened
//   itself, at the start of the file and not in append mode: held back, the
//   patch cannot tell where such a stream writes.
// - an output that cannot seek (`hold_all`): the whole output is held, in
//   memory of the library's that grows up to `held_limit`, and written with
//   its sizes once it is complete; a longer one fails
//   (wave_output_unseekable) with nothing written.
//
// An output cut into parts (`parts`, wave/output_parts.h) is held whole in
// the same way while it may still fit one part; once it is longer, its
// memory goes, the stream only counts, and the parts take the audio.
struct output_stream {
    door* io = nullptr;        // null: nothing is written, the bytes are only counted
    std::uint64_t length = 0;  // bytes written so far
    unsigned char* held = nullptr;
    std::size_t held_room = 0;
    std::size_t held_count = 0;  // the output's last bytes, not yet sent on
    bool at_start = false;       // the output told position 0 before the first byte: it can seek
    bool hold_all = false;       // the output cannot seek: all of it is held in memory the library owns
    std::uint64_t held_limit = 0;
    wave_result failure = wave_write_failed;  // why the last write failed
    output_parts* parts = nullptr;  // the output is cut into parts
    bool uncut_dropped = false;     // cut into parts, it grew longer than a part: no longer held
};

// Whether the output's length must fit the RIFF size field: not for one cut
// into parts, whose parts are short.
inline bool bound_by_riff_size(const output_stream& output)
{
    return !output.parts;
}

// The memory of an output held whole, freed.
void release_held(output_stream& output);

// Copies the block into the held memory, sending it on each time it fills
// (or, for an output held whole, growing it up to its limit).
bool hold_output(output_stream& output, const void* bytes, std::size_t count);

// Sends what is held to the output.
bool send_held(output_stream& output);

// Whether the whole output is still held, nothing of it sent yet, so that
// the sizes can be patched in memory: on a stream that can seek (a pipe
// fails at the size patch, as unheld), or held whole.
inline bool all_held(const output_stream& output)
{
    return output.held && (output.at_start || output.hold_all) && output.held_count == output.length;
}

// Writes the body of a "data" chunk, its pad byte excluded: the parts of an
// output cut into parts get it too (wave/output_parts.cpp).
bool write_audio(output_stream& output, const void* bytes, std::size_t count);

// A "fact" chunk is about to be copied: an output cut into parts gives each
// part one (wave/output_parts.cpp).
bool note_fact_copied(output_stream& output);

// Writes all of the block or reports that it could not.
inline bool write_output(output_stream& output, const void* bytes, std::size_t count)
{
    if (output.held || output.hold_all)
        return hold_output(output, bytes, count);
    if (output.io && !write_door(*output.io, bytes, count)) {
        output.failure = wave_write_failed;
        return false;
    }
    output.length += count;
    return true;
}
