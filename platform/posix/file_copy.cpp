#include "wave/file_copy.h"

#ifdef __linux__

#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // copy_file_range, in glibc and in musl
#endif
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The most one call copies: a caught signal is handled when the call
// returns, so that an ending signal discards the output within one piece
// (tens of milliseconds) however long the body is.
constexpr std::uint64_t copy_piece = 64ull * 1024 * 1024;

// The pages the files are kept in.
constexpr std::uint64_t page_size = 4096;

// The buffer of a copy through the program: large enough that its calls
// cost nothing beside its bytes.
constexpr std::uint64_t buffer_piece = 1024 * 1024;

// tmpfs, whose kernel copy is as fast at any offsets (its pages are copied
// by the processor either way) and spares the buffer.
constexpr long tmpfs_magic = 0x01021994;

bool kernel_copies_any_offsets(int to)
{
    struct statfs system;
    return fstatfs(to, &system) == 0 && static_cast<long>(system.f_type) == tmpfs_magic;
}

// Inside the kernel: whole pages of the input become whole pages of the
// output. 0 is the end of the input's file or a system that stops; -1 any
// refusal (EXDEV, EBADF for append mode, EINVAL, ENOSYS) or failure, which
// the reads and writes that follow meet again if it lasts.
std::uint64_t copy_inside_kernel(int from, off_t read_at, int to, off_t write_at, std::uint64_t count)
{
    std::uint64_t copied = 0;
    while (copied < count) {
        std::uint64_t left = count - copied;
        std::size_t piece = static_cast<std::size_t>(left < copy_piece ? left : copy_piece);
        ssize_t done = copy_file_range(from, &read_at, to, &write_at, piece, 0);
        if (done <= 0)
            break;
        copied += static_cast<std::uint64_t>(done);
    }
    return copied;
}

// Through one buffer that lies in memory as the input's bytes lie in their
// pages, so that each read fills whole pages of it: where the two offsets
// fall unlike in their pages, the kernel's copy fills each page of the
// output from two of the input's, which on ext4 takes 1.4 times as long as
// this (docs/performance.md). A read that finds the end, or a write that
// fails, ends the copy there.
std::uint64_t copy_through_buffer(int from, off_t read_at, int to, off_t write_at, std::uint64_t count)
{
    const std::uint64_t room = count < buffer_piece ? count : buffer_piece;
    void* memory = std::malloc(static_cast<std::size_t>(room + 2 * page_size));
    if (!memory)
        return 0;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + page_size - 1) & ~(page_size - 1);
    char* bytes = reinterpret_cast<char*>(start) + static_cast<std::uint64_t>(read_at) % page_size;
    std::uint64_t copied = 0;
    while (copied < count) {
        std::uint64_t left = count - copied;
        ssize_t got = pread(from, bytes, static_cast<std::size_t>(left < room ? left : room), read_at);
        if (got <= 0)
            break;
        ssize_t put = 0;
        while (put < got) {
            ssize_t done = pwrite(to, bytes + put, static_cast<std::size_t>(got - put), write_at + put);
            if (done <= 0)
                break;
            put += done;
        }
        copied += static_cast<std::uint64_t>(put);
        read_at += put;
        write_at += put;
        if (put < got)
            break;
    }
    std::free(memory);
    return copied;
}

} // namespace

std::uint64_t copy_between_files(std::FILE* input, std::uint64_t input_at, std::FILE* output, std::uint64_t output_at,
                                 std::uint64_t count)
{
    const int from = fileno(input), to = fileno(output);
    // An output in append mode writes at its end whatever the position: it
    // is written as the stream writes it.
    const int flags = to < 0 ? -1 : fcntl(to, F_GETFL);
    if (from < 0 || flags == -1 || (flags & O_APPEND))
        return 0;
    const off_t read_at = static_cast<off_t>(input_at), write_at = static_cast<off_t>(output_at);
    if (input_at % page_size == output_at % page_size || kernel_copies_any_offsets(to))
        return copy_inside_kernel(from, read_at, to, write_at, count);
    return copy_through_buffer(from, read_at, to, write_at, count);
}

#else

std::uint64_t copy_between_files(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t, std::uint64_t)
{
    return 0;  // no copy of the platform's own here: the bodies are read and written
}

#endif
