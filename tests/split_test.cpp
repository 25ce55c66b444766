// --split: the tool's outputs cut into parts that the M770 plays, and the
// names of those parts.

#include <gtest/gtest.h>

#include <string>

#include "run/part_names.h"

namespace {

// The names of parts sort in playing order, the number before the
// extension of the last component alone.
TEST(part_names, put_the_number_before_the_extension)
{
    struct {
        const char* output;
        unsigned number;
        const char* part;
    } const cases[] = {
        {"memo.wav", 1, "memo-001.wav"},
        {"memo.wav", 999, "memo-999.wav"},
        {"memo.WAV", 42, "memo-042.WAV"},
        {"a.b.wav", 10, "a.b-010.wav"},
        {"m770/memo", 1, "m770/memo-001"},
        {"dir.d/memo", 2, "dir.d/memo-002"},
        {".hidden", 3, ".hidden-003"},
        {"m770/.wav", 1, "m770/.wav-001"},
        {"x.", 1, "x-001."},
        {"..wav", 1, ".-001.wav"},
        {"/m770/d.e/f.wav", 7, "/m770/d.e/f-007.wav"},
    };
    for (const auto& c : cases) {
        owned_path made;
        ASSERT_TRUE(set_part_path(made, c.output, std::string(c.output).size(), c.number)) << c.output;
        EXPECT_EQ(std::string(made.chars, made.size), c.part) << c.output;
        // Every part name is told as one, and its output is the name without the number.
        std::size_t place = 0;
        ASSERT_TRUE(is_part_path(made.chars, made.size, place)) << c.part;
        EXPECT_EQ(std::string(made.chars, place) + std::string(made.chars + place + 4), c.output) << c.part;
        free_path(made);
    }
    owned_path none;
    EXPECT_FALSE(set_part_path(none, "memo.wav", 8, 0));
    EXPECT_FALSE(set_part_path(none, "memo.wav", 8, 1000));
    free_path(none);
}

TEST(part_names, tell_no_other_name_for_a_part)
{
    for (const char* name : {"memo.wav", "memo-000.wav", "memo-1000.wav", "memo-01.wav", "memo_001.wav",
                             "memo-0a1.wav", "-001.wav", "m770/-001", "m770/-001.wav", "memo-001/x.wav", "memo-001.",
                             "-001"}) {
        std::size_t place = 0;
        bool expected = std::string(name) == "memo-001.";  // part 1 of "memo."
        EXPECT_EQ(is_part_path(name, std::string(name).size(), place), expected) << name;
    }
}

} // namespace

// ---- The tool's --split --------------------------------------------------

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "part_rules.h"
#include "tool_run.h"

namespace {

std::string in_folder(const std::string& folder, const std::string& name)
{
    return folder + (testing_windows_binary() ? "\\" : "/") + name;
}

// A path as a JSON string holds it: Windows' separator escaped.
std::string json_path(std::string path)
{
    for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
        path.insert(at, "\\");
    return path;
}

// The name of output `number` of OUTPUT.EXT: its own, or a part's.
std::string output_name(const std::string& output, unsigned number)
{
    if (number == 0)
        return output;
    std::size_t dot = output.rfind('.');
    std::size_t slash = output.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot <= slash + 1))
        dot = output.size();
    char digits[16];
    std::snprintf(digits, sizeof digits, "-%03u", number);
    return output.substr(0, dot) + digits + output.substr(dot);
}

// Every regular file in a folder with its contents, and every symlink with
// where it leads.
std::map<std::string, bytes> files_in(const std::string& folder)
{
    std::map<std::string, bytes> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() || entry.is_symlink())
            found[entry.path().filename().string()] = entry.is_symlink() ? "-> " + link_target(entry.path().string())
                                                                          : read_file(entry.path().string());
    return found;
}

std::map<std::string, bytes> files_of(const std::vector<written_output>& outputs, const std::string& name)
{
    std::map<std::string, bytes> files;
    for (const written_output& output : outputs)
        files[output_name(name, output.number)] = output.content;
    return files;
}

// The single run with --split from a file and from standard input: the
// files written are those the rules make of the tool's own uncut
// conversion, and the listing is the uncut one, with the parts' line after.
TEST(split, writes_the_parts_that_the_uncut_conversion_makes)
{
    const std::uint64_t part_bytes = 1001;
    const std::size_t full = full_part_audio(part_bytes, true);
    for (const layout& shape : layouts) {
        for (std::size_t length : {std::size_t{0}, std::size_t{400}, full, full + 1, 3 * full + 26}) {
            SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(length) + " bytes of audio");
            scratch_dir dir;
            const bytes recording = shape.make(audio(length, static_cast<unsigned>(length)));
            write_file(dir.path("in.wav"), recording);
            const tool_run uncut = run_morventa({dir.path("in.wav"), dir.path("uncut.wav")});
            ASSERT_EQ(uncut.status, 0);
            const std::vector<written_output> expected = expected_outputs(read_file(dir.path("uncut.wav")), part_bytes);
            std::remove(dir.path("uncut.wav").c_str());
            std::string parts_line;
            if (expected[0].number > 0)
                parts_line = "Written as " + std::to_string(expected.size()) + " parts, " +
                             output_name(dir.path("out.wav"), 1) + " to " +
                             output_name(dir.path("out.wav"), static_cast<unsigned>(expected.size())) + ".\n";
            for (bool from_pipe : {false, true}) {
                if (from_pipe && testing_windows_binary())
                    continue;  // fed through /dev/stdin, which Windows lacks
                SCOPED_TRACE(from_pipe ? "from a pipe" : "from a file");
                run_options options;
                if (from_pipe)
                    options.standard_input = &recording;
                const tool_run run = run_morventa(
                    {"--split=1001", from_pipe ? "/dev/stdin" : dir.path("in.wav"), dir.path("out.wav")}, options);
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(run.console, uncut.console + parts_line);
                std::map<std::string, bytes> written = files_in(dir.root);
                written.erase("in.wav");
                EXPECT_EQ(written, files_of(expected, "out.wav"));
                for (const auto& [name, content] : written)
                    std::remove(dir.path(name).c_str());
            }
        }
    }
}

} // namespace

namespace {

const bytes earlier_output = converted(chunk("data", "earlier"));

bytes recording_of(std::size_t audio_bytes, unsigned seed = 1)
{
    return riff(kd57_fmt() + chunk("fact", le32(7)) + chunk("data", audio(audio_bytes, seed)));
}

// A run of many: a split input's line names its parts, one that fits its
// output, one without audio says so, and the earlier files of the tool
// beside them are named and left as they were; the summary counts the
// inputs too long for the M770 and the parts; the JSON lines carry the
// playing time, the fit and the files written.
TEST(split, in_a_run_of_many_says_what_it_made_and_left)
{
    scratch_dir dir;
    std::filesystem::create_directories(dir.path("out"));
    write_file(dir.path("long.wav"), recording_of(2000));
    write_file(dir.path("short.wav"), recording_of(500));
    write_file(dir.path("empty.wav"), riff(kd57_fmt() + chunk("data", "")));
    write_file(dir.path("out/long.wav"), earlier_output);
    write_file(dir.path("out/short-001.wav"), earlier_output);
    write_file(dir.path("out/short-002.wav"), earlier_output);
    const std::string out = dir.path("out");
    tool_run run = run_morventa({"--split=1001", dir.path("long.wav"), dir.path("short.wav"), dir.path("empty.wav"), out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, dir.path("long.wav") + ": converted to 3 parts, " + in_folder(out, "long-001.wav") + " to " +
                               in_folder(out, "long-003.wav") + "; earlier files left as they were: " +
                               in_folder(out, "long.wav") + "\n" + dir.path("short.wav") + ": converted to " +
                               in_folder(out, "short.wav") + "; earlier files left as they were: " +
                               in_folder(out, "short-001.wav") + " to " + in_folder(out, "short-002.wav") + "\n" +
                               dir.path("empty.wav") + ": converted to " + in_folder(out, "empty.wav") +
                               "; no audio\nDone: 3 converted (3 parts made), 0 skipped, 0 left out, 0 not converted.\n");
    const bytes uncut_long = converted(chunk("fact", le32(7)) + chunk("data", audio(2000)));
    std::map<std::string, bytes> expected = files_of(expected_outputs(uncut_long, 1001), "long.wav");
    expected["long.wav"] = earlier_output;
    expected["short.wav"] = converted(chunk("fact", le32(7)) + chunk("data", audio(500)));
    expected["short-001.wav"] = expected["short-002.wav"] = earlier_output;
    expected["empty.wav"] = converted(chunk("data", ""));
    EXPECT_EQ(files_in(out), expected);

    // The same in JSON, written again over the parts.
    run = run_morventa({"--split=1001", "--json", dir.path("long.wav"), dir.path("short.wav"), out});
    EXPECT_EQ(run.status, 0);
    const std::string long_json = "\"audio_bytes\":2000,\"bytes\":" +
                                  std::to_string(expected["long-001.wav"].size() * 2 + expected["long-003.wav"].size()) +
                                  ",\"seconds\":6.67,\"fits_m770\":true,\"parts\":[";
    EXPECT_NE(run.console.find(long_json), std::string::npos) << run.console;
    for (unsigned part = 1; part <= 3; ++part) {
        const std::string name = "long-00" + std::to_string(part) + ".wav";
        EXPECT_NE(run.console.find("{\"output\":\"" + json_path(in_folder(out, name)) + "\",\"bytes\":" +
                                   std::to_string(expected[name].size()) + ",\"audio_bytes\":" +
                                   std::to_string(expected[name].size() - 74 - expected[name].size() % 2) + "}"),
                  std::string::npos)
            << name << run.console;
    }
    EXPECT_NE(run.console.find("],\"left_behind\":[\"" + json_path(in_folder(out, "long.wav")) + "\"]}\n"),
              std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("\"seconds\":1.67,\"fits_m770\":true,\"parts\":[{\"output\":\"" +
                               json_path(in_folder(out, "short.wav")) + "\",\"bytes\":" +
                               std::to_string(expected["short.wav"].size()) + ",\"audio_bytes\":500}],\"left_behind\":[\"" +
                               json_path(in_folder(out, "short-001.wav")) + "\",\"" +
                               json_path(in_folder(out, "short-002.wav")) + "\"]}\n"),
              std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("\"too_long_for_m770\":0,\"parts_made\":3,"), std::string::npos) << run.console;
}

// Without --split an output longer than the M770 plays says so: on its line
// in a run of many, counted in the summary, in JSON, and from the call of
// two paths on standard error alone.
TEST(split, without_it_an_output_too_long_for_the_m770_is_told)
{
    scratch_dir dir;
    std::filesystem::create_directories(dir.path("out"));
    write_file(dir.path("long.wav"), recording_of(200000));
    write_file(dir.path("fits.wav"), recording_of(65536 - 74));
    const std::string out = dir.path("out");
    tool_run run = run_morventa({dir.path("long.wav"), dir.path("fits.wav"), out});
    EXPECT_EQ(run.console, dir.path("long.wav") + ": converted to " + in_folder(out, "long.wav") +
                               "; plays 11:06, too long for the M770; --split makes parts it plays\n" +
                               dir.path("fits.wav") + ": converted to " + in_folder(out, "fits.wav") +
                               "\nDone: 2 converted (1 too long for the M770), 0 skipped, 0 left out, 0 not converted.\n");
    run = run_morventa({"--json", dir.path("long.wav"), dir.path("fits.wav"), out});
    EXPECT_NE(run.console.find("\"bytes\":200074,\"seconds\":666.67,\"fits_m770\":false}\n"), std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("\"bytes\":65536,\"seconds\":218.21,\"fits_m770\":true}\n"), std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("\"too_long_for_m770\":1,\"parts_made\":0,"), std::string::npos) << run.console;

    const tool_run listing = run_morventa({dir.path("fits.wav"), dir.path("alone.wav")});
    run_options with_errors;
    with_errors.errors_on_console = true;
    for (const char* name : {"fits.wav", "long.wav"}) {
        tool_run single = run_morventa({dir.path(name), dir.path("alone.wav")}, with_errors);
        EXPECT_EQ(single.status, 0);
        const std::string warning = dir.path("alone.wav") +
                                    " is too long for the M770 (200074 bytes, plays 11:06); --split makes parts it plays.\n";
        const std::size_t listing_end = single.console.find("data: ");
        ASSERT_NE(listing_end, std::string::npos);
        EXPECT_EQ(single.console.substr(single.console.find('\n', listing_end) + 1),
                  std::string(name) == "long.wav" ? warning : "")
            << name;
    }
    EXPECT_EQ(listing.console.find("M770"), std::string::npos) << "standard output stays as it was";
}

} // namespace

namespace {

// With --split every NAME-NNN.EXT belongs to the input whose output is
// NAME.EXT, whatever its length: another input of the run with such a name
// is a collision, in input order, both ways round.
TEST(split, reserves_the_part_names_for_their_input)
{
    const std::string collision = ": An earlier input of this run writes the same output file.\n";
    struct {
        const char* name;
        std::vector<std::string> inputs;  // in/NAME, in input order
        bool split;
        std::vector<bool> refused;
    } const cases[] = {
        {"a_part_name_after_its_output", {"x/a.wav", "y/a-001.wav"}, true, {false, true}},
        {"an_output_after_one_of_its_part_names", {"y/a-002.wav", "x/a.wav"}, true, {false, true}},
        {"an_output_after_a_part_name_of_its_part", {"y/a-001-001.wav", "x/a-001.wav"}, true, {false, true}},
        {"two_part_names_of_one_output", {"x/a-001.wav", "y/a-002.wav"}, true, {false, false}},
        {"a_name_like_a_part_of_none", {"x/a.wav", "y/a-000.wav", "y/a-1000.wav", "y/b-001.wav"}, true,
         {false, false, false, false}},
        {"without_split_none_is_reserved", {"x/a.wav", "y/a-001.wav"}, false, {false, false}},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        std::filesystem::create_directories(dir.path("out"));
        std::vector<std::string> args;
        if (c.split)
            args.push_back("--split");
        std::string expected;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            const std::string input = dir.path("in/" + c.inputs[i]);
            std::filesystem::create_directories(std::filesystem::path(input).parent_path());
            write_file(input, recording_of(100 + i));
            args.push_back(input);
            const std::string name = std::filesystem::path(input).filename().string();
            expected += c.refused[i] ? input + collision
                                     : input + ": converted to " + in_folder(dir.path("out"), name) + "\n";
        }
        args.push_back(dir.path("out"));
        tool_run run = run_morventa(args);
        EXPECT_EQ(run.status, std::count(c.refused.begin(), c.refused.end(), true) ? 2 : 0) << c.name;
        EXPECT_EQ(run.console.substr(0, run.console.rfind("Done: ")), expected) << c.name;
    }
}

// Each part's name obeys every rule of an output's: a file at it that this
// tool did not convert stays unless -f, a symlink in a run of many is
// refused, an earlier part is replaced; a refusal of any part keeps none.
TEST(split, each_part_name_is_judged_as_an_output)
{
    const bytes recording = recording_of(2000);  // three parts of 1001 bytes
    const bytes other = riff(kd57_fmt() + chunk("data", audio(300, 9)));
    struct {
        const char* name;
        bool many;
        std::vector<std::string> options;
        const char* standing;  // what stands at out-002.wav before the run
        int status;
        const char* message;  // the refusal, "%s" for the part's name
    } const cases[] = {
        {"a_recording", false, {}, "recording", 2, "The output file %s is a recording; -f replaces it."},
        {"a_recording_in_a_run_of_many", true, {}, "recording", 2, "The output file %s is a recording; -f replaces it."},
        {"a_recording_with_f", false, {"-f"}, "recording", 0, nullptr},
        {"another_file", false, {}, "notes", 2, "The output file %s is no converted file of this tool; -f replaces it."},
        {"an_earlier_part", false, {}, "part", 0, nullptr},
        {"a_symlink_in_a_run_of_many", true, {}, "link", 2,
         "The output file or a folder above it is a symlink or has other hard links; it is left as it is."},
        {"a_folder", false, {}, "folder", 2, "Can't open output file."},
    };
    for (const auto& c : cases) {
        if (std::string(c.standing) == "link" && testing_windows_binary())
            continue;
        scratch_dir dir;
        std::filesystem::create_directories(dir.path("out"));
        std::filesystem::create_directories(dir.path("in"));
        write_file(dir.path("in/out.wav"), recording);
        const std::string second = dir.path("out/out-002.wav");
        const std::string standing = c.standing;
        if (standing == "recording")
            write_file(second, other);
        else if (standing == "notes")
            write_file(second, "notes");
        else if (standing == "part")
            write_file(second, earlier_output);
        else if (standing == "link")
            make_symlink(dir.path("elsewhere.wav"), second);
        else
            std::filesystem::create_directories(second);
        write_file(dir.path("out/out-001.wav"), earlier_output);
        const std::map<std::string, bytes> before = files_in(dir.path("out"));
        std::vector<std::string> args = c.options;
        args.push_back("--split=1001");
        args.push_back(dir.path("in/out.wav"));
        args.push_back(c.many ? dir.path("out") : dir.path("out/out.wav"));
        tool_run run = run_morventa(args);
        EXPECT_EQ(run.status, c.status) << c.name;
        if (c.message) {
            std::string message = c.message;
            if (message.find("%s") != std::string::npos)
                message.replace(message.find("%s"), 2, c.many ? in_folder(dir.path("out"), "out-002.wav") : second);
            EXPECT_NE(run.console.find(message), std::string::npos) << c.name << ": " << run.console;
            EXPECT_EQ(files_in(dir.path("out")), before) << c.name << ": every part is kept or none";
            EXPECT_FALSE(file_exists(dir.path("elsewhere.wav"))) << c.name;
        } else {
            EXPECT_EQ(files_in(dir.path("out")),
                      files_of(expected_outputs(converted(chunk("fact", le32(7)) + chunk("data", audio(2000))), 1001),
                               "out.wav"))
                << c.name;
        }
    }
}

} // namespace

namespace {

// A tmpfs of `bytes` at the folder, in a mount namespace of the test's own.
struct small_disk {
    std::string folder;
    bool made = false;
    small_disk(const std::string& at, const std::string& size) : folder(at)
    {
        const std::string options = "size=" + size;
        made = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~small_disk()
    {
        if (made)
            umount2(folder.c_str(), MNT_DETACH);
    }
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;
};

// An input's parts are kept together or not at all: a disk that fills up
// at the fourth part, in the call of two paths and in a run of many, leaves
// the folder exactly as it was, an earlier part included.
TEST(split, a_full_disk_keeps_none_of_the_parts)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (bool many : {false, true}) {
        scratch_dir dir;
        std::filesystem::create_directories(dir.path("out"));
        small_disk disk(dir.path("out"), "16k");  // four pages
        if (!disk.made)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        write_file(dir.path("in.wav"), recording_of(8000));  // nine parts of 1001 bytes
        write_file(dir.path("out/in-001.wav"), earlier_output);
        const std::map<std::string, bytes> before = files_in(dir.path("out"));
        tool_run run = run_morventa(
            {"--split=1001", dir.path("in.wav"), many ? dir.path("out") : dir.path("out/in.wav")});
        EXPECT_EQ(run.status, 2) << run.console;
        EXPECT_NE(run.console.find("Can't write output file"), std::string::npos) << run.console;
        EXPECT_EQ(files_in(dir.path("out")), before) << (many ? "a run of many" : "the call of two paths");
    }
}

// A signal while the input is read, parts already written: every one of
// them goes, an earlier one stays as it was, and the tool ends by the signal.
TEST(split, a_signal_keeps_none_of_the_parts)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    for (int signal_number : {SIGINT, SIGTERM}) {
        scratch_dir dir;
        ASSERT_EQ(mkfifo(dir.path("in.wav").c_str(), 0666), 0);
        write_file(dir.path("out-001.wav"), earlier_output);
        const bytes recording = recording_of(8000);
        run_options options;
        options.deadline_seconds = 5;
        started_tool tool = start_morventa({"--split=1001", dir.path("in.wav"), dir.path("out.wav")}, options);
        int feed = open_fifo_once_read(dir.path("in.wav"));
        ASSERT_GE(feed, 0);
        // Four parts' audio and more: the first three are written.
        const std::size_t fed = 74 + 4 * 1000;
        ASSERT_EQ(write(feed, recording.data(), fed), static_cast<ssize_t>(fed));
        ASSERT_TRUE(a_thread_sleeps_in(tool.pid, "pipe_read"));
        EXPECT_TRUE(file_exists(dir.path("out-003.wav"))) << "parts were written before the signal";
        kill(tool.pid, signal_number);
        tool_run ended = finish_morventa(tool);
        close(feed);
        EXPECT_EQ(ended.signal, signal_number);
        std::map<std::string, bytes> left = files_in(dir.root);
        left.erase("in.wav");
        EXPECT_EQ(left, (std::map<std::string, bytes>{{"out-001.wav", earlier_output}}));
    }
}

} // namespace

namespace {

// -n skips an input whose parts stand complete, -u when none is older than
// the input; anything short of that is converted again.
TEST(split, skips_complete_parts_with_n_and_u)
{
    const bytes recording = recording_of(2000);
    const std::vector<written_output> parts =
        expected_outputs(converted(chunk("fact", le32(7)) + chunk("data", audio(2000))), 1001);  // three
    const bytes whole_short = converted(chunk("data", audio(100)));
    struct {
        const char* name;
        std::map<std::string, bytes> standing;  // out/NAME
        bool older;  // the files older than the input
        bool skipped_n, skipped_u;
    } const cases[] = {
        {"complete_parts", files_of(parts, "in.wav"), false, true, true},
        {"complete_parts_older_than_the_input", files_of(parts, "in.wav"), true, true, false},
        {"a_part_missing", {{"in-001.wav", parts[0].content}, {"in-003.wav", parts[2].content}}, false, false, false},
        {"the_last_part_cut_short", {{"in-001.wav", parts[0].content}, {"in-002.wav", parts[1].content},
                                    {"in-003.wav", parts[2].content.substr(0, 100)}}, false, false, false},
        {"a_part_not_full", {{"in-001.wav", parts[0].content}, {"in-002.wav", parts[2].content},
                            {"in-003.wav", parts[2].content}}, false, false, false},
        {"a_converted_file_after_the_last", {{"in-001.wav", parts[0].content}, {"in-002.wav", parts[1].content},
                                            {"in-003.wav", parts[2].content}, {"in-004.wav", parts[2].content}},
         false, false, false},
        {"another_file_after_the_last", {{"in-001.wav", parts[0].content}, {"in-002.wav", parts[1].content},
                                        {"in-003.wav", parts[2].content}, {"in-004.wav", "notes"}},
         false, true, true},
        {"one_part_alone", {{"in-001.wav", parts[0].content}}, false, false, false},
        {"an_output_that_fits", {{"in.wav", whole_short}}, false, true, true},
        {"an_output_longer_than_a_part", {{"in.wav", converted(chunk("data", audio(2000)))}}, false, false, false},
    };
    for (const auto& c : cases) {
        for (const char* option : {"-n", "-u"}) {
            scratch_dir dir;
            std::filesystem::create_directories(dir.path("out"));
            write_file(dir.path("in.wav"), recording);
            for (const auto& [name, content] : c.standing) {
                write_file(dir.path("out/" + name), content);
                if (c.older)
                    std::filesystem::last_write_time(dir.path("out/" + name),
                                                     std::filesystem::last_write_time(dir.path("in.wav")) -
                                                         std::chrono::hours(1));
            }
            tool_run run = run_morventa({option, "--split=1001", dir.path("in.wav"), dir.path("out")});
            const bool skipped = std::string(option) == "-n" ? c.skipped_n : c.skipped_u;
            EXPECT_EQ(run.status, 0) << c.name << " " << option;
            EXPECT_EQ(run.console.find(": skipped by " + std::string(option)) != std::string::npos, skipped)
                << c.name << " " << option << ": " << run.console;
            if (skipped) {
                EXPECT_EQ(files_in(dir.path("out")), c.standing) << c.name << " " << option;
            } else {
                for (const written_output& part : parts)
                    EXPECT_EQ(read_file(dir.path("out/" + output_name("in.wav", part.number))), part.content)
                        << c.name << " " << option;
            }
        }
    }
    // The line names the parts found complete.
    scratch_dir dir;
    std::filesystem::create_directories(dir.path("out"));
    write_file(dir.path("in.wav"), recording);
    for (const auto& [name, content] : files_of(parts, "in.wav"))
        write_file(dir.path("out/" + name), content);
    tool_run run = run_morventa({"-n", "--split=1001", dir.path("in.wav"), dir.path("out")});
    EXPECT_EQ(run.console, dir.path("in.wav") + ": skipped by -n, its 3 parts " +
                               in_folder(dir.path("out"), "in-001.wav") + " to " +
                               in_folder(dir.path("out"), "in-003.wav") +
                               " are complete\nDone: 0 converted, 1 skipped, 0 left out, 0 not converted.\n");
}

} // namespace

namespace {

// --split=BYTES takes a part size alone, only after "=".
TEST(split, takes_a_part_size_from_102_to_16_mib)
{
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording_of(300));
    const std::string wrong =
        "--split=BYTES takes a part size from 102 to 16777216 bytes; see morventa --help.\n";
    for (const char* option : {"--split=101", "--split=16777217", "--split=", "--split=1k", "--split=-5",
                               "--split=99999999999999999999999"}) {
        tool_run run = run_morventa({option, dir.path("in.wav"), dir.path("out.wav")});
        EXPECT_EQ(run.status, 255) << option;
        EXPECT_EQ(run.console, wrong) << option;
        EXPECT_FALSE(file_exists(dir.path("out.wav"))) << option;
    }
    for (const char* option : {"--split=102", "--split=16777216", "--split"}) {
        tool_run run = run_morventa({option, dir.path("in.wav"), dir.path("out.wav")});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(file_exists(dir.path("out-001.wav")), std::string(option) == "--split=102") << option;
        EXPECT_EQ(file_exists(dir.path("out.wav")), std::string(option) != "--split=102") << option;
        for (const auto& entry : std::filesystem::directory_iterator(dir.root))
            if (entry.path().filename() != "in.wav")
                std::filesystem::remove(entry.path());
    }
    // The path after --split stays a path: here the one path of a wrong call.
    tool_run run = run_morventa({"--split", dir.path("in.wav")});
    EXPECT_EQ(run.status, 255);
}

// -p dates every part; --check judges every part's name and writes none;
// a device is written whole and said so; audio past 999 parts is refused
// with nothing kept.
TEST(split, dates_judges_and_refuses_every_part)
{
    scratch_dir dir;
    write_file(dir.path("in.wav"), recording_of(2000));
    const auto input_time = std::filesystem::last_write_time(dir.path("in.wav")) - std::chrono::hours(24);
    std::filesystem::last_write_time(dir.path("in.wav"), input_time);
    tool_run run = run_morventa({"-p", "--split=1001", dir.path("in.wav"), dir.path("out.wav")});
    EXPECT_EQ(run.status, 0);
    // Node passes the date as a double number of seconds: to a microsecond;
    // Windows keeps it to 100 ns.
    const std::chrono::nanoseconds resolution = testing_node_binary()      ? std::chrono::microseconds(2)
                                                : testing_windows_binary() ? std::chrono::nanoseconds(100)
                                                                           : std::chrono::nanoseconds(0);
    for (const char* part : {"out-001.wav", "out-002.wav", "out-003.wav"}) {
        const auto apart = std::filesystem::last_write_time(dir.path(part)) - input_time;
        EXPECT_LE(std::chrono::abs(apart), resolution) << part;
    }

    const bytes other = riff(kd57_fmt() + chunk("data", audio(300, 9)));
    write_file(dir.path("check-003.wav"), other);
    run = run_morventa({"--check", "--split=1001", dir.path("in.wav"), dir.path("check.wav")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.console.find("The output file " + dir.path("check-003.wav") + " is a recording; -f replaces it.\n"),
              std::string::npos)
        << run.console;
    std::remove(dir.path("check-003.wav").c_str());
    run = run_morventa({"--check", "--split=1001", dir.path("in.wav"), dir.path("check.wav")});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.console.find("Would be written as 3 parts, " + dir.path("check-001.wav") + " to " +
                               dir.path("check-003.wav") + ".\n"),
              std::string::npos)
        << run.console;
    EXPECT_FALSE(file_exists(dir.path("check-001.wav")));

    if (!testing_windows_binary()) {
        make_symlink("/dev/null", dir.path("null.wav"));
        run = run_morventa({"--split=1001", dir.path("in.wav"), dir.path("null.wav")});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.console.find("data: 2000 bytes\nNot split, as the output is no regular file.\n"),
                  std::string::npos)
            << run.console;
        EXPECT_FALSE(file_exists(dir.path("null-001.wav")));
    }

    write_file(dir.path("many.wav"), riff(chunk("data", audio(999 * 27 + 1))));
    run = run_morventa({"--split=102", dir.path("many.wav"), dir.path("m.wav")});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.console, "data: 26974 bytes\nThe output would need more than 999 parts; a larger --split=BYTES makes "
                           "fewer.\n");
    EXPECT_FALSE(file_exists(dir.path("m-001.wav")));
    EXPECT_FALSE(file_exists(dir.path("m-999.wav")));
    write_file(dir.path("late.wav"), riff(kd57_fmt() + chunk("data", audio(2000)) + chunk("fact", le32(1))));
    run = run_morventa({"--split=1001", dir.path("late.wav"), dir.path("late-out.wav")});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.console.find("A \"fact\" chunk follows audio already cut into parts without one; convert it without "
                               "--split.\n"),
              std::string::npos)
        << run.console;
    EXPECT_FALSE(file_exists(dir.path("late-out-001.wav")));
}

} // namespace
