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
    bool output_failed = false;   // a flush or a seek around a copy failed: the next write or seek says so
    int output_error = 0;
    bool copy_untried = true;     // the copy inside the system is not tried yet
    bool copy_refused = false;    // the streams are no two regular files, or the system copied nothing
};

// With `copy_inside`, the door's copy call copies bodies from file to file
// by the platform's copy (wave/file_copy.h) where both streams are regular files:
// what the output stream buffers is flushed first, and both streams are
// sought past the bytes copied, so that their buffers and positions agree
// with their files again.
door stdio_door(stdio_streams& streams, bool copy_inside = false);

// The door's write onto streams.output, for a door whose output comes later
// (an output cut into parts, one stream for each).
std::int64_t write_stdio_output(void* context, const void* bytes, std::size_t count, int* error);
