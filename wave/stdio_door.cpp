#include "wave/stdio_door.h"

#include <cerrno>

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
    return seek(streams_of(context).output, offset, whence, error);
}

void print_listing(void* context, const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, streams_of(context).listing);
}

} // namespace

door stdio_door(stdio_streams& streams)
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
    if (streams.listing) {
        io.listing = print_listing;
        io.flags = is_terminal(streams.listing) ? MORVENTA_PRINTABLE_IDS : 0u;
    }
    return io;
}
