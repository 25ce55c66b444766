// The report (run/report.cpp, run/console_lines.cpp): each input's line and
// JSON object, the summary, -v listings, names on a pipe and on a terminal,
// and a report that cannot be written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "json_reading.h"
#include "run_of_many.h"
#include "tool_run.h"

namespace {

// The report is part of the outcome: lines that cannot be written (here to
// a full device) end the run with status 2, standard error says why, and
// every output left is a complete conversion: the first input's, converted
// before any line can be written, and at most the next one in input order.
TEST(failures, a_report_that_cannot_be_written_fails_the_run)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs /dev/full";
    for (const char* json : {"--verbose", "--json"}) {
        SCOPED_TRACE(json);
        folder_run dir;
        make_symlink("/dev/full", dir.path("full"));
        run_options full;
        full.console = console_kind::file;
        full.console_file = dir.path("full");
        full.errors_file = dir.path("errors.txt");
        tool_run run = run_morventa({json, dir.path("a.wav"), dir.path("b.wav"), dir.path("out")}, full);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(read_file(dir.path("errors.txt")), "Can't write the report to standard output.\n");
        std::vector<std::string> left = files_under(dir.path("out"));
        EXPECT_TRUE(left == std::vector<std::string>{"a.wav"} || left == (std::vector<std::string>{"a.wav", "b.wav"}))
            << testing::PrintToString(left);
        for (const std::string& name : left)
            EXPECT_EQ(read_file(dir.path("out/" + name)), converted(recording_chunks(name == "a.wav" ? 1 : 2)));
    }
}

// The single run's JSON line: its two names, the report, and no summary.
TEST(json, the_single_run_has_one_line_with_its_two_names)
{
    folder_run dir;
    tool_run run = run_morventa({"--json", dir.path("a.wav"), dir.path("x.wav")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "{\"input\":\"" + dir.path("a.wav") + "\",\"output\":\"" + dir.path("x.wav") +
                               "\",\"outcome\":\"converted\",\"status\":0,\"message\":\"\",\"chunks\":[{\"id\":\"fmt \","
                               "\"size\":20},{\"id\":\"LIST\",\"size\":4},{\"id\":\"fact\",\"size\":4},{\"id\":\"data\","
                               "\"size\":301}],\"formats\":[{\"tag\":6172,\"channels\":1,\"rate\":8000,"
                               "\"bytes_per_second\":300}],\"mended\":null,\"audio_bytes\":301,\"bytes\":376,\"seconds\":1.00,\"fits_m770\":true}\n");
    EXPECT_EQ(read_file(dir.path("x.wav")), converted(recording_chunks(1)));
}

// With -v each input's listing stands whole before its line.
TEST(options, verbose_prints_each_listing_with_its_line)
{
    folder_run dir;
    tool_run run = run_morventa({"-v", "-j", "4", dir.path("a.wav"), dir.path("notes.wav"), dir.path("out")});
    const std::string listing = "fmt : 20 bytes\n Format tag: 181C\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                                "LIST: 4 bytes\nfact: 4 bytes\ndata: 301 bytes\n";
    EXPECT_EQ(run.console, listing + converted_line(dir.path("a.wav"), dir.out("a.wav")) + dir.path("notes.wav") +
                               ": Not a WAV file.\n"
                               "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 not_wav).\n");
}

// On a terminal each chunk-ID byte that is not printable ASCII shows as '?',
// in a run of many as in the single run.
TEST(options, verbose_on_a_terminal_shows_unprintable_id_bytes_as_question_marks)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs a pseudo-terminal";
    folder_run dir;
    write_file(dir.path("odd.wav"), riff(kd57_fmt() + chunk("\x1b[2J", "ab") + chunk("\x1f ~\x7f", "") +
                                         recording_chunks(4)));
    run_options on_terminal;
    on_terminal.console = console_kind::terminal;
    const std::string listing = "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                                "?[2J: 2 bytes\n? ~?: 0 bytes\nfact: 4 bytes\ndata: 304 bytes\n";
    tool_run run = run_morventa({"-v", dir.path("odd.wav"), dir.path("out")}, on_terminal);
    EXPECT_EQ(run.console.substr(0, listing.size()), listing);
    run = run_morventa({dir.path("odd.wav"), dir.path("single.wav")}, on_terminal);
    EXPECT_EQ(run.console, listing);
}

// Every line is valid JSON, a name that is not UTF-8 included: each stray
// byte is the lone surrogate U+DC00 + byte.
TEST(json, one_object_a_line_for_any_name)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "Windows names are UTF-16, never bytes that are not UTF-8";
    if (testing_node_binary())
        GTEST_SKIP() << "Node hands the arguments over as text, each byte that is not UTF-8 replaced";
    folder_run dir;
    const std::string odd_name = "caf\xe9 \"1\"\x01.wav";
    write_file(dir.path(odd_name), recording(1));
    tool_run run = run_morventa({"--json", dir.path(odd_name), dir.path("notes.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 3);
    const std::string odd_json = "caf\\udce9 \\\"1\\\"\\u0001.wav";
    EXPECT_EQ(run.console,
              "{\"input\":\"" + dir.path(odd_json) + "\",\"output\":\"" + dir.path("out/" + odd_json) +
                  "\",\"outcome\":\"converted\",\"status\":0,\"message\":\"\",\"chunks\":[{\"id\":\"fmt \",\"size\":20},"
                  "{\"id\":\"LIST\",\"size\":4},{\"id\":\"fact\",\"size\":4},{\"id\":\"data\",\"size\":301}],"
                  "\"formats\":[{\"tag\":6172,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
                  "\"mended\":null,\"audio_bytes\":301,\"bytes\":" +
                  std::to_string(converted(recording_chunks(1)).size()) + ",\"seconds\":1.00,\"fits_m770\":true}\n" +
                  "{\"input\":\"" +
                  dir.path("notes.wav") + "\",\"output\":\"" + dir.path("out/notes.wav") +
                  "\",\"outcome\":\"not_wav\",\"status\":3,\"message\":\"Not a WAV file.\",\"chunks\":[],"
                  "\"formats\":[],\"mended\":null,\"audio_bytes\":0,\"bytes\":null}\n"
                  "{\"summary\":{\"converted\":1,\"mended\":0,\"skipped\":0,\"left_out\":0,\"not_converted\":1,"
                  "\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[{\"outcome\":\"not_wav\",\"count\":1}],\"check\":false,\"status\":3}}\n");
}

// Names in JSON: well-formed UTF-8 as it is, each other byte as U+DC00 +
// byte, at each edge of what is well-formed (overlong forms, surrogates,
// past U+10FFFF, a sequence cut short).
struct json_name {
    const char* bytes;
    const char* json;
};

const json_name json_names[] = {
    {"\x7e", "~"},
    {"\x7f", "\\u007f"},
    {"\xc1\xbf", "\\udcc1\\udcbf"},
    {"\xc2\x80", "\xc2\x80"},
    {"\xdf\xbf", "\xdf\xbf"},
    {"\xc2\x7f", "\\udcc2\\u007f"},
    {"\xc2\xc0", "\\udcc2\\udcc0"},
    {"\xe0\x9f\xbf", "\\udce0\\udc9f\\udcbf"},
    {"\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"\xed\xa0\x80", "\\udced\\udca0\\udc80"},
    {"\xef\xbf\xbf", "\xef\xbf\xbf"},
    {"\xf0\x8f\xbf\xbf", "\\udcf0\\udc8f\\udcbf\\udcbf"},
    {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"},
    {"\xf5\x80\x80\x80", "\\udcf5\\udc80\\udc80\\udc80"},
    {"\xe2\x82", "\\udce2\\udc82"},
    // The last control byte below the space, then the space itself.
    {"\x1f", "\\u001f"},
    {" ", " "},
};

TEST(json, names_at_each_edge_of_utf8)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "names that are no UTF-8 reach only a POSIX build as bytes";
    folder_run dir;
    std::vector<std::string> args = {"--json"};
    std::string expected;
    for (const json_name& name : json_names) {
        args.push_back(dir.path(std::string("x") + name.bytes));
        expected += "{\"input\":\"" + dir.path(std::string("x") + name.json) + "\",\"output\":\"" +
                    dir.path(std::string("out/x") + name.json) +
                    "\",\"outcome\":\"input_not_opened\",\"status\":1,\"message\":\"Can't open input file.\","
                    "\"chunks\":[],\"formats\":[],\"mended\":null,\"audio_bytes\":0,\"bytes\":null}\n";
    }
    args.push_back(dir.path("out"));
    tool_run run = run_morventa(args);
    EXPECT_EQ(run.status, 1);
    const std::string count = std::to_string(std::size(json_names));
    EXPECT_EQ(run.console, expected + "{\"summary\":{\"converted\":0,\"mended\":0,\"skipped\":0,\"left_out\":0,"
                                      "\"not_converted\":" + count + ",\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[{\"outcome\":\"input_not_opened\","
                                      "\"count\":" + count + "}],\"check\":false,\"status\":1}}\n");
}

// Each outcome of an input that no conversion comes to, as programs read it:
// its name, status and message on the input's JSON line, and its count in
// the summary. Paths relative to the scratch folder, "/" as the tool shows
// its separator.
struct json_outcome_case {
    const char* name;
    bool posix_only;  // FIFOs, symlinks and /proc as a native POSIX build sees them
    std::function<void(const folder_run&)> set_up;
    std::vector<std::string> args;
    int status;
    std::string console;
};

std::string json_failure(const std::string& input, const std::string& output, const std::string& outcome,
                         int status, const std::string& message, const std::string& after_message = "")
{
    return "{\"input\":\"" + json_path(input) + "\",\"output\":\"" + json_path(output) + "\",\"outcome\":\"" +
           outcome + "\",\"status\":" + std::to_string(status) + ",\"message\":\"" + message + "\"" + after_message +
           ",\"chunks\":[],\"formats\":[],\"mended\":null,\"audio_bytes\":0,\"bytes\":null}\n";
}

std::string json_summary(int not_converted, const std::string& failures, int status)
{
    return "{\"summary\":{\"converted\":0,\"mended\":0,\"skipped\":0,\"left_out\":0,\"not_converted\":" +
           std::to_string(not_converted) + ",\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[" + failures + "],\"check\":false,\"status\":" +
           std::to_string(status) + "}}\n";
}

const json_outcome_case json_outcome_cases[] = {
    {"a_recording_and_another_file_at_the_outputs_names", false,
     [](const folder_run& dir) {
         write_file(dir.path("out/a.wav"), recording(9));
         write_file(dir.path("out/b.wav"), "notes");
     },
     {"--json", "a.wav", "b.wav", "out"}, 2,
     json_failure("a.wav", "out/a.wav", "output_is_recording", 2,
                  "The output file " + json_path("out/a.wav") + " is a recording; -f replaces it.") +
         json_failure("b.wav", "out/b.wav", "output_not_converted", 2,
                      "The output file " + json_path("out/b.wav") + " is no converted file of this tool; -f replaces it.") +
         json_summary(2, "{\"outcome\":\"output_is_recording\",\"count\":1},"
                         "{\"outcome\":\"output_not_converted\",\"count\":1}", 2)},
    {"a_named_pipe_that_nothing_writes_to_and_a_broken_link", true,
     [](const folder_run& dir) {
         ASSERT_EQ(mkfifo(dir.path("named.wav").c_str(), 0600), 0);
         std::filesystem::create_directory(dir.path("tree"));
         make_symlink("missing.wav", dir.path("tree/gone.wav"));
     },
     {"--json", "-r", "named.wav", "tree", "out"}, 1,
     json_failure("named.wav", "out/named.wav", "pipe_without_writer", 1, "Is a named pipe that nothing writes to.") +
         json_failure("tree/gone.wav", "out/tree/gone.wav", "broken_link", 1,
                      "Is a symlink that leads to no file, or a loop of symlinks.") +
         json_summary(2, "{\"outcome\":\"pipe_without_writer\",\"count\":1},{\"outcome\":\"broken_link\",\"count\":1}",
                      1)},
    // The single run's line for a folder given as its input: its two names.
    {"a_folder_as_the_single_runs_input", false,
     [](const folder_run& dir) { std::filesystem::create_directory(dir.path("tree")); }, {"--json", "tree", "x.wav"}, 1,
     json_failure("tree", "x.wav", "folder_not_walked", 1, "Is a folder; -r converts the recordings in it.")},
    // A device that takes no byte, as a full disk: the single run's write
    // fails as the output is closed, and its line says why.
    {"an_output_that_takes_no_byte", true,
     [](const folder_run& dir) { make_symlink("/dev/full", dir.path("full")); }, {"--json", "a.wav", "full"}, 2,
     "{\"input\":\"a.wav\",\"output\":\"full\",\"outcome\":\"output_unwritable\",\"status\":2,\"message\":\"Can't "
     "write output file.\",\"system_error\":{\"number\":" + std::to_string(ENOSPC) +
         ",\"message\":\"No space left on device\"},\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\"LIST\","
         "\"size\":4},{\"id\":\"fact\",\"size\":4},{\"id\":\"data\",\"size\":301}],\"formats\":[{\"tag\":6172,"
         "\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],\"mended\":null,\"audio_bytes\":301,\"bytes\":null}\n"},
    // A file that opens and fails its first read: the tool's own memory at
    // address 0.
    {"an_input_that_cannot_be_read", true, [](const folder_run&) {}, {"--json", "/proc/self/mem", "out"}, 1,
     json_failure("/proc/self/mem", "out/mem", "input_unreadable", 1, "Can't read input file.",
                  ",\"system_error\":{\"number\":" + std::to_string(EIO) + ",\"message\":\"Input/output error\"}") +
         json_summary(1, "{\"outcome\":\"input_unreadable\",\"count\":1}", 1)},
};

void PrintTo(const json_outcome_case& c, std::ostream* out)
{
    *out << c.name;
}

class json_outcome : public testing::TestWithParam<json_outcome_case> {};

TEST_P(json_outcome, has_its_name_status_and_message)
{
    const json_outcome_case& c = GetParam();
    if (c.posix_only && (testing_windows_binary() || testing_node_binary()))
        GTEST_SKIP() << "makes FIFOs and POSIX symlinks, reads /proc";
    folder_run dir;
    c.set_up(dir);
    const std::map<std::string, bytes> outputs_before = contents_under(dir.path("out"));
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    in_the_folder.deadline_seconds = 10;
    tool_run run = run_morventa(c.args, in_the_folder);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(contents_under(dir.path("out")), outputs_before);
}

INSTANTIATE_TEST_SUITE_P(cases, json_outcome, testing::ValuesIn(json_outcome_cases),
                         [](const testing::TestParamInfo<json_outcome_case>& info) { return info.param.name; });

// A mended recording says so on its line, in its JSON and in the summary;
// -v lists it as the single run does. A chunk ID may hold any byte, a
// newline or a leading space included.
struct mended_case {
    const char* name;
    bytes input;
    std::string line_end;       // after "converted to OUTPUT"
    std::string listing;        // with -v, before the line
    std::string json_members;   // from "chunks" to "audio_bytes"
    std::string seconds;        // its playing time in JSON
};

const mended_case mended_cases[] = {
    {"cut_short_even", riff(kd57_fmt() + chunk(" \n:x", "ab")) + raw_chunk("data", 5000, audio(300)),
     "; cut short at 300 bytes",
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n \n:x: 2 bytes\n"
     "data: 5000 bytes\n Cut short at 300 bytes.\n",
     "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\" \\u000a:x\",\"size\":2},{\"id\":\"data\",\"size\":5000}],"
     "\"formats\":[{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
     "\"mended\":{\"kind\":\"cut_short\",\"bytes\":300},\"audio_bytes\":300", "1.00"},
    {"cut_short_odd", riff(kd57_fmt() + chunk("fact", le32(7))) + raw_chunk("data", 5000, audio(301)),
     "; cut short at 301 bytes",
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\nfact: 4 bytes\n"
     "data: 5000 bytes\n Cut short at 301 bytes.\n",
     "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\"fact\",\"size\":4},{\"id\":\"data\",\"size\":5000}],"
     "\"formats\":[{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
     "\"mended\":{\"kind\":\"cut_short\",\"bytes\":301},\"audio_bytes\":301", "1.00"},
    {"cut_short_after_two_formats", riff(kd57_fmt() + kd57_fmt(0x181C)) + raw_chunk("data", 900, audio(20)),
     "; cut short at 20 bytes",
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
     "fmt : 20 bytes\n Format tag: 181C\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
     "data: 900 bytes\n Cut short at 20 bytes.\n",
     "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\"fmt \",\"size\":20},{\"id\":\"data\",\"size\":900}],"
     "\"formats\":[{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300},"
     "{\"tag\":6172,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
     "\"mended\":{\"kind\":\"cut_short\",\"bytes\":20},\"audio_bytes\":20", "0.07"},
    {"unfinished", "RIFF" + le32(0) + "WAVE" + kd57_fmt() + raw_chunk("data", 0, audio(3000)),
     "; unfinished recording, 3000 bytes recovered",
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\ndata: 0 bytes\n"
     " Unfinished recording: 3000 bytes recovered.\n",
     "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\"data\",\"size\":0}],"
     "\"formats\":[{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
     "\"mended\":{\"kind\":\"unfinished\",\"bytes\":3000},\"audio_bytes\":3000", "10.00"},
};

void PrintTo(const mended_case& c, std::ostream* out)
{
    *out << c.name;
}

class mended_input : public testing::TestWithParam<mended_case> {};

TEST_P(mended_input, says_so_on_its_line_in_json_and_in_the_summary)
{
    const mended_case& c = GetParam();
    folder_run dir;
    write_file(dir.path("x.wav"), c.input);
    const std::string summary = "Done: 2 converted (1 mended), 0 skipped, 0 left out, 0 not converted.\n";
    tool_run run = run_morventa({dir.path("x.wav"), dir.path("a.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, dir.path("x.wav") + ": converted to " + dir.out("x.wav") + c.line_end + "\n" +
                               converted_line(dir.path("a.wav"), dir.out("a.wav")) + summary);
    // The single run lists it as it converts; -v in a run of many the same.
    tool_run single = run_morventa({dir.path("x.wav"), dir.path("single.wav")});
    EXPECT_EQ(single.console, c.listing);
    EXPECT_EQ(read_file(dir.path("single.wav")), read_file(dir.path("out/x.wav")));
    run = run_morventa({"-v", dir.path("x.wav"), dir.path("out")});
    EXPECT_EQ(run.console, c.listing + dir.path("x.wav") + ": converted to " + dir.out("x.wav") + c.line_end + "\n" +
                               "Done: 1 converted (1 mended), 0 skipped, 0 left out, 0 not converted.\n");
    run = run_morventa({"--json", dir.path("x.wav"), dir.path("out")});
    EXPECT_NE(run.console.find("\"message\":\"\"," + c.json_members + ",\"bytes\":" +
                               std::to_string(read_file(dir.path("out/x.wav")).size()) + ",\"seconds\":" +
                               c.seconds + ",\"fits_m770\":true}\n"),
              std::string::npos)
        << run.console;
}

INSTANTIATE_TEST_SUITE_P(cases, mended_input, testing::ValuesIn(mended_cases),
                         [](const testing::TestParamInfo<mended_case>& info) { return info.param.name; });

// The report keeps the first 1000 chunks: the JSON counts the rest, and -v
// lists the first and says how many more there were; the conversion is
// whole.
TEST(json, counts_the_chunks_beyond_those_it_lists)
{
    folder_run dir;
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    const std::string fmt_lines = "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n",
                      fmt_json = "{\"id\":\"fmt \",\"size\":20}",
                      format_json = "{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}",
                      kept_json = "{\"id\":\"fact\",\"size\":4},{\"id\":\"data\",\"size\":303}",
                      summary = "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n",
                      json_summary = "{\"summary\":{\"converted\":1,\"mended\":0,\"skipped\":0,\"left_out\":0,"
                                     "\"not_converted\":0,\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[],\"check\":false,"
                                     "\"status\":0}}\n";
    auto json_start = [](const std::string& name) {
        return "{\"input\":\"" + name + "\",\"output\":\"" + json_path("out/" + name) +
               "\",\"outcome\":\"converted\",\"status\":0,\"message\":\"\",\"chunks\":[";
    };
    const std::string json_end = ",\"mended\":null,\"audio_bytes\":303,\"bytes\":" +
                                 std::to_string(converted(recording_chunks(3)).size()) + ",\"seconds\":1.01,\"fits_m770\":true}\n";

    // The "fmt " chunk, 999 of the 1003 "LIST" chunks, and 6 more.
    bytes many;
    for (int i = 0; i < 1003; ++i)
        many += chunk("LIST", "");
    write_file(dir.path("many.wav"), riff(kd57_fmt() + many + recording_chunks(3)));
    std::string listed, listed_json;
    for (int i = 0; i < 999; ++i) {
        listed += "LIST: 0 bytes\n";
        listed_json += ",{\"id\":\"LIST\",\"size\":0}";
    }
    tool_run run = run_morventa({"--json", "many.wav", "out"}, in_the_folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, json_start("many.wav") + fmt_json + listed_json + "],\"chunks_omitted\":6,\"formats\":[" +
                               format_json + "]" + json_end + json_summary);
    EXPECT_EQ(read_file(dir.path("out/many.wav")), converted(recording_chunks(3)));
    run = run_morventa({"-v", "many.wav", "out"}, in_the_folder);
    EXPECT_EQ(run.console, fmt_lines + listed + "and 6 more chunks\n" +
                               converted_line("many.wav", shown_path("out/many.wav")) + summary);

    // Of formats the report keeps 16: a "fmt " chunk past them is listed
    // without its report.
    bytes formats;
    std::string formats_listed, formats_json, chunks_json;
    for (int i = 0; i < 17; ++i) {
        formats += kd57_fmt();
        formats_listed += i < 16 ? fmt_lines : "fmt : 20 bytes\n";
        chunks_json += fmt_json + ",";
        if (i < 16)
            formats_json += (i ? "," : "") + format_json;
    }
    write_file(dir.path("formats.wav"), riff(formats + recording_chunks(3)));
    run = run_morventa({"-v", "formats.wav", "out"}, in_the_folder);
    EXPECT_EQ(run.console, formats_listed + "fact: 4 bytes\ndata: 303 bytes\n" +
                               converted_line("formats.wav", shown_path("out/formats.wav")) + summary);
    EXPECT_EQ(read_file(dir.path("out/formats.wav")), converted(recording_chunks(3)));
    run = run_morventa({"--json", "formats.wav", "out"}, in_the_folder);
    EXPECT_EQ(run.console, json_start("formats.wav") + chunks_json + kept_json + "],\"formats\":[" + formats_json +
                               "],\"formats_omitted\":1" + json_end + json_summary);
}

// A name reaches a pipe as it is, but for a newline, written "\n" so that
// no name forges a line; a terminal shows each control byte and each byte
// that is not UTF-8 as '?', and UTF-8 as it is. JSON keeps every byte.
TEST(names, on_the_console_no_name_forges_a_line_or_moves_the_cursor)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "names with control bytes, which Windows refuses";
    folder_run dir;
    // Node hands the arguments over as text, each byte that is not UTF-8
    // replaced: that byte only where the binary takes bytes.
    const std::string stray = testing_node_binary() ? "" : "\xff";
    const std::string odd = "M\xc3\xbcller\n\x1b[2J\xc2\x9b" + stray + ".wav";
    write_file(dir.path(odd), recording(1));
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run piped = run_morventa({odd, "out"}, in_the_folder);
    std::filesystem::remove_all(dir.path("out/" + odd));
    run_options on_terminal = in_the_folder;
    on_terminal.console = console_kind::terminal;
    tool_run shown = run_morventa({odd, "out"}, on_terminal);
    const std::string summary = "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n";
    const std::string escaped = "M\xc3\xbcller\\n\x1b[2J\xc2\x9b" + stray + ".wav";
    EXPECT_EQ(piped.console, converted_line(escaped, "out/" + escaped) + summary);
    const std::string printable = "M\xc3\xbcller\\n?[2J?" + std::string(stray.empty() ? "" : "?") + ".wav";
    EXPECT_EQ(shown.console, converted_line(printable, "out/" + printable) + summary);
}

// What a terminal shows of each name, at each edge of what it shows as it is:
// the space and '~' as they are, the controls around them (C1 controls
// included, which UTF-8 spells C2 80 to C2 9F) and each byte that is not
// UTF-8 as '?', the first letters after the C1 controls as they are.
struct terminal_name {
    const char* bytes;
    const char* shown;
};

const terminal_name terminal_names[] = {
    {" ", " "},
    {"\x1f", "?"},
    {"~", "~"},
    {"\x7f", "?"},
    {"\xc2\x9f", "?"},
    {"\xc2\xa0", "\xc2\xa0"},
    {"\xc3\x80", "\xc3\x80"},
    {"\xe2\x82", "??"},
    {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    // Each newline written "\n", two in a row and one at the end included.
    {"\n\nx\n", "\\n\\nx\\n"},
};

TEST(names, a_terminal_shows_each_edge_of_printable_utf8)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "names that are no UTF-8 reach only a POSIX build as bytes";
    folder_run dir;
    std::vector<std::string> args;
    std::string expected;
    for (const terminal_name& name : terminal_names) {
        args.push_back(dir.path(std::string("x") + name.bytes));
        expected += dir.path(std::string("x") + name.shown) + ": Can't open input file.\n";
    }
    args.push_back(dir.path("out"));
    run_options on_terminal;
    on_terminal.console = console_kind::terminal;
    tool_run run = run_morventa(args, on_terminal);
    EXPECT_EQ(run.status, 1);
    const std::string count = std::to_string(std::size(terminal_names));
    EXPECT_EQ(run.console, expected + "Done: 0 converted, 0 skipped, 0 left out, " + count + " not converted (" +
                               count + " input_not_opened).\n");
}

// A report that stops part way (the console a file that reaches a size
// limit) still ends with the largest status of the lines it wrote, 3 for a
// refused input, and converts nothing after the write that failed: lines to
// a file go out a block at a time, so the inputs' lines here fill more than
// one block. The file ends at its last whole line, text or JSON; opened for
// appending, where another writer's bytes could follow, it is left as
// written.
TEST(failures, a_report_cut_short_keeps_the_status_of_the_lines_written)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (bool json : {false, true}) {
        for (bool appending : {false, true}) {
            SCOPED_TRACE(std::string(json ? "json" : "text") + (appending ? ", appending" : ""));
            folder_run dir;
            std::vector<std::string> args = {"-j", "1", dir.path("notes.wav")};
            if (json)
                args.insert(args.begin(), "--json");
            const int count = 1500;
            for (int i = 0; i < count; ++i) {
                std::string name = "in-" + std::to_string(i) + ".wav";
                make_symlink(dir.path("a.wav"), dir.path(name));
                args.push_back(dir.path(name));
            }
            args.push_back(dir.path("out"));
            run_options limited;
            limited.console = console_kind::file;
            limited.console_file = dir.path("console.txt");
            limited.console_appends = appending;
            const long limit = json ? 4096 : 2048;  // above an output's size, below the whole report's
            limited.file_size_limit = limit;
            tool_run run = run_morventa(args, limited);
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.status, 3);
            const bytes console = read_file(dir.path("console.txt"));
            EXPECT_EQ(console.find(json ? "{\"input\":\"" + dir.path("notes.wav") + "\""
                                        : dir.path("notes.wav") + ": Not a WAV file.\n"),
                      0u)
                << console;
            // With one job the inputs are converted in order, and the run
            // stops at the write that failed: the outputs are the first
            // inputs' without a gap, those of every whole line written among
            // them, and not all.
            const std::size_t whole_lines = static_cast<std::size_t>(std::count(console.begin(), console.end(), '\n'));
            const std::vector<std::string> made = files_under(dir.path("out"));
            std::vector<std::string> first_inputs;
            for (std::size_t i = 0; i < made.size(); ++i)
                first_inputs.push_back("in-" + std::to_string(i) + ".wav");
            std::sort(first_inputs.begin(), first_inputs.end());
            EXPECT_EQ(made, first_inputs);
            EXPECT_GE(made.size() + 1, whole_lines) << console;
            EXPECT_LT(made.size(), static_cast<std::size_t>(count)) << "converted on after the write that failed";
            for (const std::string& name : made)
                EXPECT_EQ(read_file(dir.path("out/" + name)), converted(recording_chunks(1))) << name;
            if (appending) {
                EXPECT_EQ(console.size(), static_cast<std::size_t>(limit));
                continue;
            }
            ASSERT_FALSE(console.empty());
            EXPECT_EQ(console.back(), '\n');
            std::vector<json_value> lines = json_lines(console);
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const std::string input = dir.path("in-" + std::to_string(i - 1) + ".wav");
                if (json)
                    EXPECT_TRUE(lines[i].kind == json_value::object && lines[i].member("input") &&
                                lines[i].member("input")->text == input)
                        << lines[i].text;
                else
                    EXPECT_EQ(lines[i].text, input + ": converted to " + dir.out("in-" + std::to_string(i - 1) + ".wav"));
            }
        }
    }
}

} // namespace
