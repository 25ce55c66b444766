// End to end: many recordings in one call, into a folder. Each input's line
// in input order, the last line that sums up, the exit status, and what each
// output comes to.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run/output_file.h"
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
// and the second never touches its output, on one thread or on many.
TEST(into_a_folder, the_second_input_for_one_output_is_refused)
{
    for (const char* jobs : {"1", "8"}) {
        folder_run dir;
        std::filesystem::create_directory(dir.path("x"));
        std::filesystem::create_directory(dir.path("y"));
        write_file(dir.path("x/memo.wav"), recording(3));
        write_file(dir.path("y/memo.wav"), recording(4));
        tool_run run = run_morventa({"-j", jobs, dir.path("x/memo.wav"), dir.path("y/memo.wav"), dir.path("out")});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.console, converted_line(dir.path("x/memo.wav"), dir.out("memo.wav")) + dir.path("y/memo.wav") +
                                   ": An earlier input of this run writes the same output file.\n"
                                   "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 collision).\n");
        EXPECT_EQ(read_file(dir.path("out/memo.wav")), converted(recording_chunks(3)));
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
    std::function<void(const folder_run&)> expect_left;
};

const std::string is_a_recording = ": The output file is a recording; -f replaces it.";
const std::string is_a_link =
    ": The output file or a folder above it is a symlink or has other hard links; it is left as it is.";

void old_target(const folder_run& dir)
{
    write_file(dir.path("target.wav"), "old contents");
}

void left_converted(const folder_run& dir)
{
    EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
}

const folder_output_case folder_output_cases[] = {
    {"a_recording_is_kept", false, [](const folder_run& dir) { write_file(dir.path("out/a.wav"), recording(9)); },
     {}, 2, is_a_recording,
     [](const folder_run& dir) { EXPECT_EQ(read_file(dir.path("out/a.wav")), recording(9)); }},
    {"force_replaces_a_recording", false,
     [](const folder_run& dir) { write_file(dir.path("out/a.wav"), recording(9)); }, {"-f"}, 0, "", left_converted},
    {"a_converted_file_is_replaced", false,
     [](const folder_run& dir) { write_file(dir.path("out/a.wav"), converted(recording_chunks(9))); }, {}, 0, "",
     left_converted},
    {"another_file_is_replaced", false, [](const folder_run& dir) { write_file(dir.path("out/a.wav"), "notes"); },
     {}, 0, "", left_converted},
    {"a_symlink_is_refused", true,
     [](const folder_run& dir) {
         old_target(dir);
         make_symlink("../target.wav", dir.path("out/a.wav"));
     },
     {"-f"}, 2, is_a_link,
     [](const folder_run& dir) {
         EXPECT_EQ(link_target(dir.path("out/a.wav")), "../target.wav");
         EXPECT_EQ(read_file(dir.path("target.wav")), "old contents");
     }},
    {"a_hard_link_is_refused", true,
     [](const folder_run& dir) {
         old_target(dir);
         ASSERT_EQ(link(dir.path("target.wav").c_str(), dir.path("out/a.wav").c_str()), 0);
     },
     {"-f"}, 2, is_a_link,
     [](const folder_run& dir) { EXPECT_EQ(read_file(dir.path("target.wav")), "old contents"); }},
    // A snapshot of hard links (cp -al) reruns cleanly with -n.
    {"a_complete_hard_link_is_skipped_with_n", true,
     [](const folder_run& dir) {
         write_file(dir.path("target.wav"), converted(recording_chunks(1)));
         ASSERT_EQ(link(dir.path("target.wav").c_str(), dir.path("out/a.wav").c_str()), 0);
     },
     {"-n"}, 0, ": skipped, @ is complete", left_converted},
    // An input recorded again after its conversion is converted again.
    {"an_output_older_than_its_input_is_converted_again_with_n", true,
     [](const folder_run& dir) {
         write_file(dir.path("out/a.wav"), converted(recording_chunks(9)));
         const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, dir.path("out/a.wav").c_str(), old, 0), 0);
     },
     {"-n"}, 0, "", left_converted},
    // --check judges the output as the real run does: a FIFO without a
    // reader cannot be written.
    {"a_fifo_cannot_be_written_checked_or_not", true,
     [](const folder_run& dir) { ASSERT_EQ(mkfifo(dir.path("out/a.wav").c_str(), 0600), 0); }, {"--check"}, 2,
     ": Can't open output file.", [](const folder_run& dir) { EXPECT_TRUE(is_fifo(dir.path("out/a.wav"))); }},
    {"a_recording_is_kept_checked_or_not", false,
     [](const folder_run& dir) { write_file(dir.path("out/a.wav"), recording(9)); }, {"--check"}, 2,
     is_a_recording, [](const folder_run& dir) { EXPECT_EQ(read_file(dir.path("out/a.wav")), recording(9)); }},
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
    EXPECT_EQ(run.console.substr(0, a_line.size() + b_line.size()), a_line + b_line);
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
    for (const std::string& line :
         {dir.path("named.wav") + ": Is a named pipe that nothing writes to.\n",
          dir.path("tree/fifo.wav") + ": Is no regular file; left out.\n",
          dir.path("tree/gone.wav") + ": Is a symlink that leads to no file, or a loop of symlinks.\n",
          dir.path("tree/loop.wav") + ": Is a symlink that leads to no file, or a loop of symlinks.\n",
          converted_line(dir.path("tree/c.wav"), dir.out("tree/c.wav")),
          std::string("Done: 1 converted, 0 skipped, 1 left out, 3 not converted (")})
        EXPECT_NE(run.console.find(line), std::string::npos) << line;
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"tree/c.wav"}));
}

// Two identical -n runs side by side, as a retried or speculative task
// beside the first: each waits for the outputs the other holds, and each
// output is converted exactly once; a refused input is refused (status 3)
// by both, whatever the other did to its output, and nothing else fails.
TEST(no_clobber, two_runs_side_by_side_convert_each_output_once)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    std::filesystem::create_directory(dir.path("in"));
    const int count = 400, refused = 40;
    for (int i = 0; i < count; ++i)
        write_file(dir.path("in/r" + std::to_string(i) + ".wav"), i % 10 == 0 ? bytes("not a recording") : recording(i));
    std::vector<std::string> args = {"-n", "-j", "4", "-r", dir.path("in"), dir.path("out")};
    started_tool first = start_morventa(args), second = start_morventa(args);
    tool_run ran[2] = {finish_morventa(first), finish_morventa(second)};
    std::size_t converted_lines = 0, skipped_lines = 0;
    for (const tool_run& run : ran) {
        EXPECT_EQ(run.status, 3) << run.console.substr(0, 2000);
        EXPECT_NE(run.console.find("(40 not_wav)"), std::string::npos) << run.console.substr(run.console.rfind("Done"));
        for (std::size_t at = 0; (at = run.console.find(": converted to ", at)) != std::string::npos; ++at)
            ++converted_lines;
        for (std::size_t at = 0; (at = run.console.find(": skipped, ", at)) != std::string::npos; ++at)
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

// The report is part of the outcome: lines that cannot be written (here to
// a full device) end the run with status 2, and every output left is a
// complete conversion.
TEST(failures, a_report_that_cannot_be_written_fails_the_run)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs /dev/full";
    for (const char* json : {"--verbose", "--json"}) {
        folder_run dir;
        make_symlink("/dev/full", dir.path("full"));
        run_options full;
        full.console = console_kind::file;
        full.console_file = dir.path("full");
        tool_run run = run_morventa({json, dir.path("a.wav"), dir.path("b.wav"), dir.path("out")}, full);
        EXPECT_EQ(run.status, 2) << json;
        for (const std::string& name : files_under(dir.path("out")))
            EXPECT_EQ(read_file(dir.path("out/" + name)), converted(recording_chunks(name == "a.wav" ? 1 : 2)));
    }
}

// One input past a file-size limit fails alone: the run goes on and ends
// with its own status, not by SIGXFSZ.
TEST(failures, a_file_size_limit_fails_that_input_alone)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    write_file(dir.path("big.wav"), riff(kd57_fmt() + chunk("data", audio(400000))));
    run_options limited;
    limited.file_size_limit = 64 * 1024;
    tool_run run = run_morventa({"-j", "1", dir.path("big.wav"), dir.path("a.wav"), dir.path("out")}, limited);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, dir.path("big.wav") + ": Can't write output file.\n" +
                               converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                               "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 output_unwritable).\n");
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"a.wav"}));
}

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
};

const claims_case claims_cases[] = {
    {"the_first_claim_holds_against_a_later_input",
     {{false, 0, output_claim::first}, {false, 1, output_claim::held_by_earlier}}, 0},
    {"an_earlier_input_takes_over_from_a_later_one",
     {{false, 5, output_claim::first}, {false, 2, output_claim::taken_from_later},
      {false, 5, output_claim::held_by_earlier}},
     2},
    // A discarded output's inode may come back for a new file.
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
    EXPECT_FALSE(claimed_in_run(claims, 9, 42));
    free_output_claims(claims);
}

INSTANTIATE_TEST_SUITE_P(cases, output_claims_rules, testing::ValuesIn(claims_cases),
                         [](const testing::TestParamInfo<claims_case>& info) { return info.param.name; });

// Calls that are refused before anything is opened: status 255, one message,
// the folder left as it was.
struct refused_call {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    const char* console;
};

const refused_call refused_calls[] = {
    {"last_of_several_is_no_folder", {"@/a.wav", "@/b.wav", "@/notes.wav"},
     "The last of several arguments must be a folder.\n"},
    {"jobs_zero", {"-j", "0", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up.\n"},
    {"jobs_not_a_number", {"-j", "abc", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up.\n"},
    {"jobs_long_form_zero", {"--jobs=0", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up.\n"},
    {"jobs_without_a_number", {"-v", "-v", "-j"}, "The number of jobs must be a whole number from 1 up.\n"},
    {"a_list_and_no_folder", {"-v", "--files-from=@/a.wav", "@/b.wav"}, "The last of several arguments must be a folder.\n"},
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
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, GetParam().console);
    EXPECT_EQ(read_file(dir.path("b.wav")), recording(2));
    EXPECT_EQ(read_file(dir.path("notes.wav")), "not a recording");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

INSTANTIATE_TEST_SUITE_P(calls, refused, testing::ValuesIn(refused_calls),
                         [](const testing::TestParamInfo<refused_call>& info) { return info.param.name; });

// Options count only before the first path, in the listed spellings; any
// other argument that begins with '-' is a path, as ever.
TEST(options, a_misspelt_option_or_one_after_a_path_is_a_path)
{
    folder_run dir;
    tool_run run = run_morventa({"--verbos", dir.path("a.wav"), "-v", dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "--verbos: Can't open input file.\n" +
                               converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                               "-v: Can't open input file.\n"
                               "Done: 1 converted, 0 skipped, 0 left out, 2 not converted (2 input_not_opened).\n");
    run = run_morventa({"-v", "--", "-n", dir.path("out")});
    EXPECT_EQ(run.console, "-n: Can't open input file.\n"
                           "Done: 0 converted, 0 skipped, 0 left out, 1 not converted (1 input_not_opened).\n");
}

TEST(options, help_and_version)
{
    tool_run run = run_morventa({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"-r, --recursive", "-j N, --jobs=N", "-n, --no-clobber", "-p, --preserve-time",
                               "-v, --verbose", "--check", "--json", "--files-from=LIST", "-0, --null", "--help",
                               "--version"})
        EXPECT_NE(run.console.find(option), std::string::npos) << option;
    run = run_morventa({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console.rfind("morventa ", 0), 0u);
    // Read before the mode is chosen: paths or options after them change
    // nothing; after -- they are paths.
    scratch_dir dir;
    for (std::vector<std::string> args : {std::vector<std::string>{"--help", "x.wav"}, {"-r", "--help", "a", "b", "c"},
                                          {"--version", "x.wav"}, {"-n", "--version", "a.wav", "b.wav"}}) {
        tool_run again = run_morventa(args);
        EXPECT_EQ(again.status, 0) << args[0];
        EXPECT_EQ(again.console, run_morventa({args[0] == "--version" || args[1] == "--version" ? "--version" : "--help"}).console);
    }
    tool_run as_path = run_morventa({"--", "--help", dir.path("out.wav")});
    EXPECT_EQ(as_path.status, 1);
    EXPECT_EQ(as_path.console, "Can't open input file.\n");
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
    write_file(dir.path("odd.wav"), riff(kd57_fmt() + chunk("\x1b[2J", "ab") + recording_chunks(4)));
    run_options on_terminal;
    on_terminal.console = console_kind::terminal;
    const std::string listing = "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                                "?[2J: 2 bytes\nfact: 4 bytes\ndata: 304 bytes\n";
    tool_run run = run_morventa({"-v", dir.path("odd.wav"), dir.path("out")}, on_terminal);
    EXPECT_EQ(run.console.substr(0, listing.size()), listing);
    run = run_morventa({dir.path("odd.wav"), dir.path("single.wav")}, on_terminal);
    EXPECT_EQ(run.console, listing);
}

// -n leaves a complete output as it is and converts again one that a killed
// run left (its RIFF size still 0) or that was cut short.
TEST(no_clobber, skips_complete_outputs_and_converts_the_rest_again)
{
    folder_run dir;
    const bytes complete_other = converted(recording_chunks(9));
    bytes killed = converted(recording_chunks(2));
    killed.replace(4, 4, le32(0));
    write_file(dir.path("out/a.wav"), complete_other);
    write_file(dir.path("out/b.wav"), killed);
    tool_run run = run_morventa({"-n", dir.path("a.wav"), dir.path("b.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, dir.path("a.wav") + ": skipped, " + dir.out("a.wav") + " is complete\n" +
                               converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                               "Done: 1 converted, 1 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/a.wav")), complete_other);
    EXPECT_EQ(read_file(dir.path("out/b.wav")), converted(recording_chunks(2)));

    bytes cut_short = complete_other.substr(0, complete_other.size() - 10);
    write_file(dir.path("out/a.wav"), cut_short);
    run = run_morventa({"-n", dir.path("a.wav"), dir.path("out")});
    EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
    // Without -n a complete output is replaced, as ever.
    write_file(dir.path("out/a.wav"), complete_other);
    run = run_morventa({dir.path("a.wav"), dir.path("out")});
    EXPECT_EQ(read_file(dir.path("out/a.wav")), converted(recording_chunks(1)));
}

TEST(preserve_time, each_output_gets_its_inputs_modification_time)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "sets times with utimensat, which Windows lacks";
    if (testing_node_binary())
        GTEST_SKIP() << "the Node build's file system cannot set a time by descriptor: it says so on the line";
    folder_run dir;
    const timespec times[2] = {{1500000000, 123456789}, {1600000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path("a.wav").c_str(), times, 0), 0);
    tool_run run = run_morventa({"-p", dir.path("a.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    struct stat output;
    ASSERT_EQ(stat(dir.path("out/a.wav").c_str(), &output), 0);
    EXPECT_EQ(output.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(output.st_mtim.tv_nsec, 987654321);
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
    write_file(dir.path("out/notes.wav"), "an old file");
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
    EXPECT_EQ(read_file(dir.path("out/notes.wav")), "an old file");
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
                  std::to_string(converted(recording_chunks(1)).size()) + "}\n" + "{\"input\":\"" +
                  dir.path("notes.wav") + "\",\"output\":\"" + dir.path("out/notes.wav") +
                  "\",\"outcome\":\"not_wav\",\"status\":3,\"message\":\"Not a WAV file.\",\"chunks\":[],"
                  "\"formats\":[],\"mended\":null,\"audio_bytes\":0,\"bytes\":null}\n");
}

// A mended recording says so on its line, in its JSON and in the summary;
// -v lists it as the single run does. A chunk ID may hold any byte, a
// newline or a leading space included.
struct mended_case {
    const char* name;
    bytes input;
    std::string line_end;       // after "converted to OUTPUT"
    std::string listing;        // with -v, before the line
    std::string json_members;   // from "chunks" to "audio_bytes"
};

const mended_case mended_cases[] = {
    {"cut_short_even", riff(kd57_fmt() + chunk(" \n:x", "ab")) + raw_chunk("data", 5000, audio(300)),
     "; cut short at 300 bytes",
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n \n:x: 2 bytes\n"
     "data: 5000 bytes\n Cut short at 300 bytes.\n",
     "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\" \\u000a:x\",\"size\":2},{\"id\":\"data\",\"size\":5000}],"
     "\"formats\":[{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
     "\"mended\":{\"kind\":\"cut_short\",\"bytes\":300},\"audio_bytes\":300"},
    {"cut_short_odd", riff(kd57_fmt() + chunk("fact", le32(7))) + raw_chunk("data", 5000, audio(301)),
     "; cut short at 301 bytes",
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\nfact: 4 bytes\n"
     "data: 5000 bytes\n Cut short at 301 bytes.\n",
     "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\"fact\",\"size\":4},{\"id\":\"data\",\"size\":5000}],"
     "\"formats\":[{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
     "\"mended\":{\"kind\":\"cut_short\",\"bytes\":301},\"audio_bytes\":301"},
    {"unfinished", "RIFF" + le32(0) + "WAVE" + kd57_fmt() + raw_chunk("data", 0, audio(3000)),
     "; unfinished recording, 3000 bytes recovered",
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\ndata: 0 bytes\n"
     " Unfinished recording: 3000 bytes recovered.\n",
     "\"chunks\":[{\"id\":\"fmt \",\"size\":20},{\"id\":\"data\",\"size\":0}],"
     "\"formats\":[{\"tag\":116,\"channels\":1,\"rate\":8000,\"bytes_per_second\":300}],"
     "\"mended\":{\"kind\":\"unfinished\",\"bytes\":3000},\"audio_bytes\":3000"},
};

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
                               std::to_string(read_file(dir.path("out/x.wav")).size()) + "}\n"),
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
    bytes many;
    for (int i = 0; i < 1003; ++i)
        many += chunk("LIST", "");
    write_file(dir.path("many.wav"), riff(kd57_fmt() + many + recording_chunks(3)));
    tool_run run = run_morventa({"--json", dir.path("many.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.console.find("{\"id\":\"LIST\",\"size\":0}],\"chunks_omitted\":6,\"formats\":["), std::string::npos);
    EXPECT_EQ(read_file(dir.path("out/many.wav")), converted(recording_chunks(3)));
    run = run_morventa({"-v", dir.path("many.wav"), dir.path("out")});
    std::string listing = run.console.substr(0, run.console.find(dir.path("many.wav")));
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2 + 1000 + 1);
    EXPECT_NE(listing.find("LIST: 0 bytes\nand 6 more chunks\n"), std::string::npos);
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
                       dir.path("b.wav") + '\0';
    run_options options;
    options.standard_input = &list;
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.root);
    tool_run run = run_morventa({"-0", "--files-from=-", dir.path("a.wav"), "out"}, options);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), "out/a.wav") +
                               converted_line("in/sub/line\nbreak.wav", "out/in/sub/line\nbreak.wav") +
                               converted_line("./in/sub/../up.wav", "out/up.wav") +
                               converted_line(dir.path("b.wav"), "out/b.wav") +
                               "Done: 4 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/in/sub/line\nbreak.wav")), converted(recording_chunks(6)));
    EXPECT_EQ(read_file(dir.path("out/up.wav")), converted(recording_chunks(7)));

    run = run_morventa({"--files-from=" + dir.path("no-such-list"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Can't open list file.\n");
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
    EXPECT_NE(run.console.find("Done: 3 converted, 0 skipped, 2 left out, 0 not converted.\n"), std::string::npos)
        << run.console;
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"rec/day 1/call/one.WAV", "rec/day 1/two.wav",
                                                                      "rec/linked.wav"}));
    EXPECT_EQ(read_file(dir.path("out/rec/day 1/call/one.WAV")), converted(recording_chunks(1)));
    EXPECT_EQ(read_file(dir.path("out/rec/linked.wav")), converted(recording_chunks(2)));

    // A named folder without -r is said to be one; the output folder inside
    // a walked one is passed over.
    run = run_morventa({dir.path("rec"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, dir.path("rec") + ": Is a folder; -r converts the recordings in it.\n"
                                             "Done: 0 converted, 0 skipped, 0 left out, 1 not converted "
                                             "(1 folder_not_walked).\n");
    run = run_morventa({"-r", dir.path("out"), dir.path("out")});
    EXPECT_EQ(run.console, "Done: 0 converted, 0 skipped, 1 left out, 0 not converted.\n");
}

// Threads change nothing of what a run leaves: the same console and files
// on 1 job and on 8, inputs of every outcome mixed.
TEST(jobs, one_and_eight_give_the_same_console_and_files)
{
    std::string consoles[2];
    std::vector<bytes> outputs[2];
    for (int round = 0; round < 2; ++round) {
        scratch_dir dir;
        std::filesystem::create_directory(dir.path("out"));
        std::vector<std::string> args = {"-v", "-j", round == 0 ? "1" : "8"};
        for (unsigned i = 0; i < 60; ++i) {
            std::string name = "in-" + std::to_string(i) + ".wav";
            write_file(dir.path(name), i % 7 == 3 ? "not a recording" : recording(i * 997));
            args.push_back(name);
        }
        args.push_back("missing.wav");
        args.push_back("out");
        std::string cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.root);
        tool_run run = run_morventa(args);
        std::filesystem::current_path(cwd);
        EXPECT_EQ(run.status, 3);
        consoles[round] = run.console;
        for (unsigned i = 0; i < 60; ++i)
            outputs[round].push_back(read_file(dir.path("out/in-" + std::to_string(i) + ".wav")));
    }
    EXPECT_EQ(consoles[0], consoles[1]);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[1][0], converted(recording_chunks(0)));
}

// A full disk part way: the write that fails (here at a file-size limit,
// with SIGXFSZ ignored, as a full file system fails it) leaves nothing of
// that output, and the other inputs are converted.
TEST(failures, a_full_disk_mid_batch_leaves_nothing_partial)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "needs a POSIX file-size limit";
    folder_run dir;
    write_file(dir.path("long.wav"), riff(kd57_fmt() + chunk("data", audio(400000))));
    run_options limited;
    limited.file_size_limit = 64 * 1024;
    limited.ignored_signal = SIGXFSZ;
    tool_run run = run_morventa({dir.path("a.wav"), dir.path("long.wav"), dir.path("b.wav"), dir.path("out")},
                                limited);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) + dir.path("long.wav") +
                               ": Can't write output file.\n" + converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 1 not converted (1 output_unwritable).\n");
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// A user who may not write into the output folder, nor read a folder of the
// tree: each input says so, with its status, and nothing else is touched.
TEST(failures, an_unwritable_output_folder_and_an_unreadable_folder)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "runs the tool as another user";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user";
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/locked"));
    write_file(dir.path("tree/locked/c.wav"), recording(5));
    chmod(dir.path("tree/locked").c_str(), 0700);
    chmod(dir.root.c_str(), 0755);
    for (const char* name : {"a.wav", "tree"})
        chmod(dir.path(name).c_str(), 0755);
    run_options nobody;
    nobody.unprivileged = true;
    tool_run run = run_morventa({"-r", dir.path("a.wav"), dir.path("tree"), dir.path("out")}, nobody);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, dir.path("a.wav") + ": Can't open output file.\n" + dir.path("tree/locked") +
                               ": Can't open folder.\n"
                               "Done: 0 converted, 0 skipped, 0 left out, 2 not converted "
                               "(1 output_not_opened, 1 folder_unreadable).\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

// An ending signal mid-batch: the output in progress goes, every finished
// one stays complete, and the tool ends by the signal.
TEST(interrupt, mid_batch_leaves_only_complete_outputs)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    // The writer is there before the tool starts (a run of many refuses a
    // named pipe that nothing writes to); O_RDWR does not wait for a reader.
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR);
    ASSERT_GE(feed, 0);
    started_tool tool = start_morventa({"-j", "2", dir.path("a.wav"), dir.path("slow.wav"), dir.path("b.wav"),
                                        dir.path("out")});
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
