#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Makes sure that standard input, output and error are open, on the null
// device where they were closed, so that no file the run opens can take
// their place and receive the console's lines. First thing, before any file
// is opened.
void open_standard_streams();

// Sets standard output up for the tool's runs: each line goes out as it is
// printed. Once, before the first run.
void print_lines_at_once();

// Whether a run of many may gather its lines into blocks here
// (run/console_lines.h): where an ending signal's handler interrupts the
// thread that prints, not where it runs beside it.
bool console_lines_gathered();

// Writes bytes [sent, size) of `block` to standard output, moving `sent` on
// as they go, so that the ending signals' handler never runs between a
// write and its count: what the handler finds unsent was not sent. False
// when a write failed. Waiting for a reader to take more, it can still be
// ended by a signal.
bool write_console_part(const char* block, std::size_t size, std::atomic<std::size_t>& sent);

// Async-signal-safe: writes the bytes to standard output, whatever comes of
// it.
void write_console_now(const char* bytes, std::size_t size);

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
