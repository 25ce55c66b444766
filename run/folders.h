#pragma once

// What a run asks of the file system beyond opening its two files: folders
// to walk and to make, sizes, dates, and whether an output could be written.
// POSIX systems and Windows each have their own.

#include <cstdint>
#include <cstdio>

#include "run/file_names.h"

// An existing folder, or a symlink to one.
bool is_folder(const path_char* path);
// What a named input is: a folder (or a symlink to one), nothing at all (no
// such name, or a symlink that leads nowhere), or anything else, which only
// opening it tells more of.
enum class named_path { folder, missing, other };
named_path look_at_path(const path_char* path);
// Anything at all at the path, a broken symlink included.
bool path_exists(const path_char* path);

// An entry met while walking a folder. A symlink to a file is a file; a
// symlink to a folder is `other` and never walked; a FIFO, a socket or a
// device (or a symlink to one) is `not_regular`, a symlink that leads to no
// file (or a loop of them) `broken_link`: never opened.
enum class entry_kind { file, folder, other, not_regular, broken_link };
struct folder_entry {
    path_string name;
    entry_kind kind;
};
struct folder_walk;  // an open folder, the platform's own
folder_walk* open_folder(const path_string& path);
bool next_entry(folder_walk* folder, folder_entry& entry);  // false at the end
void close_folder(folder_walk* folder);

// Makes the folder unless it exists; false when it cannot be made.
bool make_folder(const path_string& path);

// Gives the output the input's modification time (and on Windows its
// creation time as well). The output's buffered bytes are all written.
bool copy_file_time(std::FILE* input, std::FILE* output);

// Whether an output could be opened for writing at the path, judged without
// creating or changing anything: an existing file may be written, or its
// folder exists and may be written into (an output is opened in a folder
// that stands; folders a run of many would make are judged as it enters them).
bool output_could_be_opened(const path_string& path);

// A seekable stream that takes every byte and keeps none.
std::FILE* open_null_output();
