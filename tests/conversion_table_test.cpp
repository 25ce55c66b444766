// End to end: each case builds an input, converts it with the real binary and
// compares the exit status, all of standard output and the whole output file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

#include "library_run.h"
#include "tool_run.h"

namespace {

struct conversion_case {
    const char* name;
    bytes input;
    int status;
    std::string console;
    std::optional<bytes> copied;  // the chunks behind the header; none: no output file is left
    std::uint64_t sparse_size = 0;  // if not 0, the input file is made this long with a hole after `input`
};

const bytes fact = chunk("fact", le32(40000));
const bytes list = chunk("LIST", "INFOISFT" + le32(14) + "kd57 recorder.");
const bytes data = chunk("data", audio(5000));
const bytes not_wav_console = "Not a WAV file.\n";
const bytes refusal = "\nUnsupported format.\n";
const char kd57_rates[] = "1 channels @ 8000 Hz (300 Bytes/s)";

bytes report(const char* tag, const char* channels_rates = kd57_rates)
{
    return bytes(" Format tag: ") + tag + "\n " + channels_rates + "\n";
}

const bytes kd57_report = report("0074");

// A "fmt " chunk holding the first `size` bytes of a KD57 record with tag
// 0x181C and a 16-byte extension.
bytes fmt_of_size(std::uint32_t size)
{
    return chunk("fmt ", fmt_body(0x181C, 1, 8000, 300, le16(16) + audio(16, 9)).substr(0, size));
}

const conversion_case cases[] = {
    {"typical_recording", riff(kd57_fmt() + fact + list + data), 0,
     "fmt : 20 bytes\n" + kd57_report + "fact: 4 bytes\nLIST: 26 bytes\ndata: 5000 bytes\n", fact + data},
    {"signature_only", riff(""), 0, "", bytes()},
    {"eleven_bytes", riff("").substr(0, 11), 3, not_wav_console, std::nullopt},
    {"not_riff", "RIFX" + riff(fact).substr(4), 3, not_wav_console, std::nullopt},
    {"riff_of_another_form", "RIFF" + le32(4) + "AVI " + fact, 3, not_wav_console, std::nullopt},
    {"form_type_compared_in_all_four_bytes", "RIFF" + le32(4) + "WAVx" + fact, 3, not_wav_console, std::nullopt},
    {"riff_size_field_ignored", "RIFF" + le32(0) + "WAVE" + fact + list + data, 0,
     "fact: 4 bytes\nLIST: 26 bytes\ndata: 5000 bytes\n", fact + data},
    {"chunks_copied_in_input_order", riff(chunk("data", audio(3, 2)) + fact + chunk("data", audio(2500, 3))), 0,
     "data: 3 bytes\nfact: 4 bytes\ndata: 2500 bytes\n", chunk("data", audio(3, 2)) + fact + chunk("data", audio(2500, 3))},
    {"ids_compared_with_case", riff(chunk("DATA", audio(10)) + chunk("Fact", le32(1)) + fact), 0,
     "DATA: 10 bytes\nFact: 4 bytes\nfact: 4 bytes\n", fact},
    // Three matching bytes are not a match: each of these is passed over.
    {"ids_compared_in_all_four_bytes",
     riff(chunk("facx", le32(1)) + chunk("datx", audio(10)) + chunk("fmtx", fmt_body(0x0001, 2, 44100, 176400)) + fact), 0,
     "facx: 4 bytes\ndatx: 10 bytes\nfmtx: 18 bytes\nfact: 4 bytes\n", fact},
    {"odd_data_keeps_its_pad_byte", riff(raw_chunk("data", 5, "abcde" + bytes(1, '\x7F'))), 0, "data: 5 bytes\n",
     raw_chunk("data", 5, "abcde" + bytes(1, '\x7F'))},
    {"odd_chunk_passed_over_with_its_pad", riff(chunk("LIST", audio(25)) + fact), 0,
     "LIST: 25 bytes\nfact: 4 bytes\n", fact},
    {"one_stray_byte_at_the_end", riff(fact) + "d", 0, "fact: 4 bytes\n", fact},
    {"seven_stray_bytes_at_the_end", riff(fact) + "data" + bytes("\x10\0\0", 3), 0, "fact: 4 bytes\n", fact},
    {"unprintable_id_bytes_listed_as_read", riff(chunk(bytes("\x01\0\xFFz", 4).c_str(), "ab") + fact), 0,
     bytes("\x01\0\xFFz", 4) + ": 2 bytes\nfact: 4 bytes\n", fact},
    // To a pipe or a file, scripts get the bytes as they are.
    {"escape_sequence_id_listed_as_read", riff(chunk("\x1B[2J", "ab") + fact), 0, "\x1B[2J: 2 bytes\nfact: 4 bytes\n",
     fact},
    // Rounded in 32 bits, 0xFFFFFFFF would pass over nothing and read the
    // bytes behind the header as a chunk of their own.
    {"largest_size_passed_over_in_full", riff(raw_chunk("LIST", 0xFFFFFFFF, chunk("data", "xy"))), 0,
     "LIST: 4294967295 bytes\n", bytes()},
    {"size_just_under_4_gib_passed_over", riff(raw_chunk("LIST", 0xFFFFFFF0, chunk("data", "xy"))), 0,
     "LIST: 4294967280 bytes\n", bytes()},
    {"size_above_2_gib_passed_over", riff(raw_chunk("junk", 0x80000001, chunk("data", "xy"))), 0,
     "junk: 2147483649 bytes\n", bytes()},
    // Bytes that a text-mode stream would change pass unchanged.
    {"line_end_and_eof_bytes_copied_unchanged", riff(chunk("data", bytes("\n\r\x1A\r\n\n\x1A\0\r", 9))), 0,
     "data: 9 bytes\n", chunk("data", bytes("\n\r\x1A\r\n\n\x1A\0\r", 9))},
    // A body cut short: only the bytes that are there, never stale buffer
    // bytes, and the chunk declares what it got.
    {"data_cut_short", riff(fact + raw_chunk("data", 5000, audio(1500))), 0,
     "fact: 4 bytes\ndata: 5000 bytes\n Cut short at 1500 bytes.\n", fact + chunk("data", audio(1500))},
    {"data_cut_short_on_a_piece_boundary", riff(fact + raw_chunk("data", 5000, audio(1024))), 0,
     "fact: 4 bytes\ndata: 5000 bytes\n Cut short at 1024 bytes.\n", fact + chunk("data", audio(1024))},
    {"largest_data_size_cut_short", riff(raw_chunk("data", 0xFFFFFFFF, audio(2100))), 0,
     "data: 4294967295 bytes\n Cut short at 2100 bytes.\n", chunk("data", audio(2100))},
    // An odd body cut short gets the pad byte that keeps the output whole.
    {"fact_cut_short_to_an_odd_size", riff(kd57_fmt() + raw_chunk("fact", 4, "\x40\x9C\x01")), 0,
     "fmt : 20 bytes\n" + kd57_report + "fact: 4 bytes\n Cut short at 3 bytes.\n", chunk("fact", "\x40\x9C\x01")},
    {"data_header_with_no_body_at_the_end", riff(kd57_fmt() + fact + raw_chunk("data", 5000, "")), 0,
     "fmt : 20 bytes\n" + kd57_report + "fact: 4 bytes\ndata: 5000 bytes\n Cut short at 0 bytes.\n",
     fact + chunk("data", "")},
    // All of the body is there: the missing pad byte is no cut.
    {"odd_data_missing_only_its_pad", riff(raw_chunk("data", 5, "abcde")), 0, "data: 5 bytes\n",
     raw_chunk("data", 5, "abcde")},

    // Unfinished recordings: an empty "data" chunk where the RIFF size says
    // the file ends, and the audio behind it. The audio is the chunk's body,
    // whatever chunk headers it may seem to hold.
    {"unfinished_with_riff_size_0", "RIFF" + le32(0) + "WAVE" + kd57_fmt() + raw_chunk("data", 0, audio(3000)), 0,
     "fmt : 20 bytes\n" + kd57_report + "data: 0 bytes\n Unfinished recording: 3000 bytes recovered.\n",
     chunk("data", audio(3000))},
    {"unfinished_with_riff_size_4", "RIFF" + le32(4) + "WAVE" + kd57_fmt() + fact + raw_chunk("data", 0, audio(2049)), 0,
     "fmt : 20 bytes\n" + kd57_report + "fact: 4 bytes\ndata: 0 bytes\n Unfinished recording: 2049 bytes recovered.\n",
     fact + chunk("data", audio(2049))},
    {"unfinished_with_riff_size_at_the_data_header",
     riff(kd57_fmt() + fact + raw_chunk("data", 0, "")) + audio(1000) + list + fact + audio(8, 2), 0,
     "fmt : 20 bytes\n" + kd57_report + "fact: 4 bytes\ndata: 0 bytes\n Unfinished recording: 1054 bytes recovered.\n",
     fact + chunk("data", audio(1000) + list + fact + audio(8, 2))},
    {"unfinished_with_8_bytes_after", riff(kd57_fmt() + raw_chunk("data", 0, "")) + audio(8), 0,
     "fmt : 20 bytes\n" + kd57_report + "data: 0 bytes\n Unfinished recording: 8 bytes recovered.\n",
     chunk("data", audio(8))},
    // Fewer than 8 bytes after it are stray bytes, as after any last chunk.
    {"unfinished_with_7_bytes_after", riff(kd57_fmt() + raw_chunk("data", 0, "")) + audio(7), 0,
     "fmt : 20 bytes\n" + kd57_report + "data: 0 bytes\n", chunk("data", "")},
    // A RIFF size that reaches past the data header says the file goes on:
    // an empty chunk, and the chunks after it walked.
    {"empty_data_in_a_finished_file", riff(kd57_fmt() + chunk("data", "") + list + fact), 0,
     "fmt : 20 bytes\n" + kd57_report + "data: 0 bytes\nLIST: 26 bytes\nfact: 4 bytes\n", chunk("data", "") + fact},
    // The data header stands at 40: a RIFF size of 41 reaches past it.
    {"empty_data_with_riff_size_one_past_its_header",
     "RIFF" + le32(12 + 28 + 1) + "WAVE" + kd57_fmt() + chunk("data", "") + list + fact, 0,
     "fmt : 20 bytes\n" + kd57_report + "data: 0 bytes\nLIST: 26 bytes\nfact: 4 bytes\n", chunk("data", "") + fact},
    // A body of 2^32 - 54 bytes, in a file with a hole: with the header and
    // the chunk header the output would be 2^32 + 8 bytes, one more than the
    // RIFF size field allows.
    {"unfinished_past_4_gib", riff(kd57_fmt() + raw_chunk("data", 0, "")), 3,
     "fmt : 20 bytes\n" + kd57_report + "data: 0 bytes\nOutput file too large for a WAV file.\n", std::nullopt,
     12 + 28 + 8 + (std::uint64_t{1} << 32) - 54},

    // Outputs longer than the tool holds back in memory: from a file their
    // bodies are copied inside the system, from a pipe read and written, to
    // the same bytes. The input goes on after a body copied so, a body the
    // input cuts short is copied as far as it goes (the copy stops short
    // there and the reads find the end), and an unfinished recording's rest
    // is copied as its length tells it.
    {"long_bodies_between_chunks_passed_over",
     riff(kd57_fmt() + fact + chunk("data", audio(250001, 5)) + list + chunk("data", audio(200000, 6))), 0,
     "fmt : 20 bytes\n" + kd57_report + "fact: 4 bytes\ndata: 250001 bytes\nLIST: 26 bytes\ndata: 200000 bytes\n",
     fact + chunk("data", audio(250001, 5)) + chunk("data", audio(200000, 6))},
    // A body that lies in its pages as it will in the output's (at byte 74:
    // the 6-byte chunk before it sees to that) goes inside the kernel.
    {"long_data_in_pages_alike", riff(kd57_fmt() + chunk("junk", audio(6)) + fact + chunk("data", audio(250000, 9))), 0,
     "fmt : 20 bytes\n" + kd57_report + "junk: 6 bytes\nfact: 4 bytes\ndata: 250000 bytes\n",
     fact + chunk("data", audio(250000, 9))},
    {"long_data_cut_short", riff(fact + raw_chunk("data", 600000, audio(300001, 7))), 0,
     "fact: 4 bytes\ndata: 600000 bytes\n Cut short at 300001 bytes.\n", fact + chunk("data", audio(300001, 7))},
    {"long_unfinished", "RIFF" + le32(0) + "WAVE" + kd57_fmt() + raw_chunk("data", 0, audio(300000, 8)), 0,
     "fmt : 20 bytes\n" + kd57_report + "data: 0 bytes\n Unfinished recording: 300000 bytes recovered.\n",
     chunk("data", audio(300000, 8))},

    // The format check: three tags accepted, each tested field refused when
    // off, including values that differ only above the low bits.
    {"tag_181c_accepted", riff(kd57_fmt(0x181C) + data), 0,
     "fmt : 20 bytes\n" + report("181C") + "data: 5000 bytes\n", data},
    {"tag_0062_accepted", riff(kd57_fmt(0x0062) + data), 0,
     "fmt : 20 bytes\n" + report("0062") + "data: 5000 bytes\n", data},
    {"unused_fields_take_any_value",
     riff(chunk("fmt ", le16(0x74) + le16(1) + le32(8000) + le32(300) + le16(0xFFFF) + le16(0) + le16(0x7777)) + data),
     0, "fmt : 18 bytes\n" + kd57_report + "data: 5000 bytes\n", data},
    {"pcm_tag_refused", riff(chunk("fmt ", fmt_body(0x0001, 1, 8000, 16000)) + data), 3,
     "fmt : 18 bytes\n" + report("0001", "1 channels @ 8000 Hz (16000 Bytes/s)") + refusal, std::nullopt},
    {"two_channels_refused", riff(chunk("fmt ", fmt_body(0x0074, 2, 8000, 300)) + data), 3,
     "fmt : 18 bytes\n" + report("0074", "2 channels @ 8000 Hz (300 Bytes/s)") + refusal, std::nullopt},
    {"channels_off_above_low_byte", riff(chunk("fmt ", fmt_body(0x0074, 0x8001, 8000, 300)) + data), 3,
     "fmt : 18 bytes\n" + report("0074", "32769 channels @ 8000 Hz (300 Bytes/s)") + refusal, std::nullopt},
    {"rate_off_above_low_16_bits", riff(chunk("fmt ", fmt_body(0x0074, 1, 0x80001F40, 300)) + data), 3,
     "fmt : 18 bytes\n" + report("0074", "1 channels @ 2147491648 Hz (300 Bytes/s)") + refusal, std::nullopt},
    {"byte_rate_off_above_low_16_bits", riff(chunk("fmt ", fmt_body(0x0074, 1, 8000, 0x1012C)) + data), 3,
     "fmt : 18 bytes\n" + report("0074", "1 channels @ 8000 Hz (65836 Bytes/s)") + refusal, std::nullopt},

    // Each size of "fmt " chunk is passed over to its exact end, whether the
    // record reaches beyond it or it carries an extension.
    {"fmt_of_14_bytes", riff(fmt_of_size(14) + data), 0,
     "fmt : 14 bytes\n" + report("181C") + "data: 5000 bytes\n", data},
    {"fmt_of_16_bytes", riff(fmt_of_size(16) + data), 0,
     "fmt : 16 bytes\n" + report("181C") + "data: 5000 bytes\n", data},
    {"fmt_of_18_bytes", riff(fmt_of_size(18) + data), 0,
     "fmt : 18 bytes\n" + report("181C") + "data: 5000 bytes\n", data},
    {"fmt_of_34_bytes", riff(fmt_of_size(34) + data), 0,
     "fmt : 34 bytes\n" + report("181C") + "data: 5000 bytes\n", data},
    {"fmt_of_odd_size_with_pad", riff(fmt_of_size(19) + data), 0,
     "fmt : 19 bytes\n" + report("181C") + "data: 5000 bytes\n", data},

    // A refusal ends the walk and removes the output, whatever came before.
    {"refused_after_data", riff(data + chunk("fmt ", fmt_body(0x0074, 2, 8000, 300)) + fact), 3,
     "data: 5000 bytes\nfmt : 18 bytes\n" + report("0074", "2 channels @ 8000 Hz (300 Bytes/s)") + refusal,
     std::nullopt},
    {"second_fmt_refused", riff(kd57_fmt() + fact + chunk("fmt ", fmt_body(0x0074, 1, 16000, 300)) + data), 3,
     "fmt : 20 bytes\n" + kd57_report + "fact: 4 bytes\nfmt : 18 bytes\n" +
         report("0074", "1 channels @ 16000 Hz (300 Bytes/s)") + refusal,
     std::nullopt},
    // A 4-byte "fmt " chunk near the end: its record read takes the whole
    // next chunk header and meets the end of the input. The walk goes back
    // for that header, lists it and passes over its body beyond the end.
    {"fmt_record_read_meets_the_end",
     riff(chunk("fmt ", le16(0x74) + le16(1)) + raw_chunk(bytes("\x40\x1F\0\0", 4).c_str(), 300, "")), 0,
     "fmt : 4 bytes\n" + kd57_report + bytes("\x40\x1F\0\0", 4) + ": 300 bytes\n", bytes()},
    // Passes over chunks read short ones (up to 4 KiB) through the stream's
    // buffer and seek over longer ones: of 4,000 bytes across the end of a
    // 4 KiB buffer, of exactly 4 KiB, one byte over it (with its pad), and
    // of 4 KiB with the pad byte across the end of a 64 KiB buffer.
    {"passes_across_the_ends_of_read_buffers",
     riff(kd57_fmt() + fact + chunk("LIST", audio(4000, 5)) + chunk("junk", audio(4096, 6)) +
          chunk("JUNK", audio(4097, 7)) + chunk("data", audio(50000, 8)) + chunk("pad ", audio(4095, 9)) + fact),
     0,
     "fmt : 20 bytes\n" + kd57_report +
         "fact: 4 bytes\nLIST: 4000 bytes\njunk: 4096 bytes\nJUNK: 4097 bytes\ndata: 50000 bytes\n"
         "pad : 4095 bytes\nfact: 4 bytes\n",
     fact + chunk("data", audio(50000, 8)) + fact},
    // A 6-byte "fmt " chunk: its record read takes the next chunk's header
    // and 4 bytes of its body, which are served again before the long pass
    // over the rest of that body.
    {"long_pass_after_a_record_read_beyond_its_chunk",
     riff(chunk("fmt ", le16(0x74) + le16(1) + le16(8000)) +
          raw_chunk(bytes("\0\0\x2C\x01", 4).c_str(), 65536, audio(65536, 3)) + data),
     0, "fmt : 6 bytes\n" + report("0074") + bytes("\0\0\x2C\x01", 4) + ": 65536 bytes\ndata: 5000 bytes\n",
     data},
    // Only 6 of the record's 18 bytes are there; the rest count as 0.
    {"fmt_cut_short", riff(fact + raw_chunk("fmt ", 18, le16(0x74) + le16(1) + le16(8000))), 3,
     "fact: 4 bytes\nfmt : 18 bytes\n" + report("0074", "1 channels @ 8000 Hz (0 Bytes/s)") + refusal,
     std::nullopt},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const conversion_case& c, std::ostream* out)
{
    *out << c.name;
}

class conversion_table : public testing::TestWithParam<conversion_case> {};

// An earlier conversion at the output path: replaced by a converted run,
// left exactly as it was by a failed one, with nothing beside it.
const bytes earlier_conversion = converted(chunk("data", "earlier"));

void expect_converted_as_the_case_says(const conversion_case& c, const tool_run& run, const scratch_dir& dir)
{
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(read_file(dir.path("out.wav")), c.copied ? converted(*c.copied) : earlier_conversion);
    EXPECT_FALSE(file_exists(dir.path("out.wav.morventa-part")));
}

TEST_P(conversion_table, converts_as_expected)
{
    const conversion_case& c = GetParam();
    scratch_dir dir;
    write_file(dir.path("in.wav"), c.input);
    if (c.sparse_size) {
        ASSERT_EQ(truncate(dir.path("in.wav").c_str(), static_cast<off_t>(c.sparse_size)), 0);
    }
    write_file(dir.path("out.wav"), earlier_conversion);

    tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")});

    expect_converted_as_the_case_says(c, run, dir);
    if (c.sparse_size) {
        EXPECT_EQ(std::filesystem::file_size(dir.path("in.wav")), c.sparse_size);
    } else {
        EXPECT_EQ(read_file(dir.path("in.wav")), c.input);
    }
}

// The same input read from a pipe, which cannot seek: passed-over chunks are
// read instead, and a short "fmt " chunk's record is served again.
TEST_P(conversion_table, converts_the_same_from_a_pipe)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "feeds the input through /dev/stdin, which Windows lacks";
    const conversion_case& c = GetParam();
    if (c.sparse_size)
        GTEST_SKIP() << "a pipe has no holes: it would carry all " << c.sparse_size << " bytes";
    scratch_dir dir;
    write_file(dir.path("out.wav"), earlier_conversion);

    run_options from_pipe;
    from_pipe.standard_input = &c.input;
    tool_run run = run_morventa({"/dev/stdin", dir.path("out.wav")}, from_pipe);

    expect_converted_as_the_case_says(c, run, dir);
}

// The lines of one event, by the library's one formatter.
bytes lines_of(const morventa_event& event)
{
    char text[MORVENTA_LISTING_LINES_MAX];
    std::size_t length = morventa_listing_lines(&event, 0, text, sizeof text);
    EXPECT_LT(length, sizeof text);
    return bytes(text, length < sizeof text ? length : 0);
}

// The listing as the report tells it, through the formatter: every line of
// it is in the values.
bytes listing_from(const morventa_report& report)
{
    bytes text;
    std::size_t format = 0;
    for (std::size_t i = 0; i < report.chunk_count; ++i) {
        morventa_event event{};
        event.size = sizeof event;
        event.chunk = report.chunks[i];
        text += lines_of(event);
        if (event.chunk.fate == morventa_chunk_format && format < report.format_count) {
            event.kind = morventa_event_format;
            event.format = report.formats[format++];
            text += lines_of(event);
        }
        if (event.chunk.fate == morventa_chunk_cut_short || event.chunk.fate == morventa_chunk_unfinished) {
            event.kind = morventa_event_mend;
            event.mend = event.chunk.fate == morventa_chunk_cut_short ? morventa_cut_short : morventa_unfinished;
            event.mended_bytes = report.mended_bytes;
            text += lines_of(event);
        }
    }
    return text;
}

// The tool's listing of the case: its console without the outcome's
// message, and without the empty line before a refused format.
bytes tool_listing(const conversion_case& c, morventa_outcome outcome)
{
    bytes message = morventa_outcome_message(outcome);
    if (!message.empty())
        message = (outcome == morventa_unsupported_format ? "\n" : "") + message + "\n";
    EXPECT_EQ(c.console.substr(c.console.size() - std::min(message.size(), c.console.size())), message);
    return c.console.substr(0, c.console.size() - std::min(message.size(), c.console.size()));
}

// The body bytes of the "data" chunks among well-formed chunks.
std::uint64_t data_bytes_in(const bytes& chunks)
{
    std::uint64_t total = 0;
    for (std::size_t at = 0; at + 8 <= chunks.size();) {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<unsigned char>(chunks[at + 4 + i]);
        if (chunks.compare(at, 4, "data") == 0)
            total += size;
        at += 8 + size + size % 2;
    }
    return total;
}

// The library on the same input, from a file and from a pipe: the tool's
// status and console, and a report whose values say all that the listing
// says, and what the output holds.
void expect_the_library_reports_the_case(const conversion_case& c, input_kind kind)
{
    library_run made = run_library(c.input, kind, true, c.sparse_size);
    ASSERT_TRUE(made.report);
    const morventa_report& report = *made.report;
    // The library's message is plain: the empty line before a refused
    // format is the single run's own.
    const bytes message = morventa_outcome_message(made.outcome);
    const bytes run_line = made.outcome == morventa_unsupported_format ? "\n" : "";
    EXPECT_EQ(morventa_exit_status(made.outcome), c.status);
    EXPECT_EQ(made.listing + run_line + message + (message.empty() ? "" : "\n"), c.console);
    EXPECT_EQ(report.outcome, made.outcome);
    EXPECT_EQ(listing_from(report), made.listing);
    EXPECT_EQ(report.chunks_omitted, 0u);
    EXPECT_EQ(report.output_bytes, made.output.size());
    // Only a refused format, the last one read, is not accepted.
    for (std::size_t i = 0; i < report.format_count; ++i) {
        bool refused = made.outcome == morventa_unsupported_format && i + 1 == report.format_count;
        EXPECT_EQ(report.formats[i].accepted, refused ? 0 : 1) << i;
    }
    bool mended = made.listing.find(" Cut short at ") != bytes::npos ||
                  made.listing.find(" Unfinished recording: ") != bytes::npos;
    EXPECT_EQ(report.mend != morventa_intact, mended);
    if (!mended) {
        EXPECT_EQ(report.mended_bytes, 0u);
    }
    if (c.copied) {
        EXPECT_EQ(made.output, converted(*c.copied));
        EXPECT_EQ(report.audio_bytes, data_bytes_in(*c.copied));
        EXPECT_EQ(made.output_position, static_cast<long long>(made.output.size())) << "left at the end";
    }
}

TEST_P(conversion_table, the_library_reports_it_from_a_file)
{
    expect_the_library_reports_the_case(GetParam(), input_kind::file);
}

// Through the door, from memory: each event the walk hands on, put into
// words by the formatter, makes the tool's listing line for line, and the
// result counts the same chunks and the same audio.
struct event_lines {
    bytes text;
    std::uint64_t chunks = 0;
};

TEST_P(conversion_table, the_door_events_in_the_formatter_s_words_are_the_tool_s_listing)
{
    const conversion_case& c = GetParam();
    if (c.sparse_size)
        GTEST_SKIP() << "the input is " << c.sparse_size << " bytes: not one for memory";
    struct memory {
        const bytes* input;
        std::size_t at;
        std::int64_t output_at, output_size;  // the output is only counted
        event_lines lines;
    } streams{&c.input, 0, 0, 0, {}};
    morventa_io io{};
    io.size = sizeof io;
    io.context = &streams;
    io.read = [](void* context, void* into, std::size_t count, int*) -> std::int64_t {
        auto& m = *static_cast<memory*>(context);
        std::size_t given = std::min(count, m.input->size() - m.at);
        std::memcpy(into, m.input->data() + m.at, given);
        m.at += given;
        return static_cast<std::int64_t>(given);
    };
    io.write = [](void* context, const void*, std::size_t count, int*) {
        auto& m = *static_cast<memory*>(context);
        m.output_at += static_cast<std::int64_t>(count);
        m.output_size = std::max(m.output_size, m.output_at);
        return static_cast<std::int64_t>(count);
    };
    io.seek_output = [](void* context, std::int64_t offset, int whence, int*) {
        auto& m = *static_cast<memory*>(context);
        m.output_at = offset + (whence == SEEK_CUR ? m.output_at : whence == SEEK_END ? m.output_size : 0);
        return m.output_at;
    };
    io.event = [](void* context, const morventa_event* event) {
        auto& m = *static_cast<memory*>(context);
        m.lines.text += lines_of(*event);
        m.lines.chunks += event->kind == morventa_event_chunk;
    };
    morventa_result result{};
    result.size = sizeof result;
    morventa_outcome outcome = morventa_convert_io(&io, &result);
    EXPECT_EQ(morventa_exit_status(outcome), c.status);
    EXPECT_EQ(streams.lines.text, tool_listing(c, outcome));
    EXPECT_EQ(result.chunk_count, streams.lines.chunks);
    if (c.copied) {
        EXPECT_EQ(result.audio_bytes, data_bytes_in(*c.copied));
    }
}

TEST_P(conversion_table, the_library_reports_it_from_a_pipe)
{
    const conversion_case& c = GetParam();
    if (c.sparse_size)
        GTEST_SKIP() << "a pipe has no holes: it would carry all " << c.sparse_size << " bytes";
    expect_the_library_reports_the_case(c, input_kind::pipe);
}

INSTANTIATE_TEST_SUITE_P(cases, conversion_table, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<conversion_case>& info) { return info.param.name; });

// The report's values written out, for each kind of result.
struct report_case {
    const char* name;
    bytes input;
    morventa_outcome outcome;
    std::uint64_t output_bytes, audio_bytes;
    morventa_mend mend;
    std::uint64_t mended_bytes;
    std::vector<morventa_chunk> chunks;
    std::vector<morventa_format> formats;
};

morventa_chunk met(const char* id, std::uint32_t size, morventa_chunk_fate fate)
{
    morventa_chunk entry{{}, size, fate};
    std::memcpy(entry.id, id, 4);
    return entry;
}

const morventa_format kd57_format{0x0074, 1, 8000, 300, 1};
const morventa_chunk kd57_fmt_met = met("fmt ", 20, morventa_chunk_format);

const report_case report_cases[] = {
    {"intact", riff(kd57_fmt() + fact + list + data), morventa_converted, 54 + 12 + 5008, 5000, morventa_intact, 0,
     {kd57_fmt_met, met("fact", 4, morventa_chunk_copied), met("LIST", 26, morventa_chunk_dropped),
      met("data", 5000, morventa_chunk_copied)},
     {kd57_format}},
    {"two_data_chunks", riff(chunk("data", audio(3)) + fact + chunk("data", audio(2500))), morventa_converted,
     54 + 12 + 12 + 2508, 2503, morventa_intact, 0,
     {met("data", 3, morventa_chunk_copied), met("fact", 4, morventa_chunk_copied),
      met("data", 2500, morventa_chunk_copied)},
     {}},
    {"cut_short_even", riff(fact + raw_chunk("data", 5000, audio(300))), morventa_converted, 54 + 12 + 308, 300,
     morventa_cut_short, 300, {met("fact", 4, morventa_chunk_copied), met("data", 5000, morventa_chunk_cut_short)},
     {}},
    // The pad byte is written, and counted in the output alone.
    {"cut_short_odd", riff(raw_chunk("data", 5000, audio(301))), morventa_converted, 54 + 8 + 302, 301,
     morventa_cut_short, 301, {met("data", 5000, morventa_chunk_cut_short)}, {}},
    {"unfinished", "RIFF" + le32(0) + "WAVE" + kd57_fmt() + raw_chunk("data", 0, audio(3000)), morventa_converted,
     54 + 8 + 3000, 3000, morventa_unfinished, 3000, {kd57_fmt_met, met("data", 0, morventa_chunk_unfinished)},
     {kd57_format}},
    // What the call did up to the refusal: the output it wrote is the
    // caller's to discard.
    {"refused_format_after_data", riff(data + chunk("fmt ", fmt_body(0x0001, 1, 8000, 16000))),
     morventa_unsupported_format, 54 + 5008, 5000, morventa_intact, 0,
     {met("data", 5000, morventa_chunk_copied), met("fmt ", 18, morventa_chunk_format)},
     {{0x0001, 1, 8000, 16000, 0}}},
    {"not_wav", "RIFX" + riff(fact).substr(4), morventa_not_wav, 54, 0, morventa_intact, 0, {}, {}},
};

void PrintTo(const report_case& c, std::ostream* out)
{
    *out << c.name;
}

class report_table : public testing::TestWithParam<std::tuple<report_case, input_kind>> {};

TEST_P(report_table, holds_the_values)
{
    const report_case& c = std::get<0>(GetParam());
    library_run made = run_library(c.input, std::get<1>(GetParam()));
    ASSERT_TRUE(made.report);
    const morventa_report& r = *made.report;
    EXPECT_EQ(made.outcome, c.outcome);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.output_bytes, c.output_bytes);
    EXPECT_EQ(r.audio_bytes, c.audio_bytes);
    EXPECT_EQ(r.mend, c.mend);
    EXPECT_EQ(r.mended_bytes, c.mended_bytes);
    ASSERT_EQ(r.chunk_count, c.chunks.size());
    EXPECT_EQ(r.chunks_omitted, 0u);
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        EXPECT_EQ(bytes(reinterpret_cast<const char*>(r.chunks[i].id), 4),
                  bytes(reinterpret_cast<const char*>(c.chunks[i].id), 4)) << i;
        EXPECT_EQ(r.chunks[i].declared_size, c.chunks[i].declared_size) << i;
        EXPECT_EQ(r.chunks[i].fate, c.chunks[i].fate) << i;
    }
    ASSERT_EQ(r.format_count, c.formats.size());
    EXPECT_EQ(r.formats_omitted, 0u);
    for (std::size_t i = 0; i < c.formats.size(); ++i) {
        EXPECT_EQ(r.formats[i].format_tag, c.formats[i].format_tag) << i;
        EXPECT_EQ(r.formats[i].channels, c.formats[i].channels) << i;
        EXPECT_EQ(r.formats[i].samples_per_sec, c.formats[i].samples_per_sec) << i;
        EXPECT_EQ(r.formats[i].avg_bytes_per_sec, c.formats[i].avg_bytes_per_sec) << i;
        EXPECT_EQ(r.formats[i].accepted, c.formats[i].accepted) << i;
    }
    // The entries past the counts stay zero.
    const morventa_chunk& past = r.chunks[r.chunk_count];
    EXPECT_EQ(past.declared_size | past.fate | past.id[0] | past.id[1] | past.id[2] | past.id[3], 0u);
    EXPECT_EQ(r.formats[r.format_count].format_tag | r.formats[r.format_count].accepted, 0);
}

INSTANTIATE_TEST_SUITE_P(reports, report_table,
                         testing::Combine(testing::ValuesIn(report_cases),
                                          testing::Values(input_kind::file, input_kind::pipe)),
                         [](const testing::TestParamInfo<report_table::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == input_kind::file ? "_from_a_file" : "_from_a_pipe");
                         });

// However many chunks and formats an input holds, the report keeps the
// first ones and counts the rest.
TEST(report, keeps_a_bounded_list_and_counts_the_rest)
{
    bytes chunks;
    for (int i = 0; i < 20; ++i)
        chunks += kd57_fmt();
    for (int i = 0; i < 1000; ++i)
        chunks += chunk("junk", "");
    library_run made = run_library(riff(chunks + raw_chunk("data", 10, "abc")), input_kind::file);
    ASSERT_TRUE(made.report);
    const morventa_report& r = *made.report;
    EXPECT_EQ(made.outcome, morventa_converted);
    EXPECT_EQ(r.chunk_count, std::size_t{MORVENTA_REPORT_CHUNKS});
    EXPECT_EQ(r.chunks_omitted, 21u);
    EXPECT_EQ(r.format_count, std::size_t{MORVENTA_REPORT_FORMATS});
    EXPECT_EQ(r.formats_omitted, 4u);
    EXPECT_EQ(r.chunks[999].fate, morventa_chunk_dropped);
    // The mend of a chunk beyond the list is still told.
    EXPECT_EQ(r.mend, morventa_cut_short);
    EXPECT_EQ(r.mended_bytes, 3u);
    EXPECT_EQ(r.audio_bytes, 3u);
}

// A chunk ID could drive the user's terminal (ESC [ 2 J clears it): there,
// each byte that is not printable ASCII shows as '?', as ls shows names.
TEST(conversion, a_terminal_sees_unprintable_id_bytes_as_question_marks)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs a pseudo-terminal, which Windows consoles are not";
    scratch_dir dir;
    write_file(dir.path("in.wav"), riff(chunk("\x1B[2J", "ab") + chunk(bytes("\x01\0\xFF\x7F", 4).c_str(), "") +
                                        chunk("\xC3\xA9t\xC3", "") + chunk("~ !}", "") + fact));
    run_options on_terminal;
    on_terminal.console = console_kind::terminal;
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")}, on_terminal);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "?[2J: 2 bytes\n????: 0 bytes\n??t?: 0 bytes\n~ !}: 0 bytes\nfact: 4 bytes\n");
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(fact));
}

// Past 16 MiB every byte of the RIFF size field counts.
TEST(conversion, a_long_output_fills_all_four_bytes_of_the_riff_size)
{
    scratch_dir dir;
    const bytes long_data = chunk("data", audio((16u << 20) + 1000, 11));
    write_file(dir.path("in.wav"), riff(kd57_fmt() + long_data));
    ASSERT_EQ(run_morventa({dir.path("in.wav"), dir.path("out.wav")}).status, 0);
    bytes out = read_file(dir.path("out.wav"));
    ASSERT_EQ(out.size(), 54 + long_data.size());
    EXPECT_EQ(out.substr(4, 4), le32(static_cast<std::uint32_t>(out.size() - 8)));
    EXPECT_EQ(out, converted(long_data));
}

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
