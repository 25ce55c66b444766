// The writes of a run of many's lines gathered into blocks
// (run/console_lines.h), on POSIX calls.

#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // ppoll, in glibc and in musl
#endif
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "run/console.h"

bool console_lines_gathered()
{
    return true;
}

namespace {

// What standard output is, asked once: a regular file or a device takes a
// write at once; a pipe, a FIFO or a socket may hold it until its reader
// takes more.
enum class output_kind { untold, at_once, may_wait };
output_kind standard_output = output_kind::untold;

} // namespace

// Every signal is held while a write and its count are made, so that the
// handler sees both or neither. A write that may wait for a reader is made
// only once poll has said there is room for it, with the signals let through
// while it waits (ppoll), and is at most PIPE_BUF bytes, which a pipe takes
// whole at once: an ending signal still ends a run whose reader has stalled.
bool write_console_part(const char* block, std::size_t size, std::atomic<std::size_t>& sent)
{
    if (standard_output == output_kind::untold) {
        struct stat status;
        standard_output = fstat(STDOUT_FILENO, &status) == 0 && (S_ISREG(status.st_mode) || S_ISCHR(status.st_mode) ||
                                                                 S_ISBLK(status.st_mode))
                              ? output_kind::at_once
                              : output_kind::may_wait;
    }
    bool written = true;
    sigset_t every, before;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, &before);
    while (sent.load() < size) {
        std::size_t from = sent.load(), piece = size - from;
        if (standard_output == output_kind::may_wait) {
            piece = piece < PIPE_BUF ? piece : PIPE_BUF;
            pollfd output = {STDOUT_FILENO, POLLOUT, 0};
            if (ppoll(&output, 1, nullptr, &before) < 0 && errno == EINTR)
                continue;
        }
        ssize_t done = write(STDOUT_FILENO, block + from, piece);
        if (done > 0) {
            sent.store(from + static_cast<std::size_t>(done));
        } else if (done == 0 || (errno != EINTR && errno != EAGAIN)) {
            written = false;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

void write_console_now(const char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, size);
        if (done <= 0 && !(done < 0 && errno == EINTR))
            return;
        if (done > 0) {
            bytes += done;
            size -= static_cast<std::size_t>(done);
        }
    }
}
