// The core library as other programs use it: morventa_convert and its
// report on streams of the caller's, many at once on threads, what it makes
// of the streams it is given, the outcomes' words, the guards the command
// line judges files by, and the run's hold on an outcome once it is decided.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <thread>
#include <vector>

#include "morventa.h"
#include "library_run.h"
#include "run/report.h"
#include "run_seams.h"
#include "wave/conversion.h"
#include "wave/output_header.h"
#include "tool_run.h"

namespace {

struct conversion {
    morventa_outcome outcome;
    std::string listing;
    bytes output;
};

// The input from memory, the output into a temporary file and the listing
// into a string of its own.
conversion convert_in_memory(bytes input)
{
    std::FILE* in = fmemopen(input.data(), input.size(), "rb");
    std::FILE* out = std::tmpfile();
    char* listing_text = nullptr;
    std::size_t listing_size = 0;
    std::FILE* listing = open_memstream(&listing_text, &listing_size);
    if (!in || !out || !listing)
        return {morventa_input_not_opened, "", ""};
    conversion made{morventa_convert(in, out, listing), "", stream_contents(out)};
    std::fclose(listing);
    made.listing.assign(listing_text, listing_size);
    std::free(listing_text);
    std::fclose(in);
    std::fclose(out);
    return made;
}

// Recordings of every kind the walk tells apart: the three tags, chunks
// passed over and copied at many sizes, and inputs refused or not WAVE.
std::vector<bytes> varied_recordings(int count)
{
    const std::uint16_t tags[] = {0x0074, 0x181C, 0x0062};
    std::vector<bytes> recordings;
    for (int i = 0; i < count; ++i) {
        bytes chunks = kd57_fmt(tags[i % 3]) + chunk("LIST", audio(i, i)) + chunk("fact", le32(i)) +
                       chunk("data", audio(1000 + 37 * i, i));
        if (i % 11 == 5)
            chunks += chunk("fmt ", fmt_body(0x0074, 2, 8000, 300));
        recordings.push_back(i % 7 == 3 ? "RIFX" + riff(chunks).substr(4) : riff(chunks));
    }
    return recordings;
}

TEST(library, converts_on_many_threads_at_once_as_one_at_a_time)
{
    const std::vector<bytes> recordings = varied_recordings(200);
    std::vector<conversion> one_at_a_time;
    for (const bytes& recording : recordings)
        one_at_a_time.push_back(convert_in_memory(recording));

    std::vector<conversion> at_once(recordings.size());
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    const std::size_t thread_count = 8;
    for (std::size_t t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < recordings.size(); i += thread_count)
                at_once[i] = convert_in_memory(recordings[i]);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the library printed on its own";

    for (std::size_t i = 0; i < recordings.size(); ++i) {
        EXPECT_EQ(at_once[i].outcome, one_at_a_time[i].outcome) << i;
        EXPECT_EQ(at_once[i].listing, one_at_a_time[i].listing) << i;
        EXPECT_EQ(at_once[i].output, one_at_a_time[i].output) << i;
    }
    // The set holds each kind of outcome, and conversions that are whole.
    EXPECT_EQ(one_at_a_time[0].outcome, morventa_converted);
    EXPECT_EQ(one_at_a_time[0].output, converted(chunk("fact", le32(0)) + chunk("data", audio(1000, 0))));
    EXPECT_EQ(one_at_a_time[3].outcome, morventa_not_wav);
    EXPECT_EQ(one_at_a_time[5].outcome, morventa_unsupported_format);
}

TEST(library, a_null_listing_prints_nothing_and_converts_the_same)
{
    bytes recording = varied_recordings(1)[0];
    std::FILE* in = fmemopen(recording.data(), recording.size(), "rb");
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(in && out);
    testing::internal::CaptureStdout();
    EXPECT_EQ(morventa_convert(in, out, nullptr), morventa_converted);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(stream_contents(out), convert_in_memory(recording).output);
    std::fclose(in);
    std::fclose(out);
}

// The size patch needs to seek; a pipe cannot.
TEST(library, an_output_that_cannot_seek_is_unwritable)
{
    bytes recording = riff(kd57_fmt() + chunk("data", audio(100)));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* in = fmemopen(recording.data(), recording.size(), "rb");
    std::FILE* out = fdopen(ends[1], "wb");
    ASSERT_TRUE(in && out);
    EXPECT_EQ(morventa_convert(in, out, nullptr), morventa_output_unwritable);
    std::fclose(in);
    std::fclose(out);
    close(ends[0]);
}

// Every outcome's words and status, as documented interface: programs know
// outcomes by their names and values, the tool by their statuses. Any int is
// defined, and never a success.
TEST(library, every_outcome_has_its_name_message_and_status)
{
    struct {
        int value;
        const char* name;
        const char* message;
        int status;
    } const outcomes[] = {
        {morventa_converted, "converted", "", 0},
        {1, "usage", "Wrong usage.", 255},  // version 1's morventa_usage, never returned
        {morventa_input_not_opened, "input_not_opened", "Can't open input file.", 1},
        {morventa_input_unreadable, "input_unreadable", "Can't read input file.", 1},
        {morventa_same_file, "same_file", "Input and output are the same file.", 2},
        {morventa_output_not_opened, "output_not_opened", "Can't open output file.", 2},
        {morventa_output_unwritable, "output_unwritable", "Can't write output file.", 2},
        {morventa_not_wav, "not_wav", "Not a WAV file.", 3},
        {morventa_unsupported_format, "unsupported_format", "Unsupported format.", 3},
        {morventa_too_large, "too_large", "Output file too large for a WAV file.", 3},
        {morventa_output_unseekable, "output_unseekable",
         "The output cannot seek, and the conversion is too long to hold back.", 2},
        {morventa_out_of_memory, "out_of_memory", "Out of memory.", 2},
        {morventa_too_many_parts, "too_many_parts", "The output would need more than 999 parts.", 3},
        {morventa_fact_after_parts, "fact_after_parts",
         "A \"fact\" chunk follows audio already cut into parts without one.", 3},
        {14, "unknown", "Unknown outcome.", 2},
        {-1, "unknown", "Unknown outcome.", 2},
        {INT_MIN, "unknown", "Unknown outcome.", 2},
        {INT_MAX, "unknown", "Unknown outcome.", 2},
    };
    int expected_value = 0;
    for (const auto& c : outcomes) {
        if (c.value >= 0 && c.value < 14) {
            EXPECT_EQ(c.value, expected_value++) << "the values are fixed, in this order";
        }
        EXPECT_STREQ(morventa_outcome_name(c.value), c.name) << c.value;
        EXPECT_STREQ(morventa_outcome_message(c.value), c.message) << c.value;
        EXPECT_EQ(morventa_exit_status(c.value), c.status) << c.value;
    }
}

// The short note of a mend, which the page's words take from the library
// and a run of many's line gives in the same words: its length as snprintf
// counts it whatever the room, the text cut to fit, and nothing for a value
// that is no mend.
TEST(library, a_mend_note_is_written_as_the_room_allows)
{
    struct {
        int mend;
        std::uint64_t bytes;
        std::size_t room;
        const char* note;  // what `text` holds after the call
        std::size_t length;
    } const cases[] = {
        {morventa_cut_short, 300, MORVENTA_LISTING_LINES_MAX, "cut short at 300 bytes", 22},
        {morventa_unfinished, 18446744073709551615u, MORVENTA_LISTING_LINES_MAX,
         "unfinished recording, 18446744073709551615 bytes recovered", 58},
        {morventa_cut_short, 300, 10, "cut short", 22},
        {morventa_cut_short, 300, 0, "untouched", 22},
        {morventa_intact, 300, MORVENTA_LISTING_LINES_MAX, "", 0},
        {3, 300, MORVENTA_LISTING_LINES_MAX, "", 0},
        {-1, 300, MORVENTA_LISTING_LINES_MAX, "", 0},
    };
    for (const auto& c : cases) {
        char text[MORVENTA_LISTING_LINES_MAX] = "untouched";
        EXPECT_EQ(morventa_mend_note(c.mend, c.bytes, text, c.room), c.length) << c.mend << ", room " << c.room;
        EXPECT_STREQ(text, c.note) << c.mend << ", room " << c.room;
    }
}

// No event has no lines: nothing counted, nothing written.
TEST(library, no_event_has_no_listing_lines)
{
    char text[MORVENTA_LISTING_LINES_MAX] = "untouched";
    EXPECT_EQ(morventa_listing_lines(nullptr, 0, text, sizeof text), 0u);
    EXPECT_STREQ(text, "untouched");
}

// The version in the header, the library's call and the tool's --version
// are one: the tool's comes from the project's version in CMakeLists.txt.
TEST(library, has_the_version_of_the_tool)
{
    const std::string from_macros = std::to_string(MORVENTA_VERSION_MAJOR) + "." +
                                    std::to_string(MORVENTA_VERSION_MINOR) + "." +
                                    std::to_string(MORVENTA_VERSION_PATCH);
    EXPECT_EQ(morventa_version(), from_macros);
    EXPECT_EQ(run_morventa({"--version"}).console, "morventa " + from_macros + "\n");
}

// A report changes nothing of the conversion: with one, without one and
// through morventa_convert the outcome, listing and output are the same.
TEST(library, converts_the_same_with_a_report_or_without)
{
    for (const bytes& recording : varied_recordings(40)) {
        conversion plain = convert_in_memory(recording);
        for (bool with_report : {false, true}) {
            library_run made = run_library(recording, input_kind::file, with_report);
            EXPECT_EQ(made.outcome, plain.outcome);
            EXPECT_EQ(made.listing, plain.listing);
            EXPECT_EQ(made.output, plain.output);
            if (with_report) {
                EXPECT_EQ(made.report->outcome, plain.outcome);
            }
        }
    }
}

// What the output stream is when the call begins decides whether the
// library can write the conversion right; what it cannot, it refuses with
// nothing claimed converted, and it truncates nothing.
struct output_case {
    const char* name;
    std::function<std::FILE*(const std::string& path)> open;  // the caller's stream; null for none
    morventa_outcome outcome;
    std::function<bytes(const bytes& conversion)> file_after;  // what the file at the path then holds
};

const bytes caller_bytes = "the caller's own bytes, thirty";  // 30

std::FILE* written_then(const std::string& path, const char* mode, const bytes& before)
{
    write_file(path, before);
    return std::fopen(path.c_str(), mode);
}

const output_case output_cases[] = {
    {"new_file", [](const std::string& path) { return std::fopen(path.c_str(), "wb"); }, morventa_converted,
     [](const bytes& conversion) { return conversion; }},
    // Written over from its start and not truncated: the caller truncates
    // at the position the call leaves.
    {"longer_file_opened_for_update",
     [](const std::string& path) { return written_then(path, "r+b", bytes(20000, 'x')); }, morventa_converted,
     [](const bytes& conversion) { return conversion + bytes(20000 - conversion.size(), 'x'); }},
    // The header and the size patch would land among the caller's bytes.
    {"stream_at_position_20",
     [](const std::string& path) {
         std::FILE* stream = written_then(path, "r+b", caller_bytes);
         if (stream)
             std::fseek(stream, 20, SEEK_SET);
         return stream;
     },
     morventa_output_unwritable, [](const bytes&) { return caller_bytes; }},
    // An append stream writes the size patch at its end: refused, and the
    // caller discards what it appended.
    {"empty_file_in_append_mode", [](const std::string& path) { return written_then(path, "ab", ""); },
     morventa_output_unwritable, nullptr},
    {"file_in_append_mode", [](const std::string& path) { return written_then(path, "ab", caller_bytes); },
     morventa_output_unwritable, nullptr},
    {"file_in_append_update_mode", [](const std::string& path) { return written_then(path, "a+b", caller_bytes); },
     morventa_output_unwritable, nullptr},
    // A device keeps no position: nothing there to patch wrongly.
    {"device_keeping_no_position", [](const std::string&) { return std::fopen("/dev/null", "wb"); },
     morventa_converted, nullptr},
    {"no_stream", [](const std::string&) { return static_cast<std::FILE*>(nullptr); }, morventa_output_not_opened,
     nullptr},
};

void PrintTo(const output_case& c, std::ostream* out)
{
    *out << c.name;
}

class output_stream_given : public testing::TestWithParam<output_case> {};

TEST_P(output_stream_given, is_written_right_or_refused)
{
    const output_case& c = GetParam();
    const bytes recording = riff(kd57_fmt() + chunk("fact", le32(1)) + raw_chunk("data", 5000, audio(1500)));
    const bytes conversion = converted(chunk("fact", le32(1)) + chunk("data", audio(1500)));
    scratch_dir dir;
    std::FILE* output = c.open(dir.path("out.wav"));
    std::FILE* input = fmemopen(const_cast<char*>(recording.data()), recording.size(), "rb");
    ASSERT_NE(input, nullptr);
    morventa_report report;
    morventa_outcome outcome = morventa_convert_report(input, output, nullptr, &report);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(report.outcome, c.outcome);
    if (outcome == morventa_converted) {
        EXPECT_EQ(report.output_bytes, conversion.size());
    }
    // A file's stream stands at the end of the conversion (a device's at 0).
    if (outcome == morventa_converted && c.file_after) {
        EXPECT_EQ(ftello(output), static_cast<off_t>(conversion.size()));
    }
    if (output)
        std::fclose(output);
    std::fclose(input);
    if (c.file_after) {
        EXPECT_EQ(read_file(dir.path("out.wav")), c.file_after(conversion));
    }
}

INSTANTIATE_TEST_SUITE_P(outputs, output_stream_given, testing::ValuesIn(output_cases),
                         [](const testing::TestParamInfo<output_case>& info) { return info.param.name; });

// Streams that one conversion would destroy are refused before anything is
// read, written or printed: the recording at the path stays as it was.
// Streams that only share a device are taken.
TEST(library, refuses_streams_it_would_destroy)
{
    const bytes recording = riff(kd57_fmt() + chunk("data", audio(2000)));
    struct streams {
        std::FILE *input, *output, *listing;
    };
    struct {
        const char* name;
        std::function<streams(const std::string& path)> open;
        morventa_outcome outcome;
    } const cases[] = {
        {"one_stream_as_input_and_output",
         [](const std::string& path) {
             std::FILE* both = std::fopen(path.c_str(), "r+b");
             return streams{both, both, nullptr};
         },
         morventa_same_file},
        {"two_streams_on_one_file",
         [](const std::string& path) {
             return streams{std::fopen(path.c_str(), "rb"), std::fopen(path.c_str(), "r+b"), nullptr};
         },
         morventa_same_file},
        {"the_listing_is_the_output_stream",
         [](const std::string& path) {
             std::FILE* output = std::fopen((path + ".out").c_str(), "w+b");
             return streams{std::fopen(path.c_str(), "rb"), output, output};
         },
         morventa_same_file},
        {"the_listing_is_the_input_stream",
         [](const std::string& path) {
             std::FILE* input = std::fopen(path.c_str(), "r+b");
             return streams{input, std::tmpfile(), input};
         },
         morventa_same_file},
        {"the_listing_writes_into_the_input_file",
         [](const std::string& path) {
             return streams{std::fopen(path.c_str(), "rb"), std::tmpfile(), std::fopen(path.c_str(), "ab")};
         },
         morventa_same_file},
        {"the_listing_writes_into_the_output_file",
         [](const std::string& path) {
             std::FILE* output = std::fopen((path + ".out").c_str(), "w+b");
             return streams{std::fopen(path.c_str(), "rb"), output, std::fopen((path + ".out").c_str(), "ab")};
         },
         morventa_same_file},
        // Two streams on one device destroy nothing there.
        {"output_and_listing_on_dev_null",
         [](const std::string& path) {
             return streams{std::fopen(path.c_str(), "rb"), std::fopen("/dev/null", "wb"),
                            std::fopen("/dev/null", "w")};
         },
         morventa_converted},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const std::string path = dir.path("in.wav");
        write_file(path, recording);
        streams opened = c.open(path);
        ASSERT_TRUE(opened.input && opened.output) << c.name;
        morventa_report report;
        EXPECT_EQ(morventa_convert_report(opened.input, opened.output, opened.listing, &report), c.outcome) << c.name;
        EXPECT_EQ(report.outcome, c.outcome) << c.name;
        if (c.outcome == morventa_same_file) {
            EXPECT_EQ(ftello(opened.input), 0) << c.name << ": read";
            EXPECT_EQ(report.output_bytes, 0u) << c.name;
        }
        for (std::FILE* stream : {opened.input, opened.output, opened.listing})
            if (stream && stream != opened.input && stream != opened.output)
                std::fclose(stream);
        if (opened.output != opened.input)
            std::fclose(opened.output);
        std::fclose(opened.input);
        EXPECT_EQ(read_file(path), recording) << c.name << ": the input changed";
        if (file_exists(path + ".out")) {
            EXPECT_EQ(read_file(path + ".out"), "") << c.name << ": the output was written";
        }
    }
}

// A stream into memory takes the whole conversion: its size is its position.
TEST(library, converts_into_a_memory_stream)
{
    const bytes recording = riff(kd57_fmt() + chunk("data", audio(3000)));
    std::FILE* input = fmemopen(const_cast<char*>(recording.data()), recording.size(), "rb");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* output = open_memstream(&buffer, &size);
    ASSERT_TRUE(input && output);
    EXPECT_EQ(morventa_convert(input, output, nullptr), morventa_converted);
    std::fclose(output);
    std::fclose(input);
    EXPECT_EQ(bytes(buffer, size), converted(chunk("data", audio(3000))));
    std::free(buffer);
}

// Streams that could not be opened are outcomes, never a crash: nothing is
// read, written or printed, and the report says no more than the outcome.
TEST(library, null_streams_are_outcomes)
{
    const bytes recording = riff(kd57_fmt() + chunk("data", audio(100)));
    std::FILE* input = fmemopen(const_cast<char*>(recording.data()), recording.size(), "rb");
    std::FILE* output = std::tmpfile();
    ASSERT_TRUE(input && output);
    testing::internal::CaptureStdout();
    struct {
        std::FILE* input;
        std::FILE* output;
        morventa_outcome outcome;
    } const cases[] = {
        {nullptr, output, morventa_input_not_opened},
        {input, nullptr, morventa_output_not_opened},
        {nullptr, nullptr, morventa_input_not_opened},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morventa_convert(c.input, c.output, stdout), c.outcome);
        morventa_report report;
        std::memset(&report, 0xA5, sizeof report);
        EXPECT_EQ(morventa_convert_report(c.input, c.output, stdout, &report), c.outcome);
        morventa_report expected;
        std::memset(&expected, 0, sizeof expected);
        expected.outcome = c.outcome;
        EXPECT_EQ(std::memcmp(&report, &expected, sizeof report), 0) << morventa_outcome_name(c.outcome);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ftello(input), 0);
    EXPECT_EQ(ftello(output), 0);
    std::fclose(input);
    std::fclose(output);
}

// The guards that the command line judges a file by, reading only.
TEST(guard, would_convert_what_the_tool_converts)
{
    const bytes fact = chunk("fact", le32(1)), data = chunk("data", audio(700));
    struct {
        const char* name;
        bytes input;
        bool converts;
    } const cases[] = {
        {"recording", riff(kd57_fmt() + fact + data), true},
        {"without_a_format", riff(fact + data), true},
        {"cut_short", riff(kd57_fmt() + raw_chunk("data", 5000, audio(10))), true},
        {"an_output_of_the_tool", converted(fact + data), true},
        {"refused_format", riff(chunk("fmt ", fmt_body(0x0001, 1, 8000, 16000)) + data), false},
        {"second_format_refused", riff(kd57_fmt() + data + chunk("fmt ", fmt_body(0x0074, 2, 8000, 300))), false},
        {"not_wav", "RIFX" + riff(data).substr(4), false},
        {"eleven_bytes", riff("").substr(0, 11), false},
    };
    for (const auto& c : cases) {
        std::FILE* input = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "rb");
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(would_convert(input), c.converts) << c.name;
        std::fclose(input);
    }
    EXPECT_FALSE(would_convert(nullptr));
}

TEST(guard, tells_the_output_header_with_any_riff_size_and_its_starts)
{
    const bytes output = converted(chunk("data", audio(100)));
    bytes no_size = output, other_field = output, other_last_byte = output, other_size_start = output;
    no_size.replace(4, 4, le32(0));
    other_field[24] = '\x41';   // the rate: 8001 Hz
    other_last_byte[53] = 'b';  // the codec extension's last byte
    other_size_start[4] = '\xff';
    struct {
        const char* name;
        bytes file;
        bool is_output;
    } const cases[] = {
        {"complete_output", output, true},
        {"riff_size_not_patched", no_size, true},
        {"header_alone", output.substr(0, 54), true},
        // A conversion cut off within its header: any start of it.
        {"header_cut_short", output.substr(0, 53), true},
        {"cut_within_the_riff_size", other_size_start.substr(0, 6), true},
        {"riff_alone", output.substr(0, 4), true},
        {"one_byte", output.substr(0, 1), true},
        {"another_first_byte", "Q", false},
        {"a_start_that_goes_on_otherwise", output.substr(0, 12) + "LIST", false},
        {"another_rate", other_field, false},
        {"another_rate_cut_short", other_field.substr(0, 30), false},
        {"another_last_byte", other_last_byte, false},
        {"an_input_recording", riff(kd57_fmt() + chunk("data", audio(100))), false},
    };
    for (const auto& c : cases) {
        const auto* start = reinterpret_cast<const unsigned char*>(c.file.data());
        EXPECT_EQ(begins_like_output_header(start, c.file.size()), c.is_output) << c.name;
        if (c.file.size() >= 54) {
            EXPECT_EQ(is_output_header_template(start), c.is_output) << c.name;
        }
    }
}

// Once the run has decided its outcome and kept the output, an ending signal
// no longer ends it: the caller sees the run's own status beside the file.
TEST(decided_outcome, holds_an_ending_signal_that_comes_after_it)
{
    scratch_dir dir;
    const bytes chunks = chunk("fact", le32(1)) + chunk("data", audio(500));
    write_file(dir.path("in.wav"), riff(kd57_fmt() + chunks));
    sigset_t signals_before;
    pthread_sigmask(SIG_SETMASK, nullptr, &signals_before);

    output_file output;
    const std::string output_path = dir.path("out.wav");
    ASSERT_TRUE(open_output(output_path.c_str(), output));
    std::FILE* input = std::fopen(dir.path("in.wav").c_str(), "rb");
    ASSERT_NE(input, nullptr);
    testing::internal::CaptureStdout();
    command_options options;
    conversion_result done = convert_and_close(input, output, setting_for(options, run_kind::single));
    int status = end_single_run({"in.wav", "out.wav", nothing_made}, done, options);
    testing::internal::GetCapturedStdout();
    raise(SIGTERM);  // by default it would end this process

    sigset_t pending, terminate;
    sigpending(&pending);
    bool held = sigismember(&pending, SIGTERM) == 1;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    timespec no_wait{};
    if (held)
        sigtimedwait(&terminate, nullptr, &no_wait);
    pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);

    EXPECT_TRUE(held);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(chunks));
}

} // namespace

namespace {

// What a pipe gets before the size patch fails: every byte of the
// conversion, the RIFF size left at 0, as an output whose run was killed
// holds it (-n then converts such an output again).
TEST(library, a_pipe_gets_all_but_the_riff_size)
{
    const bytes chunks = chunk("fact", le32(100)) + chunk("data", audio(101, 3));
    bytes recording = riff(kd57_fmt() + chunks);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* in = fmemopen(recording.data(), recording.size(), "rb");
    std::FILE* out = fdopen(ends[1], "wb");
    ASSERT_TRUE(in && out);
    EXPECT_EQ(morventa_convert(in, out, nullptr), morventa_output_unwritable);
    std::fclose(in);
    std::fclose(out);
    bytes got;
    char piece[512];
    for (ssize_t n; (n = read(ends[0], piece, sizeof piece)) > 0;)
        got.append(piece, static_cast<std::size_t>(n));
    close(ends[0]);
    bytes expected = converted(chunks);
    expected.replace(4, 4, le32(0));
    EXPECT_EQ(got, expected);
}

} // namespace
