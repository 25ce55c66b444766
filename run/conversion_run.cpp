#include "run/conversion_run.h"

#include "run/file_names.h"
#include "run/output_guard.h"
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

int exit_status_for(wave_result result)
{
    switch (result) {
    case wave_ok:
        return exit_converted;
    case wave_refused:
        return exit_refused;
    case wave_read_failed:
        std::puts("Can't read input file.");
        return exit_input_failed;
    case wave_write_failed:
        std::puts("Can't write output file.");
        return exit_output_failed;
    }
    return exit_refused;
}

// The conversion proper: header template, chunk walk and size patch. The
// first failure is the result.
wave_result convert_streams(std::FILE* input, std::FILE* output)
{
    wave_result result = write_header_template(output);
    if (result == wave_ok)
        result = walk_chunks(input, output);
    // The patch is applied to refused outputs too, so that every output is
    // well formed until it is removed. After a failed read or write there is
    // nothing sound to patch.
    if (result != wave_ok && result != wave_refused)
        return result;
    wave_result patched = patch_riff_size(output);
    return result != wave_ok ? result : patched;
}

} // namespace

int convert_open_files(std::FILE* input, std::FILE* output, const char* output_path)
{
    wave_result result = convert_streams(input, output);
    // Buffered bytes reach the file only at the close, so its failure is a
    // failed write like any other.
    if (std::fclose(output) != 0 && result == wave_ok)
        result = wave_write_failed;
    std::fclose(input);

    int status = exit_status_for(result);
    if (status != exit_converted)
        remove_regular_file(output_path);
    release_output_guard();
    return status;
}

int run_conversion(int argc, char** argv)
{
    if (argc < 3) {
        std::puts(usage_text);
        return exit_usage;
    }
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    std::FILE* input = open_file(input_path, "rb");
    if (!input) {
        std::puts("Can't open input file.");
        return exit_input_failed;
    }
    if (names_same_file(input_path, output_path)) {
        std::puts("Input and output are the same file.");
        std::fclose(input);
        return exit_output_failed;
    }
    std::FILE* output = open_guarded_output(output_path);
    if (!output) {
        std::puts("Can't open output file.");
        std::fclose(input);
        return exit_output_failed;
    }
    std::setvbuf(input, input_buffer, _IOFBF, sizeof input_buffer);
    std::setvbuf(output, output_buffer, _IOFBF, sizeof output_buffer);
    return convert_open_files(input, output, output_path);
}
