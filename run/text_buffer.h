#pragma once

// Text that the run makes for the console: bytes on malloc that grow as they
// are appended, up to max_text_bytes (run/limits.h), every growth checked.
// Or, with `stream` set, bytes that go straight to that stream and take no
// memory at all: how a line is still printed when memory is gone.

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct text_buffer {
    char* bytes = nullptr;
    std::size_t size = 0, capacity = 0;  // with `stream`, `size` counts the bytes handed to it
    // An append found no memory, passed the bound, or (straight to a stream)
    // failed to write: what was appended since is lost.
    bool failed = false;
    std::FILE* stream = nullptr;
};

void append_bytes(text_buffer& text, const char* bytes, std::size_t size);
void append_text(text_buffer& text, const char* nul_ended);
void append_char(text_buffer& text, char c);
void append_number(text_buffer& text, std::uint64_t number);
// Makes room for `size` bytes in all, so that appends up to it need no
// memory; false without it.
bool reserve_text(text_buffer& text, std::size_t size);
// Empties it (and clears `failed`), keeping its memory for the next text.
void clear_text(text_buffer& text);
void free_text(text_buffer& text);
