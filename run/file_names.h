#pragma once

#include <cstdio>

// File names as the command line gave them, passed to the system unchanged:
// byte strings on POSIX systems, and on Windows the wide strings of the wide
// command line, so that any name the file system holds works there, one
// outside the ANSI code page or with an unpaired surrogate included.
#ifdef _WIN32
using path_char = wchar_t;
#else
using path_char = char;
#endif

std::FILE* open_input(const path_char* path);

// Judged by file identity, so that a hard link or a symlink is caught as well
// as the same path. A name that does not exist yet is never the same file.
bool names_same_file(const path_char* first_path, const path_char* second_path);
