// The few pieces of a C++ runtime that the static builds need, which link
// no C++ library at all (see cmake/musl-static.cmake): allocation on
// malloc. Without memory a plain `new` ends the tool, as an uncaught
// bad_alloc would; the tool itself asks only by nothrow.

#include <cstdlib>
#include <new>

namespace std {
const nothrow_t nothrow{};
}

namespace {

void* allocated(std::size_t size, std::size_t alignment)
{
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* allocated_or_end(std::size_t size, std::size_t alignment)
{
    void* memory = allocated(size, alignment);
    if (!memory)
        std::abort();
    return memory;
}

} // namespace

void* operator new(std::size_t size)
{
    return allocated_or_end(size, 0);
}
void* operator new[](std::size_t size)
{
    return allocated_or_end(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocated(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocated_or_end(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocated(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
