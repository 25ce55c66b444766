/*
 * Backs the run's threads, locks and clock with Win32 calls. A run_lock joins one exclusive lock
 * with three conditions: a thread takes the lock, sleeps in wait_on, which gives the lock up
 * meanwhile, and is roused by wake. A system_thread must stay at its address until join_thread,
 * since the new thread reads its body and context through that pointer.
 */
#include "run/threads.h"

#include <windows.h>

#include <cstdlib>

int processor_count()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? static_cast<int>(system.dwNumberOfProcessors) : 1;
}

// Handles have no limit that the run must fit.
long open_file_limit()
{
    // Negative makes fitted_jobs return the jobs asked for unchanged.
    return -1;
}

bool threads_available()
{
    return true;
}

struct run_lock {
    SRWLOCK lock;
    CONDITION_VARIABLE conditions[3];
};

run_lock* make_lock()
{
    run_lock* lock = static_cast<run_lock*>(std::malloc(sizeof(run_lock)));
    if (!lock)
        return nullptr;
    InitializeSRWLock(&lock->lock);
    for (CONDITION_VARIABLE& condition : lock->conditions)
        InitializeConditionVariable(&condition);
    return lock;
}

void free_lock(run_lock* lock)
{
    // SRW locks and condition variables need no destroying call.
    std::free(lock);
}

void take_lock(run_lock* lock)
{
    AcquireSRWLockExclusive(&lock->lock);
}

void release_lock(run_lock* lock)
{
    ReleaseSRWLockExclusive(&lock->lock);
}

// The lock is held on entry and again on return, even after a timeout. A wakeup may be spurious
// and the result is dropped, so callers check their condition again.
void wait_on(run_lock* lock, int which, int milliseconds)
{
    SleepConditionVariableSRW(&lock->conditions[which], &lock->lock,
                              milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds), 0);
}

void wake(run_lock* lock, int which, bool all)
{
    if (all)
        WakeAllConditionVariable(&lock->conditions[which]);
    else
        WakeConditionVariable(&lock->conditions[which]);
}

static DWORD WINAPI run_thread(void* thread)
{
    static_cast<system_thread*>(thread)->body(static_cast<system_thread*>(thread)->context);
    return 0;
}

bool start_thread(system_thread& thread)
{
    HANDLE started = CreateThread(nullptr, 0, run_thread, &thread, 0, nullptr);
    thread.handle = reinterpret_cast<std::uintptr_t>(started);
    return started != nullptr;
}

void join_thread(system_thread& thread)
{
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread.handle), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(thread.handle));
}

double monotonic_seconds()
{
    // Milliseconds since the system started, so 1500 gives 1.5; the count moves in steps of
    // roughly 10 to 16 ms.
    return static_cast<double>(GetTickCount64()) / 1000.0;
}
