// The writes of a run of many's lines gathered into blocks
// (run/console_lines.h) in the Node build, which runs no signal handler: a
// block is written whole, and nothing is left for a handler to write.

#include <unistd.h>

#include <cerrno>

#include "run/console.h"

bool console_lines_gathered()
{
    return true;
}

bool write_console_part(const char* block, std::size_t size, std::atomic<std::size_t>& sent)
{
    while (sent.load() < size) {
        std::size_t from = sent.load();
        ssize_t done = write(STDOUT_FILENO, block + from, size - from);
        if (done > 0)
            sent.store(from + static_cast<std::size_t>(done));
        else if (done == 0 || errno != EINTR)
            return false;
    }
    return true;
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
