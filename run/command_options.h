#pragma once

#include "run/file_names.h"
#include "run/outcomes.h"

// The options of the command line, which stand before the first path.
struct command_options {
    bool recursive = false;
    int jobs = 0;  // 0: as many as there are processors
    bool no_clobber = false;
    bool force = false;  // -f: a recording at an output's name is replaced
    bool preserve_time = false;
    bool verbose = false;
    bool check = false;
    bool json = false;
    const path_char* files_from = nullptr;
    bool null_separated = false;
    bool help = false;
    bool version = false;
};

// Reads the options into `options` and gives the index of the first path,
// or what was wrong: tool_outcome::converted when nothing was.
tool_outcome read_options(int argc, path_char** argv, command_options& options, int& first_path);

// The whole command line of the tool: options first, then the run that the
// paths call for. The exit status.
int run_command_line(int argc, path_char** argv);
