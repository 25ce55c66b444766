// The page's way into the core library: one call of morventa_convert on
// streams whose bytes come from and go to JavaScript. The page's worker (a
// picked File in, pieces of memory out) puts an object of three functions at
// Module.morventaStreams:
//
//   read(stream, bytes)            fills the Uint8Array, gives the count read
//                                  (0 at the end) or -1 when the read failed
//   write(stream, bytes)           writes all of the Uint8Array, gives its
//                                  length or -1 when the write failed
//   seek(stream, offset, whence)   gives the new position, or -1 where the
//                                  stream cannot be sought (a pipe)
//
// `stream` is 0 for the input, 1 for the output and 2 for the listing, which
// the worker keeps for the page (or, when asked, the module's standard
// output).

#include <emscripten/emscripten.h>

#include <stdio.h>
#include <sys/types.h>

#include <initializer_list>

#include "morventa.h"

namespace {

// JavaScript numbers hold positions up to 2^53 exactly, more than a
// recording's 4 GiB.
EM_JS(int, stream_read, (int stream, char* buffer, int size),
      { return Module.morventaStreams.read(stream, HEAPU8.subarray(buffer, buffer + size)); });
EM_JS(int, stream_write, (int stream, const char* buffer, int size),
      { return Module.morventaStreams.write(stream, HEAPU8.subarray(buffer, buffer + size)); });
EM_JS(double, stream_seek, (int stream, double offset, int whence),
      { return Module.morventaStreams.seek(stream, offset, whence); });

int stream_of(void* cookie)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(cookie));
}

ssize_t read_cookie(void* cookie, char* buffer, size_t size)
{
    return stream_read(stream_of(cookie), buffer, static_cast<int>(size));
}

ssize_t write_cookie(void* cookie, const char* buffer, size_t size)
{
    int written = stream_write(stream_of(cookie), buffer, static_cast<int>(size));
    return written < 0 ? -1 : written;
}

int seek_cookie(void* cookie, off_t* offset, int whence)
{
    double position = stream_seek(stream_of(cookie), static_cast<double>(*offset), whence);
    if (position < 0)
        return -1;
    *offset = static_cast<off_t>(position);
    return 0;
}

const cookie_io_functions_t javascript_stream = {read_cookie, write_cookie, seek_cookie, nullptr};

// The same buffer sizes as the command line's run, for the same reason: the
// library reads and writes in small pieces, each a call into JavaScript
// without them.
char input_buffer[64 * 1024];
char output_buffer[192 * 1024];

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int convert_streams(int listing_on_standard_output)
{
    FILE* input = fopencookie(reinterpret_cast<void*>(0), "rb", javascript_stream);
    FILE* output = fopencookie(reinterpret_cast<void*>(1), "wb", javascript_stream);
    FILE* listing =
        listing_on_standard_output ? stdout : fopencookie(reinterpret_cast<void*>(2), "w", javascript_stream);
    morventa_outcome outcome = morventa_output_unwritable;
    if (input && output && listing) {
        setvbuf(input, input_buffer, _IOFBF, sizeof input_buffer);
        setvbuf(output, output_buffer, _IOFBF, sizeof output_buffer);
        outcome = morventa_convert(input, output, listing);
    }
    for (FILE* stream : {input, output, listing})
        if (stream && stream != stdout)
            fclose(stream);
    fflush(stdout);
    return outcome;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* outcome_name(int outcome)
{
    return morventa_outcome_name(static_cast<morventa_outcome>(outcome));
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* outcome_message(int outcome)
{
    return morventa_outcome_message(static_cast<morventa_outcome>(outcome));
}

extern "C" EMSCRIPTEN_KEEPALIVE int exit_status(int outcome)
{
    return morventa_exit_status(static_cast<morventa_outcome>(outcome));
}
