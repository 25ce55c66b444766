#pragma once

#include <cstdio>

#include "run/file_names.h"

// Each output of the command line has one owner from its opening to the end
// of the run: the output_file handle below. It opens the file, remembers
// which file that is, and ends its life in one call: kept, or discarded.
//
// One run at a time writes a given file: the output is opened without being
// truncated, locked for this run alone, and only then emptied. A file that
// another run holds is refused and left as it is.
//
// Discarding removes nothing but the very file the run opened: the name goes
// only while it still is that regular file, so that a symlink at the path (or
// /dev/stdout), a device, a pipe or a name replaced meanwhile stays where it
// is. The file itself is emptied first, so that what cannot be removed (a
// symlink's target, a file in a folder the user may not change, another hard
// link) never looks like a finished conversion.
//
// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ (Ctrl-C, kill, a closed
// terminal, a console reader that has gone, a file-size limit) discard every
// output owned at that moment by the same rule, with async-signal-safe calls
// alone, and then end the tool by the same signal, so that a calling shell
// sees it and a loop stops. On Windows, Ctrl-C, Ctrl-Break and a closed
// console window do the same and end the tool as the console's default would.

struct output_file {
    std::FILE* stream;  // what the conversion writes to
    int owned_slot;     // where the signal handler finds it; -1 for a device or a pipe, which hold nothing to discard
};

// Catches the ending signals, but none that was ignored when the tool
// started: `nohup` and `trap '' HUP` keep working. Once, before any output
// is opened.
void catch_ending_signals();

// From here on an ending signal no longer changes what the run comes to: it
// ends with its own status. For a run whose outputs are all kept or
// discarded, once its outcome is decided.
void hold_ending_signals();

// Opens the output for writing, created or emptied; false when it cannot be
// opened, when another run holds it, or when no more outputs can be owned
// (no descriptor left), in which case nothing was written or emptied. A FIFO
// without a reader cannot be opened: the open never waits for one.
bool open_output(const path_char* path, output_file& output);

// The output's stream is closed: ends the ownership, discarding the file
// first when asked to. Keeping leaves the file as it is; discarding follows
// the rule above and is false when the opened file's name could not be
// removed (the file was emptied then) or a file that stays could not be
// emptied.
bool end_ownership(output_file& output, bool discard);

inline void keep_output(output_file& output)
{
    end_ownership(output, false);
}

inline bool discard_output(output_file& output)
{
    return end_ownership(output, true);
}

// For streams that no file stands behind, such as those of tests: nothing
// to keep or discard.
inline output_file unowned_output(std::FILE* stream)
{
    return {stream, -1};
}
