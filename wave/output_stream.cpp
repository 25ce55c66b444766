/*
 * Gathers output bytes in memory before they reach the door. hold_output fills the buffer, then
 * either enlarges the library's own memory through grow_held or empties the caller's block through
 * send_held. length keeps counting across sends while held_count restarts, and all_held compares
 * the two.
 */
#include "wave/output_stream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Room for `wanted` bytes in an output held whole: doubled as it grows, so
// that a long output is copied a few times only, and never past the limit.
bool grow_held(output_stream& output, std::size_t wanted)
{
    if (wanted > output.held_limit) {
        output.failure = wave_output_unseekable;
        return false;
    }
    std::size_t room = output.held_room ? output.held_room : 4096;
    while (room < wanted)
        room = room > SIZE_MAX / 2 ? SIZE_MAX : room * 2;
    // Still at least wanted, which was checked against the limit above: with a limit of 5000,
    // wanting 4500 doubles 4096 to 8192 and is cut to 5000.
    if (room > output.held_limit)
        room = static_cast<std::size_t>(output.held_limit);
    void* grown = std::realloc(output.held, room);
    // A failed realloc leaves the old block allocated and still in held, for release_held to free.
    if (!grown) {
        output.failure = wave_out_of_memory;
        return false;
    }
    output.held = static_cast<unsigned char*>(grown);
    output.held_room = room;
    return true;
}

} // namespace

void release_held(output_stream& output)
{
    if (output.hold_all)
        std::free(output.held);
    output.held = nullptr;
    output.held_room = 0;
    output.held_count = 0;
}

bool hold_output(output_stream& output, const void* bytes, std::size_t count)
{
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    if (count == 0)
        return true;
    if (output.hold_all) {
        // Testing count first keeps the subtraction from wrapping below zero.
        if (output.parts && (count > output.held_limit || output.held_count > output.held_limit - count)) {
            // Longer than a part: the parts take it on, and this stream counts.
            release_held(output);
            // Cleared only after release_held, which frees the memory only while hold_all is set.
            output.hold_all = false;
            output.io = nullptr;
            output.uncut_dropped = true;
            output.length += count;
            return true;
        }
        if (count > SIZE_MAX - output.held_count || !(output.held_count + count <= output.held_room ||
                                                      grow_held(output, output.held_count + count)))
            return false;
        std::memcpy(output.held + output.held_count, from, count);
        output.held_count += count;
        output.length += count;
        return true;
    }
    while (count > 0) {
        // Sent only when more bytes arrive, so an output that exactly fills the block can still
        // have its sizes patched in memory.
        if (output.held_count == output.held_room && !send_held(output))
            return false;
        std::size_t room = output.held_room - output.held_count;
        std::size_t part = count < room ? count : room;
        std::memcpy(output.held + output.held_count, from, part);
        output.held_count += part;
        output.length += part;
        from += part;
        count -= part;
    }
    return true;
}

bool send_held(output_stream& output)
{
    std::size_t count = output.held_count;
    // Reset before the write, so bytes of a failed write are not sent again.
    output.held_count = 0;
    if (count == 0 || !output.io || write_door(*output.io, output.held, count))
        return true;
    output.failure = wave_write_failed;
    return false;
}
