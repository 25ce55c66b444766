#include "wave/conversion.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "wave/chunk_walk.h"
#include "wave/output_header.h"
#include "wave/output_parts.h"
#include "wave/stdio_door.h"
#include "wave/stream_identity.h"

wave_result convert_recording(input_reader& input, output_stream& output, walk_notes& notes)
{
    chunk_size_patch chunk_patch{false, 0, 0};
    wave_result result = write_header_template(output);
    if (result == wave_ok)
        result = walk_chunks(input, output, chunk_patch, notes);
    if (result == wave_ok)
        result = output.parts ? finish_parts(*output.parts, output, chunk_patch) : patch_sizes(output, chunk_patch);
    // An output held whole that could not be held says why.
    if (result == wave_write_failed && output.failure != wave_write_failed)
        result = output.failure;
    return result;
}

morventa_outcome outcome_of(wave_result result)
{
    switch (result) {
    case wave_ok:
        return morventa_converted;
    case wave_not_wav:
        return morventa_not_wav;
    case wave_unsupported_format:
        return morventa_unsupported_format;
    case wave_too_large:
        return morventa_too_large;
    case wave_read_failed:
        return morventa_input_unreadable;
    case wave_write_failed:
        return morventa_output_unwritable;
    case wave_output_unseekable:
        return morventa_output_unseekable;
    case wave_out_of_memory:
        return morventa_out_of_memory;
    case wave_part_not_opened:
        return morventa_output_not_opened;
    case wave_too_many_parts:
        return morventa_too_many_parts;
    case wave_fact_after_parts:
        return morventa_fact_after_parts;
    }
    return morventa_output_unwritable;
}

namespace {

// The system's reason that goes with the outcome, where there is one.
int system_error_of(morventa_outcome outcome, const door& io)
{
    if (outcome == morventa_input_unreadable)
        return io.input_error;
    if (outcome == morventa_output_unwritable || outcome == morventa_output_not_opened)
        return io.output_error;
    return 0;
}

// What the outputs came to: their bytes, and whether the M770 plays each
// of them through to its end.
struct outputs_written {
    std::uint64_t bytes = 0;
    bool fit_m770 = false;
    std::uint64_t part_count = 0;
    std::uint64_t uncut_bytes = 0;
};

outputs_written outputs_of(morventa_outcome outcome, const output_stream& output, const output_parts* parts)
{
    outputs_written written;
    written.uncut_bytes = output.length;
    if (parts) {
        written.bytes = parts->bytes_written;
        written.fit_m770 = outcome == morventa_converted && parts->all_fit_m770;
        written.part_count = parts->written;
    } else {
        written.bytes = output.length;
        written.fit_m770 = outcome == morventa_converted && output.length <= MORVENTA_M770_BYTES;
    }
    return written;
}

// The result as the caller's struct holds it: no byte past its size.
void fill_result(morventa_result* result, morventa_outcome outcome, const walk_notes& notes,
                 const outputs_written& outputs, int system_error)
{
    if (!result || result->size < sizeof result->size)
        return;
    morventa_result full;
    std::memset(&full, 0, sizeof full);
    full.size = result->size;
    full.outcome = outcome;
    full.output_bytes = outputs.bytes;
    full.audio_bytes = notes.audio_bytes;
    full.mend = notes.mend;
    full.mended_bytes = notes.mended_bytes;
    full.chunk_count = notes.chunk_count;
    full.format_count = notes.format_count;
    full.system_error = system_error;
    full.seconds = static_cast<double>(notes.audio_bytes) / MORVENTA_AUDIO_BYTES_PER_SECOND;
    full.fits_m770 = outputs.fit_m770 ? 1 : 0;
    full.part_count = outputs.part_count;
    full.uncut_bytes = outputs.uncut_bytes;
    std::memcpy(result, &full, result->size < sizeof full ? result->size : sizeof full);
}

// Streams that one conversion would destroy: version 1's calls refuse them
// before anything is read or written. The listing is asked first, and only
// a listing into a regular file is compared: on a terminal, a pipe or a
// device it destroys nothing. `input_told`: the caller has judged the input
// against the output already.
bool streams_destroyed(std::FILE* input, std::FILE* output, std::FILE* listing_file, bool input_told)
{
    if (input == output || (listing_file && (listing_file == output || listing_file == input)))
        return true;
    stream_identity listing, output_identity, input_identity;
    bool listing_regular = listing_file && identify_stream(listing_file, listing) && listing.regular;
    if (input_told && !listing_regular)
        return false;
    bool output_known = identify_stream(output, output_identity);
    bool input_known = identify_stream(input, input_identity);
    if (!input_told && output_known && input_known && same_identity(input_identity, output_identity))
        return true;
    return listing_regular && ((output_known && same_identity(listing, output_identity)) ||
                               (input_known && same_identity(listing, input_identity)));
}

// The conversion through the door, its outputs cut into parts where it
// asks for them; `output_bytes` gets the bytes of every output written.
morventa_outcome convert_through(door& io, walk_notes& notes, morventa_result* result, std::uint64_t& output_bytes)
{
    output_bytes = 0;
    // Parts need a size they can be made of, and a way to their outputs.
    if (io.part_bytes != 0 && (!part_size_allowed(io.part_bytes) || !io.next_part)) {
        fill_result(result, morventa_output_not_opened, notes, outputs_written{}, 0);
        return morventa_output_not_opened;
    }
    notes.io = &io;
    input_reader reader = reader_for(io);
    output_stream output;
    output.io = &io;
    output_parts parts;
    if (io.part_bytes != 0)
        start_parts(parts, io, notes, output);
    morventa_outcome outcome = outcome_of(convert_recording(reader, output, notes));
    release_held(output);
    release_parts(parts);
    const outputs_written written = outputs_of(outcome, output, output.parts);
    output_bytes = written.bytes;
    fill_result(result, outcome, notes, written, system_error_of(outcome, io));
    return outcome;
}

// Version 1's calls: the conversion through the stdio door onto `output`
// (its memory, if held back, and its length so far as given), what is still
// buffered flushed, so that the outcome covers every byte.
morventa_outcome convert_stdio(std::FILE* input, std::FILE* output_file, output_stream& output,
                               std::FILE* listing_file, morventa_report* report, morventa_result* result,
                               bool input_told)
{
    start_report(report);
    walk_notes notes;
    notes.report = report;
    if (!input || !output_file) {
        // Streams that the caller could not open are outcomes, as in the
        // tool, which tells the input first.
        morventa_outcome outcome = !input ? morventa_input_not_opened : morventa_output_not_opened;
        finish_report(report, notes, outcome, 0);
        fill_result(result, outcome, notes, outputs_written{}, 0);
        return outcome;
    }
    stdio_streams streams;
    streams.input = input;
    streams.output = output_file;
    streams.listing = listing_file;
    if (streams_destroyed(input, output_file, listing_file, input_told)) {
        finish_report(report, notes, morventa_same_file, 0);
        fill_result(result, morventa_same_file, notes, outputs_written{}, 0);
        return morventa_same_file;
    }
    // Long bodies go from file to file by the platform's copy where both streams
    // are regular files (wave/stdio_door.h).
    door io = stdio_door(streams, true);
    notes.io = &io;
    output.io = &io;
    input_reader reader = reader_for(io);
    wave_result converted = convert_recording(reader, output, notes);
    // What is still buffered must reach the output for the conversion to be
    // complete; a failure there is a failed write like any other.
    errno = 0;
    if (std::fflush(output_file) != 0 && converted == wave_ok) {
        converted = wave_write_failed;
        io.output_error = errno;
    }
    morventa_outcome outcome = outcome_of(converted);
    finish_report(report, notes, outcome, output.length);
    fill_result(result, outcome, notes, outputs_of(outcome, output, nullptr), system_error_of(outcome, io));
    return outcome;
}

} // namespace

morventa_outcome convert_counted(std::FILE* input, std::FILE* output, std::FILE* listing_file, std::uint64_t& length)
{
    output_stream stream;
    stream.length = length;
    morventa_outcome outcome = convert_stdio(input, output, stream, listing_file, nullptr, nullptr, false);
    length = stream.length;
    return outcome;
}

bool would_convert(std::FILE* input)
{
    if (!input)
        return false;
    stdio_streams streams;
    streams.input = input;
    door io = stdio_door(streams);
    input_reader reader = reader_for(io);
    output_stream nowhere;
    walk_notes notes;
    return convert_recording(reader, nowhere, notes) == wave_ok;
}

morventa_outcome convert_held_back(std::FILE* input, std::FILE* output, std::FILE* listing_file,
                                   morventa_report* report, unsigned char* held, std::size_t room,
                                   morventa_result* result)
{
    output_stream stream;
    if (held && room > 0) {
        stream.held = held;
        stream.held_room = room;
    }
    return convert_stdio(input, output, stream, listing_file, report, result, true);
}

namespace {

// The door's context: the stdio streams first, as the stdio door's calls
// take it, then the caller's calls for the parts.
struct parts_context {
    stdio_streams streams;
    const stdio_parts* parts;
};

int next_stdio_part(void* context, unsigned number, int* error)
{
    parts_context& c = *static_cast<parts_context*>(context);
    c.streams.output = c.parts->next_part(c.parts->context, number, error);
    return c.streams.output ? 0 : -1;
}

void stdio_part_written(void* context, const morventa_event* event)
{
    parts_context& c = *static_cast<parts_context*>(context);
    if (event->kind == morventa_event_part && c.parts->part_written)
        c.parts->part_written(c.parts->context, event->part);
}

} // namespace

morventa_outcome convert_into_parts(std::FILE* input, std::FILE* listing_file, morventa_report* report,
                                    const stdio_parts& parts, morventa_result* result)
{
    start_report(report);
    walk_notes notes;
    notes.report = report;
    parts_context context;
    context.streams.input = input;
    context.streams.listing = listing_file;
    context.parts = &parts;
    door io = stdio_door(context.streams);
    io.context = &context;
    io.write = write_stdio_output;
    io.part_bytes = parts.part_bytes;
    io.next_part = next_stdio_part;
    io.event = stdio_part_written;
    std::uint64_t output_bytes = 0;
    morventa_outcome outcome = morventa_input_not_opened;
    if (input)
        outcome = convert_through(io, notes, result, output_bytes);
    else
        fill_result(result, outcome, notes, outputs_written{}, 0);
    finish_report(report, notes, outcome, output_bytes);
    return outcome;
}

morventa_outcome morventa_convert_report(FILE* input, FILE* output, FILE* listing_file, morventa_report* report)
{
    output_stream stream;
    return convert_stdio(input, output, stream, listing_file, report, nullptr, false);
}

morventa_outcome morventa_convert(FILE* input, FILE* output, FILE* listing_file)
{
    return morventa_convert_report(input, output, listing_file, nullptr);
}

morventa_outcome morventa_convert_io(const morventa_io* io, morventa_result* result)
{
    walk_notes notes;
    const std::size_t read_end = offsetof(morventa_io, read) + sizeof io->read;
    const std::size_t write_end = offsetof(morventa_io, write) + sizeof io->write;
    if (!io || io->size < read_end || !io->read) {
        fill_result(result, morventa_input_not_opened, notes, outputs_written{}, 0);
        return morventa_input_not_opened;
    }
    if (io->size < write_end || !io->write) {
        fill_result(result, morventa_output_not_opened, notes, outputs_written{}, 0);
        return morventa_output_not_opened;
    }
    door taken = door_from(*io);
    std::uint64_t output_bytes = 0;
    return convert_through(taken, notes, result, output_bytes);
}
