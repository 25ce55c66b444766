/*
 * Puts the POSIX calls fseeko and ftello behind plain true-or-false results, with the width of
 * off_t checked at compile time.
 */
#include "wave/stream_position.h"

#include <sys/types.h>

static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");

bool seek_relative(std::FILE* stream, std::int64_t offset)
{
    return fseeko(stream, static_cast<off_t>(offset), SEEK_CUR) == 0;
}

bool seek_to(std::FILE* stream, std::uint64_t position)
{
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool seek_to_end(std::FILE* stream)
{
    return fseeko(stream, 0, SEEK_END) == 0;
}

bool tell_position(std::FILE* stream, std::uint64_t& position)
{
    off_t at = ftello(stream);
    // ftello gives -1 where there is no position, as on a pipe; `position` then keeps its old
    // value.
    if (at < 0)
        return false;
    position = static_cast<std::uint64_t>(at);
    return true;
}
