#pragma once

// The system's threads, lock and clock, on its own calls, so that the static
// builds need no C++ runtime. POSIX systems and Windows each have their own.

#include <cstdint>

// The processors this run may use (those it is bound to, where the system
// tells).
int processor_count();
// The most descriptors the process may hold open at once (RLIMIT_NOFILE);
// -1 where the system sets no such limit that the run must fit.
long open_file_limit();
// Whether this build can start threads at all (the Node build cannot).
bool threads_available();

// A lock with three conditions to wait on.
struct run_lock;  // the platform's own
run_lock* make_lock();
void free_lock(run_lock* lock);
void take_lock(run_lock* lock);
void release_lock(run_lock* lock);
// With the lock held: waits until condition `which` (0 to 2) is woken, or at
// most `milliseconds` when that is not negative.
void wait_on(run_lock* lock, int which, int milliseconds);
// Wakes one thread that waits on the condition, or all of them.
void wake(run_lock* lock, int which, bool all);

// A thread that runs `body(context)`, and the system's handle of it.
struct system_thread {
    void (*body)(void*);
    void* context;
    std::uintptr_t handle;
};
// False when it could not start. The thread reads `body` and `context`.
bool start_thread(system_thread& thread);
void join_thread(system_thread& thread);  // waits until it has ended

// Seconds from some fixed moment, never going back.
double monotonic_seconds();
