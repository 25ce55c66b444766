/*
 * Gathers output in a block of memory and writes it to the file a block at a time, with the length
 * counted on taking bytes in, not on sending.
 */
#include "wave/output_stream.h"

#include <cstring>

bool hold_output(output_stream& output, const void* bytes, std::size_t count)
{
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A full block waits until more bytes come, so an output of exactly held_room bytes is
        // still whole in memory for patch_sizes.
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
    output.held_count = 0;
    return count == 0 || std::fwrite(output.held, 1, count, output.file) == count;
}
