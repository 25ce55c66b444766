#pragma once

// The console lines of a run of many on a standard output that is no
// terminal (a file, a pipe, /dev/null): gathered in a block of the run's and
// written a block at a time, never a write a line, each write ending with a
// whole line wherever the lines fit the block. Every line gathered is of an
// input whose output is kept or discarded already, so an ending signal's
// handler writes what is gathered out before the tool dies
// (write_gathered_lines_now): none is lost, and none is written twice, as
// the block's writes and the count of the bytes they sent change together
// as far as the handler can see (write_console_part, run/console.h).
//
// Elsewhere the lines go out as they are printed: on a terminal, in the
// single run, and where the platform does not gather them (Windows, whose
// console handler runs on a thread of its own).

#include <cstddef>
#include <cstdint>

// From now on, where standard output is no terminal and the platform
// gathers: once, before the first line.
void gather_console_lines();

// Prints one input's lines: gathered, or straight to standard output. False
// once a write to standard output has failed.
bool print_console_lines(const char* bytes, std::size_t size);

// Writes out what is gathered, before a line that goes to standard output by
// another way and at the end of the run; false once a write has failed.
bool send_console_lines();

// For lines that went straight to the console, after send_console_lines:
// counts them as the lines printed here are counted; false when `written`
// is.
bool count_straight_lines(std::size_t size, bool written);

// The bytes of whole lines that reached standard output, and how far the
// write that failed would have gone (the same while none has failed), so
// that a report cut by a failed write can be cut back to its last whole
// line.
std::uint64_t console_whole_bytes();
std::uint64_t console_tried_bytes();

// Async-signal-safe: writes what is gathered and not yet sent, as the ending
// signals' handler (platform/posix/signals.cpp) does before the tool dies.
void write_gathered_lines_now();
