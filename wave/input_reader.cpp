#include "wave/input_reader.h"

#include <cstring>

#include "wave/stream_position.h"

namespace {

// A successful seek clears the end-of-file indicator by the C standard, but
// not every C runtime does it; reads after a seek must not depend on it.
bool seek_from_here(input_reader& input, std::int64_t offset)
{
    if (!seek_relative(input.file, offset))
        return false;
    std::clearerr(input.file);
    return true;
}

std::size_t serve_kept(input_reader& input, unsigned char* bytes, std::size_t count)
{
    std::size_t served = count < input.kept_count ? count : input.kept_count;
    std::memcpy(bytes, input.kept, served);
    input.kept_count -= served;
    std::memmove(input.kept, input.kept + served, input.kept_count);
    return served;
}

bool read_and_drop(input_reader& input, std::uint64_t count)
{
    while (count > 0) {
        std::size_t wanted = count < sizeof input.dropped ? static_cast<std::size_t>(count) : sizeof input.dropped;
        std::size_t got = read_input(input, input.dropped, wanted);
        if (got < wanted)
            return !read_failed(input);
        count -= got;
    }
    return true;
}

// Whether the stream tells a position, asked once: a pipe or a terminal does
// not. Asked at the first need rather than at the start, since with some C
// runtimes the asking is a system call of its own.
bool may_seek(input_reader& input)
{
    if (input.can_seek == seeking::untold) {
        std::uint64_t position = 0;
        input.can_seek = tell_position(input.file, position) ? seeking::possible : seeking::impossible;
    }
    return input.can_seek == seeking::possible;
}

} // namespace

input_reader reader_for(std::FILE* file)
{
    return {file, seeking::untold, {}, 0, {}};
}

std::size_t read_input(input_reader& input, void* bytes, std::size_t count)
{
    auto* into = static_cast<unsigned char*>(bytes);
    std::size_t served = serve_kept(input, into, count);
    if (served == count)
        return served;
    return served + std::fread(into + served, 1, count - served, input.file);
}

bool read_failed(const input_reader& input)
{
    return std::ferror(input.file) != 0;
}

// A device can refuse a seek that a file takes, such as one past its end: the
// bytes are then read instead, as on a pipe, so that a recording on a device
// converts as the same bytes in a file do.
bool pass_over(input_reader& input, std::uint64_t count)
{
    if (count <= short_pass)
        return read_and_drop(input, count);
    // Bytes kept are passed over first; the seek goes on from the stream.
    std::size_t kept = input.kept_count;
    input.kept_count = 0;
    count -= kept;
    if (may_seek(input) && seek_from_here(input, static_cast<std::int64_t>(count)))
        return true;
    return read_and_drop(input, count);
}

input_length bytes_to_end(input_reader& input, std::uint64_t& count)
{
    std::uint64_t here = 0, end = 0;
    if (input.can_seek == seeking::impossible)
        return input_length::unknown;
    if (!tell_position(input.file, here)) {
        input.can_seek = seeking::impossible;
        return input_length::unknown;
    }
    input.can_seek = seeking::possible;
    bool told = seek_to_end(input.file) && tell_position(input.file, end);
    // Back to where the reader was, whether or not the end could be found.
    if (!seek_to(input.file, here))
        return input_length::failed;
    std::clearerr(input.file);
    // A device such as /dev/zero ends at 0 by its seeks: no length at all.
    if (!told || end < here)
        return input_length::unknown;
    // The bytes kept come before the stream's position.
    count = end - here + input.kept_count;
    return input_length::known;
}

bool give_back(input_reader& input, const unsigned char* bytes, std::size_t count)
{
    if (count + input.kept_count > sizeof input.kept)
        return false;
    std::memmove(input.kept + count, input.kept, input.kept_count);
    std::memcpy(input.kept, bytes, count);
    input.kept_count += count;
    return true;
}
