// The signals' primitives of run/system_signals.h on POSIX calls.

#include "run/progress_line.h"
#include "run/system_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

// The sanitizers' runtimes own the crash signals: they report there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVENTA_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define MORVENTA_SANITIZER_RUNTIME 1
#endif
#endif

namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    return set;
}

// What the tool started with, looked at the first time: a signal ignored
// then stays ignored in every run of the process.
bool looked = false;
bool ignored_at_start[sizeof ending_signals / sizeof ending_signals[0]];

ending_handler the_ending_handler = nullptr;

// The signal stays blocked while its handler runs, so the raised one ends
// the process with the default action as soon as the handler returns.
extern "C" void on_ending_signal(int signal_number)
{
    if (the_ending_handler && the_ending_handler(signal_number))
        end_by_signal(signal_number);
}

#ifndef MORVENTA_SANITIZER_RUNTIME
crash_handler the_crash_handler = nullptr;

extern "C" void on_crash_signal(int signal_number)
{
    if (the_crash_handler)
        the_crash_handler(signal_number);
    end_by_signal(signal_number);
}
#endif

} // namespace

void catch_ending_signals(ending_handler handler)
{
    the_ending_handler = handler;
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    // No SA_RESTART: a call the signal interrupts returns, so that a runtime
    // that runs handlers only between calls (ThreadSanitizer's) runs this
    // one while the tool waits in an open or a read. The handler returns
    // only inside a change of the owned files, which then ends the process.
    action.sa_mask = ending_signal_set();  // one handler at a time
    for (std::size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i) {
        struct sigaction inherited;
        if (!looked)
            ignored_at_start[i] = sigaction(ending_signals[i], nullptr, &inherited) == 0 &&
                                  inherited.sa_handler == SIG_IGN;
        if (!ignored_at_start[i])
            sigaction(ending_signals[i], &action, nullptr);
    }
    looked = true;
}

void catch_crash_signals(crash_handler handler)
{
#ifdef MORVENTA_SANITIZER_RUNTIME
    (void)handler;
#else
    const int crash_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    the_crash_handler = handler;
    struct sigaction action = {};
    action.sa_handler = on_crash_signal;
    action.sa_mask = ending_signal_set();
    for (int signal_number : crash_signals) {
        struct sigaction before;
        if (sigaction(signal_number, nullptr, &before) != 0)
            continue;
        // Another's handler (a runtime, a debugger's preload) is left as it is.
        if (before.sa_handler == SIG_DFL || before.sa_handler == on_crash_signal)
            sigaction(signal_number, &action, nullptr);
    }
#endif
}

void let_file_size_limit_fail_writes()
{
    // Ignored, the signal leaves the write that passes the limit failing
    // with EFBIG: that output is discarded and reported.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void keep_ending_signals_off_this_thread()
{
    sigset_t ending = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

void hold_ending_signals()
{
    sigset_t ending = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

void end_by_signal(int signal_number)
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Raised, then let through on this thread, so that it ends the process
    // here whether a handler runs or not.
    raise(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal_number);
}

void wait_for_the_end()
{
    for (;;)
        pause();
}

// Its result is of no use to a dying tool.
void write_errors_now(const char* bytes, std::size_t size)
{
    ssize_t ignored = write(STDERR_FILENO, bytes, size);
    (void)ignored;
}
