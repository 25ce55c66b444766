#pragma once

#include <cstdint>

#include "run/file_names.h"
#include "run/outcomes.h"

// The options of the command line, anywhere before "--".
struct command_options {
    bool recursive = false;
    int jobs = 0;  // 0: the default of run/limits.h
    bool no_clobber = false;  // -n: every complete output is left as it is
    bool update = false;      // -u: a complete output not older than its input is left as it is
    bool force = false;  // -f: a recording at an output's name is replaced
    bool preserve_time = false;
    bool verbose = false;
    bool check = false;
    bool json = false;
    const path_char* files_from = nullptr;
    bool null_separated = false;
    bool help = false;
    bool version = false;
    // --split: an output longer than this is written as parts that the M770
    // plays, each at most this long; 0 without it.
    std::uint64_t split_bytes = 0;
};

// The whole command line of the tool: the options, then the run that the
// paths call for. The exit status.
int run_command_line(int argc, path_char** argv);
