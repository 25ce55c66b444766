#pragma once

#include <cstdio>

#include "run/file_names.h"
#include "wave/output_stream.h"

// The exit statuses of a run.
enum exit_status {
    exit_converted = 0,      // the output is complete and kept
    exit_input_failed = 1,   // the input could not be opened or read
    exit_output_failed = 2,  // the output could not be opened or written, or is the input
    exit_refused = 3,        // the input is not an acceptable recording
    exit_usage = 255,        // fewer than two arguments
};

// What a run came to. The run alone turns it into a message and an exit
// status; a front end that tells its user in words of its own, such as the
// page, asks for it instead of reading the console.
enum run_outcome {
    outcome_converted,
    outcome_usage,
    outcome_input_not_opened,
    outcome_input_unreadable,
    outcome_same_file,
    outcome_output_not_opened,
    outcome_output_unwritable,
    outcome_not_wav,
    outcome_unsupported_format,
    outcome_too_large,
};

int exit_status_of(run_outcome outcome);

// Converts the recording named by argv[1] into argv[2], printing the listing
// and the outcome's message as it goes. A run that fails leaves no output
// behind.
run_outcome perform_run(int argc, path_char** argv);

// The same, returning the exit status.
int run_conversion(int argc, path_char** argv);

// Sets standard output up for the tool's runs: each line goes out as it is
// printed. Once, before the first run.
void print_lines_at_once();

// The run from the moment both files are open, the output by open_output:
// converts, closes both streams, prints the outcome's message and keeps or
// discards the output.
run_outcome convert_open_files(std::FILE* input, output_stream output);
