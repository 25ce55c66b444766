// End to end: the command line, the opening of both files, file errors and
// what a failed run leaves at the output path.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>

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

// Three or more paths whose last is no folder: a mistyped `morventa *.wav`,
// which would convert one recording over another. Nothing is touched.
TEST(command_line, several_paths_need_a_folder_last)
{
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording);
    write_file(dir.path("second.wav"), recording);
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("second.wav"), dir.path("third.wav")});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, dir.path("third.wav") +
                               ": No such folder; the last of several arguments must be an existing folder; see morventa "
                               "--help.\n");
    EXPECT_EQ(read_file(dir.path("second.wav")), recording);
    EXPECT_FALSE(file_exists(dir.path("third.wav")));
}

// Two arguments, neither of which reads whole as options with valid values:
// the first is converted into the second, whatever they begin with. Names
// that merely start like an option (-p.wav: -p and then no option ".") are
// paths here.
TEST(command_line, two_paths_that_begin_with_a_dash)
{
    for (std::string name : std::vector<std::string>{"-x.wav", "-p.wav", "-new.wav", "-j4.wav", "--jobs=x.wav"}) {
        scratch_dir dir;
        write_file(dir.path(name), recording);
        run_options in_the_folder;
        in_the_folder.working_directory = dir.root;
        tool_run run = run_morventa({name, "-out.wav"}, in_the_folder);
        if (name == "--jobs=x.wav") {
            // The spelling that always took a value: a wrong one, as ever.
            EXPECT_EQ(run.status, 255);
            EXPECT_FALSE(file_exists(dir.path("-out.wav")));
            continue;
        }
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.console.rfind("fmt : 20 bytes\n", 0), 0u) << name;  // the listing, as for any name
        EXPECT_EQ(read_file(dir.path("-out.wav")), converted(recording_chunks)) << name;
    }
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

        // A refused input leaves the earlier conversion as it was.
        write_file(dir.path(name + ".txt"), "not a recording");
        run = run_morventa({dir.path(name + ".txt"), output});
        EXPECT_EQ(run.status, 3) << name;
        EXPECT_EQ(run.console, "Not a WAV file.\n") << name;
        EXPECT_EQ(read_file(output), converted(recording_chunks)) << name;
        EXPECT_FALSE(file_exists(output + ".morventa-part")) << name;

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
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("no/such/folder/out.wav")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, "Can't open output file.\n");
    // An existing folder as the output takes the input under its own name:
    // see batch_test.cpp.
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

// A folder as the input of two paths is told as one before the output is
// touched, whether it exists or not.
TEST(reading, a_folder_as_input_leaves_the_output_as_it_was)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("folder.wav"));
    tool_run run = run_morventa({dir.path("folder.wav"), dir.path("out.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Is a folder; -r converts the recordings in it.\n");
    EXPECT_FALSE(file_exists(dir.path("out.wav")));
    write_file(dir.path("out.wav"), "an old file");
    run = run_morventa({dir.path("folder.wav"), dir.path("out.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Is a folder; -r converts the recordings in it.\n");
    EXPECT_EQ(read_file(dir.path("out.wav")), "an old file");
}

// A loop device over an image file, detached again when the object goes.
struct loop_device {
    explicit loop_device(const std::string& image)
    {
        std::string command = "losetup --find --show '" + image + "' 2>/dev/null";
        if (std::FILE* answer = popen(command.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, answer))
                path = std::string(line, std::strcspn(line, "\n"));
            pclose(answer);
        }
    }
    ~loop_device()
    {
        if (!path.empty() && std::system(("losetup --detach " + path).c_str()) != 0)
            ADD_FAILURE() << "could not detach " << path;
    }
    loop_device(const loop_device&) = delete;
    loop_device& operator=(const loop_device&) = delete;
    std::string path;  // empty when none could be attached
};

// A recording on a memory card read raw: the device ends on a sector, and its
// last chunk declares more than it holds. A device refuses to seek past its
// end, so the tool reads there instead, and converts as from the same bytes
// in a file.
TEST(reading, a_recording_on_a_block_device_converts_as_in_a_file)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs a block device, which Windows names otherwise";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to attach a loop device";
    scratch_dir dir;
    bytes image = riff(kd57_fmt(0x181C) + recording_chunks + raw_chunk("LIST", 100000, ""));
    image.resize(16 * 512, '\0');
    write_file(dir.path("card.img"), image);
    loop_device card(dir.path("card.img"));
    if (card.path.empty())
        GTEST_SKIP() << "losetup cannot attach a loop device here";
    const bytes console = "fmt : 20 bytes\n Format tag: 181C\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                          "fact: 4 bytes\ndata: 3000 bytes\nLIST: 100000 bytes\n";
    for (const std::string& input : {dir.path("card.img"), card.path}) {
        tool_run run = run_morventa({input, dir.path("out.wav")});
        EXPECT_EQ(run.status, 0) << input;
        EXPECT_EQ(run.console, console) << input;
        EXPECT_EQ(read_file(dir.path("out.wav")), converted(recording_chunks)) << input;
    }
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
        make_symlink("/dev/full", dir.path("full.wav"));
        tool_run run = run_morventa({dir.path("in.wav"), dir.path("full.wav")});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.console.substr(run.console.rfind('\n', run.console.size() - 2) + 1),
                  "Can't write output file.\n");
        EXPECT_TRUE(file_exists(dir.path("full.wav")));
        EXPECT_TRUE(is_char_device(dir.path("full.wav")));
    }
}

// What stands at the output path, what a run makes of it and what it must
// leave there: a failed run changes nothing that was there, and the file it
// made itself goes again; nothing is ever left beside the output.
struct output_path_case {
    const char* name;
    std::function<void(const scratch_dir&)> set_up;  // makes out.wav, and what it leads to
    bytes input;
    int status;
    bytes console;  // "{output}" stands for the output's path
    std::function<void(const scratch_dir&)> expect_left;
    std::vector<std::string> options = {};
};

const bytes not_wav = "not a recording";
const bytes refused_late = riff(kd57_fmt() + chunk("data", audio(5000)) + chunk("fmt ", fmt_body(0x0074, 2, 8000, 300)));
const bytes refused_late_console = "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                                   "data: 5000 bytes\nfmt : 18 bytes\n Format tag: 0074\n"
                                   " 2 channels @ 8000 Hz (300 Bytes/s)\n\nUnsupported format.\n";
const bytes recording_console = "fmt : 20 bytes\n Format tag: 181C\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                                "LIST: 4 bytes\nfact: 4 bytes\ndata: 3000 bytes\n";

// A recording that is no output of this tool, and an earlier conversion.
const bytes other_recording = riff(kd57_fmt() + chunk("fact", le32(7)) + chunk("data", audio(700, 4)));
const bytes earlier_conversion = converted(chunk("data", "earlier"));
const bytes is_a_recording = "The output file {output} is a recording; -f replaces it.\n";
const bytes is_no_conversion = "The output file {output} is no converted file of this tool; -f replaces it.\n";

bytes with_output_path(bytes text, const std::string& output)
{
    const bytes mark = "{output}";
    for (std::size_t at; (at = text.find(mark)) != bytes::npos;)
        text.replace(at, mark.size(), output);
    return text;
}

void nothing_beside(const scratch_dir& dir, const std::string& name)
{
    EXPECT_FALSE(file_exists(dir.path(name + ".morventa-part"))) << name;
}

// A symlink to target.wav, which holds `content`.
std::function<void(const scratch_dir&)> symlink_to_target_holding(const bytes& content)
{
    return [content](const scratch_dir& dir) {
        write_file(dir.path("target.wav"), content);
        make_symlink("target.wav", dir.path("out.wav"));
    };
}

// The link stays, and its target holds `content`, nothing beside it.
std::function<void(const scratch_dir&)> link_kept_and_target_holding(const bytes& content)
{
    return [content](const scratch_dir& dir) {
        EXPECT_EQ(link_target(dir.path("out.wav")), "target.wav");
        EXPECT_EQ(read_file(dir.path("target.wav")), content);
        nothing_beside(dir, "target.wav");
    };
}

void other_name_linked_to_an_earlier_conversion(const scratch_dir& dir)
{
    write_file(dir.path("other name.wav"), earlier_conversion);
    ASSERT_EQ(link(dir.path("other name.wav").c_str(), dir.path("out.wav").c_str()), 0);
}

const output_path_case output_path_cases[] = {
    // The single run writes through a symlink: the file it leads to is the
    // output, replaced by the same rule.
    {"symlink_refused_before_any_data", symlink_to_target_holding(earlier_conversion), not_wav, 3,
     "Not a WAV file.\n", link_kept_and_target_holding(earlier_conversion)},
    {"symlink_refused_after_the_data", symlink_to_target_holding(earlier_conversion), refused_late, 3,
     refused_late_console, link_kept_and_target_holding(earlier_conversion)},
    {"symlink_converted_into_its_target", symlink_to_target_holding(earlier_conversion), recording, 0,
     recording_console, link_kept_and_target_holding(converted(recording_chunks))},
    {"symlink_to_a_recording_kept", symlink_to_target_holding(other_recording), recording, 2,
     is_a_recording, link_kept_and_target_holding(other_recording)},
    // A file made through a symlink that leads nowhere goes again.
    {"symlink_leading_nowhere_refused",
     [](const scratch_dir& dir) { make_symlink("target.wav", dir.path("out.wav")); }, refused_late, 3,
     refused_late_console,
     [](const scratch_dir& dir) {
         EXPECT_EQ(link_target(dir.path("out.wav")), "target.wav");
         EXPECT_FALSE(file_exists(dir.path("target.wav")));
     }},
    // The name the run opened takes the conversion; the other name of the
    // old file keeps it as it was, whatever the run came to.
    {"hard_link_refused", other_name_linked_to_an_earlier_conversion, refused_late, 3, refused_late_console,
     [](const scratch_dir& dir) {
         EXPECT_EQ(read_file(dir.path("out.wav")), earlier_conversion);
         EXPECT_EQ(read_file(dir.path("other name.wav")), earlier_conversion);
         nothing_beside(dir, "out.wav");
     }},
    {"hard_link_converted", other_name_linked_to_an_earlier_conversion, recording, 0, recording_console,
     [](const scratch_dir& dir) {
         EXPECT_EQ(read_file(dir.path("out.wav")), converted(recording_chunks));
         EXPECT_EQ(read_file(dir.path("other name.wav")), earlier_conversion);
     }},
    {"device_refused", [](const scratch_dir& dir) { make_symlink("/dev/null", dir.path("out.wav")); }, not_wav, 3,
     "Not a WAV file.\n", [](const scratch_dir& dir) { EXPECT_TRUE(is_char_device(dir.path("out.wav"))); }},
    // The size patch needs a file that can be sought, so a FIFO without a
    // reader is refused at once instead of holding the tool in the open.
    {"fifo_without_a_reader",
     [](const scratch_dir& dir) { ASSERT_EQ(mkfifo(dir.path("out.wav").c_str(), 0600), 0); }, recording, 2,
     "Can't open output file.\n", [](const scratch_dir& dir) { EXPECT_TRUE(is_fifo(dir.path("out.wav"))); }},
};

void PrintTo(const output_path_case& c, std::ostream* out)
{
    *out << c.name;
}

class output_path : public testing::TestWithParam<output_path_case> {};

TEST_P(output_path, leaves_only_what_it_must)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs symlinks, devices and FIFOs, which Windows keeps otherwise";
    const output_path_case& c = GetParam();
    scratch_dir dir;
    write_file(dir.path("in.wav"), c.input);
    c.set_up(dir);
    run_options with_deadline;
    with_deadline.deadline_seconds = 10;
    std::vector<std::string> args = c.options;
    args.push_back(dir.path("in.wav"));
    args.push_back(dir.path("out.wav"));
    tool_run run = run_morventa(args, with_deadline);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, with_output_path(c.console, dir.path("out.wav")));
    c.expect_left(dir);
}

INSTANTIATE_TEST_SUITE_P(kinds, output_path, testing::ValuesIn(output_path_cases),
                         [](const testing::TestParamInfo<output_path_case>& info) { return info.param.name; });

// The guard, for every kind of file that may stand at an output's name, with
// the input accepted, refused at once and refused after its data was
// copied, with -f and without, in the two-path call and into a folder: a
// file that is no converted file of this tool is left untouched before the
// input is read (status 2, the message naming the output); a converted one,
// or any file with -f, is replaced only by a complete conversion, which
// keeps its mode, and a refused input leaves it exactly as it was.
struct standing_file {
    const char* name;
    bytes content;
    bool converted_file;  // this tool's: empty, an output, or one cut off within its header
    bool recording;       // the message tells a recording apart
};

const standing_file standing_files[] = {
    {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj << /Type /Catalog >> endobj\n", false, false},
    {"pcm_wav", riff(chunk("fmt ", fmt_body(0x0001, 1, 8000, 16000)) + chunk("data", audio(800, 3))), false, false},
    {"recording", other_recording, false, true},
    {"empty_file", "", true, false},
    {"converted_file", earlier_conversion, true, false},
    {"conversion_cut_off_in_its_header", earlier_conversion.substr(0, 30), true, false},
};

struct input_kind_case {
    const char* name;
    bytes input;
    int status;  // once the guard lets the run go on
    bytes console;
    std::string says;  // into a folder, after the input's name: "{output}" for the output
};

const input_kind_case input_kinds[] = {
    {"accepted", recording, 0, recording_console, "converted to {output}"},
    {"refused", not_wav, 3, "Not a WAV file.\n", "Not a WAV file."},
    {"refused_late", refused_late, 3, refused_late_console, "Unsupported format."},
};

using guard_case = std::tuple<standing_file, input_kind_case, bool /* -f */, bool /* into a folder */>;

void PrintTo(const standing_file& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const input_kind_case& c, std::ostream* out)
{
    *out << c.name;
}

class output_guard : public testing::TestWithParam<guard_case> {};

TEST_P(output_guard, keeps_every_file_that_the_tool_did_not_make)
{
    const auto& [standing, input, force, into_folder] = GetParam();
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("m770"));
    write_file(dir.path("in.wav"), input.input);
    const std::string name = into_folder ? "m770/in.wav" : "out.wav";
    const std::string output = dir.path(name);
    const std::string shown_output = into_folder && testing_windows_binary() ? dir.path("m770") + "\\in.wav" : output;
    write_file(output, standing.content);
    const bool posix = !testing_windows_binary();
    if (posix) {
        ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    }
    std::vector<std::string> args;
    if (force)
        args.push_back("-f");
    args.push_back(dir.path("in.wav"));
    args.push_back(into_folder ? dir.path("m770") : output);
    tool_run run = run_morventa(args);

    const bool guarded = !standing.converted_file && !force;
    const bool replaced = !guarded && input.status == 0;
    const int status = guarded ? 2 : input.status;
    EXPECT_EQ(run.status, status);
    bytes message = guarded ? with_output_path(standing.recording ? is_a_recording : is_no_conversion, shown_output)
                            : input.console;
    if (into_folder) {
        // The input's line, then the line that sums up.
        const std::string says = guarded ? message.substr(0, message.size() - 1)
                                         : with_output_path(input.says, shown_output);
        EXPECT_EQ(run.console.substr(0, run.console.find('\n') + 1), dir.path("in.wav") + ": " + says + "\n");
    } else {
        EXPECT_EQ(run.console, message);
    }
    EXPECT_EQ(read_file(output), replaced ? converted(recording_chunks) : standing.content);
    struct stat left;
    ASSERT_EQ(stat(output.c_str(), &left), 0);
    if (posix) {
        EXPECT_EQ(left.st_mode & 07777, 0640u);
    }
    EXPECT_FALSE(file_exists(output + ".morventa-part"));
}

INSTANTIATE_TEST_SUITE_P(cases, output_guard,
                         testing::Combine(testing::ValuesIn(standing_files), testing::ValuesIn(input_kinds),
                                          testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<guard_case>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_with_force" : "") +
                                    (std::get<3>(info.param) ? "_into_a_folder" : "");
                         });

// A file at the output path that cannot be read to tell what it is: kept
// like any file that is no conversion, never replaced on a guess; -f
// replaces it. Run as a user other than root, who reads everything.
TEST(output_guard_as_another_user, an_output_that_cannot_be_read_is_kept)
{
    if (geteuid() != 0 || testing_windows_binary())
        GTEST_SKIP() << "needs root, to run the tool as another user";
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording);
    write_file(dir.path("out.wav"), "anything at all");
    chmod(dir.root.c_str(), 0777);
    chmod(dir.path("in.wav").c_str(), 0644);
    chmod(dir.path("out.wav").c_str(), 0222);
    run_options nobody;
    nobody.unprivileged = true;
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("out.wav")}, nobody);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, with_output_path(is_no_conversion, dir.path("out.wav")));
    EXPECT_EQ(read_file(dir.path("out.wav")), "anything at all");
    run = run_morventa({"-f", dir.path("in.wav"), dir.path("out.wav")}, nobody);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(recording_chunks));
}

// A link to the tool's own standard output, here a file: the link stays, and
// the console file holds no conversion. The output would take the console's
// file away (the listing's too): it is refused as the same file before
// anything is read, whatever the input, with --json as well.
TEST(removal, a_link_to_the_console_stays)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs /proc, which Windows lacks";
    for (bool json : {false, true}) {
        for (const bytes& input : {not_wav, refused_late, riff(kd57_fmt() + recording_chunks)}) {
            scratch_dir dir;
            write_file(dir.path("in.wav"), input);
            make_symlink("/proc/self/fd/1", dir.path("out.wav"));
            run_options console_to_file;
            console_to_file.console = console_kind::file;
            console_to_file.console_file = dir.path("console.txt");
            std::vector<std::string> args = {dir.path("in.wav"), dir.path("out.wav")};
            if (json)
                args.insert(args.begin(), "--json");
            tool_run run = run_morventa(args, console_to_file);
            EXPECT_EQ(run.status, 2) << json;
            EXPECT_EQ(link_target(dir.path("out.wav")), "/proc/self/fd/1");
            EXPECT_EQ(read_file(dir.path("console.txt")),
                      json ? "{\"input\":\"" + dir.path("in.wav") + "\",\"output\":\"" + dir.path("out.wav") +
                                 "\",\"outcome\":\"same_file\",\"status\":2,\"message\":\"Input and output are the "
                                 "same file.\",\"chunks\":[],\"formats\":[],\"mended\":null,\"audio_bytes\":0,"
                                 "\"bytes\":null}\n"
                           : "Input and output are the same file.\n")
                << json;
            nothing_beside(dir, "console.txt");
        }
    }
}

// A run of many whose standard output is the file at an output's name: the
// run's lines go on into it, and it is no output.
TEST(removal, the_console_s_file_is_no_output_of_a_run_of_many)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "the console's file holds the lines as Windows ends them";
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("m770"));
    write_file(dir.path("in.wav"), riff(kd57_fmt() + recording_chunks));
    run_options console_to_file;
    console_to_file.console = console_kind::file;
    console_to_file.console_file = dir.path("m770/in.wav");
    tool_run run = run_morventa({dir.path("in.wav"), dir.path("m770")}, console_to_file);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_file(dir.path("m770/in.wav")),
              dir.path("in.wav") + ": Input and output are the same file.\n"
                                   "Done: 0 converted, 0 skipped, 0 left out, 1 not converted (1 same_file).\n");
    nothing_beside(dir, "m770/in.wav");
}

// /dev/null takes the whole conversion, whatever its length against the
// stream buffers: the size patch counts what was written.
TEST(writing, dev_null_takes_outputs_of_any_length)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs /dev/null, which Windows lacks";
    const std::uint64_t buffer = 192 * 1024;
    for (std::uint64_t length : {buffer - 1, buffer, buffer + 7, buffer + 8, 2 * buffer + 3, std::uint64_t{64 * 1024 * 5}}) {
        scratch_dir dir;
        // Without its pad byte, so that the output is exactly `length` long.
        const std::uint32_t data_size = static_cast<std::uint32_t>(length - 54 - 8);
        write_file(dir.path("in.wav"), riff(kd57_fmt() + raw_chunk("data", data_size, audio(data_size))));
        make_symlink("/dev/null", dir.path("null.wav"));
        tool_run run = run_morventa({dir.path("in.wav"), dir.path("null.wav")});
        EXPECT_EQ(run.status, 0) << length;
        EXPECT_EQ(run.console, "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\ndata: " +
                                   std::to_string(data_size) + " bytes\n")
            << length;
        EXPECT_TRUE(is_char_device(dir.path("null.wav")));
    }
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

namespace {

// -n and -u on one input: a complete output not older than its input stays
// as it is and the run says which rule skipped it; one older than its input
// stays with -n alone; one whose RIFF size a killed run left at 0 is
// converted again by both.
TEST(no_clobber, the_single_run_skips_a_complete_output_and_redoes_a_killed_one)
{
    const std::string second_listing =
        "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\ndata: 900 bytes\n";
    for (const char* option : {"-n", "-u"}) {
        SCOPED_TRACE(option);
        const bool n = option == std::string("-n");
        scratch_dir dir;
        const bytes first = chunk("data", audio(700, 4));
        write_file(dir.path("in.wav"), riff(kd57_fmt() + first));
        ASSERT_EQ(run_morventa({dir.path("in.wav"), dir.path("out.wav")}).status, 0);
        const bytes second = chunk("data", audio(900, 5));
        write_file(dir.path("in.wav"), riff(kd57_fmt() + second));
        const auto output_time = std::filesystem::last_write_time(dir.path("out.wav"));
        std::filesystem::last_write_time(dir.path("in.wav"), output_time - std::chrono::hours(1));

        tool_run run = run_morventa({option, dir.path("in.wav"), dir.path("out.wav")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, n ? "Skipped by -n: the output is complete.\n"
                                 : "Skipped by -u: the output is complete and not older than its input.\n");
        EXPECT_EQ(read_file(dir.path("out.wav")), converted(first));

        // The input recorded again after its conversion.
        std::filesystem::last_write_time(dir.path("in.wav"), output_time + std::chrono::hours(1));
        run = run_morventa({option, dir.path("in.wav"), dir.path("out.wav")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, n ? "Skipped by -n: the output is complete.\n" : second_listing);
        EXPECT_EQ(read_file(dir.path("out.wav")), converted(n ? first : second));

        bytes killed = converted(first);
        killed.replace(4, 4, le32(0));
        write_file(dir.path("out.wav"), killed);
        run = run_morventa({option, dir.path("in.wav"), dir.path("out.wav")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, second_listing);
        EXPECT_EQ(read_file(dir.path("out.wav")), converted(second));
    }
}

} // namespace
