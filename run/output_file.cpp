#include "run/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// The regular file that the run opened, while it owns it: the name it was
// opened by, a descriptor of its own that outlives the stream, and its
// identity. Changed only while the ending signals are blocked, so that the
// handler sees it whole.
struct owned_file {
    const char* path;
    int descriptor;
    dev_t device;
    ino_t inode;
};
owned_file owned;
volatile std::sig_atomic_t owning = 0;

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    return set;
}

// Async-signal-safe: ftruncate, lstat and unlink alone. False when the name
// of the opened file could not be removed, or a file that stays could not be
// emptied.
bool discard_owned_file()
{
    bool emptied = ftruncate(owned.descriptor, 0) == 0;
    struct stat named;
    bool still_the_opened_file = lstat(owned.path, &named) == 0 && S_ISREG(named.st_mode) &&
                                 named.st_dev == owned.device && named.st_ino == owned.inode;
    return still_the_opened_file ? unlink(owned.path) == 0 : emptied;
}

// The signal stays blocked while its handler runs, so the raised one ends the
// process with the default action as soon as the handler returns.
extern "C" void discard_output_and_die(int signal_number)
{
    if (owning)
        discard_owned_file();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

// Only a regular file is ever owned: a device or a pipe holds nothing that a
// failed run could leave behind.
void take_charge(const char* path, int descriptor)
{
    struct stat opened;
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    int own_descriptor = dup(descriptor);
    if (own_descriptor < 0)
        return;
    owned = {path, own_descriptor, opened.st_dev, opened.st_ino};
    owning = 1;
}

// Ends the ownership, discarding the file first when asked to.
bool end_ownership(bool discard)
{
    sigset_t ending = ending_signal_set(), before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    bool removed = true;
    if (owning) {
        if (discard)
            removed = discard_owned_file();
        close(owned.descriptor);
        owning = 0;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return removed;
}

} // namespace

void catch_ending_signals()
{
    struct sigaction handler = {};
    handler.sa_handler = discard_output_and_die;
    handler.sa_mask = ending_signal_set();  // one discard at a time
    for (int signal_number : ending_signals) {
        struct sigaction inherited;
        if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            sigaction(signal_number, &handler, nullptr);
    }
}

std::FILE* open_output(const char* path)
{
    // No signal falls between the opening and the taking charge. The open
    // cannot wait with the signals blocked: O_NONBLOCK refuses a FIFO without
    // a reader at once, and is cleared again for the writes.
    sigset_t ending = ending_signal_set(), before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    std::FILE* output = nullptr;
    int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY, 0666);
    if (descriptor >= 0) {
        int flags = fcntl(descriptor, F_GETFL);
        if (flags != -1)
            fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        take_charge(path, descriptor);
        output = fdopen(descriptor, "wb");
        if (!output) {
            close(descriptor);
            end_ownership(true);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return output;
}

void keep_output()
{
    end_ownership(false);
}

bool discard_output()
{
    return end_ownership(true);
}
