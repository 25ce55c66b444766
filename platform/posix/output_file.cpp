#include "run/output_file.h"
#include "run/owned_files.h"
#include "run/progress_line.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

// No ending signal reaches this thread while one lives: the run's state
// changes whole or not at all, as far as the handler can see.
struct ending_signals_blocked {
    sigset_t before;
    ending_signals_blocked()
    {
        sigset_t ending = ending_signal_set();
        pthread_sigmask(SIG_BLOCK, &ending, &before);
    }
    ~ending_signals_blocked() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
};

// The signal stays blocked while its handler runs, so the raised one ends the
// process with the default action as soon as the handler returns.
extern "C" void discard_outputs_and_die(int signal_number)
{
    discard_every_owned();
    erase_progress_line_now();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

// Takes charge of the regular file just opened and locked, in its claimed
// slot: false when no descriptor is left.
bool take_charge(int slot, int descriptor, const struct stat& opened)
{
    int own = dup(descriptor);
    if (own < 0)
        return false;
    hold_owned(slot, {own, static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)});
    return true;
}

// Removes a file this run created itself and then could not take charge of.
void remove_created(const char* path, const struct stat& opened)
{
    struct stat named;
    if (lstat(path, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        unlink(path);
}

// Opens without truncating, and says whether the file was made by this open:
// only then may a run that cannot take charge of it remove it again. (Not by
// O_EXCL: where dup reopens the file by its name, as in the Node build, the
// flag would refuse the reopening.)
int open_untruncated(const char* path, bool& created)
{
    struct stat before;
    bool existed = lstat(path, &before) == 0;
    int descriptor = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
    created = descriptor >= 0 && !existed;
    return descriptor;
}

// A lock that another run holds refuses the output. A file system that takes
// no locks at all does not.
bool locked_for_this_run(int descriptor)
{
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// An empty file is left as it is: on ext4 a truncation to 0 marks the file
// for writing out at its close, which costs a new output as much as the
// conversion itself.
bool emptied(int descriptor)
{
    struct stat locked;
    return (fstat(descriptor, &locked) == 0 && locked.st_size == 0) || ftruncate(descriptor, 0) == 0;
}

// Only a regular file is owned, locked and emptied: a device or a pipe holds
// nothing that a failed run could leave behind.
bool take_regular_file(const char* path, int descriptor, bool created, int slot, bool& regular)
{
    struct stat opened;
    if (fstat(descriptor, &opened) != 0)
        return false;
    regular = S_ISREG(opened.st_mode);
    if (!regular)
        return true;
    if (!locked_for_this_run(descriptor))
        return false;
    if (take_charge(slot, descriptor, opened) && emptied(descriptor))
        return true;
    if (created)
        remove_created(path, opened);
    return false;
}

} // namespace

void catch_ending_signals()
{
    struct sigaction handler = {};
    handler.sa_handler = discard_outputs_and_die;
    handler.sa_mask = ending_signal_set();  // one discard at a time
    for (int signal_number : ending_signals) {
        struct sigaction inherited;
        if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            sigaction(signal_number, &handler, nullptr);
    }
}

void hold_ending_signals()
{
    sigset_t ending = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

bool open_output(const char* path, output_file& output)
{
    // No signal falls between the opening and the taking charge, on this
    // thread or (the slot claimed first) on another. The open cannot wait
    // with the signals blocked: O_NONBLOCK refuses a FIFO without a reader at
    // once, and is cleared again for the writes.
    ending_signals_blocked blocked;
    output = {nullptr, -1};
    int slot = claim_owned(path);
    if (slot < 0)
        return false;
    bool created = false, regular = false;
    int descriptor = open_untruncated(path, created);
    if (descriptor >= 0) {
        int flags = fcntl(descriptor, F_GETFL);
        if (flags != -1)
            fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (descriptor < 0 || !take_regular_file(path, descriptor, created, slot, regular)) {
        drop_claimed(slot);
        if (descriptor >= 0)
            close(descriptor);
        return false;
    }
    if (regular) {
        arm_owned(slot);
        output.owned_slot = slot;
    } else {
        drop_claimed(slot);  // a device or a pipe holds nothing to discard
    }
    output.stream = fdopen(descriptor, "wb");
    if (!output.stream) {
        close(descriptor);
        end_ownership(output, true);
        return false;
    }
    return true;
}

bool end_ownership(output_file& output, bool discard)
{
    if (output.owned_slot < 0)
        return true;
    ending_signals_blocked blocked;
    int slot = output.owned_slot;
    output.owned_slot = -1;
    return end_owned(slot, discard);
}

// Async-signal-safe: ftruncate, lstat and unlink alone.
bool discard_held_file(const char* path, const file_hold& hold)
{
    bool emptied = ftruncate(static_cast<int>(hold.handle), 0) == 0;
    struct stat named;
    bool still_the_opened_file = lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
                                 static_cast<std::uint64_t>(named.st_dev) == hold.volume &&
                                 static_cast<std::uint64_t>(named.st_ino) == hold.index;
    return still_the_opened_file ? unlink(path) == 0 : emptied;
}

void release_hold(const file_hold& hold)
{
    close(static_cast<int>(hold.handle));
}

// Async-signal-safe: write alone, its result of no use to a dying tool.
void erase_progress_line_now()
{
    long width = progress_width;
    if (width <= 0)
        return;
    const char spaces[] = "                                ";
    ssize_t ignored = write(STDERR_FILENO, "\r", 1);
    for (; width > 0; width -= 32)
        ignored = write(STDERR_FILENO, spaces, static_cast<std::size_t>(width < 32 ? width : 32));
    ignored = write(STDERR_FILENO, "\r", 1);
    (void)ignored;
}
