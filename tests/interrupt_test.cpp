// End to end: a run that a signal ends leaves no output behind and ends by
// that signal; a signal that was ignored at the start changes nothing. The
// input is a FIFO that the test feeds in part and then holds open, so that
// the tool is blocked reading the rest when the signal comes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "tool_run.h"

namespace {

// Long enough that the output's stream buffer has reached the file when the
// signal comes, so that what a signal leaves there shows.
const bytes recording_chunks = chunk("fact", le32(300000)) + chunk("data", audio(300000));
const bytes recording = riff(kd57_fmt() + recording_chunks);
// Up to the middle of the data body: the tool has opened the output and
// copied part of the audio.
const std::size_t fed_first = recording.size() - 4000;

// How long a step of these tests waits for the tool: reached only by a broken
// tool, which then fails its test in seconds instead of holding the suite.
constexpr int seconds_for_a_step = 5;

run_options with_short_deadline(run_options options = {})
{
    options.deadline_seconds = seconds_for_a_step;
    return options;
}

bool blocked_reading_a_pipe(int pid)
{
    return a_thread_sleeps_in(pid, "pipe_read", seconds_for_a_step);
}

// An earlier conversion at the output path, which a run replaces beside it.
const bytes earlier_conversion = converted(chunk("data", "earlier"));

void earlier_conversion_at_the_output(const scratch_dir& dir)
{
    write_file(dir.path("out.wav"), earlier_conversion);
}

void no_output_yet(const scratch_dir&) {}

// What a signal leaves: the earlier conversion as it was, or no file, and
// nothing beside it.
void left_as_it_was(const scratch_dir& dir, bool existed)
{
    if (existed) {
        EXPECT_EQ(read_file(dir.path("out.wav")), earlier_conversion);
    } else {
        EXPECT_FALSE(file_exists(dir.path("out.wav")));
    }
    EXPECT_FALSE(file_exists(dir.path("out.wav.morventa-part")));
}

// A tool started on a FIFO as its input. One that is still running when the
// test ends, which only a broken tool is, is killed then.
struct fifo_run {
    scratch_dir dir;
    started_tool tool;
    int feed = -1;
    bool finished = false;

    explicit fifo_run(const run_options& options = {},
                      const std::function<void(const scratch_dir&)>& set_up_output = earlier_conversion_at_the_output)
    {
        if (mkfifo(dir.path("in.wav").c_str(), 0666) != 0 || chmod(dir.path("in.wav").c_str(), 0666) != 0 ||
            chmod(dir.root.c_str(), 0755) != 0)
            throw std::runtime_error("mkfifo failed");
        set_up_output(dir);
        tool = start_morventa({dir.path("in.wav"), dir.path("out.wav")}, with_short_deadline(options));
    }
    // Once the tool has opened the FIFO, which it must do within seconds.
    void feed_first_part()
    {
        feed = open_fifo_once_read(dir.path("in.wav"), seconds_for_a_step);
        if (feed < 0)
            throw std::runtime_error("the tool never opened its input");
        feed_bytes(0, fed_first);
    }
    void feed_bytes(std::size_t from, std::size_t to)
    {
        if (write(feed, recording.data() + from, to - from) != static_cast<ssize_t>(to - from))
            throw std::runtime_error("feeding the FIFO failed");
    }
    void end_input()
    {
        close(feed);
        feed = -1;
    }
    tool_run finish()
    {
        finished = true;
        return finish_morventa(tool);
    }
    ~fifo_run()
    {
        if (feed >= 0)
            close(feed);
        if (!finished) {
            kill(tool.pid, SIGKILL);
            finish_morventa(tool);
        }
    }
};

// The builds whose sanitizer runtimes own the crash signals: there they
// report, and the tool leaves its outputs to them.
bool crash_signals_are_the_sanitizers()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

bool is_crash_signal(int signal_number)
{
    return signal_number == SIGABRT || signal_number == SIGSEGV || signal_number == SIGBUS ||
           signal_number == SIGILL || signal_number == SIGFPE;
}

// An ending signal, or a crash (here sent with kill: the handler runs the
// same as for a fault), while the run writes: what it made goes, an earlier
// conversion at the output's name stays as it was, and the tool ends by the
// signal.
class ending_signal : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(ending_signal, discards_what_the_run_made_and_ends_the_tool_by_it)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    const auto [signal_number, existed] = GetParam();
    if (is_crash_signal(signal_number) && crash_signals_are_the_sanitizers())
        GTEST_SKIP() << "the sanitizer's runtime owns the crash signals";
    // A crash leaves no core behind in the scratch folder.
    const rlimit no_core = {0, 0};
    rlimit core_before;
    getrlimit(RLIMIT_CORE, &core_before);
    setrlimit(RLIMIT_CORE, &no_core);
    fifo_run run({}, existed ? earlier_conversion_at_the_output : no_output_yet);
    setrlimit(RLIMIT_CORE, &core_before);
    run.feed_first_part();
    ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
    kill(run.tool.pid, signal_number);
    tool_run ended = run.finish();
    EXPECT_EQ(ended.signal, signal_number);
    left_as_it_was(run.dir, existed);
}

INSTANTIATE_TEST_SUITE_P(signals, ending_signal,
                         testing::Combine(testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS,
                                                          SIGILL, SIGFPE),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(sigabbrev_np(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_over_an_earlier_conversion" : "_new_output");
                         });

// A long body from a file into a file is copied by the platform's own copy,
// in pieces: inside the kernel where the body falls in its pages as it will
// in the output's, through one large buffer elsewhere. A signal that comes
// while a piece is copied is handled once that piece is done. An ending
// signal then discards the output and ends the tool as during a read; a stop
// and a continuation change nothing of the output, whatever the copy
// returned when it was stopped.
struct copy_interruption {
    const char* name;
    std::vector<int> signals;  // sent in turn while the tool is in the copy
    int ended_by;              // 0: the tool converts
    bool pages_alike;          // a 6-byte chunk before the body puts it at 62, where the output has it
};

void PrintTo(const copy_interruption& c, std::ostream* out)
{
    *out << c.name;
}

class during_a_long_copy : public testing::TestWithParam<copy_interruption> {};

// The copy runs inside the kernel or on the processor, where the tool shows
// no call it waits in:
// the output growing past `size` without being complete tells it.
bool output_grows_past(const std::string& path, std::uintmax_t size, std::uintmax_t complete)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_for_a_step);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code missing;
        std::uintmax_t now = std::filesystem::file_size(path, missing);
        if (!missing && now > size)
            return now < complete;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

TEST_P(during_a_long_copy, a_signal_leaves_what_it_leaves_during_a_read)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    const copy_interruption& c = GetParam();
    scratch_dir dir;
    // Holes, so that the input costs no disk: 160 MiB, copied in three pieces.
    const std::uint32_t body = 160u << 20;
    const bytes before = c.pages_alike ? chunk("junk", audio(6)) : bytes();
    const bytes head = riff(kd57_fmt() + before + raw_chunk("data", body, ""));
    write_file(dir.path("in.wav"), head);
    ASSERT_EQ(truncate(dir.path("in.wav").c_str(), static_cast<off_t>(head.size() + body)), 0);
    const std::uintmax_t complete = 54 + 8 + std::uintmax_t{body};
    started_tool tool = start_morventa({dir.path("in.wav"), dir.path("out.wav")}, with_short_deadline());
    EXPECT_TRUE(output_grows_past(dir.path("out.wav"), 1u << 20, complete));
    for (int signal_number : c.signals) {
        kill(tool.pid, signal_number);
        if (signal_number == SIGSTOP) {
            EXPECT_TRUE(a_thread_sleeps_in(tool.pid, "do_signal_stop", seconds_for_a_step));
        }
    }
    tool_run ended = finish_morventa(tool);
    if (c.ended_by) {
        EXPECT_EQ(ended.signal, c.ended_by);
        EXPECT_FALSE(file_exists(dir.path("out.wav")));
        return;
    }
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.console, "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n" +
                                 std::string(c.pages_alike ? "junk: 6 bytes\n" : "") + "data: " +
                                 std::to_string(body) + " bytes\n");
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(raw_chunk("data", body, bytes(body, '\0'))));
}

const copy_interruption copy_interruptions[] = {
    {"SIGTERM_inside_the_kernel", {SIGTERM}, SIGTERM, true},
    {"SIGINT_through_a_buffer", {SIGINT}, SIGINT, false},
    {"stopped_and_continued_inside_the_kernel", {SIGSTOP, SIGCONT}, 0, true},
    {"stopped_and_continued_through_a_buffer", {SIGSTOP, SIGCONT}, 0, false},
};

INSTANTIATE_TEST_SUITE_P(signals, during_a_long_copy, testing::ValuesIn(copy_interruptions),
                         [](const testing::TestParamInfo<copy_interruption>& info) { return std::string(info.param.name); });

// What stands at the output path while the tool is blocked reading, and what
// a signal must leave of it: only the very file the run opened goes, and
// nothing left behind looks like a finished conversion.
struct interrupted_output {
    const char* name;
    std::function<void(const scratch_dir&)> set_up;
    bool unprivileged;  // run as another user than root, whom a folder's mode does not stop
    std::function<void(const scratch_dir&)> expect_left;
    std::function<void(const scratch_dir&)> while_reading = {};  // done while the tool waits for input
};

// Another file renamed over the output path while the run writes: the run's
// file is gone from the folder, and the other must stay as it is.
void another_file_takes_the_name(const scratch_dir& dir)
{
    write_file(dir.path("other.wav"), "another file");
    ASSERT_EQ(rename(dir.path("other.wav").c_str(), dir.path("out.wav").c_str()), 0);
}

void the_other_file_stays(const scratch_dir& dir)
{
    EXPECT_EQ(read_file(dir.path("out.wav")), "another file");
    EXPECT_FALSE(file_exists(dir.path("out.wav.morventa-part")));
}

const interrupted_output interrupted_outputs[] = {
    {"symlink",
     [](const scratch_dir& dir) {
         write_file(dir.path("target.wav"), earlier_conversion);
         make_symlink("target.wav", dir.path("out.wav"));
     },
     false,
     [](const scratch_dir& dir) {
         EXPECT_EQ(link_target(dir.path("out.wav")), "target.wav");
         EXPECT_EQ(read_file(dir.path("target.wav")), earlier_conversion);
         EXPECT_FALSE(file_exists(dir.path("target.wav.morventa-part")));
     }},
    {"device", [](const scratch_dir& dir) { make_symlink("/dev/null", dir.path("out.wav")); }, false,
     [](const scratch_dir& dir) { EXPECT_TRUE(is_char_device(dir.path("out.wav"))); }},
    // The folder that the user could write when the run made its file, and
    // may no longer: the file is emptied, and stays.
    {"new_output_that_can_no_longer_be_removed", [](const scratch_dir& dir) { chmod(dir.root.c_str(), 0777); },
     true, [](const scratch_dir& dir) { EXPECT_EQ(read_file(dir.path("out.wav")), ""); },
     [](const scratch_dir& dir) { chmod(dir.root.c_str(), 0755); }},
    {"part_that_can_no_longer_be_removed",
     [](const scratch_dir& dir) {
         earlier_conversion_at_the_output(dir);
         chmod(dir.path("out.wav").c_str(), 0666);
         chmod(dir.root.c_str(), 0777);
     },
     true,
     [](const scratch_dir& dir) {
         EXPECT_EQ(read_file(dir.path("out.wav")), earlier_conversion);
         EXPECT_EQ(read_file(dir.path("out.wav.morventa-part")), "");
     },
     [](const scratch_dir& dir) { chmod(dir.root.c_str(), 0755); }},
    {"name_of_a_new_output_taken_by_another_file", no_output_yet, false, the_other_file_stays,
     another_file_takes_the_name},
    {"name_of_an_earlier_conversion_taken_by_another_file", earlier_conversion_at_the_output, false,
     the_other_file_stays, another_file_takes_the_name},
};

void PrintTo(const interrupted_output& c, std::ostream* out)
{
    *out << c.name;
}

class interrupted : public testing::TestWithParam<interrupted_output> {};

TEST_P(interrupted, leaves_only_what_it_must)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    const interrupted_output& c = GetParam();
    if (c.unprivileged && geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user";
    run_options options;
    options.unprivileged = c.unprivileged;
    fifo_run run(options, c.set_up);
    run.feed_first_part();
    ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
    if (c.while_reading)
        c.while_reading(run.dir);
    kill(run.tool.pid, SIGTERM);
    EXPECT_EQ(run.finish().signal, SIGTERM);
    c.expect_left(run.dir);
}

// The same rename while an earlier conversion is replaced, and then the
// input is refused, or converted: the part the run wrote goes, and the file
// that took the name stays, never replaced by the part.
TEST(ending_signals, a_run_leaves_the_file_that_took_its_name)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (bool refused : {true, false}) {
        fifo_run run;
        run.feed_first_part();
        ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
        another_file_takes_the_name(run.dir);
        run.feed_bytes(fed_first, recording.size());
        const bytes refused_format = chunk("fmt ", fmt_body(0x0074, 2, 8000, 300));
        if (refused) {
            ASSERT_EQ(write(run.feed, refused_format.data(), refused_format.size()),
                      static_cast<ssize_t>(refused_format.size()));
        }
        run.end_input();
        tool_run ended = run.finish();
        EXPECT_EQ(ended.status, refused ? 3 : 2);
        const std::string last_line = ended.console.substr(ended.console.rfind('\n', ended.console.size() - 2) + 1);
        EXPECT_EQ(last_line, refused ? "Unsupported format.\n" : "Can't write output file.\n");
        the_other_file_stays(run.dir);
    }
}

// A refused input whose output can no longer be removed (its folder made
// read-only while the run wrote): the file made is emptied and said, the
// earlier conversion, if any, left as it was.
TEST(removal, a_file_made_that_cannot_be_removed_is_emptied_and_reported)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user";
    for (bool existed : {false, true}) {
        run_options nobody;
        nobody.unprivileged = true;
        fifo_run run(nobody, [existed](const scratch_dir& dir) {
            if (existed) {
                earlier_conversion_at_the_output(dir);
                chmod(dir.path("out.wav").c_str(), 0666);
            }
            chmod(dir.root.c_str(), 0777);
        });
        run.feed_first_part();
        ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
        chmod(run.dir.root.c_str(), 0755);
        run.feed_bytes(fed_first, recording.size());
        const bytes refused_format = chunk("fmt ", fmt_body(0x0074, 2, 8000, 300));
        ASSERT_EQ(write(run.feed, refused_format.data(), refused_format.size()),
                  static_cast<ssize_t>(refused_format.size()));
        run.end_input();
        tool_run ended = run.finish();
        EXPECT_EQ(ended.status, 3) << existed;
        EXPECT_EQ(ended.console.substr(ended.console.size() - 47), "\nUnsupported format.\nCan't remove output file.\n")
            << existed;
        EXPECT_EQ(read_file(run.dir.path("out.wav")), existed ? earlier_conversion : "") << existed;
        if (existed) {
            EXPECT_EQ(read_file(run.dir.path("out.wav.morventa-part")), "");
        }
    }
}

// SIGKILL while an earlier conversion is replaced: it stays as it was, and
// the part beside it waits for the next run that replaces it, which says
// so, as --check does beforehand, in the single run and into a folder.
TEST(sigkill, leaves_an_earlier_conversion_and_a_part_that_the_next_run_replaces)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    fifo_run run;
    run.feed_first_part();
    ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
    kill(run.tool.pid, SIGKILL);
    EXPECT_EQ(run.finish().signal, SIGKILL);
    const scratch_dir& dir = run.dir;
    EXPECT_EQ(read_file(dir.path("out.wav")), earlier_conversion);
    ASSERT_TRUE(file_exists(dir.path("out.wav.morventa-part")));
    const bytes part = read_file(dir.path("out.wav.morventa-part"));
    EXPECT_EQ(part.substr(0, 4), part.empty() ? "" : "RIFF");

    std::filesystem::create_directory(dir.path("again"));
    const bytes again_chunks = chunk("data", audio(900, 5));
    write_file(dir.path("again/out.wav"), riff(kd57_fmt() + again_chunks));
    const std::string listing = "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\ndata: 900 bytes\n";
    tool_run checked = run_morventa({"--check", dir.path("again/out.wav"), dir.path("out.wav")});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.console, listing + "An interrupted run left a part beside the output, which converting replaces.\n");
    checked = run_morventa({"--check", dir.path("again/out.wav"), dir.root});
    EXPECT_EQ(checked.console, dir.path("again/out.wav") + ": would be converted to " + dir.path("out.wav") +
                                   "; An interrupted run left a part beside the output, which converting replaces.\n"
                                   "Checked: would be 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out.wav.morventa-part")), part);
    tool_run replaced = run_morventa({dir.path("again/out.wav"), dir.root});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.console, dir.path("again/out.wav") + ": converted to " + dir.path("out.wav") +
                                    "; Replaced the part that an interrupted run left beside the output.\n"
                                    "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(again_chunks));
    EXPECT_FALSE(file_exists(dir.path("out.wav.morventa-part")));
}

// A file at the part's name that is no part (a file of the user's own, one
// that another run writes, a symlink) is left as it is, and so is the
// output.
TEST(sigkill, a_file_at_the_parts_name_that_is_no_part_stays)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "makes a POSIX symlink and lock";
    const bytes input_chunks = chunk("data", audio(900, 5));
    for (const char* kind : {"notes", "locked_part", "symlink"}) {
        if (kind == std::string("locked_part") && testing_node_binary())
            continue;  // Node has no file locks
        scratch_dir dir;
        write_file(dir.path("in.wav"), riff(kd57_fmt() + input_chunks));
        earlier_conversion_at_the_output(dir);
        const std::string part = dir.path("out.wav.morventa-part");
        int other_run = -1;
        if (kind == std::string("notes"))
            write_file(part, "my notes");
        if (kind == std::string("locked_part")) {
            write_file(part, earlier_conversion.substr(0, 20));
            other_run = open(part.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(other_run, LOCK_EX), 0);
        }
        if (kind == std::string("symlink"))
            make_symlink("out.wav", part);
        tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")});
        if (other_run >= 0)
            close(other_run);
        EXPECT_EQ(run.status, 2) << kind;
        EXPECT_EQ(run.console, "Can't open output file.\n") << kind;
        EXPECT_EQ(read_file(dir.path("out.wav")), earlier_conversion) << kind;
        if (kind == std::string("notes")) {
            EXPECT_EQ(read_file(part), "my notes");
        }
        if (kind == std::string("symlink")) {
            EXPECT_EQ(link_target(part), "out.wav");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(outputs, interrupted, testing::ValuesIn(interrupted_outputs),
                         [](const testing::TestParamInfo<interrupted_output>& info) { return info.param.name; });

// Nothing is removed while the tool still waits for its input: the old file
// at the output path is not yet the run's.
TEST(ending_signals, remove_nothing_before_the_output_is_opened)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    fifo_run run;
    ASSERT_TRUE(a_thread_sleeps_in(run.tool.pid, "wait_for_partner", seconds_for_a_step));  // opening the input
    kill(run.tool.pid, SIGINT);
    EXPECT_EQ(run.finish().signal, SIGINT);
    left_as_it_was(run.dir, true);
}

// A FIFO whose reader has stopped reading holds the tool in a write; a
// signal ends it there and the FIFO stays.
TEST(ending_signals, a_fifo_output_stays)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds a signal back while the tool's write waits for the pipe";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer holds a signal back while the tool's write waits for the pipe";
#endif
#endif
    scratch_dir dir;
    write_file(dir.path("in.wav"), riff(kd57_fmt() + chunk("data", audio(1 << 20))));
    ASSERT_EQ(mkfifo(dir.path("out.wav").c_str(), 0600), 0);
    int reader = open(dir.path("out.wav").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    started_tool tool = start_morventa({dir.path("in.wav"), dir.path("out.wav")}, with_short_deadline());
    bool blocked = a_thread_sleeps_in(tool.pid, "pipe_write", seconds_for_a_step);
    kill(tool.pid, SIGINT);
    tool_run ended = finish_morventa(tool);
    close(reader);
    EXPECT_TRUE(blocked);
    EXPECT_EQ(ended.signal, SIGINT);
    EXPECT_TRUE(is_fifo(dir.path("out.wav")));
}

// A console reader that has gone ends the run by SIGPIPE at the first line,
// while the output is still the run's, so the output goes with it. With
// SIGPIPE ignored the lines are lost and the conversion stands. Every
// spelling of the single run ends alike.
TEST(ending_signals, a_console_reader_that_has_gone)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (int ignored : {0, SIGPIPE})
    for (std::vector<std::string> before : {std::vector<std::string>{}, {"--"}, {"-p"}}) {
        scratch_dir dir;
        write_file(dir.path("in.wav"), recording);
        run_options no_reader = with_short_deadline();
        no_reader.console = console_kind::reader_gone;
        no_reader.ignored_signal = ignored;
        before.push_back(dir.path("in.wav"));
        before.push_back(dir.path("out.wav"));
        tool_run ended = run_morventa(before, no_reader);
        if (ignored) {
            EXPECT_EQ(ended.status, 0);
            EXPECT_EQ(read_file(dir.path("out.wav")), converted(recording_chunks));
        } else {
            EXPECT_EQ(ended.signal, SIGPIPE);
            EXPECT_FALSE(file_exists(dir.path("out.wav")));
        }
    }
}

// A run of many on a terminal shows its progress on standard error, the
// total known from the start when no folder is walked; Ctrl-C erases the
// line before the tool dies, so that no part of it stays on the screen.
TEST(ending_signals, the_progress_line_is_erased_before_the_tool_dies)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    scratch_dir dir;
    ASSERT_EQ(mkdir(dir.path("out").c_str(), 0777), 0);
    write_file(dir.path("a.wav"), recording);
    write_file(dir.path("b.wav"), recording);
    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    run_options on_terminal = with_short_deadline();
    on_terminal.console = console_kind::terminal;
    on_terminal.errors_on_console = true;
    // A writer before the tool starts (a named pipe that nothing writes to
    // is refused at once); O_RDWR does not wait for a reader.
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    started_tool tool = start_morventa({"-j", "2", dir.path("a.wav"), dir.path("slow.wav"), dir.path("b.wav"),
                                        dir.path("out")},
                                       on_terminal);
    ASSERT_EQ(write(feed, recording.data(), fed_first), static_cast<ssize_t>(fed_first));
    // The first input's line, then the line drawn again after it.
    const std::string first_line = dir.path("a.wav") + ": converted to " + dir.path("out/a.wav") + "\n";
    const std::string drawn_end = " files/s\r";
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_for_a_step);
    auto ends_in = [&seen](const std::string& end) {
        return seen.size() >= end.size() && seen.compare(seen.size() - end.size(), end.size(), end) == 0;
    };
    for (bool first_seen = false; std::chrono::steady_clock::now() < deadline && !(first_seen && ends_in(drawn_end));) {
        char c;
        if (read(tool.console_pipe, &c, 1) != 1)
            break;
        seen += c;
        first_seen = first_seen || ends_in(first_line);
    }
    kill(tool.pid, SIGINT);
    tool_run ended = finish_morventa(tool);
    close(feed);
    EXPECT_EQ(ended.signal, SIGINT);
    // The last line drawn, and after it returns and as many spaces as it was
    // wide: nothing of it is left to see.
    const std::string all = seen + ended.console;
    std::size_t last_text = all.find_last_not_of("\r ");
    ASSERT_NE(last_text, std::string::npos);
    std::size_t line_start = all.rfind('\r', last_text) + 1;
    const std::string line = all.substr(line_start, last_text + 1 - line_start);
    EXPECT_EQ(line.rfind("1 of 3 files, ", 0), 0u) << all;
    const std::string after = all.substr(last_text + 1);
    EXPECT_GE(std::count(after.begin(), after.end(), ' '), static_cast<long>(line.size())) << all;
    EXPECT_EQ(after.back(), '\r');
    EXPECT_FALSE(file_exists(dir.path("out/slow.wav")));
}

// A file-size limit sends SIGXFSZ at the write that passes it.
// With SIGXFSZ ignored the write that passes it fails, as on a full disk.
// Either way what the run made goes, and an earlier conversion stays.
TEST(ending_signals, a_file_size_limit_removes_the_output_and_ends_the_tool)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (bool existed : {false, true})
        for (int ignored : {0, SIGXFSZ}) {
            scratch_dir dir;
            write_file(dir.path("in.wav"), riff(kd57_fmt() + chunk("data", audio(400000))));
            if (existed)
                earlier_conversion_at_the_output(dir);
            run_options limited = with_short_deadline();
            limited.file_size_limit = 64 * 1024;
            limited.ignored_signal = ignored;
            tool_run ended = run_morventa({dir.path("in.wav"), dir.path("out.wav")}, limited);
            if (ignored) {
                EXPECT_EQ(ended.status, 2);
                EXPECT_EQ(ended.console.substr(ended.console.size() - 25), "Can't write output file.\n");
            } else {
                EXPECT_EQ(ended.signal, SIGXFSZ);
            }
            left_as_it_was(dir, existed);
        }
}

// A disk that is full for the part: a small file system of the test's own,
// in a mount namespace of its own. The earlier conversion stays, nothing
// else is left, and the message says why.
TEST(ending_signals, a_full_disk_leaves_an_earlier_conversion_as_it_was)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "needs a mount seen by a native POSIX build";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small file system";
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("disk"));
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.path("disk").c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "needs a mount namespace of its own";
    const bytes earlier = converted(chunk("data", audio(100000, 7)));
    write_file(dir.path("disk/out.wav"), earlier);
    write_file(dir.path("in.wav"), riff(kd57_fmt() + chunk("data", audio(400000))));
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("disk/out.wav")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console.substr(run.console.size() - 25), "Can't write output file.\n");
    EXPECT_EQ(read_file(dir.path("disk/out.wav")), earlier);
    EXPECT_FALSE(file_exists(dir.path("disk/out.wav.morventa-part")));
    umount2(dir.path("disk").c_str(), MNT_DETACH);
}

// As under nohup: the hang-up is ignored and the conversion completes.
TEST(ending_signals, one_ignored_at_the_start_stays_ignored)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    run_options nohup = with_short_deadline();
    nohup.ignored_signal = SIGHUP;
    fifo_run run(nohup);
    run.feed_first_part();
    ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
    kill(run.tool.pid, SIGHUP);
    run.feed_bytes(fed_first, recording.size());
    run.end_input();
    tool_run ended = run.finish();
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(read_file(run.dir.path("out.wav")), converted(recording_chunks));
}

// Windows has no signals: Ctrl-C reaches a console tool through its control
// handler, on a thread of its own, which Wine calls on SIGINT. The tool is
// stopped once its output has begun, given Ctrl-C and let go on.
TEST(ctrl_c_on_windows, discards_the_output_and_ends_the_tool)
{
    if (!testing_windows_binary())
        GTEST_SKIP() << "for the Windows build, under Wine";
    scratch_dir dir;
    const std::uint32_t long_data = 64u << 20;
    {
        std::ofstream input(dir.path("in.wav"), std::ios::binary);
        const bytes head = riff(kd57_fmt()) + raw_chunk("data", long_data, "");
        input.write(head.data(), static_cast<std::streamsize>(head.size()));
        const bytes block = audio(1 << 20);
        for (std::uint32_t written = 0; written < long_data; written += block.size())
            input.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    started_tool tool = start_morventa({dir.path("in.wav"), dir.path("out.wav")});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat output;
    while ((stat(dir.path("out.wav").c_str(), &output) != 0 || output.st_size == 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(tool.pid, SIGSTOP);
    bool begun = stat(dir.path("out.wav").c_str(), &output) == 0 && output.st_size > 0 &&
                 static_cast<std::uint64_t>(output.st_size) < long_data;
    kill(tool.pid, SIGINT);
    kill(tool.pid, SIGCONT);
    tool_run ended = finish_morventa(tool);
    EXPECT_TRUE(begun);
    EXPECT_EQ(ended.status, 0xC000013A & 0xFF);  // STATUS_CONTROL_C_EXIT, as Wine passes it on
    EXPECT_EQ(ended.console, "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                             "data: 67108864 bytes\n");
    // The discarded file is marked for deletion, which the system carries
    // out once its last handle has closed: for a process ended at once, as
    // the system tears it down, which may finish after its status is known.
    auto removal_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_for_a_step);
    while (file_exists(dir.path("out.wav")) && std::chrono::steady_clock::now() < removal_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(file_exists(dir.path("out.wav")));
}

} // namespace

namespace {

// The lines of a run of many that say an input was converted, by the output
// they name.
std::vector<std::string> outputs_said_converted(const std::string& console)
{
    std::vector<std::string> outputs;
    const std::string said = ": converted to ";
    for (std::size_t at = 0, end; at < console.size(); at = end + 1) {
        end = console.find('\n', at);
        if (end == std::string::npos)
            end = console.size();
        std::size_t cut = console.find(said, at);
        if (cut == std::string::npos || cut >= end)
            continue;
        // The name ends where the line's notes begin.
        std::size_t notes = console.find("; ", cut);
        std::size_t name_end = notes < end ? notes : end;
        outputs.push_back(console.substr(cut + said.size(), name_end - cut - said.size()));
    }
    return outputs;
}

// The rounds of the case below: a fixed number from a fixed seed, the same
// work on every machine; CI runs more of them (.ci/run sets
// MORVENTA_SIGNAL_ROUNDS).
int signal_rounds()
{
    const char* rounds = std::getenv("MORVENTA_SIGNAL_ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 12;
}

// Each ending signal in turn to -j 8 over a few thousand inputs, some large,
// some refused, each round at a moment drawn from a fixed seed: once the
// run has printed a drawn number of lines (none, all, or any between), while
// the workers convert what comes after. Whatever the moment, what the run
// leaves in its folder is complete conversions alone, every line that says
// converted names a file that is there, and the run ends by the signal
// unless it had finished.
TEST(ending_signals, at_random_moments_in_a_run_of_many_leave_only_complete_outputs)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("in"));
    std::map<std::string, bytes> expected;  // by name; none for a refused input
    std::string list;
    const unsigned inputs = 2000;
    for (unsigned i = 0; i < inputs; ++i) {
        std::string name = "r" + std::to_string(i) + ".wav";
        std::size_t length = i % 50 == 0 ? 400000 : 200 + i % 700;
        bytes body = chunk("fact", le32(static_cast<std::uint32_t>(length))) + chunk("data", audio(length, i));
        bool refused = i % 17 == 0;
        write_file(dir.path("in/" + name),
                   refused ? riff(kd57_fmt() + body + chunk("fmt ", fmt_body(0x0001, 1, 8000, 300)))
                           : riff(kd57_fmt() + body));
        if (!refused)
            expected[name] = converted(body);
        list += dir.path("in/" + name) + "\n";
    }
    write_file(dir.path("list.txt"), list);
    std::mt19937 random(33);
    const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    const int rounds = signal_rounds();
    int ended_by_signal = 0;
    for (int round = 0; round < rounds; ++round) {
        const int signal_number = ending[round % 4];
        // Up to the summary line; past it, the run has finished.
        const std::size_t lines_first = random() % (inputs + 2);
        SCOPED_TRACE("round " + std::to_string(round) + ", signal " + sigabbrev_np(signal_number) + " after " +
                     std::to_string(lines_first) + " lines");
        std::filesystem::remove_all(dir.path("out"));
        std::filesystem::create_directory(dir.path("out"));
        started_tool tool = start_morventa({"-j", "8", "--files-from=" + dir.path("list.txt"), dir.path("out")},
                                           with_short_deadline());
        std::string console;
        read_until(tool.console_pipe, console, [lines_first](const std::string& seen) {
            return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n')) >= lines_first;
        }, seconds_for_a_step);
        kill(tool.pid, signal_number);
        tool_run ended = finish_morventa(tool);
        console += ended.console;
        ASSERT_FALSE(ended.timed_out);
        if (ended.status == -1) {
            EXPECT_EQ(ended.signal, signal_number);
            ++ended_by_signal;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.path("out"))) {
            std::string name = entry.path().filename().string();
            auto found = expected.find(name);
            ASSERT_TRUE(found != expected.end()) << name << " left by a refused input";
            ASSERT_EQ(read_file(entry.path().string()), found->second) << name << " incomplete";
        }
        for (const std::string& output : outputs_said_converted(console))
            ASSERT_TRUE(file_exists(output)) << output << " said converted and not there";
    }
    EXPECT_GT(ended_by_signal, rounds / 2);
}

} // namespace

namespace {

// A run of many whose first output was judged and left as it was (a
// recording kept, a complete output skipped with -n): a signal during the
// next input's conversion still ends the tool by it, removes that input's
// output and leaves the first one as it was.
struct left_first {
    const char* name;
    std::vector<std::string> options;
    bytes first_output;  // what out/first.wav holds, and must still hold
};

const bytes other_recording = riff(kd57_fmt() + chunk("data", audio(700, 4)));
const bytes first_chunks = chunk("data", audio(900, 5));

const left_first left_firsts[] = {
    {"a_recording_kept", {}, other_recording},
    {"a_complete_output_skipped", {"-n"}, converted(first_chunks)},
};

void PrintTo(const left_first& c, std::ostream* out)
{
    *out << c.name;
}

class after_an_output_left : public testing::TestWithParam<left_first> {};

TEST_P(after_an_output_left, a_signal_ends_the_run_of_many)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    const left_first& c = GetParam();
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("out"));
    write_file(dir.path("first.wav"), riff(kd57_fmt() + first_chunks));
    write_file(dir.path("out/first.wav"), c.first_output);
    ASSERT_EQ(mkfifo(dir.path("slow.wav").c_str(), 0600), 0);
    // A writer before the tool starts, closed on exec so that the tool holds none.
    int feed = open(dir.path("slow.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::vector<std::string> args = c.options;
    for (const char* arg : {"-j", "1"})
        args.push_back(arg);
    args.push_back(dir.path("first.wav"));
    args.push_back(dir.path("slow.wav"));
    args.push_back(dir.path("out"));
    started_tool tool = start_morventa(args, with_short_deadline());
    bool fed = write(feed, recording.data(), fed_first) == static_cast<ssize_t>(fed_first);
    bool blocked = fed && blocked_reading_a_pipe(tool.pid);
    kill(tool.pid, SIGTERM);
    tool_run ended = finish_morventa(tool);
    close(feed);
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_FALSE(file_exists(dir.path("out/slow.wav")));
    EXPECT_EQ(read_file(dir.path("out/first.wav")), c.first_output);
}

INSTANTIATE_TEST_SUITE_P(cases, after_an_output_left, testing::ValuesIn(left_firsts),
                         [](const testing::TestParamInfo<left_first>& info) { return info.param.name; });

} // namespace
