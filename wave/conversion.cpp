#include "wave/conversion.h"

#include "wave/chunk_walk.h"
#include "wave/output_header.h"

wave_result convert_recording(std::FILE* input, output_stream& output, const listing& listing)
{
    chunk_size_patch chunk_patch{false, 0, 0};
    wave_result result = write_header_template(output);
    if (result == wave_ok)
        result = walk_chunks(input, output, listing, chunk_patch);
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
    return {file, file && is_terminal(file)};
}

morventa_outcome convert_counted(std::FILE* input, output_stream& output, const listing& listing)
{
    wave_result result = convert_recording(input, output, listing);
    // What is still buffered must reach the output for the conversion to be
    // complete; a failure there is a failed write like any other.
    if (std::fflush(output.file) != 0 && result == wave_ok)
        result = wave_write_failed;
    return outcome_of(result);
}

morventa_outcome morventa_convert(FILE* input, FILE* output, FILE* listing_file)
{
    output_stream counted{output, 0};
    return convert_counted(input, counted, listing_to(listing_file));
}
