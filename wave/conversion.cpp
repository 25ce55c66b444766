/*
 * Turns a recording into the output format by writing a header template, walking the input's
 * chunks and then patching sizes, each step running only if the one before gave wave_ok. The
 * public entry points differ in how they set up the counted output, and meet in one function that
 * brackets the conversion with starting and finishing the report. A dry run takes the same path
 * without a file or a report, so its verdict follows the same rules.
 */
#include "wave/conversion.h"

#include "wave/chunk_walk.h"
#include "wave/conversion_report.h"
#include "wave/output_header.h"

wave_result convert_recording(std::FILE* input, output_stream& output, const listing& listing,
                              morventa_report* report)
{
    // Stays unset unless the walk mends a chunk, which then records where its size field lies and
    // the bytes copied.
    chunk_size_patch chunk_patch{false, 0, 0};
    wave_result result = write_header_template(output);
    if (result == wave_ok)
        result = walk_chunks(input, output, listing, chunk_patch, report);
    if (result == wave_ok)
        result = patch_sizes(output, chunk_patch);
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
    }
    return morventa_output_unwritable;
}

listing listing_to(std::FILE* file)
{
    // The null test comes first, so is_terminal is asked only about a real stream. On a terminal,
    // unprintable chunk id bytes are listed as question marks.
    return {file, file && is_terminal(file)};
}

morventa_outcome convert_counted(std::FILE* input, output_stream& output, const listing& listing,
                                 morventa_report* report)
{
    // Zeroing must come before the walk, which adds to the counts and audio bytes already there.
    start_report(report);
    wave_result result = convert_recording(input, output, listing, report);
    // What is still buffered must reach the output for the conversion to be
    // complete; a failure there is a failed write like any other.
    if (std::fflush(output.file) != 0 && result == wave_ok)
        result = wave_write_failed;
    // A failed flush replaces only wave_ok, so an earlier refusal or failure keeps its own
    // outcome.
    morventa_outcome outcome = outcome_of(result);
    finish_report(report, outcome, output.length);
    return outcome;
}

bool would_convert(std::FILE* input)
{
    output_stream nowhere{nullptr, 0};
    return input && convert_recording(input, nowhere, {nullptr, false}, nullptr) == wave_ok;
}

morventa_outcome morventa_convert_report(FILE* input, FILE* output, FILE* listing_file, morventa_report* report)
{
    // Streams that the caller could not open are outcomes, as in the tool,
    // which tells the input first.
    if (!input || !output) {
        morventa_outcome outcome = !input ? morventa_input_not_opened : morventa_output_not_opened;
        start_report(report);
        finish_report(report, outcome, 0);
        return outcome;
    }
    output_stream counted{output, 0};
    return convert_counted(input, counted, listing_to(listing_file), report);
}

morventa_outcome convert_held_back(std::FILE* input, std::FILE* output, std::FILE* listing_file,
                                   morventa_report* report, unsigned char* held, std::size_t room)
{
    // Missing streams also go this way, so they get their outcome and a filled report there.
    if (!input || !output || !held || room == 0)
        return morventa_convert_report(input, output, listing_file, report);
    output_stream counted{output, 0, held, room, 0};
    return convert_counted(input, counted, listing_to(listing_file), report);
}

morventa_outcome morventa_convert(FILE* input, FILE* output, FILE* listing_file)
{
    return morventa_convert_report(input, output, listing_file, nullptr);
}
