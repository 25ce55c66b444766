// memcpy for the static x86-64 build, linked in place of the C library's (see
// the hardening block of CMakeLists.txt). The tool moves every byte of a
// recording through the stdio buffers in 1024-byte pieces, copied into and
// out of them; musl's memcpy copies with `rep movsq`, whose start-up cost on
// every call made the static build clearly slower than the dynamic one on
// large files. This one moves 64 bytes a round through the SSE2 registers,
// which every x86-64 processor has, and the last few bytes one by one.
//
// musl's memmove hands forward copies to a helper that lives beside its
// memcpy, and linking that would bring a second memcpy in; so memmove is
// defined here as well, on the same copy where the ranges do not overlap.
//
// Compiled with -fno-builtin (CMakeLists.txt), so that the compiler never
// turns these loops back into a call of memcpy itself.
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace {

using byte = unsigned char;

// Copies `count` bytes between two ranges that do not overlap.
void copy(byte* to, const byte* from, std::size_t count)
{
    if (count >= 64) {
        // One unaligned piece up to the target's next 16-byte boundary (the
        // rest of it is copied again below), then aligned stores, which cost
        // less than stores that straddle two cache lines.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        const std::size_t step = 16 - (reinterpret_cast<std::uintptr_t>(to) & 15);
        to += step;
        from += step;
        count -= step;
    }
    for (; count >= 64; count -= 64, from += 64, to += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
        _mm_store_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(to + 16), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(to + 32), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
    for (; count >= 16; count -= 16, from += 16, to += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    for (; count > 0; --count)
        *to++ = *from++;
}

}  // namespace

extern "C" void* memcpy(void* to, const void* from, std::size_t count)
{
    copy(static_cast<byte*>(to), static_cast<const byte*>(from), count);
    return to;
}

extern "C" void* memmove(void* to, const void* from, std::size_t count)
{
    auto* out = static_cast<byte*>(to);
    const auto* in = static_cast<const byte*>(from);
    const auto a = reinterpret_cast<std::uintptr_t>(out);
    const auto b = reinterpret_cast<std::uintptr_t>(in);
    if (a + count <= b || b + count <= a) {
        copy(out, in, count);
    } else if (a < b) {
        // Overlapping (rare here): byte by byte, in the order that reads
        // each byte before it is written over.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = in[i];
    } else {
        while (count > 0) {
            --count;
            out[count] = in[count];
        }
    }
    return to;
}
