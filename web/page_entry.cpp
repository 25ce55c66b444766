// The page's way into the tool: one conversion of a file in the page's
// file system, by the same run as the command line. The page learns what came
// of it from the run's outcome, by name, and words it for its users itself.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "run/conversion_run.h"

extern "C" EMSCRIPTEN_KEEPALIVE int convert_recording(const char* input_path, const char* output_path)
{
    std::string input = input_path, output = output_path;
    char program[] = "morventa";
    char* argv[] = {program, input.data(), output.data(), nullptr};
    run_outcome outcome = perform_run(3, argv);
    std::fflush(stdout);
    return outcome;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* outcome_name(int outcome)
{
    switch (static_cast<run_outcome>(outcome)) {
    case outcome_converted:
        return "converted";
    case outcome_usage:
        return "usage";
    case outcome_input_not_opened:
        return "input_not_opened";
    case outcome_input_unreadable:
        return "input_unreadable";
    case outcome_same_file:
        return "same_file";
    case outcome_output_not_opened:
        return "output_not_opened";
    case outcome_output_unwritable:
        return "output_unwritable";
    case outcome_not_wav:
        return "not_wav";
    case outcome_unsupported_format:
        return "unsupported_format";
    case outcome_too_large:
        return "too_large";
    }
    return "unknown";
}
