// End to end: the run's hold on its output. One run at a time writes a file;
// a new output gets the mode every careful tool gives it; a run that cannot
// take charge of its output, or starts with its standard streams closed,
// never leaves a file that a listing or a failure has spoilt.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tool_run.h"

namespace {

const bytes recording_chunks = chunk("fact", le32(3000)) + chunk("data", audio(3000));
const bytes recording = riff(kd57_fmt() + recording_chunks);
const bytes refused = riff(kd57_fmt() + chunk("data", audio(100)) + chunk("fmt ", fmt_body(0x0074, 2, 8000, 300)));

const char* posix_only()
{
    if (testing_windows_binary())
        return "needs POSIX file modes, locks and resource limits";
    return nullptr;
}

struct mode_case {
    int umask;
    mode_t mode;
};

// 0666 less the umask, as the shell's redirections create files.
TEST(new_output, gets_0666_less_the_umask)
{
    if (const char* why = posix_only())
        GTEST_SKIP() << why;
    for (mode_case c : {mode_case{0, 0666}, mode_case{077, 0600}, mode_case{022, 0644}}) {
        scratch_dir dir;
        write_file(dir.path("in.wav"), recording);
        run_options with_umask;
        with_umask.umask = c.umask;
        ASSERT_EQ(run_morventa({dir.path("in.wav"), dir.path("out.wav")}, with_umask).status, 0);
        struct stat made;
        ASSERT_EQ(stat(dir.path("out.wav").c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, c.mode) << "umask " << c.umask;
    }
}

// Another run writing the file holds its lock: this run leaves the file as
// the other run makes it, whether it would convert or refuse.
TEST(locked_output, is_refused_and_left_as_it_is)
{
    if (const char* why = posix_only())
        GTEST_SKIP() << why;
    if (testing_node_binary())
        GTEST_SKIP() << "Node has no file locks";
    for (const bytes& input : {recording, refused}) {
        scratch_dir dir;
        write_file(dir.path("in.wav"), input);
        write_file(dir.path("out.wav"), "the other run's output");
        int other_run = open(dir.path("out.wav").c_str(), O_WRONLY);
        ASSERT_EQ(flock(other_run, LOCK_EX), 0);
        tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")});
        close(other_run);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.console, "Can't open output file.\n");
        EXPECT_EQ(read_file(dir.path("out.wav")), "the other run's output");
    }
}

// With standard input and output closed at the start, the files the run
// opens would take their descriptors, and the listing would go into the
// output.
TEST(closed_streams, leave_the_output_whole)
{
    if (const char* why = posix_only())
        GTEST_SKIP() << why;
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording);
    run_options closed;
    closed.streams_closed = true;
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")}, closed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(recording_chunks));
    // Standard input stands open for reading: an empty list, read to its end.
    std::filesystem::create_directory(dir.path("out"));
    run = run_morventa({"--files-from=-", dir.path("in.wav"), dir.path("out")}, closed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.path("out/in.wav")), converted(recording_chunks));
}

// Descriptors that this process holds open without closing them on exec
// (ctest leaves some to it) would reach the tool and take the places that
// the descriptor limit leaves: they are closed on exec from here on.
void close_inherited_descriptors_on_exec()
{
    for (int descriptor = STDERR_FILENO + 1; descriptor < 1024; ++descriptor) {
        int flags = fcntl(descriptor, F_GETFD);
        if (flags != -1)
            fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Five descriptors: the standard streams, the input and one output file. A
// new output needs no more, so the run goes on and a refused input leaves
// nothing; an earlier conversion needs a sixth for the file written beside
// it, so nothing is opened and it stays as it was. With four, no output can
// be opened at all. Where a descriptor is wanting, the run says so.
TEST(no_descriptor_left, refuses_the_output_before_writing)
{
    if (const char* why = posix_only())
        GTEST_SKIP() << why;
    if (testing_node_binary())
        GTEST_SKIP() << "Node keeps descriptors of its own";
    const bytes earlier = converted(chunk("data", "earlier"));
    const std::string refused_listing = "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                                        "data: 100 bytes\nfmt : 18 bytes\n Format tag: 0074\n"
                                        " 2 channels @ 8000 Hz (300 Bytes/s)\n\nUnsupported format.\n";
    struct {
        int descriptors;
        bool existing;
        int status;
        std::string console;
    } const cases[] = {
        {5, false, 3, refused_listing},
        {5, true, 2, "Too many open files.\n"},
        {4, false, 2, "Too many open files.\n"},
        {4, true, 2, "Too many open files.\n"},
    };
    close_inherited_descriptors_on_exec();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.descriptors) + (c.existing ? " descriptors, earlier" : " descriptors, new"));
        scratch_dir dir;
        write_file(dir.path("in.wav"), refused);
        if (c.existing)
            write_file(dir.path("out.wav"), earlier);
        run_options few_descriptors;
        few_descriptors.descriptor_limit = c.descriptors;
        tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")}, few_descriptors);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.console, c.console);
        if (c.existing) {
            EXPECT_EQ(read_file(dir.path("out.wav")), earlier);
        } else {
            EXPECT_FALSE(file_exists(dir.path("out.wav")));
        }
        EXPECT_FALSE(file_exists(dir.path("out.wav.morventa-part")));
    }
}

} // namespace

namespace {

// With -n the run waits for another run's lock on an existing output, the
// file judged and not yet its own: an ending signal during the wait ends
// the tool by it and leaves the other run's file as it is, in the single
// run as in a run of many.
TEST(locked_output, a_signal_while_waiting_with_n_leaves_it)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (bool many : {false, true}) {
        scratch_dir dir;
        write_file(dir.path("in.wav"), recording);
        std::filesystem::create_directory(dir.path("out"));
        const std::string output = dir.path(many ? "out/in.wav" : "out.wav");
        write_file(output, "the other run's output");
        int other_run = open(output.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(flock(other_run, LOCK_EX), 0);
        run_options with_deadline;
        with_deadline.deadline_seconds = 10;
        started_tool tool =
            start_morventa({"-n", dir.path("in.wav"), many ? dir.path("out") : output}, with_deadline);
        bool waiting = a_thread_sleeps_in(tool.pid, "nanosleep");
        kill(tool.pid, SIGTERM);
        tool_run run = finish_morventa(tool);
        close(other_run);
        EXPECT_TRUE(waiting) << many;
        EXPECT_EQ(run.signal, SIGTERM) << many;
        EXPECT_EQ(read_file(output), "the other run's output") << many;
    }
}


// With -n the run waits for another run's lock and then judges the file
// afresh, as that run left it: finished, removed, or killed half-way. The
// other run lets its lock go once the tool has found it held and sleeps
// before it tries again.
struct lock_holder_end {
    const char* name;
    std::function<void(const std::string& output)> leaves;
    std::string console;
    bytes output_after;
};

const lock_holder_end lock_holder_ends[] = {
    {"finished", [](const std::string& output) { write_file(output, converted(recording_chunks)); },
     "Skipped by -n: the output is complete.\n", converted(recording_chunks)},
    {"removed", [](const std::string& output) { ASSERT_EQ(unlink(output.c_str()), 0); },
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\nfact: 4 bytes\ndata: 3000 bytes\n",
     converted(recording_chunks)},
    {"killed_half_way", [](const std::string& output) { write_file(output, converted(recording_chunks).substr(0, 100)); },
     "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\nfact: 4 bytes\ndata: 3000 bytes\n",
     converted(recording_chunks)},
};

TEST(locked_output, with_n_is_waited_for_and_judged_as_the_other_run_left_it)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (const lock_holder_end& c : lock_holder_ends) {
        scratch_dir dir;
        write_file(dir.path("in.wav"), recording);
        const std::string output = dir.path("out.wav");
        write_file(output, "");
        int other_run = open(output.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(flock(other_run, LOCK_EX), 0);
        started_tool tool = start_morventa({"-n", dir.path("in.wav"), output});
        EXPECT_TRUE(a_thread_sleeps_in(tool.pid, "nanosleep")) << c.name;
        c.leaves(output);
        close(other_run);
        tool_run run = finish_morventa(tool);
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.console, c.console) << c.name;
        EXPECT_EQ(read_file(output), c.output_after) << c.name;
    }
}


// A new output made through a symlink that leads nowhere (the single run
// writes through it) is the run's own new file: converted, with the same
// mode as one made at its name, never judged as an existing recording.
TEST(new_output, made_through_a_dangling_symlink_gets_0666_less_the_umask)
{
    if (const char* why = posix_only())
        GTEST_SKIP() << why;
    for (mode_case c : {mode_case{0, 0666}, mode_case{022, 0644}}) {
        scratch_dir dir;
        write_file(dir.path("in.wav"), recording);
        make_symlink("target.wav", dir.path("out.wav"));
        run_options with_umask;
        with_umask.umask = c.umask;
        ASSERT_EQ(run_morventa({dir.path("in.wav"), dir.path("out.wav")}, with_umask).status, 0);
        struct stat made;
        ASSERT_EQ(stat(dir.path("target.wav").c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, c.mode) << "umask " << c.umask;
        EXPECT_EQ(link_target(dir.path("out.wav")), "target.wav");
        EXPECT_EQ(read_file(dir.path("target.wav")), converted(recording_chunks));
    }
}

} // namespace
