// End to end: many recordings in one call, into a folder. Each input's line
// in input order, the last line that sums up, the exit status, and what each
// output comes to; what a signal leaves of a run of many.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "run_of_many.h"
#include "tool_run.h"

namespace {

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
