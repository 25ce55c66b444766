// The Node build's threads: it has none. Node runs the WebAssembly on one
// thread and the build starts no workers, so the run converts one input
// after another on the main thread: the lock guards nothing, and no wait
// could ever be ended by another thread. The processors, the limit of open
// files and the clock are asked as on POSIX systems, of Emscripten's layer.

#include "run/threads.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

int processor_count()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

long open_file_limit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1L << 30)
        return -1;
    return static_cast<long>(limit.rlim_cur);
}

bool threads_available()
{
    return false;
}

struct run_lock {
    bool taken;
};

run_lock* make_lock()
{
    run_lock* lock = static_cast<run_lock*>(std::malloc(sizeof(run_lock)));
    if (lock)
        lock->taken = false;
    return lock;
}

void free_lock(run_lock* lock)
{
    std::free(lock);
}

void take_lock(run_lock* lock)
{
    lock->taken = true;
}

void release_lock(run_lock* lock)
{
    lock->taken = false;
}

// Only another thread could wake it: the wait ends at once.
void wait_on(run_lock*, int, int) {}

void wake(run_lock*, int, bool) {}

bool start_thread(system_thread&)
{
    return false;
}

void join_thread(system_thread&) {}

double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
