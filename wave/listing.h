#pragma once

#include <cstdio>

// Where a conversion prints its chunk listing and format report: nowhere when
// `file` is null. A chunk ID is four bytes from the input, which a terminal
// could take for an escape sequence: there each byte that is not printable
// ASCII shows as '?'; to a pipe or a file the bytes go as read.
struct listing {
    std::FILE* file;
    bool printable_ids;
};

listing listing_to(std::FILE* file);

// Whether the stream is a terminal; a matter of the platform.
bool is_terminal(std::FILE* stream);
