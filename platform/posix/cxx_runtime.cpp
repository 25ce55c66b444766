// The few pieces of a C++ runtime that the tool needs, for the builds that
// link no C++ library at all: the static ones (cmake/musl-static.cmake, on
// libc++'s headers) and the native glibc one (cmake/no_cxx_library.cmake, on
// libstdc++'s headers). The tool asks the C++ library for nothing at run
// time but memory and the members of its templates, so the start-up maps,
// relocates and binds the C library alone.
//
// Allocation is on malloc. Without memory a plain `new` ends the tool, as an
// uncaught bad_alloc would; the tool itself asks only by nothrow.
//
// A piece of the C++ library that is none of these (std::thread, a
// condition_variable, std::map's tree, a function-local static's guard)
// fails the tool's link with an undefined reference: give the code a C
// library form of it (pthread, a sorted vector), or its piece here.

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__GLIBCXX__)
#include <string>
#endif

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
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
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

#if defined(__GLIBCXX__)
// libstdc++'s headers declare std::string's members instantiated in the
// library (extern template) and its containers report misuse through
// out-of-line __throw_* functions. Here the string and its allocator are
// instantiated whole (an unoptimised build calls even their inline members),
// so every member that the tool's code calls is in the tool (the linker
// drops the rest: --gc-sections), and a report ends the tool as the uncaught
// exception would: nothing in the tool throws or catches.
template class std::allocator<char>;
template class std::basic_string<char>;

namespace std {
void __throw_bad_exception()
{
    std::abort();
}
void __throw_bad_alloc()
{
    std::abort();
}
void __throw_bad_array_new_length()
{
    std::abort();
}
void __throw_bad_cast()
{
    std::abort();
}
void __throw_bad_typeid()
{
    std::abort();
}
void __throw_logic_error(const char*)
{
    std::abort();
}
void __throw_domain_error(const char*)
{
    std::abort();
}
void __throw_invalid_argument(const char*)
{
    std::abort();
}
void __throw_length_error(const char*)
{
    std::abort();
}
void __throw_out_of_range(const char*)
{
    std::abort();
}
void __throw_out_of_range_fmt(const char*, ...)
{
    std::abort();
}
void __throw_runtime_error(const char*)
{
    std::abort();
}
void __throw_range_error(const char*)
{
    std::abort();
}
void __throw_overflow_error(const char*)
{
    std::abort();
}
void __throw_underflow_error(const char*)
{
    std::abort();
}
void __throw_bad_function_call()
{
    std::abort();
}
// Reached only where a build defines _GLIBCXX_ASSERTIONS (a hardened or a
// debug build): a container's precondition broken.
void __glibcxx_assert_fail(const char*, int, const char*, const char*) noexcept
{
    std::abort();
}
} // namespace std
#endif
