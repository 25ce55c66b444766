// The page's way into the core library: one call of morventa_convert_io,
// the door of callbacks, on streams whose bytes come from and go to
// JavaScript. The page's worker (a picked File in, pieces of memory out)
// puts an object of three functions at Module.morventaStreams:
//
//   read(stream, bytes)            fills the Uint8Array, gives the count read
//                                  (0 at the end) or -1 when the read failed
//   write(stream, bytes)           writes all of the Uint8Array, gives its
//                                  length or -1 when the write failed
//   seek(stream, offset, whence)   gives the new position, or -1 where the
//                                  stream cannot be sought (a pipe)
//   nextPart(number)               the output written from now on is a new
//                                  one: 0 the file under its own name, else
//                                  its part `number`; gives 0, or -1
//
// With a part size (the page's "Split for the M770"), the library cuts an
// output longer than that into parts (io.part_bytes) and asks for each
// output before it writes it; without one the output is the one it writes
// from the start.
//
// `stream` is 0 for the input, 1 for the output and 2 for the listing, which
// the worker keeps for the page (or, when asked, the module's standard
// output). After the call the worker asks for the result and for the
// library's words on it (report_value, mend_note, format_lines and the
// outcome's name and message), so that the page makes up none of them.

#include <emscripten/emscripten.h>

#include <stdio.h>
#include <string.h>

#include "morventa.h"

namespace {

// JavaScript numbers hold positions up to 2^53 exactly, more than a
// recording's 4 GiB.
EM_JS(int, stream_read, (int stream, unsigned char* buffer, int size),
      { return Module.morventaStreams.read(stream, HEAPU8.subarray(buffer, buffer + size)); });
EM_JS(int, stream_write, (int stream, const unsigned char* buffer, int size),
      { return Module.morventaStreams.write(stream, HEAPU8.subarray(buffer, buffer + size)); });
EM_JS(double, stream_seek, (int stream, double offset, int whence),
      { return Module.morventaStreams.seek(stream, offset, whence); });
EM_JS(int, stream_next_part, (int number), { return Module.morventaStreams.nextPart(number); });

constexpr int input_stream = 0, output_stream = 1, listing_stream = 2;

// The library reads and writes in small pieces: each would be a call into
// JavaScript without these buffers, of the command line's sizes.
struct buffered {
    unsigned char input[64 * 1024];
    size_t input_at, input_count;  // what of `input` is served, and what it holds
    double input_position;              // the stream's position after what `input` holds
    unsigned char output[192 * 1024];
    size_t output_count;
    bool listing_on_standard_output;
};

buffered streams;

buffered& streams_of(void* context)
{
    return *static_cast<buffered*>(context);
}

int64_t read_input(void* context, void* bytes, size_t count, int*)
{
    buffered& s = streams_of(context);
    if (s.input_at == s.input_count) {
        int got = stream_read(input_stream, s.input, static_cast<int>(sizeof s.input));
        if (got < 0)
            return -1;
        s.input_at = 0;
        s.input_count = static_cast<size_t>(got);
        s.input_position += got;
    }
    size_t served = count < s.input_count - s.input_at ? count : s.input_count - s.input_at;
    memcpy(bytes, s.input + s.input_at, served);
    s.input_at += served;
    return static_cast<int64_t>(served);
}

// A seek forgets what was read ahead; where the input stands is the
// stream's position less what is still to be served.
int64_t seek_input(void* context, int64_t offset, int whence, int*)
{
    buffered& s = streams_of(context);
    const double unserved = static_cast<double>(s.input_count - s.input_at);
    if (whence == SEEK_CUR && offset == 0)
        return static_cast<int64_t>(s.input_position - unserved);
    double target = static_cast<double>(offset);
    if (whence == SEEK_CUR)
        target += s.input_position - unserved;
    double position = stream_seek(input_stream, target, whence == SEEK_END ? SEEK_END : SEEK_SET);
    if (position < 0)
        return -1;
    s.input_at = s.input_count = 0;
    s.input_position = position;
    return static_cast<int64_t>(position);
}

bool send_output(buffered& s)
{
    size_t count = s.output_count;
    s.output_count = 0;
    return count == 0 || stream_write(output_stream, s.output, static_cast<int>(count)) == static_cast<int>(count);
}

int64_t write_output(void* context, const void* bytes, size_t count, int*)
{
    buffered& s = streams_of(context);
    if (count > sizeof s.output - s.output_count && !send_output(s))
        return -1;
    if (count > sizeof s.output)
        return stream_write(output_stream, static_cast<const unsigned char*>(bytes), static_cast<int>(count)) ==
                       static_cast<int>(count)
                   ? static_cast<int64_t>(count)
                   : -1;
    memcpy(s.output + s.output_count, bytes, count);
    s.output_count += count;
    return static_cast<int64_t>(count);
}

int64_t seek_output(void* context, int64_t offset, int whence, int*)
{
    buffered& s = streams_of(context);
    if (!send_output(s))
        return -1;
    double position = stream_seek(output_stream, static_cast<double>(offset), whence);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

// What is held of the output before goes to it first.
int next_part(void* context, unsigned number, int*)
{
    if (!send_output(streams_of(context)))
        return -1;
    return stream_next_part(static_cast<int>(number));
}

void print_listing(void* context, const char* text, size_t length)
{
    if (streams_of(context).listing_on_standard_output)
        fwrite(text, 1, length, stdout);
    else
        stream_write(listing_stream, reinterpret_cast<const unsigned char*>(text), static_cast<int>(length));
}

// The last conversion's result, and the last "fmt " chunk it read (the
// refused one, where a format was refused).
morventa_result result;
morventa_event last_format;

void keep_format(void*, const morventa_event* event)
{
    if (event->kind == morventa_event_format)
        last_format = *event;
}

// The formatter's text, for the worker to read.
char words[MORVENTA_LISTING_LINES_MAX];

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int convert_streams(int listing_on_standard_output, double part_bytes)
{
    streams.input_at = streams.input_count = 0;
    streams.input_position = 0;
    streams.output_count = 0;
    streams.listing_on_standard_output = listing_on_standard_output != 0;
    morventa_io io;
    memset(&io, 0, sizeof io);
    io.size = sizeof io;
    io.context = &streams;
    io.read = read_input;
    io.seek_input = seek_input;
    io.write = write_output;
    io.seek_output = seek_output;
    io.listing = print_listing;
    io.event = keep_format;
    if (part_bytes > 0) {
        io.part_bytes = static_cast<uint64_t>(part_bytes);
        io.next_part = next_part;
    }
    memset(&last_format, 0, sizeof last_format);
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    morventa_outcome outcome = morventa_convert_io(&io, &result);
    // The library leaves the output where the size patch put it: what is
    // still buffered goes out, and a failure there fails the conversion.
    if (!send_output(streams) && outcome == morventa_converted)
        outcome = morventa_output_unwritable;
    fflush(stdout);
    return outcome;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* outcome_name(int outcome)
{
    return morventa_outcome_name(outcome);
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* outcome_message(int outcome)
{
    return morventa_outcome_message(outcome);
}

namespace {

// The values of the result, by their places in worker_streams.js's
// REPORT_VALUES.
enum report_value_place {
    output_bytes_value, audio_bytes_value, mend_value, mended_bytes_value, chunk_count_value, format_count_value,
    system_error_value, format_read_value, format_tag_value, channels_value, samples_per_sec_value,
    avg_bytes_per_sec_value, format_accepted_value, seconds_value, fits_m770_value, part_count_value,
    uncut_bytes_value
};

} // namespace

// The last conversion's result, one value at a time by its place (a double
// holds each exactly: byte counts are below 2^53).
extern "C" EMSCRIPTEN_KEEPALIVE double report_value(int place)
{
    const morventa_format& format = last_format.format;
    switch (place) {
    case output_bytes_value: return static_cast<double>(result.output_bytes);
    case audio_bytes_value: return static_cast<double>(result.audio_bytes);
    case mend_value: return result.mend;
    case mended_bytes_value: return static_cast<double>(result.mended_bytes);
    case chunk_count_value: return static_cast<double>(result.chunk_count);
    case format_count_value: return static_cast<double>(result.format_count);
    case system_error_value: return result.system_error;
    case format_read_value: return last_format.kind == morventa_event_format;
    case format_tag_value: return format.format_tag;
    case channels_value: return format.channels;
    case samples_per_sec_value: return format.samples_per_sec;
    case avg_bytes_per_sec_value: return format.avg_bytes_per_sec;
    case format_accepted_value: return format.accepted;
    case seconds_value: return result.seconds;
    case fits_m770_value: return result.fits_m770;
    case part_count_value: return static_cast<double>(result.part_count);
    case uncut_bytes_value: return static_cast<double>(result.uncut_bytes);
    default: return 0;
    }
}

// The short note of the last conversion's mend ("cut short at 300 bytes"),
// "" for an intact recording.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mend_note()
{
    size_t length = morventa_mend_note(result.mend, result.mended_bytes, words, sizeof words);
    if (length >= sizeof words)
        words[0] = 0;
    return words;
}

// The listing's lines for the last "fmt " chunk read, "" where none was.
extern "C" EMSCRIPTEN_KEEPALIVE const char* format_lines()
{
    words[0] = 0;
    if (last_format.kind == morventa_event_format &&
        morventa_listing_lines(&last_format, 1, words, sizeof words) >= sizeof words)
        words[0] = 0;
    return words;
}
