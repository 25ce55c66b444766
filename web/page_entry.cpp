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
    morventa_outcome outcome = perform_run(3, argv);
    std::fflush(stdout);
    return outcome;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* outcome_name(int outcome)
{
    return morventa_outcome_name(static_cast<morventa_outcome>(outcome));
}
