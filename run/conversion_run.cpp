#include "run/conversion_run.h"

#include <cstdint>
#include <cstdlib>

#include "wave/conversion.h"

namespace {

const char removal_failed_message[] = "Can't remove output file.";

// What the tool prints for the usage outcome, in place of the library's
// short message.
const char usage_text[] =
    "Syntax: MORVENTA <Palverin_KD57>.wav <Output>.wav\n"
    "\n"
    "This program converts Kelvane KD57 WAV files from various codecs into a\n"
    "variant suitable for playback on the M770. Note that the M770 cannot\n"
    "properly play back files larger than 64k (~3.5 min).";

morventa_outcome reported(morventa_outcome outcome)
{
    const char* message = morventa_outcome_message(outcome);
    if (*message)
        std::puts(message);
    return outcome;
}

} // namespace

morventa_outcome convert_open_files(std::FILE* input, output_file& output, std::uint64_t claimed_length)
{
    output_stream counted{output.stream, claimed_length};
    morventa_outcome outcome = convert_counted(input, counted, listing_to(stdout));
    // A file system may report a failed write only at the close.
    if (std::fclose(output.stream) != 0 && outcome == morventa_converted)
        outcome = morventa_output_unwritable;
    std::fclose(input);

    reported(outcome);
    std::fflush(stdout);
    // The outcome is decided: a signal from now on no longer changes it.
    hold_ending_signals();
    if (outcome == morventa_converted)
        keep_output(output);
    else if (!discard_output(output))
        std::puts(removal_failed_message);
    return outcome;
}

morventa_outcome perform_run(int argc, path_char** argv)
{
    if (argc < 3) {
        std::puts(usage_text);
        return morventa_usage;
    }
    const path_char* input_path = argv[1];
    const path_char* output_path = argv[2];

    std::FILE* input = open_input(input_path);
    if (!input)
        return reported(morventa_input_not_opened);
    if (names_same_file(input_path, output_path)) {
        std::fclose(input);
        return reported(morventa_same_file);
    }
    output_file output;
    if (!open_output(output_path, output)) {
        std::fclose(input);
        return reported(morventa_output_not_opened);
    }
    // Without memory for them the run goes on with the streams' own buffers.
    auto* buffers = static_cast<stream_buffers*>(std::malloc(sizeof(stream_buffers)));
    if (buffers) {
        std::setvbuf(input, buffers->input, _IOFBF, sizeof buffers->input);
        std::setvbuf(output.stream, buffers->output, _IOFBF, sizeof buffers->output);
    }
    morventa_outcome outcome = convert_open_files(input, output);
    std::free(buffers);  // both streams are closed
    return outcome;
}

int run_conversion(int argc, path_char** argv)
{
    return morventa_exit_status(perform_run(argc, argv));
}
