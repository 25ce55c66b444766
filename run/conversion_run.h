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

// The run from the moment both files are open: converts, closes both streams,
// prints the message of a file error, removes the output at output_path
// unless the conversion succeeded, and returns the exit status.
int convert_open_files(std::FILE* input, std::FILE* output, const char* output_path);
