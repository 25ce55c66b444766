#include "run/threads.h"

#include <windows.h>

#include <cstdlib>

int processor_count()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? static_cast<int>(system.dwNumberOfProcessors) : 1;
}

bool threads_available()
{
    return true;
}

struct run_lock {
    SRWLOCK lock;
    CONDITION_VARIABLE conditions[2];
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

void wait_on(run_lock* lock, int which, int milliseconds)
{
    SleepConditionVariableSRW(&lock->conditions[which], &lock->lock,
                              milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds), 0);
}

void wake_one(run_lock* lock, int which)
{
    WakeConditionVariable(&lock->conditions[which]);
}

void wake_all(run_lock* lock, int which)
{
    WakeAllConditionVariable(&lock->conditions[which]);
}

struct system_thread {
    HANDLE thread;
    void (*body)(void*);
    void* context;
};

namespace {

DWORD WINAPI run_thread(void* thread)
{
    system_thread& started = *static_cast<system_thread*>(thread);
    started.body(started.context);
    return 0;
}

} // namespace

system_thread* start_thread(void (*body)(void*), void* context)
{
    auto* thread = static_cast<system_thread*>(std::malloc(sizeof(system_thread)));
    if (!thread)
        return nullptr;
    thread->body = body;
    thread->context = context;
    thread->thread = CreateThread(nullptr, 0, run_thread, thread, 0, nullptr);
    if (!thread->thread) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void join_thread(system_thread* thread)
{
    WaitForSingleObject(thread->thread, INFINITE);
    CloseHandle(thread->thread);
    std::free(thread);
}

double monotonic_seconds()
{
    return static_cast<double>(GetTickCount64()) / 1000.0;
}
