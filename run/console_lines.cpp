#include "run/console_lines.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "run/console.h"
#include "wave/listing.h"

namespace {

// The run's one block, in the data segment: no memory to ask for at the
// moment a line is printed, and none that a signal's handler cannot read.
// Large enough that a run's lines go out in a few hundred writes at most.
constexpr std::size_t block_size = 64 * 1024;
char block[block_size];

// Bytes in the block, and those of them sent already: each published only
// after the bytes it counts are in place, so that the handler writes
// [sent, gathered) and nothing else.
std::atomic<std::size_t> gathered{0}, sent{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "the handler reads the counts");

bool gathering = false;
bool write_failed = false;

// The bytes of whole lines written, and how far the failed write would have
// gone.
std::uint64_t whole_bytes = 0, tried_bytes = 0;

// Counts `size` bytes handed to standard output, of which `went` went out
// before a failure (all of them when `written`).
void count_written(const char* bytes, std::size_t size, std::size_t went, bool written)
{
    tried_bytes = whole_bytes + size;
    if (written) {
        whole_bytes = tried_bytes;
        return;
    }
    // A block goes out in parts: the whole lines of the parts that went.
    while (bytes && went > 0 && bytes[went - 1] != '\n')
        --went;
    whole_bytes += bytes ? went : 0;
}

} // namespace

void gather_console_lines()
{
    gathering = console_lines_gathered() && !is_terminal(stdout);
}

bool send_console_lines()
{
    if (!gathering || write_failed)
        return !write_failed;
    std::size_t size = gathered.load();
    if (sent.load() < size) {
        write_failed = !write_console_part(block, size, sent);
        count_written(block, size, sent.load(), !write_failed);
    }
    // Emptied in this order, so that the handler sees no bytes to send at
    // every step of it.
    gathered.store(0);
    sent.store(0);
    return !write_failed;
}

bool print_console_lines(const char* bytes, std::size_t size)
{
    if (!gathering) {
        // A line-buffered stream may take the whole line and fail only as it
        // passes it on (glibc's fwrite then still returns the full count):
        // the stream's error tells that too.
        return count_straight_lines(size, std::fwrite(bytes, 1, size, stdout) == size && !std::ferror(stdout));
    }
    while (size > 0 && !write_failed) {
        if (size > block_size - gathered.load() && !send_console_lines())
            break;
        // A text longer than the block goes out through it in parts.
        std::size_t at = gathered.load();
        std::size_t part = size < block_size - at ? size : block_size - at;
        std::memcpy(block + at, bytes, part);
        gathered.store(at + part);
        bytes += part;
        size -= part;
    }
    return !write_failed;
}

void write_gathered_lines_now()
{
    std::size_t from = sent.load(), to = gathered.load();
    if (!gathering || to <= from)
        return;
    write_console_now(block + from, to - from);
    // The handler returns before the tool ends by its signal, and a thread
    // it interrupted in the wait for a reader (ppoll) goes on with every
    // signal held until it lets them through: it finds nothing left to send.
    sent.store(to);
}

bool count_straight_lines(std::size_t size, bool written)
{
    count_written(nullptr, size, 0, written);
    return written;
}

std::uint64_t console_whole_bytes()
{
    return whole_bytes;
}

std::uint64_t console_tried_bytes()
{
    return tried_bytes;
}
