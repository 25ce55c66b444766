#pragma once

// The two runs of the command line. Each gives the exit status.

#include "run/command_options.h"
#include "run/convert_input.h"

// One input into the file named: the listing as it converts, then the
// outcome's message (or with --json the JSON line). Once the outcome is
// decided the ending signals are held for the rest of the process: the
// output is kept or discarded and the run ends with its own status.
int run_single(const command_options& options, const path_char* input, const path_char* output);

// Each input (and those of --files-from) into the folder under its own
// name, several at once, each one's line in input order, then the summary.
int run_into_folder(const command_options& options, const path_char* const* inputs, std::size_t input_count,
                    const path_char* folder);
