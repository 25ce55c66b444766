// End to end: a run that a signal ends leaves no output behind and ends by
// that signal; a signal that was ignored at the start changes nothing. The
// input is a FIFO that the test feeds in part and then holds open, so that
// the tool is blocked reading the rest when the signal comes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "tool_run.h"

namespace {

// Why the binary under test cannot take these tests, or nullptr if it can.
const char* signals_unavailable()
{
    if (testing_windows_binary())
        return "POSIX signals, named pipes and resource limits, which Windows lacks";
    if (testing_node_binary())
        return "the Node build has no signal handlers: Node runs them only between blocking calls";
    return nullptr;
}

const bytes recording_chunks = chunk("fact", le32(9000)) + chunk("data", audio(9000));
const bytes recording = riff(kd57_fmt() + recording_chunks);
// Up to the middle of the data body: the tool has opened the output and
// copied part of the audio.
const std::size_t fed_first = recording.size() - 4000;

// Waits until the kernel shows the tool sleeping in `where` (a read on its
// input pipe, the opening of a FIFO). The deadline is only reached by a
// broken run.
bool sleeping_in(int pid, const char* where)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
        std::string waiting_in;
        if (std::getline(wchan, waiting_in) && waiting_in.find(where) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool blocked_reading_a_pipe(int pid)
{
    return sleeping_in(pid, "pipe_read");
}

struct fifo_run {
    scratch_dir dir;
    started_tool tool;
    int feed = -1;

    // Starts the tool on the FIFO; the output is an old file, or a symlink
    // to `device`.
    explicit fifo_run(const run_options& options = {}, const char* device = nullptr)
    {
        if (mkfifo(dir.path("in.wav").c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        if (!device)
            write_file(dir.path("out.wav"), "old contents");
        else if (symlink(device, dir.path("out.wav").c_str()) != 0)
            throw std::runtime_error("symlink failed");
        tool = start_morventa({dir.path("in.wav"), dir.path("out.wav")}, options);
    }
    void feed_first_part()
    {
        feed = open(dir.path("in.wav").c_str(), O_WRONLY);  // waits for the tool to open it
        feed_bytes(0, fed_first);
    }
    ~fifo_run()
    {
        if (feed >= 0)
            close(feed);
    }
    void feed_bytes(std::size_t from, std::size_t to)
    {
        if (write(feed, recording.data() + from, to - from) != static_cast<ssize_t>(to - from))
            throw std::runtime_error("feeding the FIFO failed");
    }
};

class ending_signal : public testing::TestWithParam<int> {};

TEST_P(ending_signal, removes_the_output_and_ends_the_tool_by_it)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    fifo_run run;
    run.feed_first_part();
    ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
    kill(run.tool.pid, GetParam());
    tool_run ended = finish_morventa(run.tool);
    EXPECT_EQ(ended.signal, GetParam());
    EXPECT_FALSE(file_exists(run.dir.path("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(signals, ending_signal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// Only what the run created or truncated is removed: not an old file while
// the tool still waits for its input, and never a device.
TEST(ending_signals, remove_nothing_the_run_did_not_write)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    {
        fifo_run run;
        ASSERT_TRUE(sleeping_in(run.tool.pid, "wait_for_partner"));  // opening the input
        kill(run.tool.pid, SIGINT);
        EXPECT_EQ(finish_morventa(run.tool).signal, SIGINT);
        EXPECT_EQ(read_file(run.dir.path("out.wav")), "old contents");
    }
    {
        fifo_run run({}, "/dev/null");
        run.feed_first_part();
        ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
        kill(run.tool.pid, SIGTERM);
        EXPECT_EQ(finish_morventa(run.tool).signal, SIGTERM);
        struct stat info;
        EXPECT_TRUE(stat(run.dir.path("out.wav").c_str(), &info) == 0 && S_ISCHR(info.st_mode));
    }
}

// A file-size limit sends SIGXFSZ at the write that passes it.
TEST(ending_signals, a_file_size_limit_removes_the_output_and_ends_the_tool)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    scratch_dir dir;
    write_file(dir.path("in.wav"), riff(kd57_fmt() + chunk("data", audio(400000))));
    run_options limited;
    limited.file_size_limit = 64 * 1024;
    tool_run ended = run_morventa({dir.path("in.wav"), dir.path("out.wav")}, limited);
    EXPECT_EQ(ended.signal, SIGXFSZ);
    EXPECT_FALSE(file_exists(dir.path("out.wav")));
}

// As under nohup: the hang-up is ignored and the conversion completes.
TEST(ending_signals, one_ignored_at_the_start_stays_ignored)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    run_options nohup;
    nohup.ignored_signal = SIGHUP;
    fifo_run run(nohup);
    run.feed_first_part();
    ASSERT_TRUE(blocked_reading_a_pipe(run.tool.pid));
    kill(run.tool.pid, SIGHUP);
    run.feed_bytes(fed_first, recording.size());
    close(run.feed);
    run.feed = -1;
    tool_run ended = finish_morventa(run.tool);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(read_file(run.dir.path("out.wav")), converted(recording_chunks));
}

} // namespace
