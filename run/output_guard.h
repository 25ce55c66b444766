#pragma once

#include <cstdio>

// A run ended by SIGINT, SIGTERM, SIGHUP, SIGPIPE or SIGXFSZ (Ctrl-C, kill, a
// closed terminal, a closed pipe on standard output, a file-size limit)
// removes the output it had begun, as on any other failure, and then dies by
// the same signal, so that a calling shell sees it and a loop stops.

// Catches the ending signals, but none that was ignored when the tool
// started: `nohup` and `trap '' HUP` keep working. Once, before the run.
void catch_ending_signals();

// Opens the output for writing (created or truncated). If it is a regular
// file, an ending signal from now on removes it; a device or pipe is never
// removed. No signal can fall between the opening and that arrangement.
std::FILE* open_guarded_output(const char* path);

// The run is over: the output is complete and closed, or already removed. A
// later signal removes nothing.
void release_output_guard();
