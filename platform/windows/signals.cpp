// The signals' primitives of run/system_signals.h on Windows: Ctrl-C,
// Ctrl-Break and a closed console window come to a handler of the
// console's, on a thread of its own; a crash is an unhandled exception, or
// abort()'s SIGABRT.

#include "run/progress_line.h"
#include "run/system_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace {

// Set once the run has decided its outcome: a console event ends the tool
// with the run's own status from then on.
std::atomic<bool> holding{false};
ending_handler the_ending_handler = nullptr;
crash_handler the_crash_handler = nullptr;

// Every owned output is discarded and the tool ends at once with the status
// the console's default gives, before a run can write another byte.
BOOL WINAPI on_console_event(DWORD)
{
    if (holding.load())
        return TRUE;
    if (the_ending_handler && the_ending_handler(SIGINT))
        end_by_signal(SIGINT);
    return TRUE;
}

// The process then ends as the exception would end it.
LONG WINAPI on_exception(EXCEPTION_POINTERS*)
{
    if (the_crash_handler)
        the_crash_handler(SIGSEGV);
    return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void on_abort(int signal_number)
{
    if (the_crash_handler)
        the_crash_handler(signal_number);
    // abort() goes on and ends the process.
}

} // namespace

// Windows does not call the handler for Ctrl-C when the tool was started
// with Ctrl-C ignored, so that setting is kept as it is.
void catch_ending_signals(ending_handler handler)
{
    static bool set = false;
    the_ending_handler = handler;
    if (!set)
        SetConsoleCtrlHandler(on_console_event, TRUE);
    set = true;
}

void catch_crash_signals(crash_handler handler)
{
    the_crash_handler = handler;
    SetUnhandledExceptionFilter(on_exception);
    std::signal(SIGABRT, on_abort);
}

void let_file_size_limit_fail_writes()
{
}

// The console's handler runs on a thread of its own, never on a worker.
void keep_ending_signals_off_this_thread()
{
}

void hold_ending_signals()
{
    holding.store(true);
}

void end_by_signal(int)
{
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    for (;;)
        Sleep(INFINITE);
}

void wait_for_the_end()
{
    for (;;)
        Sleep(INFINITE);
}

// WriteFile alone, as safe from the console handler's thread as the POSIX
// write is in a signal handler.
void write_errors_now(const char* bytes, std::size_t size)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(size), &written, nullptr);
}
