#pragma once

#include <cstddef>
#include <cstdint>

#include "morventa.h"

// The caller's door (morventa_io) as the conversion uses it: every member
// that the caller's struct holds, by its size, and null for the rest, so
// that a program built against an older header, whose struct is shorter,
// is never read past its end. Each stream call keeps the system's reason of
// its last failure.
struct door {
    void* context = nullptr;
    std::int64_t (*read)(void*, void*, std::size_t, int*) = nullptr;
    std::int64_t (*seek_input)(void*, std::int64_t, int, int*) = nullptr;
    std::int64_t (*write)(void*, const void*, std::size_t, int*) = nullptr;
    std::int64_t (*seek_output)(void*, std::int64_t, int, int*) = nullptr;
    void (*listing)(void*, const char*, std::size_t) = nullptr;
    void (*event)(void*, const morventa_event*) = nullptr;
    std::uint64_t hold_limit = 0;
    unsigned flags = 0;
    std::int64_t (*copy)(void*, std::uint64_t) = nullptr;
    std::uint64_t part_bytes = 0;
    int (*next_part)(void*, unsigned, int*) = nullptr;
    int input_error = 0;   // of the last read or input seek that failed
    int output_error = 0;  // of the last write or output seek that failed
};

// The members of `io` that lie within io.size.
door door_from(const morventa_io& io);

// Where the input stands, or -1: a pipe tells nothing.
std::int64_t input_position(door& io);
// -1 when the input cannot seek there.
std::int64_t seek_input(door& io, std::int64_t offset, int whence);
std::int64_t output_position(door& io);
std::int64_t seek_output(door& io, std::int64_t offset, int whence);

// Reads up to `count` bytes, calling again after a short count, and tells
// how many came; `failed` is set when the input failed, after the bytes
// that came before the failure.
std::size_t read_door(door& io, void* bytes, std::size_t count, bool& failed);

// Writes all of the block, or reports that it could not.
bool write_door(door& io, const void* bytes, std::size_t count);

// Has the door copy up to `count` bytes from the input to the output inside
// the system and tells how many it copied: 0 where it copies none or has no
// copy call. -1 when the call claims more than was asked, which no stream
// position can be trusted after.
std::int64_t copy_door(door& io, std::uint64_t count);
