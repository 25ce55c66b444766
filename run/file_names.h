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

#ifdef _WIN32
// What tells one file from another on Windows: its volume and its index
// there, taken from an open handle, with the file's attributes if asked for.
// False when the handle's file cannot tell.
struct file_identity {
    unsigned long volume, index_high, index_low;
};
bool identity_of_handle(void* handle, file_identity& identity, unsigned long* attributes = nullptr);
bool same_identity(const file_identity& first, const file_identity& second);
#endif
