#pragma once

#include <cstdio>
#include <string>
#include <vector>

// File names as the command line gave them, passed to the system unchanged:
// byte strings on POSIX systems, and on Windows the wide strings of the wide
// command line, so that any name the file system holds works there, one
// outside the ANSI code page or with an unpaired surrogate included.
#ifdef _WIN32
using path_char = wchar_t;
#else
using path_char = char;
#endif
using path_string = std::basic_string<path_char>;

std::FILE* open_input(const path_char* path);
// As open_input, without waiting for a writer: a named FIFO that nothing
// writes to is refused at once (nullptr, `no_writer` set), one with a writer
// read as any input. For a run of many, where one such name would hold up
// every other input.
std::FILE* open_input_without_waiting(const path_char* path, bool& no_writer);

// Judged by file identity, so that a hard link or a symlink is caught as well
// as the same path. A name that does not exist yet is never the same file.
bool names_same_file(const path_char* first_path, const path_char* second_path);

// The separator that joins an output folder and a name.
extern const path_char folder_separator;
bool is_separator(path_char c);
// A path from the root (on Windows also one with a drive).
bool is_absolute_path(const path_string& path);

// A name as bytes for the console and for JSON (UTF-8 on Windows), and a
// name read from a list file (UTF-8 on Windows).
std::string name_bytes(const path_string& name);
path_string name_from_list(const std::string& bytes);

// The arguments with `*` and `?` in their last component replaced by the
// names that match, sorted; an argument that matches nothing stays as it is.
// Only Windows does this, where no shell does it for the tool.
std::vector<path_string> expand_wildcards(const std::vector<path_string>& arguments);
