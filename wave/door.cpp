#include "wave/door.h"

#include <cstring>

namespace {

// Whether the caller's struct, `size` bytes long, holds the member.
bool holds(const morventa_io& io, std::size_t offset, std::size_t member_size)
{
    return io.size >= offset + member_size;
}

} // namespace

#define MORVENTA_TAKE(member)                                                        \
    if (holds(io, offsetof(morventa_io, member), sizeof io.member))                  \
        taken.member = io.member

door door_from(const morventa_io& io)
{
    door taken;
    MORVENTA_TAKE(context);
    MORVENTA_TAKE(read);
    MORVENTA_TAKE(seek_input);
    MORVENTA_TAKE(write);
    MORVENTA_TAKE(seek_output);
    MORVENTA_TAKE(listing);
    MORVENTA_TAKE(event);
    MORVENTA_TAKE(hold_limit);
    MORVENTA_TAKE(flags);
    MORVENTA_TAKE(copy);
    MORVENTA_TAKE(part_bytes);
    MORVENTA_TAKE(next_part);
    return taken;
}

#undef MORVENTA_TAKE

std::int64_t seek_input(door& io, std::int64_t offset, int whence)
{
    if (!io.seek_input)
        return -1;
    int error = 0;
    std::int64_t position = io.seek_input(io.context, offset, whence, &error);
    if (position < 0)
        io.input_error = error;
    return position < 0 ? -1 : position;
}

std::int64_t input_position(door& io)
{
    return seek_input(io, 0, SEEK_CUR);
}

std::int64_t seek_output(door& io, std::int64_t offset, int whence)
{
    if (!io.seek_output)
        return -1;
    int error = 0;
    std::int64_t position = io.seek_output(io.context, offset, whence, &error);
    if (position < 0)
        io.output_error = error;
    return position < 0 ? -1 : position;
}

std::int64_t output_position(door& io)
{
    return seek_output(io, 0, SEEK_CUR);
}

std::size_t read_door(door& io, void* bytes, std::size_t count, bool& failed)
{
    auto* into = static_cast<unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        int error = 0;
        std::int64_t got = io.read(io.context, into + done, count - done, &error);
        if (got < 0 || static_cast<std::uint64_t>(got) > count - done) {
            // More than was asked is no read the library can trust.
            failed = true;
            io.input_error = got < 0 ? error : 0;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool write_door(door& io, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        int error = 0;
        std::int64_t wrote = io.write(io.context, from, count, &error);
        // A write that takes nothing would be asked again for ever.
        if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > count) {
            io.output_error = wrote < 0 ? error : 0;
            return false;
        }
        from += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::int64_t copy_door(door& io, std::uint64_t count)
{
    if (!io.copy || count == 0)
        return 0;
    std::int64_t copied = io.copy(io.context, count);
    if (copied < 0)
        return 0;
    return static_cast<std::uint64_t>(copied) > count ? -1 : copied;
}
