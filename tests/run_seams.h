#pragma once

// The parts of the run that the fault tables drive from the moment both
// files are open, for the tests alone: the product calls them only through
// run_single (run/single_run.cpp).

#include <cstdio>

#include "run/command_options.h"
#include "run/convert_input.h"
#include "run/owned_files.h"

// All that follows the single run's conversion: its lines, then the output
// kept or discarded; the exit status.
int end_single_run(const conversion_paths& paths, conversion_result& done, const command_options& options);

// Opens the output at the path as the single run does, its stream made.
inline bool open_output(const path_char* path, output_file& output)
{
    entered_folder none;
    return open_output(path, output_rules(), none, output) == tool_outcome::converted;
}

// The opened output written through a stream of the test's own: the file
// stays the run's, to keep or discard by its name.
inline void write_output_through(output_file& output, std::FILE* stream)
{
    take_back_slot(output.slot);
    rearm_slot_without_handle(output.slot);
    std::fclose(output.stream);
    output.stream = stream;
}
