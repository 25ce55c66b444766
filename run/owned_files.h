#pragma once

// The table of the regular files owned at this moment, where the handler of
// an ending signal (or on Windows of a console event, on a thread of its own)
// finds them: the name each was opened by and the platform's hold on it (a
// descriptor or handle of its own that outlives the stream, and the file's
// identity). A slot is claimed before its file is opened and filled while it
// is claimed, and becomes armed only once it is whole; whoever takes it from
// armed (the run ending it, or the handler) alone ends it. A handler waits
// for a claimed slot to be armed or freed, so that a file created on one
// thread while a signal comes on another is discarded too. A slot is `held`
// while its file is open but not to be discarded: an existing file that is
// being judged, or waited for, before anything is emptied. The slots change
// by lock-free atomics alone, so the handler may use them.
//
// The handler marks the run as ending before it looks at any slot, and a
// thread that claims a slot (or takes a held one back to empty its file)
// looks at the mark after it has claimed: either the thread sees the mark
// and creates or empties nothing, or the handler sees the claim and waits
// for it. A thread that finds the run ending, or its armed slot taken by the
// handler, waits for the end of the process instead of going on, so that no
// line says converted for an output that the handler removed.

#include <cstdint>

#include "run/file_names.h"

// What the platform keeps of an owned file.
struct file_hold {
    std::intptr_t handle;  // a descriptor, or a HANDLE
    std::intptr_t folder;  // the descriptor of the folder the name is in (AT_FDCWD for a whole path); unused on Windows
    std::uint64_t volume, index;  // the file's identity: device and inode, or volume and file index
};

// The platform's two calls on a hold, both safe in a signal handler.
// Discarding empties the file and removes its name while the name is still
// that file; false when the name of the opened file could not be removed, or
// a file that stays could not be emptied.
bool discard_held_file(const path_char* path, const file_hold& hold);
void release_hold(const file_hold& hold);
// Closes a descriptor or a HANDLE; safe in a signal handler.
void close_handle(std::intptr_t handle);
// Never returns: the handler of an ending signal has begun on another thread
// and ends the process.
[[noreturn]] void wait_for_the_end();

// Claims a slot for the file about to be opened and copies its name; -1 when
// no slot is free or no memory is left. With the ending signals held off the
// calling thread until the slot is armed, held or dropped. Waits for the end
// when the run is ending.
int claim_owned(const path_char* path);
// The file is open: the table has its hold from now on.
void hold_owned(int slot, const file_hold& hold);
// The claimed slot is whole: an ending signal discards its file from now on.
void arm_owned(int slot);
// The claimed slot's file stays as it is whatever comes: the handler leaves it.
void leave_held(int slot);
// A held slot is claimed again, to empty its file and arm it (the ending
// signals held off the thread). Waits for the end when the run is ending.
void claim_held(int slot);
// A claimed or held slot that was never armed is given up, its hold (if any)
// released.
void drop_claimed(int slot);
// Ends an armed slot: the file discarded first when asked to, then the hold
// released. True when kept, or discarded as the rule says. When a signal's
// handler has the slot already, waits for the end.
bool end_owned(int slot, bool discard);
// For the handler: marks the run as ending, then discards every armed file.
void discard_every_owned();
