#include "wave/stdio_door.h"

#include <cerrno>

#include "wave/file_copy.h"
#include "wave/listing.h"
#include "wave/stream_identity.h"
#include "wave/stream_position.h"

namespace {

stdio_streams& streams_of(void* context)
{
    return *static_cast<stdio_streams*>(context);
}

// fread until the count or the end; a read that comes up short is the end
// or a failure, and the stream is asked nothing more until it is sought, as
// a terminal would wait for more after the end of what was typed.
std::int64_t read_input(void* context, void* bytes, std::size_t count, int* error)
{
    stdio_streams& streams = streams_of(context);
    if (streams.input_failed) {
        *error = streams.input_error;
        return -1;
    }
    if (streams.input_ended)
        return 0;
    errno = 0;
    std::size_t got = std::fread(bytes, 1, count, streams.input);
    if (got < count) {
        if (std::ferror(streams.input)) {
            streams.input_failed = true;
            streams.input_error = errno;
            if (got == 0) {
                *error = streams.input_error;
                return -1;
            }
        } else {
            streams.input_ended = true;
        }
    }
    return static_cast<std::int64_t>(got);
}

// Where the stream stands, or -1; asking does not move it, so that what the
// stream has buffered stays.
std::int64_t tell(std::FILE* stream, int* error)
{
    std::uint64_t position = 0;
    errno = 0;
    if (!tell_position(stream, position)) {
        *error = errno;
        return -1;
    }
    return static_cast<std::int64_t>(position);
}

// A seek to a position of the caller's is where it lands; otherwise the
// stream is asked.
std::int64_t seek(std::FILE* stream, std::int64_t offset, int whence, int* error)
{
    if (offset == 0 && whence == SEEK_CUR)
        return tell(stream, error);
    errno = 0;
    bool moved = whence == SEEK_SET   ? seek_to(stream, static_cast<std::uint64_t>(offset))
                 : whence == SEEK_END ? offset == 0 && seek_to_end(stream)
                                      : seek_relative(stream, offset);
    if (!moved) {
        *error = errno;
        return -1;
    }
    return whence == SEEK_SET ? offset : tell(stream, error);
}

// A successful seek clears the end-of-file indicator by the C standard, but
// not every C runtime does it; reads after a seek must not depend on it.
std::int64_t seek_input(void* context, std::int64_t offset, int whence, int* error)
{
    stdio_streams& streams = streams_of(context);
    std::int64_t position = seek(streams.input, offset, whence, error);
    if (position >= 0 && !(offset == 0 && whence == SEEK_CUR)) {
        std::clearerr(streams.input);
        streams.input_ended = false;
        streams.input_failed = false;
    }
    return position;
}

// A seek of a stream whose file cannot be sought (see stream_seeks),
// refused as the system refuses it.
std::int64_t refuse_seek(void*, std::int64_t, int, int* error)
{
    *error = ESPIPE;
    return -1;
}

} // namespace

std::int64_t write_stdio_output(void* context, const void* bytes, std::size_t count, int* error)
{
    stdio_streams& streams = streams_of(context);
    if (streams.output_failed) {
        *error = streams.output_error;
        return -1;
    }
    errno = 0;
    if (std::fwrite(bytes, 1, count, streams.output) != count) {
        *error = errno;
        return -1;
    }
    return static_cast<std::int64_t>(count);
}

namespace {

std::int64_t seek_output(void* context, std::int64_t offset, int whence, int* error)
{
    stdio_streams& streams = streams_of(context);
    if (streams.output_failed) {
        *error = streams.output_error;
        return -1;
    }
    return seek(streams.output, offset, whence, error);
}

// Whether the platform's copy may be tried: two regular files, asked
// once, and nothing that the input's reads already met.
bool may_copy_inside(stdio_streams& streams)
{
    if (streams.copy_untried) {
        streams.copy_untried = false;
        stream_identity input, output;
        streams.copy_refused = !(identify_stream(streams.input, input) && input.regular &&
                                 identify_stream(streams.output, output) && output.regular);
    }
    return !streams.copy_refused && !streams.input_ended && !streams.input_failed && !streams.output_failed;
}

// The copy works on the files by position, behind the streams' backs: the
// output's buffered bytes go out first, and each stream is sought past the
// bytes copied afterwards, which drops what the input had read ahead and
// tells each stream where its file now stands. A seek that fails then is
// the next read's or write's failure. A copy of nothing is not tried again.
std::int64_t copy_inside(void* context, std::uint64_t count)
{
    stdio_streams& streams = streams_of(context);
    if (!may_copy_inside(streams))
        return 0;
    errno = 0;
    if (std::fflush(streams.output) != 0) {
        streams.output_failed = true;
        streams.output_error = errno;
        return 0;
    }
    std::uint64_t input_at = 0, output_at = 0;
    if (!tell_position(streams.input, input_at) || !tell_position(streams.output, output_at)) {
        streams.copy_refused = true;
        return 0;
    }
    std::uint64_t copied = copy_between_files(streams.input, input_at, streams.output, output_at, count);
    if (copied == 0) {
        streams.copy_refused = true;
        return 0;
    }
    errno = 0;
    if (seek_to(streams.input, input_at + copied)) {
        std::clearerr(streams.input);
    } else {
        streams.input_failed = true;
        streams.input_error = errno;
    }
    errno = 0;
    if (!seek_to(streams.output, output_at + copied)) {
        streams.output_failed = true;
        streams.output_error = errno;
    }
    return static_cast<std::int64_t>(copied);
}

void print_listing(void* context, const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, streams_of(context).listing);
}

} // namespace

door stdio_door(stdio_streams& streams, bool copy_inside_system)
{
    door io;
    io.context = &streams;
    if (streams.input) {
        io.read = read_input;
        io.seek_input = seek_input;
        if (!stream_seeks(streams.input))
            io.seek_input = refuse_seek;
    }
    if (streams.output) {
        io.write = write_stdio_output;
        io.seek_output = seek_output;
        if (!stream_seeks(streams.output))
            io.seek_output = refuse_seek;
    }
    if (streams.input && streams.output && copy_inside_system)
        io.copy = copy_inside;
    if (streams.listing) {
        io.listing = print_listing;
        io.flags = is_terminal(streams.listing) ? MORVENTA_PRINTABLE_IDS : 0u;
    }
    return io;
}
