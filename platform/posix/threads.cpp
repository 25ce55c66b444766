#include "run/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int processor_count()
{
#ifdef __linux__
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0)
        return CPU_COUNT(&usable);
#endif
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
    return true;
}

struct run_lock {
    pthread_mutex_t lock;
    pthread_cond_t conditions[3];
};

run_lock* make_lock()
{
    run_lock* lock = static_cast<run_lock*>(std::malloc(sizeof(run_lock)));
    if (!lock)
        return nullptr;
    pthread_mutex_init(&lock->lock, nullptr);
    for (pthread_cond_t& condition : lock->conditions) {
        pthread_condattr_t monotonic;
        pthread_condattr_init(&monotonic);
        pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
        pthread_cond_init(&condition, &monotonic);
        pthread_condattr_destroy(&monotonic);
    }
    return lock;
}

void free_lock(run_lock* lock)
{
    for (pthread_cond_t& condition : lock->conditions)
        pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&lock->lock);
    std::free(lock);
}

void take_lock(run_lock* lock)
{
    pthread_mutex_lock(&lock->lock);
}

void release_lock(run_lock* lock)
{
    pthread_mutex_unlock(&lock->lock);
}

void wait_on(run_lock* lock, int which, int milliseconds)
{
    if (milliseconds < 0) {
        pthread_cond_wait(&lock->conditions[which], &lock->lock);
        return;
    }
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    long long nanoseconds = until.tv_nsec + milliseconds * 1000000LL;
    until.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
    until.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    pthread_cond_timedwait(&lock->conditions[which], &lock->lock, &until);
}

void wake(run_lock* lock, int which, bool all)
{
    if (all)
        pthread_cond_broadcast(&lock->conditions[which]);
    else
        pthread_cond_signal(&lock->conditions[which]);
}

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread's handle fits the run's");

extern "C" void* run_thread(void* thread)
{
    static_cast<system_thread*>(thread)->body(static_cast<system_thread*>(thread)->context);
    return nullptr;
}

bool start_thread(system_thread& thread)
{
    pthread_t started;
    if (pthread_create(&started, nullptr, run_thread, &thread) != 0)
        return false;
    std::memcpy(&thread.handle, &started, sizeof started);
    return true;
}

void join_thread(system_thread& thread)
{
    pthread_t started;
    std::memcpy(&started, &thread.handle, sizeof started);
    pthread_join(started, nullptr);
}

double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
