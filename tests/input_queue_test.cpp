// The queue of inputs, its workers and its printer (run/input_queue.cpp):
// any number of jobs gives the console and the files of one, idle workers
// wake, and the main thread converts alone where no thread starts.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "run/limits.h"
#include "run_of_many.h"
#include "tool_run.h"

namespace {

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
