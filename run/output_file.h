#pragma once

#include <cstdio>

#include "run/file_names.h"

// The output of a run has one owner, here, from its opening to the end of the
// run. It opens the file, remembers which file that is, and ends its life in
// one call: kept, or discarded.
//
// Discarding removes nothing but the very file the run opened: the name goes
// only while it still is that regular file, so that a symlink at the path (or
// /dev/stdout), a device, a pipe or a name replaced meanwhile stays where it
// is. The file itself is emptied first, so that what cannot be removed (a
// symlink's target, a file in a folder the user may not change, another hard
// link) never looks like a finished conversion.
//
// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ (Ctrl-C, kill, a closed
// terminal, a console reader that has gone, a file-size limit) discard the
// output by the same rule, with async-signal-safe calls alone, and then end
// the tool by the same signal, so that a calling shell sees it and a loop
// stops. On Windows, Ctrl-C, Ctrl-Break and a closed console window do the
// same and end the tool as the console's default would.

// Catches the ending signals, but none that was ignored when the tool
// started: `nohup` and `trap '' HUP` keep working. Once, before the run.
void catch_ending_signals();

// Opens the output for writing, created or truncated; nullptr when it cannot
// be. A FIFO without a reader cannot: the open never waits for one. From the
// opening on, an ending signal discards the output.
std::FILE* open_output(const path_char* path);

// The run is over and the output's stream closed. Keeping leaves the file as
// it is; discarding follows the rule above and is false when the opened
// file's name could not be removed (the file was emptied then) or a file
// that stays could not be emptied. A later signal touches neither.
void keep_output();
bool discard_output();
