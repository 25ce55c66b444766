#pragma once

// What the run asks of the system's signals (on Windows, of its console
// events and unhandled exceptions): the primitives alone. What a signal
// does to the run's outputs is the run's own (run/owned_files.cpp), handed
// in as a function; POSIX systems and Windows each have their own
// (platform/*/signals.cpp).

// The run's handler of an ending signal: true when the process is to end
// by it now, false when the run ends it later itself (end_by_signal).
using ending_handler = bool (*)(int signal_number);
// The run's handler of a crash: the process then ends by the signal.
using crash_handler = void (*)(int signal_number);

// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ call the handler, but none
// that was ignored when the tool started (`nohup`, `trap '' HUP`); one
// handler at a time, the ending signals held off meanwhile. On Windows,
// Ctrl-C, Ctrl-Break and a closed console window, on a thread of their
// own. Again and again alike.
void catch_ending_signals(ending_handler handler);

// SIGABRT, SIGSEGV, SIGBUS, SIGILL and SIGFPE call the handler, on the
// thread they come to, unless a sanitizer's runtime (or anything else that
// was there before) has them; on Windows an unhandled exception and abort().
void catch_crash_signals(crash_handler handler);

// A file-size limit fails the write that passes it instead of ending the
// process (SIGXFSZ ignored, the write then fails with EFBIG).
void let_file_size_limit_fail_writes();

// Once for each worker thread, as it starts: the ending signals never
// reach it. Its openings and endings then need no change of its mask.
void keep_ending_signals_off_this_thread();

// From here on an ending signal no longer changes what the run comes to:
// it is held off for the rest of the process (on Windows: taken as handled).
void hold_ending_signals();

// Ends the process by the signal, with the system's default action for it,
// at once; on Windows as the console's default or the exception would.
[[noreturn]] void end_by_signal(int signal_number);

// Never returns: a handler has begun on another thread and ends the process.
[[noreturn]] void wait_for_the_end();
