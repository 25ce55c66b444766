// End to end: each case builds an input, converts it with the real binary and
// compares the exit status, all of standard output and the whole output file.

#include <gtest/gtest.h>

#include <optional>

#include "tool_run.h"

namespace {

struct conversion_case {
    const char* name;
    bytes input;
    int status;
    std::string console;
    std::optional<bytes> copied;  // the chunks behind the header; none: no output file is left
};

const bytes fact = chunk("fact", le32(40000));
const bytes list = chunk("LIST", "INFOISFT" + le32(14) + "kd57 recorder.");
const bytes data = chunk("data", audio(5000));
const bytes not_wav_console = "Not a WAV file.\n";

const conversion_case cases[] = {
    {"typical_recording", riff(kd57_fmt() + fact + list + data), 0,
     "fmt : 20 bytes\nfact: 4 bytes\nLIST: 26 bytes\ndata: 5000 bytes\n", fact + data},
    {"signature_only", riff(""), 0, "", bytes()},
    {"eleven_bytes", riff("").substr(0, 11), 3, not_wav_console, std::nullopt},
    {"not_riff", "RIFX" + riff(fact).substr(4), 3, not_wav_console, std::nullopt},
    {"riff_of_another_form", "RIFF" + le32(4) + "AVI " + fact, 3, not_wav_console, std::nullopt},
    {"riff_size_field_ignored", "RIFF" + le32(0) + "WAVE" + fact + list + data, 0,
     "fact: 4 bytes\nLIST: 26 bytes\ndata: 5000 bytes\n", fact + data},
    {"chunks_copied_in_input_order", riff(chunk("data", audio(3, 2)) + fact + chunk("data", audio(2500, 3))), 0,
     "data: 3 bytes\nfact: 4 bytes\ndata: 2500 bytes\n", chunk("data", audio(3, 2)) + fact + chunk("data", audio(2500, 3))},
    {"ids_compared_with_case", riff(chunk("DATA", audio(10)) + chunk("Fact", le32(1)) + fact), 0,
     "DATA: 10 bytes\nFact: 4 bytes\nfact: 4 bytes\n", fact},
    {"odd_data_keeps_its_pad_byte", riff(raw_chunk("data", 5, "abcde" + bytes(1, '\x7F'))), 0, "data: 5 bytes\n",
     raw_chunk("data", 5, "abcde" + bytes(1, '\x7F'))},
    {"odd_chunk_passed_over_with_its_pad", riff(chunk("LIST", audio(25)) + fact), 0,
     "LIST: 25 bytes\nfact: 4 bytes\n", fact},
    {"one_stray_byte_at_the_end", riff(fact) + "d", 0, "fact: 4 bytes\n", fact},
    {"seven_stray_bytes_at_the_end", riff(fact) + "data" + bytes("\x10\0\0", 3), 0, "fact: 4 bytes\n", fact},
    {"unprintable_id_bytes_listed_as_read", riff(chunk(bytes("\x01\0\xFFz", 4).c_str(), "ab") + fact), 0,
     bytes("\x01\0\xFFz", 4) + ": 2 bytes\nfact: 4 bytes\n", fact},
    // Rounded in 32 bits, 0xFFFFFFFF would pass over nothing and read the
    // bytes behind the header as a chunk of their own.
    {"largest_size_passed_over_in_full", riff(raw_chunk("LIST", 0xFFFFFFFF, chunk("data", "xy"))), 0,
     "LIST: 4294967295 bytes\n", bytes()},
    {"size_above_2_gib_passed_over", riff(raw_chunk("junk", 0x80000001, chunk("data", "xy"))), 0,
     "junk: 2147483649 bytes\n", bytes()},
    // A body cut short: only the bytes that are there, never stale buffer bytes.
    {"data_cut_short", riff(fact + raw_chunk("data", 5000, audio(1500))), 0, "fact: 4 bytes\ndata: 5000 bytes\n",
     fact + raw_chunk("data", 5000, audio(1500))},
    {"largest_data_size_cut_short", riff(raw_chunk("data", 0xFFFFFFFF, audio(2100))), 0,
     "data: 4294967295 bytes\n", raw_chunk("data", 0xFFFFFFFF, audio(2100))},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const conversion_case& c, std::ostream* out)
{
    *out << c.name;
}

class conversion_table : public testing::TestWithParam<conversion_case> {};

TEST_P(conversion_table, converts_as_expected)
{
    const conversion_case& c = GetParam();
    scratch_dir dir;
    write_file(dir.path("in.wav"), c.input);
    // An old file at the output path is replaced, or removed by a failed run.
    write_file(dir.path("out.wav"), "old contents");

    tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")});

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, c.console);
    if (c.copied)
        EXPECT_EQ(read_file(dir.path("out.wav")), converted(*c.copied));
    else
        EXPECT_FALSE(file_exists(dir.path("out.wav")));
    EXPECT_EQ(read_file(dir.path("in.wav")), c.input);
}

INSTANTIATE_TEST_SUITE_P(cases, conversion_table, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<conversion_case>& info) { return info.param.name; });

TEST(conversion, typical_output_is_5074_bytes_with_riff_size_5066)
{
    scratch_dir dir;
    write_file(dir.path("in.wav"), riff(kd57_fmt() + fact + list + data));
    ASSERT_EQ(run_morventa({dir.path("in.wav"), dir.path("out.wav")}).status, 0);
    bytes out = read_file(dir.path("out.wav"));
    ASSERT_EQ(out.size(), 5074u);
    EXPECT_EQ(out.substr(4, 4), le32(5066));
}

} // namespace
