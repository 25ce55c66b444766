// The little of the C++ runtime that the tool uses, for the static builds,
// which link no C++ library (cmake/musl-static.cmake): the run allocates its
// stream buffers with an aligned `new (std::nothrow)`, and frees them again.
#include <cstdlib>
#include <new>

namespace std {
const nothrow_t nothrow{};
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    // aligned_alloc takes a size that is a whole number of alignments.
    const auto align = static_cast<std::size_t>(alignment);
    return aligned_alloc(align, (size + align - 1) / align * align);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
