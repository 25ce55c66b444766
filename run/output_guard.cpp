#include "run/output_guard.h"

#include "run/file_names.h"

#ifdef _WIN32

// The Windows C runtime runs a Ctrl-C handler on a thread of its own while
// the output is still open, and Windows removes no open file: there the
// console's default stands, which ends the tool at once.
void catch_ending_signals() {}

std::FILE* open_guarded_output(const char* path)
{
    return open_file(path, "wb");
}

void release_output_guard() {}

#else

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Set only while the signals are blocked or the handler cannot run.
const char* volatile guarded_path = nullptr;
volatile std::sig_atomic_t output_guarded = 0;

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    return set;
}

// Only async-signal-safe calls: unlink, sigaction, raise. The signal stays
// blocked while its handler runs, so the raised one ends the process with the
// default action as soon as the handler returns.
extern "C" void remove_output_and_die(int signal_number)
{
    if (output_guarded)
        unlink(guarded_path);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

} // namespace

void catch_ending_signals()
{
    struct sigaction handler = {};
    handler.sa_handler = remove_output_and_die;
    handler.sa_mask = ending_signal_set();  // one removal at a time
    for (int signal_number : ending_signals) {
        struct sigaction inherited;
        if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            sigaction(signal_number, &handler, nullptr);
    }
}

std::FILE* open_guarded_output(const char* path)
{
    sigset_t ending = ending_signal_set(), before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    std::FILE* output = open_file(path, "wb");
    struct stat info;
    if (output && fstat(fileno(output), &info) == 0 && S_ISREG(info.st_mode)) {
        guarded_path = path;
        output_guarded = 1;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return output;
}

void release_output_guard()
{
    output_guarded = 0;
}

#endif
