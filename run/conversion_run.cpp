#include "run/conversion_run.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "run/output_file.h"
#include "wave/chunk_walk.h"
#include "wave/output_header.h"

namespace {

// Stream buffers of our own, so that the 1024-byte pieces of a copy cost no
// system call each: the default is 4 KiB, and glibc ignores the size asked of
// setvbuf without a buffer. Writing into the page cache costs more than
// reading from it, so the output gets the larger share; both stay small enough
// that memory does not grow with the input.
alignas(4096) char input_buffer[64 * 1024];
alignas(4096) char output_buffer[192 * 1024];

const char usage_text[] =
    "Syntax: MORVENTA <Palverin_KD57>.wav <Output>.wav\n"
    "\n"
    "This program converts Kelvane KD57 WAV files from various codecs into a\n"
    "variant suitable for playback on the M770. Note that the M770 cannot\n"
    "properly play back files larger than 64k (~3.5 min).";

struct outcome_report {
    int status;
    const char* message;  // printed with a newline added; none for a conversion
};

outcome_report report_of(run_outcome outcome)
{
    switch (outcome) {
    case outcome_converted:
        return {exit_converted, nullptr};
    case outcome_usage:
        return {exit_usage, usage_text};
    case outcome_input_not_opened:
        return {exit_input_failed, "Can't open input file."};
    case outcome_input_unreadable:
        return {exit_input_failed, "Can't read input file."};
    case outcome_same_file:
        return {exit_output_failed, "Input and output are the same file."};
    case outcome_output_not_opened:
        return {exit_output_failed, "Can't open output file."};
    case outcome_output_unwritable:
        return {exit_output_failed, "Can't write output file."};
    case outcome_not_wav:
        return {exit_refused, "Not a WAV file."};
    case outcome_unsupported_format:
        return {exit_refused, "\nUnsupported format."};
    case outcome_too_large:
        return {exit_refused, "Output file too large for a WAV file."};
    }
    return {exit_output_failed, "Can't write output file."};
}

run_outcome reported(run_outcome outcome)
{
    if (const char* message = report_of(outcome).message)
        std::puts(message);
    return outcome;
}

run_outcome outcome_of(wave_result result)
{
    switch (result) {
    case wave_ok:
        return outcome_converted;
    case wave_not_wav:
        return outcome_not_wav;
    case wave_unsupported_format:
        return outcome_unsupported_format;
    case wave_too_large:
        return outcome_too_large;
    case wave_read_failed:
        return outcome_input_unreadable;
    case wave_write_failed:
        return outcome_output_unwritable;
    }
    return outcome_output_unwritable;
}

id_listing listing_for_console()
{
#ifdef _WIN32
    bool terminal = _isatty(_fileno(stdout));
#else
    bool terminal = isatty(fileno(stdout));
#endif
    return terminal ? id_listing::printable : id_listing::as_read;
}

// The conversion proper: header template, chunk walk and size patch. The
// first failure or refusal is the result; a refused output is discarded, so
// it gets no size patch.
wave_result convert_streams(std::FILE* input, output_stream& output)
{
    wave_result result = write_header_template(output);
    if (result == wave_ok)
        result = walk_chunks(input, output, listing_for_console());
    if (result == wave_ok)
        result = patch_riff_size(output);
    return result;
}

} // namespace

int exit_status_of(run_outcome outcome)
{
    return report_of(outcome).status;
}

run_outcome convert_open_files(std::FILE* input, output_stream output)
{
    wave_result result = convert_streams(input, output);
    // Buffered bytes reach the file only at the close, so its failure is a
    // failed write like any other.
    if (std::fclose(output.file) != 0 && result == wave_ok)
        result = wave_write_failed;
    std::fclose(input);

    run_outcome outcome = reported(outcome_of(result));
    std::fflush(stdout);
    if (outcome == outcome_converted)
        keep_output();
    else if (!discard_output())
        std::puts("Can't remove output file.");
    return outcome;
}

run_outcome perform_run(int argc, path_char** argv)
{
    if (argc < 3)
        return reported(outcome_usage);
    const path_char* input_path = argv[1];
    const path_char* output_path = argv[2];

    std::FILE* input = open_input(input_path);
    if (!input)
        return reported(outcome_input_not_opened);
    if (names_same_file(input_path, output_path)) {
        std::fclose(input);
        return reported(outcome_same_file);
    }
    std::FILE* output = open_output(output_path);
    if (!output) {
        std::fclose(input);
        return reported(outcome_output_not_opened);
    }
    std::setvbuf(input, input_buffer, _IOFBF, sizeof input_buffer);
    std::setvbuf(output, output_buffer, _IOFBF, sizeof output_buffer);
    return convert_open_files(input, {output, 0});
}

// Each line reaches the console as it is printed, while the output is still
// in the run's hands: a console reader that has gone ends the run (SIGPIPE)
// before the output is kept, and a signal leaves the same lines behind on
// every C library. Windows' C runtime takes line buffering for full
// buffering, so there each print goes out unbuffered, whole.
void print_lines_at_once()
{
#ifdef _WIN32
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
}

int run_conversion(int argc, path_char** argv)
{
    return exit_status_of(perform_run(argc, argv));
}
