// End to end: the command line, the opening of both files, file errors and
// what a failed run leaves at the output path.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "sample_recording.h"
#include "tool_run.h"

namespace {

const bytes usage_console =
    "Syntax: MORVENTA <Palverin_KD57>.wav <Output>.wav\n"
    "\n"
    "This program converts Kelvane KD57 WAV files from various codecs into a\n"
    "variant suitable for playback on the M770. Note that the M770 cannot\n"
    "properly play back files larger than 64k (~3.5 min).\n";

const bytes recording_chunks = chunk("fact", le32(3000)) + chunk("data", audio(3000));
const bytes recording = riff(kd57_fmt(0x181C) + chunk("LIST", "INFO") + recording_chunks);

bool is_char_device(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

TEST(command_line, fewer_than_two_arguments_print_the_usage)
{
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"in.wav"}}) {
        scratch_dir dir;
        for (auto& arg : args)
            arg = dir.path(arg);
        tool_run run = run_morventa(args);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.console, usage_console);
        EXPECT_TRUE(std::filesystem::is_empty(dir.root));
    }
}

TEST(command_line, arguments_after_the_second_are_ignored)
{
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording);
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav"), dir.path("third.wav")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(recording_chunks));
    EXPECT_FALSE(file_exists(dir.path("third.wav")));
}

TEST(command_line, paths_with_spaces_work)
{
    scratch_dir dir;
    write_file(dir.path("my recording.wav"), recording);
    tool_run run = run_morventa({dir.path("my recording.wav"), dir.path("for the player.wav")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.path("for the player.wav")), converted(recording_chunks));
}

// Names outside Latin-1, with spaces: on Windows they reach the file system
// only in their wide form.
TEST(command_line, names_in_any_script_work)
{
    for (std::string name : {"録音 メモ", "Запись голоса", "Ηχογράφηση ένα"}) {
        scratch_dir dir;
        const std::string input = dir.path(name + ".wav"), output = dir.path(name + " M770.wav");
        write_file(input, recording);
        tool_run run = run_morventa({input, output});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(read_file(output), converted(recording_chunks)) << name;

        write_file(dir.path(name + ".txt"), "not a recording");
        run = run_morventa({dir.path(name + ".txt"), output});
        EXPECT_EQ(run.status, 3) << name;
        EXPECT_EQ(run.console, "Not a WAV file.\n") << name;
        EXPECT_FALSE(file_exists(output)) << name;

        run = run_morventa({input, input});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.console, "Input and output are the same file.\n") << name;
        EXPECT_EQ(read_file(input), recording) << name;
    }
}

TEST(opening, a_missing_input_creates_no_output)
{
    scratch_dir dir;
    tool_run run = run_morventa({dir.path("missing.wav"), dir.path("out.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Can't open input file.\n");
    EXPECT_FALSE(file_exists(dir.path("out.wav")));
}

TEST(opening, an_output_that_cannot_be_opened)
{
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording);
    std::filesystem::create_directory(dir.path("folder"));
    for (auto output : {dir.path("no/such/folder/out.wav"), dir.path("folder")}) {
        tool_run run = run_morventa({dir.path("in.wav"), output});
        EXPECT_EQ(run.status, 2) << output;
        EXPECT_EQ(run.console, "Can't open output file.\n") << output;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder")));
}

TEST(opening, an_output_naming_the_input_is_refused_and_the_input_kept)
{
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording);
    ASSERT_EQ(link(dir.path("in.wav").c_str(), dir.path("hard link.wav").c_str()), 0);
    ASSERT_EQ(symlink("in.wav", dir.path("symlink.wav").c_str()), 0);
    for (auto output : {dir.path("in.wav"), dir.path("hard link.wav"), dir.path("symlink.wav"),
                        dir.root + "/./in.wav"}) {
        tool_run run = run_morventa({dir.path("in.wav"), output});
        EXPECT_EQ(run.status, 2) << output;
        EXPECT_EQ(run.console, "Input and output are the same file.\n") << output;
        EXPECT_EQ(read_file(dir.path("in.wav")), recording) << output;
        EXPECT_TRUE(file_exists(output)) << output;
    }
}

TEST(reading, an_input_that_cannot_be_read_leaves_no_output)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "Windows does not open a directory as a file, so no read can fail on it";
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("folder.wav"));
    tool_run run = run_morventa({dir.path("folder.wav"), dir.path("out.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Can't read input file.\n");
    EXPECT_FALSE(file_exists(dir.path("out.wav")));
}

// A full disk, through a symlink to the device so that nothing at /dev is at
// stake: once early in the copy, once at the size patch of a short output.
TEST(writing, a_failed_write_is_reported_and_the_device_kept)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs /dev/full, which Windows lacks";
    const bytes long_recording = riff(kd57_fmt() + chunk("data", audio(200000)));
    for (const bytes& input : {recording, long_recording}) {
        scratch_dir dir;
        write_file(dir.path("in.wav"), input);
        ASSERT_EQ(symlink("/dev/full", dir.path("full.wav").c_str()), 0);
        tool_run run = run_morventa({dir.path("in.wav"), dir.path("full.wav")});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.console.substr(run.console.rfind('\n', run.console.size() - 2) + 1),
                  "Can't write output file.\n");
        EXPECT_TRUE(file_exists(dir.path("full.wav")));
        EXPECT_TRUE(is_char_device(dir.path("full.wav")));
    }
}

TEST(removal, a_refused_run_never_removes_a_device)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs /dev/null, which Windows lacks";
    scratch_dir dir;
    write_file(dir.path("in.wav"), "not a recording");
    ASSERT_EQ(symlink("/dev/null", dir.path("null.wav").c_str()), 0);
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("null.wav")});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.console, "Not a WAV file.\n");
    EXPECT_TRUE(file_exists(dir.path("null.wav")));
    EXPECT_TRUE(is_char_device(dir.path("null.wav")));
}

TEST(sample, the_carried_sample_is_the_generated_one_and_converts)
{
    ASSERT_EQ(read_file(MORVENTA_SAMPLE), sample_recording());
    scratch_dir dir;
    tool_run run = run_morventa({MORVENTA_SAMPLE, dir.path("out.wav")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "fmt : 20 bytes\n Format tag: 181C\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                           "fact: 4 bytes\nLIST: 50 bytes\ndata: 3000 bytes\n");
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(sample_kept_chunks()));
}

} // namespace
