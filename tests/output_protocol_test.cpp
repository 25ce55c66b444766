// The output protocol (run/output_file.cpp, run/output_claims.cpp,
// run/owned_files.cpp): what stands at an output's name and what a run
// leaves there, two inputs for one output, -n, -u, -p, --check, outputs a
// user may not write, and a file-size limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "run/output_file.h"
#include "run_of_many.h"
#include "tool_run.h"

namespace {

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

} // namespace
