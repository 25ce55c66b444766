#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "wave/door.h"

// The door (wave/door.h) over stdio streams, through which the version-1
// calls convert: the input read with fread and sought with fseeko, the
// output written with fwrite and sought with fseeko, the listing printed
// with fwrite, its chunk IDs printable on a terminal as ever. The system's
// reason of a failure is errno as the C runtime leaves it.
struct stdio_streams {
    std::FILE* input = nullptr;   // null: a door without an input
    std::FILE* output = nullptr;  // null: a door without an output
    std::FILE* listing = nullptr;
    bool input_ended = false;     // fread came up short: nothing more is asked of the stream until a seek
    bool input_failed = false;    // fread failed: the next read says so
    int input_error = 0;
};

door stdio_door(stdio_streams& streams);

// The door's write onto streams.output, for a door whose output comes later
// (an output cut into parts, one stream for each).
std::int64_t write_stdio_output(void* context, const void* bytes, std::size_t count, int* error);
