// The progress line on a terminal (run/progress_line.cpp): drawn while the
// run goes on, wiped at its end or by an ending signal, its total.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>

#include "run_of_many.h"
#include "tool_run.h"

namespace {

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

} // namespace
