#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The file operations of a run, on names as the command line gave them. On
// POSIX systems a name is a byte string, passed on unchanged. On Windows it
// is UTF-8, made from the wide command line, and every operation uses the
// wide name, so that names in any script work, not only those of the ANSI
// code page.

std::FILE* open_file(const char* path, const char* mode);

// Judged by file identity, so that a hard link or a symlink is caught as well
// as the same path. A name that does not exist yet is never the same file.
bool names_same_file(const char* first_path, const char* second_path);

// Removes the file at `path` if it is a regular file; a device, pipe or
// directory stays.
void remove_regular_file(const char* path);

#ifdef _WIN32
// The wide command line as UTF-8 arguments.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#endif
