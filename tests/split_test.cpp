// --split: the tool's outputs cut into parts that the M770 plays, and the
// names of those parts.

#include <gtest/gtest.h>

#include <string>

#include "run/part_names.h"

namespace {

// The names of parts sort in playing order, the number before the
// extension of the last component alone.
TEST(part_names, put_the_number_before_the_extension)
{
    struct {
        const char* output;
        unsigned number;
        const char* part;
    } const cases[] = {
        {"memo.wav", 1, "memo-001.wav"},
        {"memo.wav", 999, "memo-999.wav"},
        {"memo.WAV", 42, "memo-042.WAV"},
        {"a.b.wav", 10, "a.b-010.wav"},
        {"m770/memo", 1, "m770/memo-001"},
        {"dir.d/memo", 2, "dir.d/memo-002"},
        {".hidden", 3, ".hidden-003"},
        {"m770/.wav", 1, "m770/.wav-001"},
        {"x.", 1, "x-001."},
        {"..wav", 1, ".-001.wav"},
        {"/m770/d.e/f.wav", 7, "/m770/d.e/f-007.wav"},
    };
    for (const auto& c : cases) {
        owned_path made;
        ASSERT_TRUE(set_part_path(made, c.output, std::string(c.output).size(), c.number)) << c.output;
        EXPECT_EQ(std::string(made.chars, made.size), c.part) << c.output;
        // Every part name is told as one, and its output is the name without the number.
        std::size_t place = 0;
        ASSERT_TRUE(is_part_path(made.chars, made.size, place)) << c.part;
        EXPECT_EQ(std::string(made.chars, place) + std::string(made.chars + place + 4), c.output) << c.part;
        free_path(made);
    }
    owned_path none;
    EXPECT_FALSE(set_part_path(none, "memo.wav", 8, 0));
    EXPECT_FALSE(set_part_path(none, "memo.wav", 8, 1000));
    free_path(none);
}

TEST(part_names, tell_no_other_name_for_a_part)
{
    for (const char* name : {"memo.wav", "memo-000.wav", "memo-1000.wav", "memo-01.wav", "memo_001.wav",
                             "memo-0a1.wav", "-001.wav", "m770/-001", "m770/-001.wav", "memo-001/x.wav", "memo-001.",
                             "-001"}) {
        std::size_t place = 0;
        bool expected = std::string(name) == "memo-001.";  // part 1 of "memo."
        EXPECT_EQ(is_part_path(name, std::string(name).size(), place), expected) << name;
    }
}

} // namespace
