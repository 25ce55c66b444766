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

} // namespace

input_reader reader_for(std::FILE* file)
{
    std::uint64_t position = 0;
    return {file, tell_position(file, position), {}, 0, {}};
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
    if (input.seekable && seek_from_here(input, static_cast<std::int64_t>(count)))
        return true;
    return read_and_drop(input, count);
}

bool give_back(input_reader& input, const unsigned char* bytes, std::size_t count)
{
    if (input.seekable)
        return seek_from_here(input, -static_cast<std::int64_t>(count));
    if (count + input.kept_count > sizeof input.kept)
        return false;
    std::memmove(input.kept + count, input.kept, input.kept_count);
    std::memcpy(input.kept, bytes, count);
    input.kept_count += count;
    return true;
}
