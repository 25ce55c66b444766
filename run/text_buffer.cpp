/*
 * Gathers text in a growing heap block or passes it straight to a stdio stream. Every append that
 * needs room or a stream goes through append_bytes. After a failure, further appends do nothing
 * until clear_text or free_text resets the flag.
 */
#include "run/text_buffer.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "run/limits.h"

bool reserve_text(text_buffer& text, std::size_t size)
{
    if (text.stream || size <= text.capacity)
        return true;
    if (size > max_text_bytes)
        return false;
    std::size_t capacity = text.capacity ? text.capacity : 256;
    // Doubling from 256, a request for 600 bytes gets 1024 if the bound allows; past half the
    // bound it jumps there, so doubling cannot overflow.
    while (capacity < size)
        capacity = capacity > max_text_bytes / 2 ? max_text_bytes : capacity * 2;
    // A failed realloc leaves the old block valid, so text.bytes must keep pointing to it.
    auto* grown = static_cast<char*>(std::realloc(text.bytes, capacity));
    if (!grown)
        return false;
    text.bytes = grown;
    text.capacity = capacity;
    return true;
}

void append_bytes(text_buffer& text, const char* bytes, std::size_t size)
{
    if (text.failed || size == 0)
        return;
    if (text.stream) {
        text.failed = std::fwrite(bytes, 1, size, text.stream) != size;
        text.size += size;
        return;
    }
    // Subtracting first keeps a huge size from wrapping the sum.
    if (size > max_text_bytes - text.size || !reserve_text(text, text.size + size)) {
        text.failed = true;
        return;
    }
    std::memcpy(text.bytes + text.size, bytes, size);
    text.size += size;
}

void append_text(text_buffer& text, const char* nul_ended)
{
    append_bytes(text, nul_ended, std::strlen(nul_ended));
}

void append_char(text_buffer& text, char c)
{
    if (!text.stream && !text.failed && text.size < text.capacity) {
        text.bytes[text.size++] = c;
        return;
    }
    append_bytes(text, &c, 1);
}

void append_number(text_buffer& text, std::uint64_t number)
{
    // The largest 64-bit number takes 20 digits and the ending NUL.
    char digits[24];
    int length = std::snprintf(digits, sizeof digits, "%" PRIu64, number);
    append_bytes(text, digits, static_cast<std::size_t>(length));
}

void clear_text(text_buffer& text)
{
    text.size = 0;
    text.failed = false;
}

void free_text(text_buffer& text)
{
    std::free(text.bytes);
    text.bytes = nullptr;
    text.size = text.capacity = 0;
    text.failed = false;
}
