#pragma once

// Finding the inputs of a run of many and naming their outputs: the paths of
// the command line, the folders walked with -r, the names of a list file.
// Each input goes to the queue as it is found, with the output it is to
// have under the output folder; a second input with the same output is a
// collision, which converts nothing.
//
// A named input is looked up by nothing but its opening: without -r a worker
// opens it (so that a long list of names that do not exist is opened on
// every worker at once), with -r the main thread opens it as a folder to
// walk first. A walk opens each folder in the one above it and holds one
// folder's descriptor at a time (run/folders.h), whatever the depth.

#include <cstdint>
#include <cstdio>

#include "run/file_names.h"
#include "run/folders.h"
#include "run/input_queue.h"
#include "run/key_table.h"

// The names of a --files-from list, each with a NUL after it, in blocks of
// list_block_bytes (run/limits.h) that are freed as their names are taken.
struct name_block;
struct name_list {
    name_block* first = nullptr;
    name_block* last = nullptr;
    std::uint64_t count = 0;
};
// The names of a list, one a line or each ending in NUL. The list is read
// whole before any input is taken, so that a list refused as a whole (one
// read as lines that holds a NUL byte, as `find -print0` writes) converts
// nothing. A list that could not be read to its end, or for want of memory,
// keeps what was read.
enum class list_reading { read, unreadable, holds_nul, no_memory };
list_reading read_list(std::FILE* list, bool null_separated, name_list& names);
void free_name_list(name_list& names);

struct input_finder {
    input_queue* queue = nullptr;
    const path_char* folder = nullptr;  // the output folder
    std::size_t folder_size = 0;
    file_id folder_identity;
    bool folder_identity_known = false;
    bool recursive = false;
    // The outputs named so far, each after the output folder, with the place
    // of the input that has it. With --split (`split`), each output NAME.EXT
    // also holds every NAME-NNN.EXT: for an output that is such a name, its
    // NAME.EXT with a NUL character after it is a key too, held by the first
    // input that has one of its part names.
    key_table outputs;
    bool split = false;
    owned_path reserved;  // where such a key is made
    bool left_out_lines = false;  // each file left out has its line (-v, --json)
    std::uint64_t left_out = 0;   // those left out without a line
    int shared_folders = 0;      // folders shared by queued inputs at this moment
    owned_path output;           // where each named input's output path is made
    // Counts the walk's runs of inputs made in one output folder: one more
    // each time the walk goes into a folder or back out of it.
    std::uint64_t folder_run = 0;
};
// Looks the output folder up for the walks, which leave it out.
void start_finding(input_finder& finder, input_queue* queue, const path_char* folder, bool recursive,
                   bool left_out_lines);

// With -r: the first input, named or listed, that is the output folder
// itself, which the run refuses before it converts anything (a walk would
// take its own outputs for inputs); nullptr when none is. A listed name
// stands in the list, or on Windows in `scratch`, which the caller frees.
const path_char* walked_output_folder(const path_char* folder, const path_char* const* inputs, std::size_t count,
                                      const name_list& listed, owned_path& scratch);
void end_finding(input_finder& finder);

// One input as named: a file is always tried; a folder is walked with -r.
// `name` is what it is called under the output folder.
void take_input(input_finder& finder, const path_char* input, const path_char* name, std::size_t name_size);
// The inputs of the names read_list gave, each block freed once taken.
void take_listed_inputs(input_finder& finder, name_list& names);

// For the printing of each input, on the main thread: a named input that
// turned out a folder gives its output name back, and the finder's hold on
// the input's folder is let go.
void input_printed(input_finder& finder, const queued_input& input, bool gives_name_back);

// Whether the named input is the output folder itself.
bool is_output_folder(const input_finder& finder, const path_char* input);

// The last component of a path, without separators after it: where it
// starts, and its size.
const path_char* last_name(const path_char* path, std::size_t& name_size);
