#pragma once

#include <cstdio>

#include "wave/wave_result.h"

// The exit statuses of a run.
enum exit_status {
    exit_converted = 0,      // the output is complete and kept
    exit_input_failed = 1,   // the input could not be opened or read
    exit_output_failed = 2,  // the output could not be opened or written, or is the input
    exit_refused = 3,        // the input is not an acceptable recording
    exit_usage = 255,        // fewer than two arguments
};

// Converts the recording named by argv[1] into argv[2] and returns the exit
// status. A run that fails leaves no output behind.
int run_conversion(int argc, char** argv);

// The conversion proper on two open streams: header template, chunk walk and
// size patch. The first failure is the result.
wave_result convert_streams(std::FILE* input, std::FILE* output);
