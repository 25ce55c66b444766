#pragma once

// Finding the inputs of a run of many and naming their outputs: the paths of
// the command line, the folders walked with -r, the names of a list file.
// Each input goes to the queue as it is found, with the output it is to
// have under the output folder; a second input with the same output is a
// collision, which converts nothing.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run/file_names.h"
#include "run/input_queue.h"

// The outputs named so far, exactly: each name once in `names`, after the
// output folder and with a NUL after it, found through an open table of
// offsets into `names`, doubled when half full. Memory: the names' own
// length and 8 to 16 bytes a name. The offsets reach 4 Gi characters of
// names: past them every further output counts as a collision, so that none
// is ever written twice.
struct output_names {
    path_string names;
    std::vector<std::uint32_t> table = std::vector<std::uint32_t>(1024, 0);  // offset + 1; 0 marks a free place
    std::size_t count = 0;
};
// False when the name was there already (or there is no room for it).
bool add_output_name(output_names& set, const path_string& name);

struct input_finder {
    input_queue* queue;
    path_string folder;  // the output folder
    bool recursive;
    output_names outputs;
    std::uint64_t left_out = 0;  // entries of walked folders that are no .wav file, and the output folder
};

// One input as named: a file is always tried; a folder is walked with -r.
// `name` is what it is called under the output folder.
void take_input(input_finder& finder, const path_string& input, const path_string& name);
// The names of a list, one a line or each ending in NUL, into `names`, each
// with a NUL after it, and their count. The list is read whole before any
// input is taken, so that a list refused as a whole (one read as lines that
// holds a NUL byte, as `find -print0` writes) converts nothing; memory: the
// names' own length. A list that could not be read to its end keeps what
// was read.
enum class list_reading { read, unreadable, holds_nul };
list_reading read_list(std::FILE* list, bool null_separated, std::string& names, std::uint64_t& count);
// The inputs of the names read_list gave.
void take_listed_inputs(input_finder& finder, const std::string& names);

// The last component of a path, without separators after it.
path_string last_name(const path_string& path);
