#pragma once

// The files this run owns at this moment, in a table of slots that the
// handler of an ending signal or a crash reads (on Windows the console's
// handler, on a thread of its own): each a file the run made, a new output
// or the file written beside an existing one (run/output_file.h), with the
// name it goes by and its identity. Nothing else is ever in the table: an
// existing file at an output's name is never the run's to discard.
//
// A thread takes a slot before it makes the file, fills it while the slot
// is taken and arms it once the file is whole in it; from then on a
// handler may take it and discard the file: empty it (while the slot knows
// its handle) and remove its name while the name still is that file. The
// run ends an armed slot by taking it back first; whoever takes it from
// armed alone ends it. A handler waits for a slot that another thread has
// taken, so that a file made on one thread while a signal comes on another
// is discarded too. The slots change by lock-free atomics alone.
//
// A thread's steps from taking a slot to arming it (or giving it up), and
// from taking it back to freeing it (or arming it again), are one change
// of the table: an ending signal that comes to that thread meanwhile is
// held by the run until the change is done, and then ends the process, so
// that no thread's signal mask changes for a file. A crash in the middle of
// a change discards what the slot already knows. The handler marks the run
// as ending before it looks at any slot, and a thread that takes a slot
// looks at the mark after it has taken it: either the thread sees the mark
// and makes nothing, or the handler sees the slot and waits for it. A
// thread that finds the run ending, or its armed slot taken by a handler,
// waits for the end of the process instead of going on, so that no line
// says converted for an output that a handler removed.
//
// No memory is taken or given back while a slot is taken: the handler may
// have interrupted a thread inside the allocator.

#include <cstdint>

#include "run/file_system.h"
#include "run/system_signals.h"

// Takes a slot for a file about to be made by `name` in `folder` (the name
// copied); one of the refusals below when no slot is free or no memory is
// left, and then no change has begun. Waits for the end when the run is
// ending.
constexpr int no_free_slot = -1, no_memory_for_slot = -2;
int take_slot(system_handle folder, const path_char* name);
// While taken: the file as soon as it is open, and a name of its own
// (malloc'd, taken over) where it goes by another than the one taken with.
void fill_slot(int slot, system_handle file);
void rename_slot(int slot, path_char* name);
// The taken slot is whole: a handler discards its file from now on.
void arm_slot(int slot, std::uint64_t volume, std::uint64_t index);
// A taken slot that was never armed is freed; its file, if any, is the
// caller's.
void give_up_slot(int slot);
// The run ends an armed slot: takes it back, or waits for the end when a
// handler has it.
void take_back_slot(int slot);
// While taken back: the file's handle is about to be closed, so a handler
// goes by its name alone from now on; then armed again.
void rearm_slot_without_handle(int slot);
// Ends a slot taken back.
void free_slot(int slot);

// The run's kinds, for the signals they set.
enum class run_kind { single, many };

// Sets the signals for the run, before any output is opened: the ending
// signals and the crash signals discard every owned file and end the tool
// by the same signal, so that a calling shell sees it and a loop stops (see
// run/system_signals.h for which); a run of many takes a file-size limit as
// a failed write of that one output instead.
void set_signals_for(run_kind kind);
