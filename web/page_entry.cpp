// The page's way into the tool: one conversion of a file in the page's
// in-memory file system, by the same run as the command line.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "run/conversion_run.h"

extern "C" EMSCRIPTEN_KEEPALIVE int convert_recording(const char* input_path, const char* output_path)
{
    std::string input = input_path, output = output_path;
    char program[] = "morventa";
    char* argv[] = {program, input.data(), output.data(), nullptr};
    int status = run_conversion(3, argv);
    std::fflush(stdout);
    return status;
}
