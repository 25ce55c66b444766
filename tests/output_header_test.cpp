// The RIFF size arithmetic, at the limits that no test file can reach.

#include <gtest/gtest.h>

#include "wave/output_header.h"

namespace {

TEST(riff_size, is_the_length_less_eight_while_it_fits_32_bits)
{
    // The largest length whose size still fits: 2^32 + 7 = 4294967303, less eight is 4294967295,
    // or 0xFFFFFFFF. One byte more would need 2^32, which takes 33 bits, so riff_size_for_length
    // has to return false from there on.
    const std::uint64_t largest = (std::uint64_t{1} << 32) + 7;
    struct {
        std::uint64_t length;
        bool fits;
        std::uint32_t size;
    } const cases[] = {
        {54, true, 46},
        {5074, true, 5066},
        {std::uint64_t{1} << 31, true, 0x7FFFFFF8},
        {largest, true, 0xFFFFFFFF},
        {largest + 1, false, 0},
        {std::uint64_t{1} << 40, false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t size = 0;
        EXPECT_EQ(riff_size_for_length(c.length, size), c.fits) << c.length;
        if (c.fits) {
            EXPECT_EQ(size, c.size) << c.length;
        }
    }
}

} // namespace
