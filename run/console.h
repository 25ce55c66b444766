#pragma once

#include <cstdint>

// Makes sure that standard input, output and error are open, on the null
// device where they were closed, so that no file the run opens can take
// their place and receive the console's lines. First thing, before any file
// is opened.
void open_standard_streams();

// Sets standard output up for the tool's runs: each line goes out as it is
// printed. Once, before the first run.
void print_lines_at_once();

// For a report that a failed write cut (run/batch_run.cpp): where standard
// output is a regular file not opened for appending, the offset its next
// byte goes to; -1 anywhere else.
std::int64_t console_file_offset();

// Cuts standard output back to `whole_end`, the end of its last whole line,
// where it is still such a file and its size is where the tool's own
// writing ended: at its offset, which lies from `whole_end` to `tried_end`
// (as far as the failed line would have gone). The offset is set there too,
// for whatever writes to the file next. Whether it was cut.
bool cut_console_back(std::int64_t whole_end, std::int64_t tried_end);
