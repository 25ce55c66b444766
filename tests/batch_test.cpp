// End to end: many recordings in one call, into a folder. Each input's line
// in input order, the last line that sums up, the exit status, and what each
// output comes to.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "run/find_inputs.h"
#include "run/limits.h"
#include "run/output_file.h"
#include "json_reading.h"
#include "tool_run.h"

namespace {

bytes recording_chunks(unsigned seed)
{
    return chunk("fact", le32(8000)) + chunk("data", audio(300 + seed, seed));
}

bytes recording(unsigned seed)
{
    return riff(kd57_fmt(0x181C) + chunk("LIST", "INFO") + recording_chunks(seed));
}

// The output path as the tool names it: the folder, its separator, the name.
std::string in_folder(const std::string& folder, const std::string& name)
{
    return folder + (testing_windows_binary() ? "\\" : "/") + name;
}

std::string converted_line(const std::string& input, const std::string& output)
{
    return input + ": converted to " + output + "\n";
}

// The files under a folder, by their paths relative to it.
std::vector<std::string> files_under(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

// The same, each with its bytes.
std::map<std::string, bytes> contents_under(const std::string& folder)
{
    std::map<std::string, bytes> found;
    for (const std::string& name : files_under(folder))
        found[name] = read_file(folder + "/" + name);
    return found;
}

struct folder_run : scratch_dir {
    folder_run()
    {
        std::filesystem::create_directory(path("out"));
        write_file(path("a.wav"), recording(1));
        write_file(path("b.wav"), recording(2));
        write_file(path("notes.wav"), "not a recording");
    }
    std::string out(const std::string& name) const { return in_folder(path("out"), name); }
};

TEST(into_a_folder, each_input_takes_its_name_there_and_one_line_in_order)
{
    folder_run dir;
    tool_run run = run_morventa({dir.path("a.wav"), dir.path("notes.wav"), dir.path("missing.wav"),
                                 dir.path("b.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) + dir.path("notes.wav") +
                               ": Not a WAV file.\n" + dir.path("missing.wav") + ": Can't open input file.\n" +
                               converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 2 not converted "
                               "(1 not_wav, 1 input_not_opened).\n");
    EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
    EXPECT_EQ(read_file(dir.path("out/b.wav")), converted(recording_chunks(2)));
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST(into_a_folder, one_input_and_a_folder_or_a_symlink_to_one)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "makes a POSIX symlink";
    folder_run dir;
    make_symlink("out", dir.path("link"));
    for (const std::string& folder : {dir.path("out"), dir.path("link")}) {
        tool_run run = run_morventa({dir.path("a.wav"), folder});
        EXPECT_EQ(run.status, 0) << folder;
        EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), in_folder(folder, "a.wav")) +
                                   "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
        EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
    }
}

// Two inputs that would write one output: the first in argument order wins
// and the second never touches its output, on one thread or on many. --check
// creates no output, so nothing on disk tells the two apart: the second is
// still a collision, as in the run itself.
struct collision_case {
    const char* name;
    std::vector<std::string> options;
    bool check;
};

const collision_case collision_cases[] = {
    {"on_one_thread", {"-j", "1"}, false},
    {"on_many_threads", {"-j", "8"}, false},
    {"checked", {"--check"}, true},
};

void PrintTo(const collision_case& c, std::ostream* out)
{
    *out << c.name;
}

class second_input_for_one_output : public testing::TestWithParam<collision_case> {};

TEST_P(second_input_for_one_output, is_a_collision)
{
    const collision_case& c = GetParam();
    folder_run dir;
    std::filesystem::create_directory(dir.path("x"));
    std::filesystem::create_directory(dir.path("y"));
    write_file(dir.path("x/memo.wav"), recording(3));
    write_file(dir.path("y/memo.wav"), recording(4));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {dir.path("x/memo.wav"), dir.path("y/memo.wav"), dir.path("out")});
    tool_run run = run_morventa(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, (c.check ? dir.path("x/memo.wav") + ": would be converted to " + dir.out("memo.wav") + "\n"
                                    : converted_line(dir.path("x/memo.wav"), dir.out("memo.wav"))) +
                               dir.path("y/memo.wav") + ": An earlier input of this run writes the same output file.\n" +
                               (c.check ? "Checked: would be" : "Done:") +
                               " 1 converted, 0 skipped, 0 left out, 1 not converted (1 collision).\n");
    if (c.check)
        EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
    else
        EXPECT_EQ(contents_under(dir.path("out")),
                  (std::map<std::string, bytes>{{"memo.wav", converted(recording_chunks(3))}}));
}

INSTANTIATE_TEST_SUITE_P(cases, second_input_for_one_output, testing::ValuesIn(collision_cases),
                         [](const testing::TestParamInfo<collision_case>& info) { return info.param.name; });

// A named input is looked up by its opening alone, on a worker: one that
// turns out a folder takes no output name, so that a later file of that name
// converts, on one thread or on many; the output folder named among the
// inputs is left out without a line.
TEST(into_a_folder, a_named_folder_takes_no_output_name)
{
    for (const char* jobs : {"1", "8"}) {
        folder_run dir;
        std::filesystem::create_directories(dir.path("x/memo.wav"));
        std::filesystem::create_directory(dir.path("y"));
        write_file(dir.path("y/memo.wav"), recording(4));
        tool_run run = run_morventa({"-j", jobs, dir.path("x/memo.wav"), dir.path("out"), dir.path("y/memo.wav"),
                                     dir.path("z/memo.wav"), dir.path("out")});
        EXPECT_EQ(run.status, 2) << jobs;
        EXPECT_EQ(run.console, dir.path("x/memo.wav") + ": Is a folder; -r converts the recordings in it.\n" +
                                   converted_line(dir.path("y/memo.wav"), dir.out("memo.wav")) +
                                   dir.path("z/memo.wav") +
                                   ": An earlier input of this run writes the same output file.\n"
                                   "Done: 1 converted, 0 skipped, 1 left out, 2 not converted (1 folder_not_walked, "
                                   "1 collision).\n")
            << jobs;
        EXPECT_EQ(read_file(dir.path("out/memo.wav")), converted(recording_chunks(4)));
    }
}

TEST(into_a_folder, an_input_that_is_its_own_output_is_refused)
{
    folder_run dir;
    tool_run run = run_morventa({dir.path("a.wav"), dir.root});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, dir.path("a.wav") + ": Input and output are the same file.\n"
                                               "Done: 0 converted, 0 skipped, 0 left out, 1 not converted "
                                               "(1 same_file).\n");
    EXPECT_EQ(read_file(dir.path("a.wav")), recording(1));
}

// An input that ends early (the same file as its output, skipped with -n,
// an output that cannot be opened, a named pipe that nothing writes to)
// keeps no descriptor: with few to spare,
// every one of many such inputs still says what it is.
struct early_end {
    const char* name;
    std::vector<std::string> options;
    std::string line_end;  // after "NAME: "
    int status;
    std::string summary;
};

const early_end early_ends[] = {
    {"same_file", {}, "Input and output are the same file.", 2,
     "Done: 0 converted, 0 skipped, 0 left out, 40 not converted (40 same_file).\n"},
    {"skipped", {"-n"}, "skipped by -n, @ is complete", 0, "Done: 0 converted, 40 skipped, 0 left out, 0 not converted.\n"},
    {"output_not_opened", {}, "Can't open output file.", 2,
     "Done: 0 converted, 0 skipped, 0 left out, 40 not converted (40 output_not_opened).\n"},
    {"pipe_without_writer", {}, "Is a named pipe that nothing writes to.", 1,
     "Done: 0 converted, 0 skipped, 0 left out, 40 not converted (40 pipe_without_writer).\n"},
};

void PrintTo(const early_end& c, std::ostream* out)
{
    *out << c.name;
}

// What stands at an output's name in the folder, what the run makes of it
// and what it must leave there. The input is a.wav; b.wav beside it always
// converts, whatever came of a.wav.
struct folder_output_case {
    const char* name;
    bool posix_only;  // symlinks, hard links, FIFOs and file times as POSIX makes them
    std::function<void(const folder_run&)> set_up;  // makes out/a.wav, and what it leads to
    std::vector<std::string> options;
    int status;
    std::string a_says;  // what a.wav's line says after the name, "@" for its output; "" for the converted line
    std::string summary;
    std::function<void(const folder_run&)> expect_left;
};

const std::string is_a_recording = ": The output file @ is a recording; -f replaces it.";
const std::string is_no_conversion = ": The output file @ is no converted file of this tool; -f replaces it.";
const std::string is_a_link =
    ": The output file or a folder above it is a symlink or has other hard links; it is left as it is.";

void old_target(const folder_run& dir)
{
    write_file(dir.path("target.wav"), "old contents");
}

// out/a.wav a complete conversion of another input, and the two dates.
void complete_output_dated(const folder_run& dir, timespec input, timespec output)
{
    write_file(dir.path("out/a.wav"), converted(recording_chunks(9)));
    const timespec input_times[2] = {input, input}, output_times[2] = {output, output};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path("a.wav").c_str(), input_times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path("out/a.wav").c_str(), output_times, 0), 0);
}

void left_converted(const folder_run& dir)
{
    EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
}

// out/a.wav as complete_output_dated made it.
void left_other(const folder_run& dir)
{
    EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(9)));
}

const std::string skipped_by_n = ": skipped by -n, @ is complete",
                  skipped_by_u = ": skipped by -u, @ is complete and not older than its input";

// The line that sums up each case's run.
const std::string both_converted = "Done: 2 converted, 0 skipped, 0 left out, 0 not converted.\n",
                  one_skipped = "Done: 1 converted, 1 skipped, 0 left out, 0 not converted.\n",
                  a_recording_kept =
                      "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 output_is_recording).\n",
                  another_file_kept =
                      "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 output_not_converted).\n",
                  a_link_refused = "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 output_is_link).\n",
                  checked_both = "Checked: would be 2 converted, 0 skipped, 0 left out, 0 not converted.\n",
                  checked_a_recording_kept =
                      "Checked: would be 1 converted, 0 skipped, 0 left out, 1 not converted (1 output_is_recording).\n",
                  checked_not_opened =
                      "Checked: would be 1 converted, 0 skipped, 0 left out, 1 not converted (1 output_not_opened).\n";

const folder_output_case folder_output_cases[] = {
    {"a_recording_is_kept", false, [](const folder_run& dir) { write_file(dir.path("out/a.wav"), recording(9)); },
     {}, 2, is_a_recording, a_recording_kept,
     [](const folder_run& dir) { EXPECT_EQ(read_file(dir.path("out/a.wav")), recording(9)); }},
    {"force_replaces_a_recording", false,
     [](const folder_run& dir) { write_file(dir.path("out/a.wav"), recording(9)); }, {"-f"}, 0, "", both_converted, left_converted},
    {"a_converted_file_is_replaced", false,
     [](const folder_run& dir) { write_file(dir.path("out/a.wav"), converted(recording_chunks(9))); }, {}, 0, "", both_converted,
     left_converted},
    {"another_file_is_kept", false, [](const folder_run& dir) { write_file(dir.path("out/a.wav"), "notes"); }, {}, 2,
     is_no_conversion, another_file_kept, [](const folder_run& dir) { EXPECT_EQ(read_file(dir.path("out/a.wav")), "notes"); }},
    {"force_replaces_another_file", false, [](const folder_run& dir) { write_file(dir.path("out/a.wav"), "notes"); },
     {"-f"}, 0, "", both_converted, left_converted},
    {"a_symlink_is_refused", true,
     [](const folder_run& dir) {
         old_target(dir);
         make_symlink("../target.wav", dir.path("out/a.wav"));
     },
     {"-f"}, 2, is_a_link, a_link_refused,
     [](const folder_run& dir) {
         EXPECT_EQ(link_target(dir.path("out/a.wav")), "../target.wav");
         EXPECT_EQ(read_file(dir.path("target.wav")), "old contents");
     }},
    {"a_hard_link_is_refused", true,
     [](const folder_run& dir) {
         old_target(dir);
         ASSERT_EQ(link(dir.path("target.wav").c_str(), dir.path("out/a.wav").c_str()), 0);
     },
     {"-f"}, 2, is_a_link, a_link_refused,
     [](const folder_run& dir) { EXPECT_EQ(read_file(dir.path("target.wav")), "old contents"); }},
    // A snapshot of hard links (cp -al) reruns cleanly with -n or -u.
    {"a_complete_hard_link_is_skipped_with_n", true,
     [](const folder_run& dir) {
         write_file(dir.path("target.wav"), converted(recording_chunks(1)));
         ASSERT_EQ(link(dir.path("target.wav").c_str(), dir.path("out/a.wav").c_str()), 0);
     },
     {"-n"}, 0, skipped_by_n, one_skipped, left_converted},
    {"a_complete_hard_link_newer_than_its_input_is_skipped_with_u", true,
     [](const folder_run& dir) {
         complete_output_dated(dir, {1000000000, 0}, {1100000000, 0});
         ASSERT_EQ(link(dir.path("out/a.wav").c_str(), dir.path("target.wav").c_str()), 0);
     },
     {"-u"}, 0, skipped_by_u, one_skipped, left_other},
    // An input recorded again after its conversion: -u converts it again,
    // -n leaves the complete output as it is, whatever its date.
    {"an_output_older_than_its_input_is_converted_again_with_u", true,
     [](const folder_run& dir) { complete_output_dated(dir, {1100000000, 0}, {1000000000, 0}); }, {"-u"}, 0, "", both_converted,
     left_converted},
    {"an_output_older_than_its_input_is_kept_with_n", true,
     [](const folder_run& dir) { complete_output_dated(dir, {1100000000, 0}, {1000000000, 0}); }, {"-n"}, 0,
     skipped_by_n, one_skipped, left_other},
    {"an_output_newer_than_its_input_is_kept_with_u", true,
     [](const folder_run& dir) { complete_output_dated(dir, {1000000000, 0}, {1100000000, 0}); }, {"-u"}, 0,
     skipped_by_u, one_skipped, left_other},
    {"an_output_newer_than_its_input_is_kept_with_n", true,
     [](const folder_run& dir) { complete_output_dated(dir, {1000000000, 0}, {1100000000, 0}); }, {"-n"}, 0,
     skipped_by_n, one_skipped, left_other},
    // With both, -n's rule: every complete output stands.
    {"an_output_older_than_its_input_is_kept_with_n_and_u", true,
     [](const folder_run& dir) { complete_output_dated(dir, {1100000000, 0}, {1000000000, 0}); }, {"-u", "-n"}, 0,
     skipped_by_n, one_skipped, left_other},
    // --check judges the output as the real run does: a FIFO without a
    // reader cannot be written.
    {"a_fifo_cannot_be_written_checked_or_not", true,
     [](const folder_run& dir) { ASSERT_EQ(mkfifo(dir.path("out/a.wav").c_str(), 0600), 0); }, {"--check"}, 2,
     ": Can't open output file.", checked_not_opened, [](const folder_run& dir) { EXPECT_TRUE(is_fifo(dir.path("out/a.wav"))); }},
    {"a_recording_is_kept_checked_or_not", false,
     [](const folder_run& dir) { write_file(dir.path("out/a.wav"), recording(9)); }, {"--check"}, 2,
     is_a_recording, checked_a_recording_kept, [](const folder_run& dir) { EXPECT_EQ(read_file(dir.path("out/a.wav")), recording(9)); }},
    // An empty file, as a killed run may leave: judged, and left as it is.
    {"an_empty_file_is_left_when_checked", false, [](const folder_run& dir) { write_file(dir.path("out/a.wav"), ""); },
     {"--check"}, 0, ": would be converted to @", checked_both,
     [](const folder_run& dir) {
         EXPECT_TRUE(file_exists(dir.path("out/a.wav")));
         EXPECT_EQ(read_file(dir.path("out/a.wav")), "");
     }},
    // -u's dates at the edges of the file system's resolution: an output
    // kept in whole seconds stands for any time within its second.
    // Older by the least step the build's dates keep: a nanosecond; in Node,
    // which sees whole seconds, a second.
    {"an_output_a_moment_older_than_its_input_is_converted_again_with_u", true,
     [](const folder_run& dir) {
         const bool node = testing_node_binary();
         complete_output_dated(dir, {1000000000 + node, 500000000 + !node}, {1000000000, 500000000});
     },
     {"-u"}, 0, "", both_converted, left_converted},
    {"an_output_in_whole_seconds_stands_within_its_inputs_second_with_u", true,
     [](const folder_run& dir) { complete_output_dated(dir, {1000000000, 1}, {1000000000, 0}); }, {"-u"}, 0,
     skipped_by_u, one_skipped, left_other},
    {"an_output_in_whole_seconds_from_the_second_before_is_converted_again_with_u", true,
     [](const folder_run& dir) { complete_output_dated(dir, {1000000000, 1}, {999999999, 0}); }, {"-u"}, 0, "", both_converted,
     left_converted},
};

void PrintTo(const folder_output_case& c, std::ostream* out)
{
    *out << c.name;
}

class early_ends_of_many : public testing::TestWithParam<early_end> {};

TEST_P(early_ends_of_many, keep_no_descriptor)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    const early_end& c = GetParam();
    folder_run dir;
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), {"-j", "1"});  // the descriptors of one conversion at a time
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string name = "in-" + std::to_string(i) + ".wav";
        if (c.name == std::string("pipe_without_writer"))
            ASSERT_EQ(mkfifo(dir.path(name).c_str(), 0600), 0);
        else
            write_file(dir.path(name), recording(1));
        if (c.name == std::string("same_file"))
            ASSERT_EQ(link(dir.path(name).c_str(), dir.path("out/" + name).c_str()), 0);
        else if (c.name == std::string("skipped"))
            write_file(dir.path("out/" + name), converted(recording_chunks(1)));
        else if (c.name == std::string("output_not_opened"))
            std::filesystem::create_directory(dir.path("out/" + name));
        args.push_back(dir.path(name));
        std::string end = c.line_end;
        if (end.find('@') != std::string::npos)
            end.replace(end.find('@'), 1, dir.out(name));
        expected += dir.path(name) + ": " + end + "\n";
    }
    args.push_back(dir.path("out"));
    run_options few;
    few.descriptor_limit = 16;
    tool_run run = run_morventa(args, few);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, expected + c.summary);
}

INSTANTIATE_TEST_SUITE_P(cases, early_ends_of_many, testing::ValuesIn(early_ends),
                         [](const testing::TestParamInfo<early_end>& info) { return info.param.name; });

class folder_output : public testing::TestWithParam<folder_output_case> {};

TEST_P(folder_output, leaves_only_what_it_must)
{
    const folder_output_case& c = GetParam();
    if (c.posix_only && testing_windows_binary())
        GTEST_SKIP() << "needs POSIX symlinks, hard links, FIFOs or file times";
    folder_run dir;
    c.set_up(dir);
    std::vector<std::string> args = c.options;
    for (const char* input : {"a.wav", "b.wav"})
        args.push_back(dir.path(input));
    args.push_back(dir.path("out"));
    tool_run run = run_morventa(args);
    bool check = !c.options.empty() && c.options[0] == "--check";
    std::string a_says = c.a_says;
    if (a_says.find('@') != std::string::npos)
        a_says.replace(a_says.find('@'), 1, dir.out("a.wav"));
    std::string a_line = a_says.empty() ? converted_line(dir.path("a.wav"), dir.out("a.wav"))
                                        : dir.path("a.wav") + a_says + "\n";
    std::string b_line = check ? dir.path("b.wav") + ": would be converted to " + dir.out("b.wav") + "\n"
                               : converted_line(dir.path("b.wav"), dir.out("b.wav"));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, a_line + b_line + c.summary);
    c.expect_left(dir);
    if (!check)
        EXPECT_EQ(read_file(dir.path("out/b.wav")), converted(recording_chunks(2)));
    else
        EXPECT_FALSE(file_exists(dir.path("out/b.wav")));
}

INSTANTIATE_TEST_SUITE_P(cases, folder_output, testing::ValuesIn(folder_output_cases),
                         [](const testing::TestParamInfo<folder_output_case>& info) { return info.param.name; });

// With -r, a symlink planted in the output folder in place of a folder of
// the tree takes no output elsewhere.
TEST(recursive, a_symlink_in_the_output_folder_is_never_followed)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "makes a POSIX symlink";
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/sub"));
    write_file(dir.path("tree/sub/c.wav"), recording(5));
    std::filesystem::create_directories(dir.path("out/tree"));
    std::filesystem::create_directory(dir.path("elsewhere"));
    make_symlink("../../elsewhere", dir.path("out/tree/sub"));
    tool_run run = run_morventa({"-r", dir.path("tree"), dir.path("out")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, dir.path("tree/sub/c.wav") + is_a_link +
                               "\nDone: 0 converted, 0 skipped, 0 left out, 1 not converted (1 output_is_link).\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("elsewhere")));
}

// What -r meets that is no file to open: a FIFO (which would hold up the
// run), a broken symlink, a loop of symlinks; and a named FIFO that nothing
// writes to, refused at once. The other inputs go on.
TEST(recursive, fifos_and_broken_links_get_their_own_lines)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "makes FIFOs and POSIX symlinks";
    folder_run dir;
    std::filesystem::create_directory(dir.path("tree"));
    write_file(dir.path("tree/c.wav"), recording(5));
    ASSERT_EQ(mkfifo(dir.path("tree/fifo.wav").c_str(), 0600), 0);
    make_symlink("missing.wav", dir.path("tree/gone.wav"));
    make_symlink("loop.wav", dir.path("tree/loop.wav"));
    ASSERT_EQ(mkfifo(dir.path("named.wav").c_str(), 0600), 0);
    run_options quick;
    quick.deadline_seconds = 10;
    tool_run run = run_morventa({"-r", dir.path("named.wav"), dir.path("tree"), dir.path("out")}, quick);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, dir.path("named.wav") + ": Is a named pipe that nothing writes to.\n" +
                               converted_line(dir.path("tree/c.wav"), dir.out("tree/c.wav")) +
                               dir.path("tree/fifo.wav") + ": Is no regular file; left out.\n" +
                               dir.path("tree/gone.wav") +
                               ": Is a symlink that leads to no file, or a loop of symlinks.\n" +
                               dir.path("tree/loop.wav") +
                               ": Is a symlink that leads to no file, or a loop of symlinks.\n"
                               "Done: 1 converted, 0 skipped, 1 left out, 3 not converted "
                               "(1 pipe_without_writer, 2 broken_link).\n");
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"tree/c.wav"}));
}

// Each file that -r leaves out, and the output folder named or met: a line
// with -v (a FIFO, a socket or a device named as a recording always), a
// JSON line with its reason, and the count; a run of nothing but such files
// ends with status 0 and says that nothing was converted. Paths relative to
// the scratch folder, "/" as the tool shows its separator.
struct left_out_case {
    const char* name;
    bool posix_only;  // FIFOs, devices and symlinks as POSIX makes them
    std::function<void(const scratch_dir&)> set_up;  // makes tree/ and what is left out in it
    std::vector<std::string> paths;
    std::string left_out;  // the path that is left out
    std::string message;
    const char* reason;
    bool as_another_user = false;  // run as a user who may not look into a folder that root keeps
};

const left_out_case left_out_cases[] = {
    {"a_name_not_ending_in_wav", false, [](const scratch_dir& dir) { write_file(dir.path("tree/notes.txt"), "x"); },
     {"-r", "tree", "out"}, "tree/notes.txt", "Its name does not end in .wav; left out.", "not_named_wav"},
    {"a_fifo_not_named_wav", true,
     [](const scratch_dir& dir) { ASSERT_EQ(mkfifo(dir.path("tree/pipe").c_str(), 0600), 0); }, {"-r", "tree", "out"},
     "tree/pipe", "Its name does not end in .wav; left out.", "not_named_wav"},
    {"a_fifo_named_wav", true,
     [](const scratch_dir& dir) { ASSERT_EQ(mkfifo(dir.path("tree/pipe.wav").c_str(), 0600), 0); },
     {"-r", "tree", "out"}, "tree/pipe.wav", "Is no regular file; left out.", "not_regular_file"},
    {"a_device_named_wav", true, [](const scratch_dir& dir) { make_symlink("/dev/null", dir.path("tree/null.wav")); },
     {"-r", "tree", "out"}, "tree/null.wav", "Is no regular file; left out.", "not_regular_file"},
    {"a_symlink_to_a_folder", true, [](const scratch_dir& dir) { make_symlink("..", dir.path("tree/up")); },
     {"-r", "tree", "out"}, "tree/up", "Is a symlink to a folder, which -r does not walk; left out.",
     "symlink_to_folder"},
    {"a_symlink_to_a_folder_named_wav", true, [](const scratch_dir& dir) { make_symlink("..", dir.path("tree/up.wav")); },
     {"-r", "tree", "out"}, "tree/up.wav", "Is a symlink to a folder, which -r does not walk; left out.",
     "symlink_to_folder"},
    {"the_output_folder_inside_the_tree", false,
     [](const scratch_dir& dir) { std::filesystem::create_directory(dir.path("tree/m770")); },
     {"-r", "tree", "tree/m770"}, "tree/m770", "Is the output folder; left out.", "output_folder"},
    // As `morventa * m770` names it: without -r it is no folder to walk.
    {"the_output_folder_named_without_r", false, [](const scratch_dir&) {}, {"out", "out"}, "out",
     "Is the output folder; left out.", "output_folder"},
    // A symlink whose file the user may not look at: what it leads to is
    // no file of the walk's, and no broken link either.
    {"a_symlink_into_a_folder_the_user_may_not_search", true,
     [](const scratch_dir& dir) {
         std::filesystem::create_directory(dir.path("private"));
         write_file(dir.path("private/x.wav"), recording(1));
         ASSERT_EQ(chmod(dir.path("private").c_str(), 0700), 0);
         make_symlink("../private/x.wav", dir.path("tree/hidden.wav"));
     },
     {"-r", "tree", "out"}, "tree/hidden.wav", "What it is could not be told; left out.", "kind_unknown", true},
};

void PrintTo(const left_out_case& c, std::ostream* out)
{
    *out << c.name;
}

// The path as the tool shows it on its console and in JSON.
std::string shown_path(std::string path)
{
    if (testing_windows_binary())
        std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string json_path(std::string path)
{
    path = shown_path(path);
    for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
        path.insert(at, "\\");
    return path;
}

class left_out_file : public testing::TestWithParam<left_out_case> {};

TEST_P(left_out_file, has_its_line_with_v_and_in_json)
{
    const left_out_case& c = GetParam();
    if (c.posix_only && (testing_windows_binary() || testing_node_binary()))
        GTEST_SKIP() << "makes FIFOs and POSIX symlinks";
    if (c.as_another_user && geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user";
    scratch_dir dir;
    std::filesystem::create_directories(dir.path("tree"));
    std::filesystem::create_directories(dir.path("out"));
    c.set_up(dir);
    if (c.as_another_user) {
        ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    }
    auto run_with = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = options;
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        run_options quick;
        quick.deadline_seconds = 10;
        quick.working_directory = dir.root;
        quick.unprivileged = c.as_another_user;
        tool_run run = run_morventa(args, quick);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 0);
        return run.console;
    };
    const std::string line = shown_path(c.left_out) + ": " + c.message + "\n";
    const bool always = c.reason == std::string("not_regular_file");
    EXPECT_EQ(run_with({}), (always ? line : "") + "Done: nothing converted, 1 left out; -v names them.\n");
    EXPECT_EQ(run_with({"-v"}), line + "Done: nothing converted, 1 left out.\n");
    EXPECT_EQ(run_with({"--check", "-v"}), line + "Checked: nothing would be converted, 1 left out.\n");
    EXPECT_EQ(run_with({"--json"}),
              "{\"input\":\"" + json_path(c.left_out) + "\",\"output\":null,\"outcome\":\"left_out\",\"status\":0,"
              "\"message\":\"" + c.message + "\",\"reason\":\"" + c.reason +
              "\",\"chunks\":[],\"formats\":[],\"mended\":null,\"audio_bytes\":0,\"bytes\":null}\n"
              "{\"summary\":{\"converted\":0,\"mended\":0,\"skipped\":0,\"left_out\":1,\"not_converted\":0,"
              "\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[],\"check\":false,\"status\":0}}\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

INSTANTIATE_TEST_SUITE_P(cases, left_out_file, testing::ValuesIn(left_out_cases),
                         [](const testing::TestParamInfo<left_out_case>& info) { return info.param.name; });

// Two identical -n (or -u) runs side by side, as a retried or speculative
// task beside the first: each waits for the outputs the other holds, and
// each output is converted exactly once; a refused input is refused (status
// 3) by both, whatever the other did to its output, and nothing else fails.
TEST(no_clobber, two_runs_side_by_side_convert_each_output_once)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (const char* option : {"-n", "-u"}) {
        SCOPED_TRACE(option);
        folder_run dir;
        std::filesystem::create_directory(dir.path("in"));
        const int count = 400, refused = 40;
        for (int i = 0; i < count; ++i)
            write_file(dir.path("in/r" + std::to_string(i) + ".wav"),
                       i % 10 == 0 ? bytes("not a recording") : recording(i));
        std::vector<std::string> args = {option, "-j", "4", "-r", dir.path("in"), dir.path("out")};
        started_tool first = start_morventa(args), second = start_morventa(args);
        tool_run ran[2] = {finish_morventa(first), finish_morventa(second)};
        const std::string skipped = std::string(": skipped by ") + option + ", ";
        std::size_t converted_lines = 0, skipped_lines = 0;
        for (const tool_run& run : ran) {
            EXPECT_EQ(run.status, 3) << run.console.substr(0, 2000);
            EXPECT_NE(run.console.find("(40 not_wav)"), std::string::npos)
                << run.console.substr(run.console.rfind("Done"));
            for (std::size_t at = 0; (at = run.console.find(": converted to ", at)) != std::string::npos; ++at)
                ++converted_lines;
            for (std::size_t at = 0; (at = run.console.find(skipped, at)) != std::string::npos; ++at)
                ++skipped_lines;
        }
        EXPECT_EQ(converted_lines, static_cast<std::size_t>(count - refused));
        EXPECT_EQ(skipped_lines, static_cast<std::size_t>(count - refused));
        for (int i = 0; i < count; ++i) {
            const std::string output = dir.path("out/in/r" + std::to_string(i) + ".wav");
            if (i % 10 == 0)
                EXPECT_FALSE(file_exists(output));
            else
                EXPECT_EQ(read_file(output), converted(recording_chunks(i)));
        }
    }
}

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

// One input past a file-size limit fails alone, whatever the run does with
// SIGXFSZ (left as it is, or ignored, as nohup does and as a full file
// system fails a write): the run goes on, ends with its own status and not
// by the signal, and leaves nothing of that output.
struct size_limit_case {
    const char* name;
    int ignored_signal;
    const char* jobs;
};

const size_limit_case size_limit_cases[] = {
    {"with_the_signal_as_it_is_on_one_thread", 0, "1"},
    {"with_the_signal_ignored_as_a_full_disk_on_many", SIGXFSZ, "8"},
};

void PrintTo(const size_limit_case& c, std::ostream* out)
{
    *out << c.name;
}

class file_size_limit : public testing::TestWithParam<size_limit_case> {};

TEST_P(file_size_limit, fails_that_input_alone)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    write_file(dir.path("big.wav"), riff(kd57_fmt() + chunk("data", audio(400000))));
    run_options limited;
    limited.file_size_limit = 64 * 1024;
    limited.ignored_signal = GetParam().ignored_signal;
    tool_run run = run_morventa(
        {"-j", GetParam().jobs, dir.path("a.wav"), dir.path("big.wav"), dir.path("b.wav"), dir.path("out")}, limited);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) + dir.path("big.wav") +
                               ": Can't write output file: File too large.\n" +
                               converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 1 not converted (1 output_unwritable).\n");
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
    // The system's reason in JSON, its number and its words.
    run = run_morventa({"--json", dir.path("big.wav"), dir.path("out")}, limited);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console.rfind("{\"input\":\"" + dir.path("big.wav") + "\",\"output\":\"" + dir.out("big.wav") +
                                    "\",\"outcome\":\"output_unwritable\",\"status\":2,\"message\":\"Can't write output "
                                    "file.\",\"system_error\":{\"number\":" + std::to_string(EFBIG) +
                                    ",\"message\":\"File too large\"},\"chunks\":[",
                                0),
              0u)
        << run.console;
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
}

INSTANTIATE_TEST_SUITE_P(signal, file_size_limit, testing::ValuesIn(size_limit_cases),
                         [](const testing::TestParamInfo<size_limit_case>& info) { return info.param.name; });

// Two inputs whose outputs turn out to be one file (Memo.wav and memo.wav on
// a case-insensitive file system) are told apart by the file's identity: the
// earliest input in input order has it whichever thread opens it first. The
// rules of the claims, as steps on one identity; end to end they need such a
// file system, which the suite cannot count on.
struct claim_step {
    bool release;  // releases the claim of `order` instead of claiming
    std::uint64_t order;
    output_claim expected;  // for a claim
};

struct claims_case {
    const char* name;
    std::vector<claim_step> steps;
    std::uint64_t owner;  // who has the file at the end
    bool held = true;     // and holds it still: its claim not let go
};

const claims_case claims_cases[] = {
    {"the_first_claim_holds_against_a_later_input",
     {{false, 0, output_claim::first}, {false, 1, output_claim::held_by_earlier}}, 0},
    {"an_earlier_input_takes_over_from_a_later_one",
     {{false, 5, output_claim::first}, {false, 2, output_claim::taken_from_later},
      {false, 5, output_claim::held_by_earlier}},
     2},
    // A discarded output's inode may come back for a new file.
    {"a_released_claim_holds_the_file_no_longer",
     {{false, 4, output_claim::first}, {true, 4, output_claim::first}}, 4, false},
    {"a_released_identity_is_claimed_afresh",
     {{false, 1, output_claim::first}, {true, 1, output_claim::first}, {false, 3, output_claim::first}}, 3},
    {"a_release_by_another_input_changes_nothing",
     {{false, 1, output_claim::first}, {true, 2, output_claim::first}, {false, 3, output_claim::held_by_earlier}},
     1},
};

void PrintTo(const claims_case& c, std::ostream* out)
{
    *out << c.name;
}

class output_claims_rules : public testing::TestWithParam<claims_case> {};

TEST_P(output_claims_rules, give_the_file_to_the_earliest_input)
{
    output_claims* claims = make_output_claims();
    ASSERT_NE(claims, nullptr);
    // Beside many other identities, so that the table grows on the way.
    for (std::uint64_t other = 0; other < 3000; ++other)
        EXPECT_EQ(claim_output(claims, 7, other, other), output_claim::first);
    for (const claim_step& step : GetParam().steps) {
        if (step.release)
            release_claim(claims, 8, 42, step.order);
        else
            EXPECT_EQ(claim_output(claims, 8, 42, step.order), step.expected) << step.order;
    }
    std::uint64_t owner = 0;
    EXPECT_TRUE(claimed_in_run(claims, 8, 42, &owner));
    EXPECT_EQ(owner, GetParam().owner);
    EXPECT_TRUE(claimed_in_run(claims, 8, 42));  // without asking who
    EXPECT_EQ(held_in_run(claims, 8, 42), GetParam().held);
    EXPECT_FALSE(claimed_in_run(claims, 9, 42));
    EXPECT_FALSE(held_in_run(claims, 9, 42));
    // The table grows again: every claim made before stays as it was.
    for (std::uint64_t other = 3000; other < 6000; ++other)
        EXPECT_EQ(claim_output(claims, 7, other, other), output_claim::first);
    EXPECT_TRUE(claimed_in_run(claims, 8, 42, &owner));
    EXPECT_EQ(owner, GetParam().owner);
    for (std::uint64_t other : {0, 1, 1234, 2999})
        EXPECT_EQ(claim_output(claims, 7, other, other + 1), output_claim::held_by_earlier) << other;
    free_output_claims(claims);
}

INSTANTIATE_TEST_SUITE_P(cases, output_claims_rules, testing::ValuesIn(claims_cases),
                         [](const testing::TestParamInfo<claims_case>& info) { return info.param.name; });

// Calls that are refused before anything is opened: status 255, one message,
// the folder left as it was.
struct refused_call {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    std::string console;
};

const char usage_text[] =
    "Syntax: MORVENTA <Palverin_KD57>.wav <Output>.wav\n"
    "\n"
    "This program converts Kelvane KD57 WAV files from various codecs into a\n"
    "variant suitable for playback on the M770. Note that the M770 cannot\n"
    "properly play back files larger than 64k (~3.5 min).\n";

const std::string one_path =
    ": No output named after it: an output file, or a folder for many inputs, comes last; see morventa --help.\n";
const std::string walked_output =
    ": Is the output folder and a folder to walk with -r; name another output folder; see morventa --help.\n";

const refused_call refused_calls[] = {
    {"last_of_several_is_no_folder", {"@/a.wav", "@/b.wav", "@/notes.wav"},
     "@/notes.wav: Not a folder; the last of several arguments must be a folder; see morventa --help.\n"},
    {"last_of_several_is_missing", {"@/a.wav", "@/b.wav", "@/m770"},
     "@/m770: No such folder; the last of several arguments must be an existing folder; see morventa --help.\n"},
    {"a_walked_folder_into_a_missing_one", {"-r", "@/out", "@/m770"},
     "@/m770: No such folder; the last of several arguments must be an existing folder; see morventa --help.\n"},
    {"jobs_zero", {"-j", "0", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_not_a_number", {"-j", "abc", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_long_form_zero", {"--jobs=0", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_attached_not_a_number", {"-j4x", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_without_a_number", {"-v", "-v", "-j"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_past_a_million", {"-j", "9999999", "@/a.wav", "@/out"}, "The number of jobs can be at most 128; see morventa --help.\n"},
    {"jobs_above_the_cap", {"-j", "129", "@/a.wav", "@/out"}, "The number of jobs can be at most 128; see morventa --help.\n"},
    {"jobs_far_above_the_cap", {"--jobs=99999999999999999999", "@/a.wav", "@/out"},
     "The number of jobs can be at most 128; see morventa --help.\n"},
    {"a_list_and_no_folder", {"-v", "--files-from=@/a.wav", "@/b.wav"},
     "@/b.wav: Not a folder; the last of several arguments must be a folder; see morventa --help.\n"},
    {"a_list_not_named", {"@/a.wav", "@/out", "--files-from"},
     "--files-from needs the name of a list file (- for standard input); see morventa --help.\n"},
    {"unknown_long_option", {"--josn", "@/a.wav", "@/b.wav", "@/out"},
     "--josn: No such option (a file of that name is reached as ./--josn or after --); morventa --help lists the "
     "options.\n"},
    {"unknown_option_after_the_paths", {"@/a.wav", "@/b.wav", "@/out", "-x"},
     "-x: No such option (a file of that name is reached as ./-x or after --); morventa --help lists the options.\n"},
    {"unknown_letter_in_a_bundle", {"-rnq", "@/a.wav", "@/out"},
     "-rnq: No such option (a file of that name is reached as ./-rnq or after --); morventa --help lists the "
     "options.\n"},
    {"a_value_to_an_option_that_takes_none", {"--json=yes", "@/a.wav", "@/out"},
     "--json=yes: No such option (a file of that name is reached as ./--json=yes or after --); morventa --help lists "
     "the options.\n"},
    // An option is never a path: one path and an option is wrong usage, said
    // in one line; so is a folder to walk without one to write into, or a
    // list without its folder. -u and -h are options of two arguments too.
    {"an_option_after_one_path", {"@/b.wav", "-v"}, "@/b.wav" + one_path},
    {"an_option_before_one_path", {"-j4", "@/b.wav"}, "@/b.wav" + one_path},
    {"update_and_one_path", {"-u", "@/b.wav"}, "@/b.wav" + one_path},
    {"a_walk_and_no_output", {"-r", "@/out"}, "@/out" + one_path},
    {"options_and_no_path", {"-v", "--json"}, "No input and no output named; see morventa --help.\n"},
    {"a_list_and_no_folder_at_all", {"--files-from", "@/out"},
     "@/out: Read as the list of --files-from; no folder for the listed inputs is named (it comes last); see morventa "
     "--help.\n"},
    // The output folder among the folders to walk, before anything is done.
    {"the_output_folder_walked", {"-r", "@/a.wav", "@/out", "@/out"}, "@/out" + walked_output},
    {"the_output_folder_walked_by_another_name", {"-r", "@/out/.", "@/out"}, "@/out/." + walked_output},
    // The cap's own digits, then one more: never read as the cap.
    {"jobs_ten_times_the_cap", {"-j", "1280", "@/a.wav", "@/out"}, "The number of jobs can be at most 128; see morventa --help.\n"},
    // Two arguments: "--" and one path is one path; -j takes a path as its
    // number, which it is not.
    {"dashes_and_one_path", {"--", "@/b.wav"}, usage_text},
    {"jobs_given_a_path", {"-j", "@/b.wav"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    // -j and its number are options of two arguments too: no path at all.
    {"jobs_and_its_number_alone", {"-j", "4"}, "No input and no output named; see morventa --help.\n"},
    {"jobs_spelled_long_and_its_number_alone", {"--jobs", "4"}, "No input and no output named; see morventa --help.\n"},
    // After "--" every argument is a path: three of them, the last no
    // folder. A folder alone is no run of many: the usage.
    {"options_after_dashes_are_paths", {"--", "-n", "@/a.wav", "@/x.wav"},
     "@/x.wav: No such folder; the last of several arguments must be an existing folder; see morventa --help.\n"},
    {"a_folder_alone", {"@/out"}, usage_text},
    // The options that have a long spelling alone answer to no letter, not
    // even to a byte of 1.
    {"a_letter_of_byte_one", {"-\x01", "@/a.wav", "@/out"},
     "-\x01: No such option (a file of that name is reached as ./-\x01 or after --); morventa --help lists the "
     "options.\n"},
};

void PrintTo(const refused_call& c, std::ostream* out)
{
    *out << c.name;
}

class refused : public testing::TestWithParam<refused_call> {};

TEST_P(refused, touches_nothing)
{
    folder_run dir;
    std::vector<std::string> args;
    for (std::string arg : GetParam().args)
        args.push_back(arg[0] == '@' ? dir.root + arg.substr(1) : arg);
    tool_run run = run_morventa(args);
    std::string console = GetParam().console;
    for (std::size_t at; (at = console.find('@')) != std::string::npos;)
        console.replace(at, 1, dir.root);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, console);
    EXPECT_EQ(read_file(dir.path("b.wav")), recording(2));
    EXPECT_EQ(read_file(dir.path("notes.wav")), "not a recording");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

INSTANTIATE_TEST_SUITE_P(calls, refused, testing::ValuesIn(refused_calls),
                         [](const testing::TestParamInfo<refused_call>& info) { return info.param.name; });

// Each form of an option that other command-line tools take gives the run
// of its plain spelling: bundles, values attached or following, options
// after the paths. Relative paths, so that both runs print the same.
struct option_form {
    const char* name;
    std::vector<std::string> typed, plain;
};

const option_form option_forms[] = {
    {"bundle", {"-vn", "a.wav", "out"}, {"--verbose", "--no-clobber", "a.wav", "out"}},
    {"bundle_of_three", {"-rnp", "tree", "out"}, {"-r", "-n", "-p", "tree", "out"}},
    {"update_bundled", {"-ru", "tree", "out"}, {"--recursive", "--update", "tree", "out"}},
    {"bundle_ending_in_a_value", {"-vj2", "a.wav", "b.wav", "out"}, {"-v", "--jobs=2", "a.wav", "b.wav", "out"}},
    {"value_attached", {"-j4", "a.wav", "b.wav", "out"}, {"--jobs=4", "a.wav", "b.wav", "out"}},
    {"value_following", {"-j", "4", "a.wav", "b.wav", "out"}, {"--jobs=4", "a.wav", "b.wav", "out"}},
    {"long_value_following", {"--jobs", "4", "a.wav", "b.wav", "out"}, {"--jobs=4", "a.wav", "b.wav", "out"}},
    {"list_following", {"--files-from", "list", "out"}, {"--files-from=list", "out"}},
    {"null_list_bundled", {"-r0", "--files-from", "list0", "out"}, {"--recursive", "--null", "--files-from=list0", "out"}},
    {"options_after_the_paths", {"a.wav", "b.wav", "out", "--json", "-j", "2"}, {"--json", "-j2", "a.wav", "b.wav", "out"}},
    {"options_between_the_paths", {"a.wav", "-v", "b.wav", "out"}, {"-v", "a.wav", "b.wav", "out"}},
    // The cap itself is a count of jobs like any other.
    {"jobs_at_the_cap", {"-j128", "a.wav", "b.wav", "out"}, {"a.wav", "b.wav", "out"}},
    {"jobs_at_the_cap_following", {"--jobs", "128", "a.wav", "b.wav", "out"}, {"a.wav", "b.wav", "out"}},
};

void PrintTo(const option_form& form, std::ostream* out)
{
    *out << form.name;
}

class forms : public testing::TestWithParam<option_form> {};

// The console and the files of a run in a fresh folder.
std::pair<tool_run, std::vector<std::string>> run_in_fresh_folder(const std::vector<std::string>& args)
{
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/sub"));
    write_file(dir.path("tree/sub/c.wav"), recording(3));
    write_file(dir.path("list"), "a.wav\nb.wav\n");
    write_file(dir.path("list0"), std::string("a.wav") + '\0' + "tree" + '\0');
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa(args, in_the_folder);
    return {run, files_under(dir.path("out"))};
}

TEST_P(forms, run_as_the_plain_spelling)
{
    auto typed = run_in_fresh_folder(GetParam().typed), plain = run_in_fresh_folder(GetParam().plain);
    EXPECT_EQ(plain.first.status, 0);
    EXPECT_FALSE(plain.second.empty());
    EXPECT_EQ(typed.first.status, plain.first.status);
    EXPECT_EQ(typed.first.console, plain.first.console);
    EXPECT_EQ(typed.second, plain.second);
}

INSTANTIATE_TEST_SUITE_P(options, forms, testing::ValuesIn(option_forms),
                         [](const testing::TestParamInfo<option_form>& info) { return info.param.name; });

// After "--" every argument is a path; before it, a file named like an
// option is reached as ./NAME.
TEST(options, a_file_named_like_an_option_is_reached_by_its_path)
{
    folder_run dir;
    write_file(dir.path("-v"), recording(5));
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run after_dashes = run_morventa({"-n", "--", "-v", "-j", "out"}, in_the_folder);
    tool_run dotted = run_morventa({"-j", "2", "./-v", "out"}, in_the_folder);
    // A lone "-" is no option: a path like any other.
    write_file(dir.path("-"), recording(6));
    tool_run dash = run_morventa({"-j", "1", "-", "out"}, in_the_folder);
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.console, converted_line("-", in_folder("out", "-")) +
                                "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/-")), converted(recording_chunks(6)));
    EXPECT_EQ(after_dashes.status, 1);
    EXPECT_EQ(after_dashes.console, converted_line("-v", in_folder("out", "-v")) +
                                        "-j: Can't open input file.\n"
                                        "Done: 1 converted, 0 skipped, 0 left out, 1 not converted "
                                        "(1 input_not_opened).\n");
    EXPECT_EQ(dotted.status, 0);
    EXPECT_EQ(dotted.console, converted_line("./-v", in_folder("out", "-v")) +
                                  "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/-v")), converted(recording_chunks(5)));
}

// --help lists each option once, in this order, by every spelling it has.
TEST(options, help_lists_every_option)
{
    tool_run run = run_morventa({"--help"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> listed;
    std::istringstream lines(run.console);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0) {
            // The spellings stand in the first 23 columns, the words from the 25th.
            std::string spelling = line.substr(0, 23);
            spelling.erase(0, spelling.find('-'));
            spelling.erase(spelling.find_last_not_of(' ') + 1);
            listed.push_back(spelling);
        }
    EXPECT_EQ(listed, (std::vector<std::string>{"-r, --recursive", "-j N, --jobs=N", "-n, --no-clobber", "-u, --update",
                                                "-f, --force", "-p, --preserve-time", "--split[=BYTES]", "-v, --verbose", "--check",
                                                "--json", "--files-from=LIST", "-0, --null", "-h, --help", "--version",
                                                "--"}))
        << run.console;
}

// --help and --version are read before the mode is chosen: paths or options
// around them change nothing, in a call of two arguments too.
struct help_call {
    const char* name;
    std::vector<std::string> args;
    const char* prints;  // the call whose console it prints: "--help" or "--version"
};

const help_call help_calls[] = {
    {"help_and_a_path", {"--help", "x.wav"}, "--help"},
    {"help_among_options_and_paths", {"-r", "--help", "a", "b", "c"}, "--help"},
    {"version_and_a_path", {"--version", "x.wav"}, "--version"},
    {"version_after_an_option_and_paths", {"-n", "--version", "a.wav", "b.wav"}, "--version"},
    {"h_and_a_path", {"-h", "x.wav"}, "--help"},
    {"h_alone", {"-h"}, "--help"},
    {"h_in_a_bundle", {"-rh", "a", "b", "c"}, "--help"},
};

void PrintTo(const help_call& c, std::ostream* out)
{
    *out << c.name;
}

class help_or_version : public testing::TestWithParam<help_call> {};

TEST_P(help_or_version, prints_as_alone)
{
    scratch_dir dir;
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa(GetParam().args, in_the_folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, run_morventa({GetParam().prints}).console);
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
}

INSTANTIATE_TEST_SUITE_P(calls, help_or_version, testing::ValuesIn(help_calls),
                         [](const testing::TestParamInfo<help_call>& info) { return info.param.name; });

// After -- "--help" is the input's path like any other.
TEST(options, help_after_dashes_is_a_path)
{
    scratch_dir dir;
    tool_run run = run_morventa({"--", "--help", dir.path("out.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Can't open input file.\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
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

// -n and -u leave a complete output as it is (here newer than its input),
// each saying so, and convert again one that a killed run left (its RIFF
// size still 0) or that was cut short; without either a complete output is
// replaced.
TEST(no_clobber, skips_complete_outputs_and_converts_the_rest_again)
{
    for (const char* option : {"-n", "-u"}) {
        SCOPED_TRACE(option);
        folder_run dir;
        const bytes complete_other = converted(recording_chunks(9));
        bytes killed = converted(recording_chunks(2));
        killed.replace(4, 4, le32(0));
        write_file(dir.path("out/a.wav"), complete_other);
        write_file(dir.path("out/b.wav"), killed);
        const bool n = option == std::string("-n");
        const std::string skipped = dir.path("a.wav") + (n ? ": skipped by -n, " : ": skipped by -u, ") +
                                    dir.out("a.wav") + (n ? " is complete\n" : " is complete and not older than its input\n");
        tool_run run = run_morventa({option, dir.path("a.wav"), dir.path("b.wav"), dir.path("out")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, skipped + converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                                   "Done: 1 converted, 1 skipped, 0 left out, 0 not converted.\n");
        EXPECT_EQ(read_file(dir.path("out/a.wav")), complete_other);
        EXPECT_EQ(read_file(dir.path("out/b.wav")), converted(recording_chunks(2)));
        // A skipped output's JSON gives its length, the output standing
        // complete, and the rule that skipped it.
        run = run_morventa({option, "--json", dir.path("a.wav"), dir.path("out")});
        EXPECT_NE(run.console.find(std::string("\"outcome\":\"skipped\",\"status\":0,\"message\":\"") +
                                   (n ? "Skipped by -n: the output is complete.\",\"reason\":\"no_clobber\","
                                      : "Skipped by -u: the output is complete and not older than its input.\","
                                        "\"reason\":\"update\",") +
                                   "\"chunks\":[],\"formats\":[],\"mended\":null,\"audio_bytes\":0,\"bytes\":" +
                                   std::to_string(complete_other.size()) + "}\n"),
                  std::string::npos)
            << run.console;

        bytes cut_short = complete_other.substr(0, complete_other.size() - 10);
        write_file(dir.path("out/a.wav"), cut_short);
        run = run_morventa({option, dir.path("a.wav"), dir.path("out")});
        EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
        // Without -n or -u a complete output is replaced, as ever.
        write_file(dir.path("out/a.wav"), complete_other);
        run = run_morventa({dir.path("a.wav"), dir.path("out")});
        EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
    }
}

TEST(preserve_time, each_output_gets_its_inputs_modification_time)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "sets times with utimensat, which Windows lacks";
    folder_run dir;
    const timespec times[2] = {{1500000000, 123456789}, {1600000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path("a.wav").c_str(), times, 0), 0);
    tool_run run = run_morventa({"-p", dir.path("a.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    struct stat output;
    ASSERT_EQ(stat(dir.path("out/a.wav").c_str(), &output), 0);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                               "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(output.st_mtim.tv_sec, 1600000000);
    // Node passes the date as a double number of seconds: to a microsecond.
    EXPECT_NEAR(output.st_mtim.tv_nsec, 987654321, testing_node_binary() ? 2000 : 0);
    // With two paths and -p, into the file named.
    run = run_morventa({"-p", dir.path("a.wav"), dir.path("named.wav")});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(stat(dir.path("named.wav").c_str(), &output), 0);
    EXPECT_EQ(output.st_mtim.tv_sec, 1600000000);
}

// --check judges as a conversion would, with the same statuses, and
// creates, changes or removes nothing.
TEST(check, judges_each_input_and_touches_nothing)
{
    folder_run dir;
    write_file(dir.path("out/notes.wav"), converted(recording_chunks(7)));
    std::filesystem::create_directory(dir.path("tree"));
    write_file(dir.path("tree/c.wav"), recording(5));
    tool_run run = run_morventa({"--check", "-r", dir.path("a.wav"), dir.path("notes.wav"), dir.path("tree"),
                                 dir.path("out")});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.console, dir.path("a.wav") + ": would be converted to " + dir.out("a.wav") + "\n" +
                               dir.path("notes.wav") + ": Not a WAV file.\n" + in_folder(dir.path("tree"), "c.wav") +
                               ": would be converted to " + in_folder(dir.out("tree"), "c.wav") + "\n" +
                               "Checked: would be 2 converted, 0 skipped, 0 left out, 1 not converted "
                               "(1 not_wav).\n");
    EXPECT_EQ(files_under(dir.path("out")), std::vector<std::string>{"notes.wav"});
    EXPECT_EQ(read_file(dir.path("out/notes.wav")), converted(recording_chunks(7)));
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

// Inputs from a list after those on the command line, NUL-separated with -0
// for names with a newline: a relative path without ".." keeps its folders.
TEST(files_from, takes_the_listed_inputs_and_keeps_relative_folders)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "a name with a newline, which Windows refuses";
    folder_run dir;
    std::filesystem::create_directories(dir.path("in/sub"));
    write_file(dir.path("in/sub/line\nbreak.wav"), recording(6));
    write_file(dir.path("in/up.wav"), recording(7));
    const bytes list = std::string("in/sub/line\nbreak.wav") + '\0' + "./in/sub/../up.wav" + '\0' +
                       "./in/./up.wav" + '\0' + dir.path("b.wav") + '\0';
    run_options options;
    options.standard_input = &list;
    options.working_directory = dir.root;
    tool_run run = run_morventa({"-0", "--files-from=-", dir.path("a.wav"), "out"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), "out/a.wav") +
                               converted_line("in/sub/line\\nbreak.wav", "out/in/sub/line\\nbreak.wav") +
                               converted_line("./in/sub/../up.wav", "out/up.wav") +
                               converted_line("./in/./up.wav", "out/in/up.wav") +
                               converted_line(dir.path("b.wav"), "out/b.wav") +
                               "Done: 5 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/in/sub/line\nbreak.wav")), converted(recording_chunks(6)));
    EXPECT_EQ(read_file(dir.path("out/up.wav")), converted(recording_chunks(7)));

    // One a line, a CR before the newline dropped; a folder named with its
    // separator after it.
    const bytes lines = dir.path("a.wav") + "\n" + dir.path("b.wav") + "\r\n";
    options.standard_input = &lines;
    run = run_morventa({"--files-from=-", dir.path("out") + "/"}, options);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.path("out/a.wav")) +
                               converted_line(dir.path("b.wav"), dir.path("out/b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 0 not converted.\n");

    run = run_morventa({"--files-from=" + dir.path("no-such-list"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, dir.path("no-such-list") + ": Can't open list file.\n");
}

// A NUL-separated list read as lines is refused whole: nothing converts, the
// inputs named beside it included.
TEST(files_from, a_list_with_nul_bytes_needs_the_null_option)
{
    folder_run dir;
    write_file(dir.path("list"), dir.path("a.wav") + '\0' + dir.path("b.wav") + '\0');
    tool_run run = run_morventa({dir.path("b.wav"), "--files-from", dir.path("list"), dir.path("out")});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, dir.path("list") + ": The list holds NUL bytes; -0 reads NUL-separated names; see morventa --help.\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
    run = run_morventa({"-0", dir.path("b.wav"), "--files-from", dir.path("list"), dir.path("out")});
    EXPECT_EQ(run.status, 2);  // b.wav twice: the second is a collision
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// With -r a listed folder is walked like a named one: the output folder
// listed among them is refused before anything is converted.
TEST(files_from, the_output_folder_listed_with_r_is_refused)
{
    folder_run dir;
    write_file(dir.path("list"), dir.path("a.wav") + "\n" + dir.path("out") + "\n");
    tool_run run = run_morventa({"-r", "--files-from", dir.path("list"), dir.path("out")});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, dir.path("out") + walked_output);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

// -r walks a folder into the output folder under the folder's name: only
// names ending in .wav (any case) are converted; a symlink to a file is
// followed, one to a folder never walked, and the output folder never
// walked either.
TEST(recursive, recreates_the_tree_of_wav_files)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "makes POSIX symlinks";
    folder_run dir;
    std::filesystem::create_directories(dir.path("rec/day 1/call"));
    write_file(dir.path("rec/day 1/call/one.WAV"), recording(1));
    write_file(dir.path("rec/day 1/two.wav"), recording(2));
    write_file(dir.path("rec/readme.txt"), "notes");
    make_symlink("../b.wav", dir.path("rec/linked.wav"));
    make_symlink("day 1", dir.path("rec/loop"));
    tool_run run = run_morventa({"-r", dir.path("rec"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, converted_line(dir.path("rec/day 1/call/one.WAV"), dir.out("rec/day 1/call/one.WAV")) +
                               converted_line(dir.path("rec/day 1/two.wav"), dir.out("rec/day 1/two.wav")) +
                               converted_line(dir.path("rec/linked.wav"), dir.out("rec/linked.wav")) +
                               "Done: 3 converted, 0 skipped, 2 left out, 0 not converted.\n");
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"rec/day 1/call/one.WAV", "rec/day 1/two.wav",
                                                                      "rec/linked.wav"}));
    EXPECT_EQ(read_file(dir.path("out/rec/day 1/call/one.WAV")), converted(recording_chunks(1)));
    EXPECT_EQ(read_file(dir.path("out/rec/linked.wav")), converted(recording_chunks(2)));
    // Every entry accounted for, in the walk's order, and summed up.
    run = run_morventa({"-r", "-n", "--json", dir.path("rec"), dir.path("out")});
    std::vector<std::string> seen;
    std::vector<json_value> lines = json_lines(run.console);
    for (const json_value& line : lines)
        if (line.member("input"))
            seen.push_back(line.member("input")->text + ": " + line.member("outcome")->text);
    EXPECT_EQ(seen, (std::vector<std::string>{dir.path("rec/day 1/call/one.WAV") + ": skipped",
                                              dir.path("rec/day 1/two.wav") + ": skipped",
                                              dir.path("rec/linked.wav") + ": skipped",
                                              dir.path("rec/loop") + ": left_out",
                                              dir.path("rec/readme.txt") + ": left_out"}));
    EXPECT_EQ(run.console.substr(run.console.rfind("{\"summary\"")),
              "{\"summary\":{\"converted\":0,\"mended\":0,\"skipped\":3,\"left_out\":2,\"not_converted\":0,"
              "\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[],\"check\":false,\"status\":0}}\n");

    // A named folder without -r is said to be one.
    run = run_morventa({dir.path("rec"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, dir.path("rec") + ": Is a folder; -r converts the recordings in it.\n"
                                             "Done: 0 converted, 0 skipped, 0 left out, 1 not converted "
                                             "(1 folder_not_walked).\n");
    // The output folder as the folder to walk is refused before anything.
    run = run_morventa({"-r", dir.path("out"), dir.path("out")});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, dir.path("out") + walked_output);
    // How the folder is spelled: see folder_spelling.
}

// Each folder is walked in the byte order of its names, files and folders
// together, depth first, whatever order they were made in (tmpfs and ext4
// list them otherwise); the first of two inputs for one output is the first
// in that order.
TEST(recursive, walks_each_folder_in_name_order)
{
    folder_run dir;
    const std::vector<std::string> made = {"tree/z.wav", "tree/\xc3\xa9.wav", "tree/b/2.wav", "tree/b/1.wav",
                                           "tree/a.wav", "tree/a/x.wav", "tree/B.wav", "tree/.hidden.wav"};
    for (std::size_t i = 0; i < made.size(); ++i) {
        std::filesystem::create_directories(std::filesystem::path(dir.path(made[i])).parent_path());
        write_file(dir.path(made[i]), recording(10 + static_cast<unsigned>(i)));
    }
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa({"-r", "-j", "8", "tree", "out"}, in_the_folder);
    std::string expected;
    for (std::string name : {".hidden.wav", "B.wav", "a/x.wav", "a.wav", "b/1.wav", "b/2.wav", "z.wav",
                             "\xc3\xa9.wav"}) {
        if (name[1] == '/')
            name = in_folder(name.substr(0, 1), name.substr(2));  // Windows shows its own separator
        expected += converted_line(in_folder("tree", name), in_folder(in_folder("out", "tree"), name));
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, expected + "Done: 8 converted, 0 skipped, 0 left out, 0 not converted.\n");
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

// Threads change nothing of what a run leaves: the same console and files
// on 1 job and on 8, inputs of every outcome mixed.
TEST(jobs, one_and_eight_give_the_same_console_and_files)
{
    // More inputs than the window between the finder and two workers holds.
    const char* jobs[] = {"1", "2", "8"};
    std::string consoles[3];
    std::vector<bytes> outputs[3];
    for (int round = 0; round < 3; ++round) {
        scratch_dir dir;
        std::filesystem::create_directory(dir.path("out"));
        std::vector<std::string> args = {"-v", "-j", jobs[round]};
        for (unsigned i = 0; i < 120; ++i) {
            std::string name = "in-" + std::to_string(i) + ".wav";
            write_file(dir.path(name), i % 7 == 3 ? "not a recording" : recording(i * 997));
            args.push_back(name);
        }
        args.push_back("missing.wav");
        args.push_back("out");
        run_options in_the_folder;
        in_the_folder.working_directory = dir.root;
        tool_run run = run_morventa(args, in_the_folder);
        EXPECT_EQ(run.status, 3);
        consoles[round] = run.console;
        for (unsigned i = 0; i < 120; ++i)
            outputs[round].push_back(read_file(dir.path("out/in-" + std::to_string(i) + ".wav")));
    }
    EXPECT_EQ(consoles[0], consoles[1]);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(consoles[0], consoles[2]);
    EXPECT_EQ(outputs[0], outputs[2]);
    EXPECT_EQ(outputs[1][0], converted(recording_chunks(0)));
}

// A walk hands the inputs of different output folders to different workers,
// through a window that reaches several folders ahead of the printer: the
// console and the files stay those of one job, in the walk's order, for a
// tree of more folders than the handout's lanes, files and folders mixed
// within a folder, and more inputs than the window holds, so that each lane
// comes round its memory again.
TEST(jobs, a_walk_gives_the_same_console_and_files_on_every_count)
{
    scratch_dir dir;
    std::vector<std::string> made;
    const unsigned total = static_cast<unsigned>(spread_window_inputs) + 1200;
    for (unsigned i = 0; i < total; ++i) {
        const unsigned folder = i * 13 / total;  // 13 folders, and a folder within one of them
        std::string name = "tree/f" + std::to_string(10 + folder) + "/";
        if (folder == 4 && i % 3 == 0)
            name += "m/";  // between the files named a... and z...
        name += (i % 2 ? "a" : "z") + std::to_string(i) + (i % 211 == 5 ? ".txt" : ".wav");
        std::filesystem::create_directories(std::filesystem::path(dir.path(name)).parent_path());
        write_file(dir.path(name), i % 97 == 3 ? bytes("not a recording") : recording(i % 50));
        if (i % 211 != 5)
            made.push_back(name);
    }
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.root);
    const std::vector<std::vector<std::string>> counts = {{"-j", "1"}, {"-j", "3"}, {"-j", "8"}, {}};
    std::string first_console;
    std::vector<bytes> first_outputs;
    for (const std::vector<std::string>& count : counts) {
        std::filesystem::remove_all("out");
        std::filesystem::create_directory("out");
        std::vector<std::string> args = count;
        for (const char* arg : {"-v", "-r", "tree", "out"})
            args.push_back(arg);
        tool_run run = run_morventa(args);
        EXPECT_EQ(run.status, 3);
        std::vector<bytes> outputs;
        for (const std::string& name : made)
            outputs.push_back(read_file("out/" + name));
        if (count == counts.front()) {
            first_console = run.console;
            first_outputs = outputs;
            continue;
        }
        EXPECT_EQ(run.console, first_console) << (count.empty() ? "default" : count[1]);
        EXPECT_TRUE(outputs == first_outputs) << (count.empty() ? "default" : count[1]);
    }
    std::filesystem::current_path(cwd);
    // One job's console itself, in the walk's order: each folder's entries by
    // their names, files and folders together.
    std::vector<std::string> walked = made;
    std::sort(walked.begin(), walked.end());
    std::size_t at = 0;
    for (const std::string& name : walked) {
        std::string shown = name;
        if (testing_windows_binary())
            std::replace(shown.begin(), shown.end(), '/', '\\');
        at = first_console.find(shown + ": ", at);
        ASSERT_NE(at, std::string::npos) << name;
    }
    EXPECT_EQ(first_outputs.front(), converted(recording_chunks(0)));
}

// On a terminal, standard error shows how far the run is, at most five
// times a second, and is wiped at the end; a run that is soon over shows
// nothing there.
TEST(progress, a_line_on_a_terminal_wiped_at_the_end)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    run_options on_terminal;
    on_terminal.errors_on_terminal = true;
    tool_run quick = run_morventa({dir.path("a.wav"), dir.path("b.wav"), dir.path("out")}, on_terminal);
    EXPECT_EQ(quick.status, 0);
    // Shown at once with its total, then wiped to its own width.
    std::size_t drawn_end = quick.errors.find('\r', 1);
    ASSERT_NE(drawn_end, std::string::npos) << quick.errors;
    const std::string drawn = quick.errors.substr(1, drawn_end - 1);
    EXPECT_NE(drawn.find(" of 2 files, "), std::string::npos) << drawn;
    EXPECT_EQ(quick.errors, "\r" + drawn + "\r\r" + std::string(drawn.size(), ' ') + "\r");

    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    // A writer before the tool starts (a named pipe that nothing writes to
    // is refused at once); O_RDWR does not wait for a reader.
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const auto started = std::chrono::steady_clock::now();
    auto seconds_since_start = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    started_tool tool = start_morventa({"-j", "2", dir.path("a.wav"), dir.path("slow.wav"), dir.path("b.wav"),
                                        dir.path("out")},
                                       on_terminal);
    // The slow input holds the run until the line has been drawn three
    // times ("\rLINE\r" each): at once, and twice more, 0.2 s apart at least.
    std::string errors;
    const bool drawn_thrice = read_until(tool.error_terminal, errors, [](const std::string& seen) {
        return std::count(seen.begin(), seen.end(), '\r') >= 6;
    });
    const double seconds_to_three = seconds_since_start();
    const bytes slow = recording(8);
    EXPECT_EQ(write(feed, slow.data(), slow.size()), static_cast<ssize_t>(slow.size()));
    close(feed);
    tool_run slow_run = finish_morventa(tool);
    const double seconds_in_all = seconds_since_start();
    EXPECT_TRUE(drawn_thrice) << errors;
    EXPECT_EQ(slow_run.status, 0);
    errors += slow_run.errors;
    // "\rLINE\r" each time, each line padded to cover the one before it,
    // then the last one wiped.
    std::vector<std::string> shown;
    for (std::size_t at = 0; at + 1 < errors.size();) {
        std::size_t end = errors.find('\r', at + 1);
        ASSERT_EQ(errors[at], '\r');
        ASSERT_NE(end, std::string::npos) << errors;
        shown.push_back(errors.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    ASSERT_GE(shown.size(), 4u) << errors;  // three drawn while the run was held, then the wipe
    // At most five times a second: the third line no sooner than 0.4 s on,
    // and no more lines in all than the run's time holds, with the wipe.
    EXPECT_GE(seconds_to_three, 0.4);
    EXPECT_LE(static_cast<double>(shown.size()), 2 + seconds_in_all / 0.2) << errors;
    EXPECT_NE(shown.front().find(" of 3 files, "), std::string::npos) << shown.front();
    // What a line leaves on the screen: its text without the padding.
    auto text_width = [](const std::string& line) { return line.find_last_not_of(' ') + 1; };
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(shown[i].size(), text_width(shown[i - 1])) << shown[i];
        }
        EXPECT_NE(shown[i].find(" files, "), std::string::npos) << shown[i];
        EXPECT_NE(shown[i].find(" files/s"), std::string::npos) << shown[i];
    }
    const std::string& last = shown[shown.size() - 2];
    EXPECT_EQ(shown.back(), std::string(text_width(last), ' '));
}

// An ending signal wipes the progress line as the end of the run does: the
// line drawn, then as many blanks as it is wide.
TEST(progress, a_line_on_a_terminal_wiped_by_an_ending_signal)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    run_options on_terminal;
    on_terminal.errors_on_terminal = true;
    started_tool tool = start_morventa({"-j", "1", dir.path("a.wav"), dir.path("slow.wav"), dir.path("out")}, on_terminal);
    std::string errors;
    const bool drawn = read_until(tool.error_terminal, errors, [](const std::string& seen) {
        return std::count(seen.begin(), seen.end(), '\r') >= 2;
    });
    EXPECT_TRUE(a_thread_sleeps_in(tool.pid, "pipe_read"));
    kill(tool.pid, SIGTERM);
    tool_run ended = finish_morventa(tool);
    close(feed);
    EXPECT_TRUE(drawn) << errors;
    EXPECT_EQ(ended.signal, SIGTERM);
    errors += ended.errors;
    ASSERT_GE(errors.size(), 2u);
    const std::size_t line_end = errors.find('\r', 1);
    ASSERT_NE(line_end, std::string::npos) << errors;
    const std::string line = errors.substr(1, line_end - 1);
    EXPECT_EQ(errors, "\r" + line + "\r\r" + std::string(line.size(), ' ') + "\r") << errors;
    EXPECT_FALSE(file_exists(dir.path("out/slow.wav")));
}

// A run as another user (nobody): the scratch folder and what folder_run
// makes in it may be read by every user and written by root alone; each
// test opens to the user or locks what its case needs.
const char* another_user_unavailable()
{
    if (testing_windows_binary() || testing_node_binary())
        return "runs the tool as another user";
    if (geteuid() != 0)
        return "needs root, to run the tool as another user";
    return nullptr;
}

struct another_user_run : folder_run {
    run_options nobody;
    another_user_run()
    {
        for (const std::string& folder : {root, path("out")})
            set_mode(folder, 0755);
        for (const char* name : {"a.wav", "b.wav", "notes.wav"})
            set_mode(path(name), 0644);
        nobody.unprivileged = true;
    }
    void set_mode(const std::string& made, mode_t mode) const
    {
        EXPECT_EQ(chmod(made.c_str(), mode), 0) << made;
    }
};

// The single run's JSON line for a.wav converted into a device that cannot
// be dated, with -p.
std::string undated_json_line(const std::string& input, const std::string& output)
{
    return "{\"input\":\"" + input + "\",\"output\":\"" + output +
           "\",\"outcome\":\"converted\",\"status\":0,\"message\":\"Can't set the output file's date.\","
           "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\"LIST\",\"size\":4},{\"id\":\"fact\",\"size\":4},"
           "{\"id\":\"data\",\"size\":301}],\"formats\":[{\"tag\":6172,\"channels\":1,\"rate\":8000,"
           "\"bytes_per_second\":300}],\"mended\":null,\"audio_bytes\":301,\"bytes\":376,\"seconds\":1.00,"
           "\"fits_m770\":true,\"time_kept\":false}\n";
}

// A file named as both input and output that the user may not write: the
// output cannot be opened to tell it apart, and the line still says that it
// is the input, in the single run and in a run of many alike.
TEST(failures, as_another_user_a_file_named_twice_is_the_same_file)
{
    if (const char* why = another_user_unavailable())
        GTEST_SKIP() << why;
    another_user_run dir;
    tool_run single = run_morventa({dir.path("a.wav"), dir.path("a.wav")}, dir.nobody);
    EXPECT_EQ(single.status, 2);
    EXPECT_EQ(single.console, "Input and output are the same file.\n");
    tool_run many = run_morventa({dir.path("a.wav"), dir.root}, dir.nobody);
    EXPECT_EQ(many.status, 2);
    EXPECT_EQ(many.console, dir.path("a.wav") + ": Input and output are the same file.\n"
                                                "Done: 0 converted, 0 skipped, 0 left out, 1 not converted "
                                                "(1 same_file).\n");
    EXPECT_EQ(read_file(dir.path("a.wav")), recording(1));
}

// A user who may not write into the output folder, nor read a folder of the
// tree: each input says so, with its status, and nothing else is touched.
TEST(failures, an_unwritable_output_folder_and_an_unreadable_folder)
{
    if (const char* why = another_user_unavailable())
        GTEST_SKIP() << why;
    another_user_run dir;
    std::filesystem::create_directories(dir.path("tree/locked"));
    write_file(dir.path("tree/locked/c.wav"), recording(5));
    dir.set_mode(dir.path("tree/locked"), 0700);
    tool_run run = run_morventa({"-r", dir.path("a.wav"), dir.path("tree"), dir.path("out")}, dir.nobody);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, dir.path("a.wav") + ": Can't open output file.\n" + dir.path("tree/locked") +
                               ": Can't open folder.\n"
                               "Done: 0 converted, 0 skipped, 0 left out, 2 not converted "
                               "(1 output_not_opened, 1 folder_unreadable).\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

// As a user who may not write into a folder: --check says so of an output
// there as a conversion would, and an earlier conversion there stays as it
// is, the input refused or not, since nothing can be made beside it. An
// output that another user owns is replaced by the user's own file, which
// -p dates; a device that another user owns cannot be dated, which the
// line says, the conversion kept.
TEST(failures, what_another_user_may_not_do)
{
    if (const char* why = another_user_unavailable())
        GTEST_SKIP() << why;
    another_user_run dir;
    const run_options& nobody = dir.nobody;
    std::filesystem::create_directory(dir.path("locked"));
    dir.set_mode(dir.root, 0777);
    dir.set_mode(dir.path("out"), 0777);
    write_file(dir.path("out/a.wav"), converted(recording_chunks(9)));
    dir.set_mode(dir.path("out/a.wav"), 0666);
    make_symlink("/dev/null", dir.path("named.wav"));
    const timespec dated[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path("a.wav").c_str(), dated, 0), 0);
    tool_run run = run_morventa({"--check", dir.path("a.wav"), dir.path("locked")}, nobody);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, dir.path("a.wav") + ": Can't open output file.\n"
                                               "Checked: would be 0 converted, 0 skipped, 0 left out, 1 not converted "
                                               "(1 output_not_opened).\n");
    run = run_morventa({"-p", dir.path("a.wav"), dir.path("out")}, nobody);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                               "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
    struct stat replaced;
    ASSERT_EQ(stat(dir.path("out/a.wav").c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_uid, 65534u);
    EXPECT_EQ(replaced.st_mode & 07777, 0666u);
    EXPECT_EQ(replaced.st_mtim.tv_sec, 1600000000);
    write_file(dir.path("locked/notes.wav"), converted(recording_chunks(7)));
    dir.set_mode(dir.path("locked/notes.wav"), 0666);
    for (const char* input : {"notes.wav", "a.wav"}) {
        run = run_morventa({dir.path(input), dir.path("locked")}, nobody);
        EXPECT_EQ(run.status, 2) << input;
        EXPECT_EQ(run.console, dir.path(input) + ": Can't open output file.\n"
                                                 "Done: 0 converted, 0 skipped, 0 left out, 1 not converted "
                                                 "(1 output_not_opened).\n")
            << input;
    }
    run = run_morventa({dir.path("notes.wav"), dir.path("locked/notes.wav")}, nobody);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, "Can't open output file.\n");
    EXPECT_EQ(read_file(dir.path("locked/notes.wav")), converted(recording_chunks(7)));
    EXPECT_EQ(files_under(dir.path("locked")), std::vector<std::string>{"notes.wav"});
    run = run_morventa({"--json", "-p", dir.path("a.wav"), dir.path("named.wav")}, nobody);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, undated_json_line(dir.path("a.wav"), dir.path("named.wav")));
    run = run_morventa({"-p", dir.path("a.wav"), dir.path("named.wav")}, nobody);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "fmt : 20 bytes\n Format tag: 181C\n 1 channels @ 8000 Hz (300 Bytes/s)\nLIST: 4 bytes\n"
                           "fact: 4 bytes\ndata: 301 bytes\nCan't set the output file's date.\n");
}

// An ending signal mid-batch: the output in progress goes, every finished
// one stays complete, and the tool ends by the signal. On a terminal each
// line goes out as it is printed.
TEST(interrupt, mid_batch_leaves_only_complete_outputs)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    // The writer is there before the tool starts (a run of many refuses a
    // named pipe that nothing writes to); O_RDWR does not wait for a reader.
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    run_options on_terminal;
    on_terminal.console = console_kind::terminal;
    started_tool tool = start_morventa({"-j", "2", dir.path("a.wav"), dir.path("slow.wav"), dir.path("b.wav"),
                                        dir.path("out")}, on_terminal);
    const bytes slow = recording(8);
    ASSERT_EQ(write(feed, slow.data(), slow.size() - 100), static_cast<ssize_t>(slow.size() - 100));
    bool blocked = a_thread_sleeps_in(tool.pid, "pipe_read");
    // The first input's line comes once its output is kept.
    std::string first_line;
    for (char c = 0; c != '\n' && read(tool.console_pipe, &c, 1) == 1;)
        first_line += c;
    kill(tool.pid, SIGTERM);
    tool_run ended = finish_morventa(tool);
    close(feed);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(first_line, converted_line(dir.path("a.wav"), dir.out("a.wav")));
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_FALSE(file_exists(dir.path("out/slow.wav")));
    std::vector<std::string> left = files_under(dir.path("out"));
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0], "a.wav");
    for (const std::string& name : left)
        EXPECT_EQ(read_file(dir.path("out/" + name)), converted(recording_chunks(name == "a.wav" ? 1 : 2))) << name;
}

// To a pipe or a file the lines are gathered and go out a block at a time:
// an ending signal still writes every line gathered, each whole, and none
// of the output it discards. One job, so that the input the signal comes
// during follows every line gathered before it; more lines than one block
// holds where the console is a file.
struct gathered_case {
    const char* name;
    console_kind console;
    int inputs_before;  // converted before the one that waits for its input
};

void PrintTo(const gathered_case& c, std::ostream* out)
{
    *out << c.name;
}

class gathered_lines : public testing::TestWithParam<gathered_case> {};

TEST_P(gathered_lines, are_written_whole_when_a_signal_ends_the_run)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    const gathered_case& c = GetParam();
    folder_run dir;
    std::vector<std::string> args = {"-j", "1"};
    std::string expected;
    for (int i = 0; i < c.inputs_before; ++i) {
        const std::string name = "r" + std::to_string(i) + ".wav";
        write_file(dir.path(name), recording(1));
        args.push_back(dir.path(name));
        expected += converted_line(dir.path(name), dir.out(name));
    }
    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const bytes slow = recording(8);
    ASSERT_EQ(write(feed, slow.data(), slow.size() - 100), static_cast<ssize_t>(slow.size() - 100));
    args.push_back(dir.path("slow.wav"));
    args.push_back(dir.path("b.wav"));
    args.push_back(dir.path("out"));
    run_options options;
    options.console = c.console;
    options.console_file = dir.path("console.txt");
    started_tool tool = start_morventa(args, options);
    EXPECT_TRUE(a_thread_sleeps_in(tool.pid, "pipe_read"));
    kill(tool.pid, SIGTERM);
    tool_run ended = finish_morventa(tool);
    close(feed);
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(c.console == console_kind::file ? read_file(dir.path("console.txt")) : ended.console, expected);
    std::vector<std::string> left = files_under(dir.path("out"));
    EXPECT_EQ(left.size(), static_cast<std::size_t>(c.inputs_before));
    EXPECT_FALSE(file_exists(dir.path("out/slow.wav")));
}

const gathered_case gathered_cases[] = {
    {"to_a_pipe", console_kind::pipe, 3},
    {"to_a_file_past_one_block", console_kind::file, 1500},
};

INSTANTIATE_TEST_SUITE_P(consoles, gathered_lines, testing::ValuesIn(gathered_cases),
                         [](const testing::TestParamInfo<gathered_case>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// cmd.exe hands `*.wav` over as typed: the exe expands it itself, sorted.
TEST(windows, the_exe_expands_wildcards_itself)
{
    if (!testing_windows_binary())
        GTEST_SKIP() << "for the Windows build: a POSIX shell expands wildcards before the tool starts";
    folder_run dir;
    tool_run run = run_morventa({dir.path("?.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                               converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/b.wav")), converted(recording_chunks(2)));
}

} // namespace

namespace {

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

} // namespace

namespace {

// As another user: --check judges an output that does not exist yet by the
// folder that would hold it, never by one whose name ends the same; and
// --json's message tells a date that -p could not set, as the line does.
TEST(failures, as_another_user_check_asks_the_output_folder_and_json_tells_the_date)
{
    if (const char* why = another_user_unavailable())
        GTEST_SKIP() << why;
    another_user_run dir;
    // Named so that its name ends in that of a folder the user may write.
    std::filesystem::create_directory(dir.path("xout"));
    dir.set_mode(dir.root, 0777);
    dir.set_mode(dir.path("out"), 0777);
    run_options nobody = dir.nobody;
    nobody.working_directory = dir.root;
    tool_run single = run_morventa({"--check", dir.path("a.wav"), "xout/a.wav"}, nobody);
    tool_run many = run_morventa({"--check", dir.path("a.wav"), "xout"}, nobody);
    make_symlink("/dev/null", dir.path("null.wav"));
    tool_run json = run_morventa({"--json", "-p", dir.path("a.wav"), dir.path("null.wav")}, nobody);
    EXPECT_EQ(single.status, 2);
    EXPECT_EQ(single.console, "Can't open output file.\n");
    EXPECT_EQ(many.status, 2);
    EXPECT_EQ(many.console, dir.path("a.wav") + ": Can't open output file.\n"
                                                "Checked: would be 0 converted, 0 skipped, 0 left out, 1 not converted "
                                                "(1 output_not_opened).\n");
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.console, undated_json_line(dir.path("a.wav"), dir.path("null.wav")));
}

} // namespace

namespace {

// Workers that went idle are woken for each input queued after: here the
// first input is slow, the other worker converts all that the queue holds
// behind it meanwhile and sleeps, and then the run goes on through more
// inputs than the queue holds twice over. A lost wake-up would leave the
// run waiting.
TEST(jobs, idle_workers_wake_for_the_inputs_queued_after)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("out"));
    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    write_file(dir.path("in.wav"), recording(3));
    std::vector<std::string> args = {"-j", "2", dir.path("slow.wav")};
    const unsigned count = 400;
    for (unsigned i = 0; i < count; ++i) {
        std::string name = "in-" + std::to_string(i) + ".wav";
        std::filesystem::create_symlink(dir.path("in.wav"), dir.path(name));
        args.push_back(dir.path(name));
    }
    args.push_back(dir.path("out"));
    // A writer before the tool starts (a named pipe that nothing writes to
    // is refused at once), closed on exec so that the tool holds none.
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    started_tool tool = start_morventa(args);
    // The other worker converts all that the queue holds while the first
    // input waits, and goes idle: every thread of the tool sleeps then, one
    // in the read of the pipe, the others waiting for each other.
    EXPECT_TRUE(every_thread_sleeps_in(tool.pid, {"pipe_read", "futex"}, 10));
    EXPECT_TRUE(file_exists(dir.path("out/in-0.wav")));
    const bytes slow = recording(8);
    EXPECT_EQ(write(feed, slow.data(), slow.size()), static_cast<ssize_t>(slow.size()));
    close(feed);
    tool_run run = finish_morventa(tool);
    EXPECT_EQ(run.status, 0);
    std::string expected = converted_line(dir.path("slow.wav"), dir.path("out/slow.wav"));
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = "in-" + std::to_string(i) + ".wav";
        expected += converted_line(dir.path(name), dir.path("out/" + name));
        EXPECT_EQ(read_file(dir.path("out/" + name)), converted(recording_chunks(3))) << name;
    }
    EXPECT_EQ(run.console, expected + "Done: " + std::to_string(count + 1) +
                               " converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/slow.wav")), converted(recording_chunks(8)));
}

} // namespace

namespace {

// Where no thread will start, the main thread converts every input itself,
// in order, as many jobs as were asked for.
TEST(jobs, no_thread_that_starts_leaves_the_main_thread_to_convert_all)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
#endif
#endif
    const char* launcher = std::getenv("MORVENTA_LAUNCHER");
    if (launcher && *launcher)
        GTEST_SKIP() << "the launcher (" << launcher << ") starts threads of its own, which the limit refuses";
    folder_run dir;
    run_options no_threads;
    no_threads.no_thread_starts = true;
    no_threads.deadline_seconds = 20;  // a worker counted that never started leaves the run waiting
    tool_run run = run_morventa(
        {"-j", "4", dir.path("a.wav"), dir.path("notes.wav"), dir.path("b.wav"), dir.path("out")}, no_threads);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) + dir.path("notes.wav") +
                               ": Not a WAV file.\n" + converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 1 not converted (1 not_wav).\n");
    EXPECT_EQ(read_file(dir.path("out/b.wav")), converted(recording_chunks(2)));
}

} // namespace

namespace {

// A walk takes the names that end in ".wav", in any case, and leaves out
// each name that comes close: another letter in any of the three places,
// no dot, a letter more or less. It makes the folder that the outputs need
// and no other.
TEST(recursive, takes_only_names_that_end_in_dot_wav)
{
    folder_run dir;
    const std::vector<std::string> taken = {"a.wav", "b.WAV", "c.wAv"};
    const std::vector<std::string> left_out = {"readme", "xwav", "d.xav", "e.wxv", "f.wax", "g.wa", "h.wavx", "wav"};
    std::filesystem::create_directory(dir.path("tree"));
    for (const std::string& name : taken)
        write_file(dir.path("tree/" + name), recording(4));
    for (const std::string& name : left_out)
        write_file(dir.path("tree/" + name), recording(5));
    tool_run run = run_morventa({"-r", dir.path("tree"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    std::string lines;
    for (const std::string& name : taken)
        lines += converted_line(in_folder(dir.path("tree"), name), in_folder(dir.out("tree"), name));
    EXPECT_EQ(run.console, lines + "Done: 3 converted, 0 skipped, 8 left out, 0 not converted.\n");
    // The outputs and the folder made for them, and nothing more.
    std::vector<std::string> expected = {"tree"}, made;
    for (const std::string& name : taken)
        expected.push_back("tree/" + name);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path("out")))
        made.push_back(std::filesystem::relative(entry.path(), dir.path("out")).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, expected);
}

// How a folder to walk is spelled: a folder named "." or ".." is walked
// into the output folder itself, and separators after a folder's name are
// no part of it; the outputs take no name of them, and each line shows the
// input as the spelling leads to it. Paths with "/", as shown_path shows
// them.
struct folder_spelling_case {
    const char* name;
    std::string spelling;
    // Each input converted, in the order of the walk: as its line shows it,
    // and its output under out/.
    std::vector<std::pair<std::string, std::string>> converted;
};

const folder_spelling_case folder_spelling_cases[] = {
    {"dot", "tree/.", {{"tree/./sub/x.wav", "sub/x.wav"}, {"tree/./y.wav", "y.wav"}}},
    {"dot_dot", "tree/sub/..", {{"tree/sub/../sub/x.wav", "sub/x.wav"}, {"tree/sub/../y.wav", "y.wav"}}},
    {"separators_after_the_name", "tree/sub//", {{"tree/sub//x.wav", "sub/x.wav"}}},
    {"one_separator_after_the_name", "tree/sub/", {{"tree/sub/x.wav", "sub/x.wav"}}},
    {"dot_and_separators_after_it", "tree/sub/.//", {{"tree/sub/.//x.wav", "x.wav"}}},
};

void PrintTo(const folder_spelling_case& c, std::ostream* out)
{
    *out << c.name;
}

class folder_spelling : public testing::TestWithParam<folder_spelling_case> {};

TEST_P(folder_spelling, gives_the_outputs_no_name_of_it)
{
    const folder_spelling_case& c = GetParam();
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/sub"));
    write_file(dir.path("tree/sub/x.wav"), recording(6));
    write_file(dir.path("tree/y.wav"), recording(7));
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa({"-r", shown_path(c.spelling), "out"}, in_the_folder);
    EXPECT_EQ(run.status, 0);
    std::string lines;
    std::map<std::string, bytes> outputs;
    for (const auto& [input, output] : c.converted) {
        lines += converted_line(shown_path(input), shown_path("out/" + output));
        outputs[output] = converted(recording_chunks(output == "y.wav" ? 7 : 6));
    }
    EXPECT_EQ(run.console, lines + "Done: " + std::to_string(c.converted.size()) +
                               " converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(contents_under(dir.path("out")), outputs);
}

INSTANTIATE_TEST_SUITE_P(cases, folder_spelling, testing::ValuesIn(folder_spelling_cases),
                         [](const testing::TestParamInfo<folder_spelling_case>& info) { return info.param.name; });

} // namespace

namespace {

// A list's last name needs no separator after it, as lines (a CR before
// the end dropped as before a newline) or with -0.
TEST(files_from, the_last_name_needs_no_separator_after_it)
{
    struct {
        const char* name;
        bool null_separated;
        std::string after_first, after_last;
    } const lists[] = {
        {"lines", false, "\n", ""},
        {"lines_ending_in_cr_lf", false, "\r\n", "\r"},
        {"nul_separated", true, std::string(1, '\0'), ""},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.name);
        folder_run dir;
        const bytes list = dir.path("a.wav") + c.after_first + dir.path("b.wav") + c.after_last;
        run_options options;
        options.standard_input = &list;
        std::vector<std::string> arguments = {"--files-from=-", dir.path("out")};
        if (c.null_separated)
            arguments.insert(arguments.begin(), "-0");
        tool_run run = run_morventa(arguments, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                                   converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                                   "Done: 2 converted, 0 skipped, 0 left out, 0 not converted.\n");
    }
}

// --check judges an output as the run opens it: a single run makes no
// folder, so an output in one that does not exist cannot be opened, checked
// or not; a run of many makes the folders of its tree, which --check judges
// by the one above them.
TEST(check, an_output_in_a_folder_that_does_not_exist_as_the_run_would)
{
    folder_run dir;
    // Relative, and one letter long: its folder is no root folder either.
    const std::string missing = in_folder("m", "a.wav");
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    for (bool check : {true, false}) {
        std::vector<std::string> arguments = {dir.path("a.wav"), missing};
        if (check)
            arguments.insert(arguments.begin(), "--check");
        tool_run run = run_morventa(arguments, in_the_folder);
        EXPECT_EQ(run.status, 2) << check;
        EXPECT_EQ(run.console, "Can't open output file.\n") << check;
    }
    std::filesystem::create_directories(dir.path("tree/sub"));
    write_file(dir.path("tree/sub/c.wav"), recording(5));
    tool_run run = run_morventa({"--check", "-r", dir.path("tree"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, in_folder(in_folder(dir.path("tree"), "sub"), "c.wav") + ": would be converted to " +
                               in_folder(in_folder(dir.out("tree"), "sub"), "c.wav") + "\n" +
                               "Checked: would be 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("m")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

// One output file under two names: out/y is out/x again, by a bind mount in
// a mount namespace of the test's own, as two names of one file are on a
// case-insensitive file system. The file's identity tells the two outputs
// for one: the earliest input in input order has it, the other is refused
// as a collision, and a file that an input refused and discarded goes to the
// next input afresh.
// With `apart`, the two folders are two fresh file systems instead (tmpfs),
// whose first files take the same inode number: two files all the same.
struct one_folder_twice {
    std::string first, second;
    bool apart;
    bool made = false;
    one_folder_twice(const std::string& folder, const std::string& again, bool two_file_systems)
        : first(folder), second(again), apart(two_file_systems)
    {
        made = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               (apart ? mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) == 0 &&
                            mount("tmpfs", again.c_str(), "tmpfs", 0, nullptr) == 0
                      : mount(folder.c_str(), again.c_str(), nullptr, MS_BIND, nullptr) == 0);
    }
    ~one_folder_twice()
    {
        if (made)
            umount2(second.c_str(), MNT_DETACH);
        if (made && apart)
            umount2(first.c_str(), MNT_DETACH);
    }
    one_folder_twice(const one_folder_twice&) = delete;
    one_folder_twice& operator=(const one_folder_twice&) = delete;
};

struct two_names_case {
    const char* name;
    std::vector<std::string> options;  // before the folders walked
    bytes x_input;                     // in/x/a.wav; in/y/a.wav is recording(2)
    const bytes* output_before;        // what out/x/a.wav holds before the run, if anything
    bool y_first;                      // in/y walked before in/x
    int status;
    std::string x_says, y_says;  // after "NAME"; "@" for its output, "" for the converted line
    bytes output_after;
    bool two_file_systems = false;  // out/x and out/y two file systems, not one folder
};

const bytes complete_output = converted(recording_chunks(9));
const bytes other_recording = recording(9);
const std::string collision = ": An earlier input of this run writes the same output file.";

const two_names_case two_names_cases[] = {
    {"the_earliest_input_has_it", {"-j", "1"}, recording(1), nullptr, false, 2, "", collision,
     converted(recording_chunks(1))},
    // The later input may open and lock the file before the earlier one
    // has claimed it, or after: either way the earliest has it.
    {"in_input_order_whichever_worker_opens_it_first", {"-j", "2"}, recording(1), nullptr, false, 2, "", collision,
     converted(recording_chunks(1))},
    {"the_order_of_the_command_line_decides", {"-j", "1"}, recording(1), nullptr, true, 2, collision, "",
     converted(recording_chunks(2))},
    // The skipped input keeps the file: the later one may not take it.
    {"a_complete_output_is_skipped_by_the_first_alone", {"-n", "-j", "1"}, recording(1), &complete_output, false,
     2, ": skipped by -n, @ is complete", collision, complete_output},
    // The file that the refused input made and discarded, maybe under the
    // same inode again, is the later input's.
    {"a_refused_input_leaves_the_file_to_the_next", {"-j", "1"}, bytes("not a recording"), nullptr, false, 3,
     ": Not a WAV file.", "", converted(recording_chunks(2))},
    // An input whose output is judged and left keeps no claim: the next
    // input judges the file afresh.
    {"a_recording_kept_is_judged_again_by_the_next", {"-j", "1"}, recording(1), &other_recording, false, 2,
     is_a_recording, is_a_recording, other_recording},
    {"a_refused_input_leaves_an_old_output_to_the_next", {"-j", "1"}, bytes("not a recording"), &complete_output,
     false, 3, ": Not a WAV file.", "", converted(recording_chunks(2))},
    // The identity is the file system's and the inode's: two files that
    // share an inode number on two file systems are two outputs.
    {"one_inode_number_on_two_file_systems_is_two_files", {"-j", "1"}, recording(1), nullptr, false, 0, "", "",
     converted(recording_chunks(1)), true},
};

void PrintTo(const two_names_case& c, std::ostream* out)
{
    *out << c.name;
}

class one_file_two_names : public testing::TestWithParam<two_names_case> {};

TEST_P(one_file_two_names, is_written_for_one_input)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "needs a bind mount seen by a native POSIX build";
    const two_names_case& c = GetParam();
    folder_run dir;
    for (const char* folder : {"in", "in/x", "in/y", "out/x", "out/y"})
        std::filesystem::create_directory(dir.path(folder));
    write_file(dir.path("in/x/a.wav"), c.x_input);
    write_file(dir.path("in/y/a.wav"), recording(2));
    one_folder_twice mounted(dir.path("out/x"), dir.path("out/y"), c.two_file_systems);
    if (!mounted.made)
        GTEST_SKIP() << "needs a mount namespace of its own (root)";
    if (c.output_before)
        write_file(dir.path("out/x/a.wav"), *c.output_before);
    std::vector<std::string> args = c.options;
    args.push_back("-r");
    for (const char* folder : c.y_first ? std::vector<const char*>{"y", "x"} : std::vector<const char*>{"x", "y"})
        args.push_back(dir.path(std::string("in/") + folder));
    args.push_back(dir.path("out"));
    tool_run run = run_morventa(args);
    auto line = [&](const char* folder, std::string says) {
        const std::string input = dir.path(std::string("in/") + folder + "/a.wav");
        const std::string output = dir.out(std::string(folder) + "/a.wav");
        if (says.empty())
            return converted_line(input, output);
        if (says.find('@') != std::string::npos)
            says.replace(says.find('@'), 1, output);
        return input + says + "\n";
    };
    const std::string x_line = line("x", c.x_says), y_line = line("y", c.y_says);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console.substr(0, x_line.size() + y_line.size()), c.y_first ? y_line + x_line : x_line + y_line);
    EXPECT_EQ(read_file(dir.path("out/x/a.wav")), c.output_after);
    if (c.two_file_systems) {
        EXPECT_EQ(read_file(dir.path("out/y/a.wav")), converted(recording_chunks(2)));
    }
}

INSTANTIATE_TEST_SUITE_P(cases, one_file_two_names, testing::ValuesIn(two_names_cases),
                         [](const testing::TestParamInfo<two_names_case>& info) { return info.param.name; });

} // namespace

namespace {

// --check judges the folders on the way to an output as the run finds them:
// one that stands empty takes the output, a file in place of one does not.
TEST(check, judges_the_folders_on_the_way_as_the_run_does)
{
    for (bool file_in_the_way : {false, true}) {
        folder_run dir;
        std::filesystem::create_directory(dir.path("tree"));
        write_file(dir.path("tree/c.wav"), recording(5));
        if (file_in_the_way)
            write_file(dir.path("out/tree"), "notes");
        else
            std::filesystem::create_directory(dir.path("out/tree"));
        const std::string input = in_folder(dir.path("tree"), "c.wav");
        tool_run run = run_morventa({"--check", "-r", dir.path("tree"), dir.path("out")});
        EXPECT_EQ(run.status, file_in_the_way ? 2 : 0);
        EXPECT_EQ(run.console.substr(0, run.console.find('\n') + 1),
                  input + (file_in_the_way ? ": Can't open output file."
                                           : ": would be converted to " + in_folder(dir.out("tree"), "c.wav")) +
                      "\n");
        EXPECT_EQ(files_under(dir.path("out")), file_in_the_way ? std::vector<std::string>{"tree"}
                                                                : std::vector<std::string>{});
        run = run_morventa({"-r", dir.path("tree"), dir.path("out")});
        EXPECT_EQ(run.status, file_in_the_way ? 2 : 0);
        EXPECT_EQ(run.console.substr(0, run.console.find('\n') + 1),
                  file_in_the_way ? input + ": Can't open output file.\n"
                                  : converted_line(input, in_folder(dir.out("tree"), "c.wav")));
    }
}

} // namespace

namespace {

// As a user who may read the output but not write it (nor the folder): an
// output that stands is judged from reading it, and nothing is changed; one
// that would be made where the user may not write is refused, --check
// saying so as the run would.
struct read_only_output {
    const char* name;
    std::vector<std::string> options;
    bytes output;  // out/a.wav, mode 0444
    int status;
    std::string console;
};

const read_only_output read_only_outputs[] = {
    {"a_complete_output_is_skipped_with_n", {"-n"}, converted(recording_chunks(9)), 0,
     "Skipped by -n: the output is complete.\n"},
    {"a_recording_is_told_apart", {}, recording(9), 2, "The output file @ is a recording; -f replaces it.\n"},
    {"another_conversion_cannot_be_replaced", {}, converted(recording_chunks(9)), 2, "Can't open output file.\n"},
};

// How the output comes to be readable and not writable: mode 0444 for a
// user other than root (EACCES), the immutable attribute (EPERM, root too),
// a read-only mount of its folder (EROFS). Each undoes itself.
enum class read_only_kind { other_user, immutable, read_only_mount };

struct read_only_made {
    read_only_kind kind;
    std::string path;
    bool made = false;
    read_only_made(read_only_kind how, const std::string& output, const std::string& folder) : kind(how)
    {
        if (kind == read_only_kind::other_user) {
            path = output;
            made = chmod(output.c_str(), 0444) == 0;
        } else if (kind == read_only_kind::immutable) {
            path = output;
            made = set_immutable(true);
        } else {
            path = folder;
            made = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (made && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                umount2(folder.c_str(), MNT_DETACH);
                made = false;
            }
        }
    }
    bool set_immutable(bool on)
    {
        int descriptor = open(path.c_str(), O_RDONLY);
        int flags = 0;
        bool done = descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        if (descriptor >= 0)
            close(descriptor);
        return done;
    }
    ~read_only_made()
    {
        if (made && kind == read_only_kind::immutable)
            set_immutable(false);
        else if (made && kind == read_only_kind::read_only_mount)
            umount2(path.c_str(), MNT_DETACH);
    }
    read_only_made(const read_only_made&) = delete;
    read_only_made& operator=(const read_only_made&) = delete;
};

TEST(read_only_output, is_judged_from_reading_it_and_left_as_it_is)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "needs POSIX users, file attributes and mounts";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user, set attributes and mount";
    for (read_only_kind kind : {read_only_kind::other_user, read_only_kind::immutable, read_only_kind::read_only_mount})
        for (const read_only_output& c : read_only_outputs) {
            folder_run dir;
            chmod(dir.root.c_str(), 0755);
            chmod(dir.path("a.wav").c_str(), 0644);
            write_file(dir.path("out/a.wav"), c.output);
            read_only_made read_only(kind, dir.path("out/a.wav"), dir.path("out"));
            // A file system without the attribute, a machine without mount
            // namespaces: that kind is passed over; a mode always works.
            if (!read_only.made) {
                EXPECT_NE(kind, read_only_kind::other_user);
                continue;
            }
            run_options options;
            options.unprivileged = kind == read_only_kind::other_user;
            std::vector<std::string> args = c.options;
            args.push_back(dir.path("a.wav"));
            args.push_back(dir.path("out/a.wav"));
            tool_run run = run_morventa(args, options);
            EXPECT_EQ(run.status, c.status) << c.name << ", kind " << static_cast<int>(kind);
            std::string console = c.console;
            if (console.find('@') != std::string::npos)
                console.replace(console.find('@'), 1, dir.path("out/a.wav"));
            EXPECT_EQ(run.console, console) << c.name << ", kind " << static_cast<int>(kind);
            EXPECT_EQ(read_file(dir.path("out/a.wav")), c.output) << c.name << ", kind " << static_cast<int>(kind);
        }
}

TEST(as_another_user, check_and_the_run_refuse_a_folder_that_may_not_be_written)
{
    if (const char* why = another_user_unavailable())
        GTEST_SKIP() << why;
    // A folder of the tree that stands, or is still to be made, under one
    // the user may not write.
    for (bool folder_stands : {true, false}) {
        another_user_run dir;
        std::filesystem::create_directory(dir.path("tree"));
        write_file(dir.path("tree/c.wav"), recording(5));
        if (folder_stands)
            std::filesystem::create_directory(dir.path("out/tree"));
        const std::string locked = dir.path(folder_stands ? "out/tree" : "out");
        dir.set_mode(locked, 0555);
        for (bool check : {true, false}) {
            SCOPED_TRACE(std::string(folder_stands ? "the folder stands" : "the folder is to be made") +
                         (check ? ", checked" : ""));
            std::vector<std::string> args = {"-r", dir.path("tree"), dir.path("out")};
            if (check)
                args.insert(args.begin(), "--check");
            tool_run run = run_morventa(args, dir.nobody);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.console, in_folder(dir.path("tree"), "c.wav") + ": Can't open output file.\n" +
                                       (check ? "Checked: would be" : "Done:") +
                                       " 0 converted, 0 skipped, 0 left out, 1 not converted (1 output_not_opened).\n");
            EXPECT_EQ(files_under(dir.path("out")), std::vector<std::string>{});
        }
        dir.set_mode(locked, 0755);
    }
}

// The progress line's total counts the inputs named and those listed alike.
TEST(progress, the_total_counts_the_listed_inputs_too)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    write_file(dir.path("list"), dir.path("b.wav") + "\n" + dir.path("notes.wav") + "\n");
    run_options on_terminal;
    on_terminal.errors_on_terminal = true;
    // One job: the first input is converted and printed before the line is
    // first drawn.
    tool_run run =
        run_morventa({"-j", "1", "--files-from", dir.path("list"), dir.path("a.wav"), dir.path("out")}, on_terminal);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.errors.rfind("\r1 of 3 files, ", 0), 0u) << run.errors;
    // While a walk goes on the total is not known yet: the count alone.
    std::filesystem::create_directories(dir.path("tree/sub"));
    write_file(dir.path("tree/sub/c.wav"), recording(3));
    write_file(dir.path("tree/d.wav"), recording(4));
    run = run_morventa({"-j", "1", "-r", dir.path("tree"), dir.path("out")}, on_terminal);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors.rfind("\r1 files, ", 0), 0u) << run.errors;
}

// A list that opens but cannot be read (a folder) is one line of its own,
// after the inputs named and those it gave.
TEST(files_from, a_list_that_cannot_be_read_has_its_line_after_the_inputs)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "a folder opens as a stream on a native POSIX build alone";
    folder_run dir;
    std::filesystem::create_directory(dir.path("folder"));
    tool_run run = run_morventa({"--files-from", dir.path("folder"), dir.path("a.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) + dir.path("folder") +
                               ": Can't read list file.\n"
                               "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 list_unreadable).\n");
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

namespace {

// The folders under the output folder keep no descriptor beyond the one
// kept open from one output to the next: with few to spare, many outputs in
// a folder of the tree are all written, and many folders refused on the way
// (here symlinks) each say so.
TEST(recursive, entering_the_folders_keeps_no_descriptor)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/sub"));
    std::filesystem::create_directory(dir.path("elsewhere"));
    std::vector<std::string> refused_args = {"-j", "1", "-r"};
    std::string refused_lines;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "in-" + std::to_string(i) + ".wav", tree = "t-" + std::to_string(i);
        write_file(dir.path("tree/sub/" + name), recording(1));
        std::filesystem::create_directory(dir.path(tree));
        write_file(dir.path(tree + "/in.wav"), recording(2));
        make_symlink("../elsewhere", dir.path("out/" + tree));
        refused_args.push_back(dir.path(tree));
        refused_lines += in_folder(dir.path(tree), "in.wav") + is_a_link + "\n";
    }
    refused_args.push_back(dir.path("out"));
    run_options few;
    few.descriptor_limit = 16;
    tool_run run = run_morventa({"-j", "1", "-r", dir.path("tree"), dir.path("out")}, few);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> names = files_under(dir.path("tree/sub"));  // in byte order, as the walk takes them
    std::string converted_lines;
    for (const std::string& name : names) {
        const std::string in_sub = in_folder(in_folder("tree", "sub"), name);
        converted_lines += converted_line(in_folder(dir.root, in_sub), in_folder(dir.path("out"), in_sub));
        EXPECT_EQ(read_file(dir.path("out/tree/sub/" + name)), converted(recording_chunks(1))) << name;
    }
    EXPECT_EQ(run.console, converted_lines + "Done: 40 converted, 0 skipped, 0 left out, 0 not converted.\n");
    run = run_morventa(refused_args, few);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console,
              refused_lines + "Done: 0 converted, 0 skipped, 0 left out, 40 not converted (40 output_is_link).\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("elsewhere")));
}

} // namespace
