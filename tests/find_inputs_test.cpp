// Finding the inputs (run/find_inputs.cpp): -r walking a tree, the files it
// leaves out, how a folder is spelled, the lists of --files-from, and the
// descriptors a walk keeps.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "json_reading.h"
#include "run_of_many.h"
#include "tool_run.h"

namespace {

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
    EXPECT_EQ(run.console, dir.path("named.wav") + ": Is a named pipe that nothing writes to.\n" +
                               converted_line(dir.path("tree/c.wav"), dir.out("tree/c.wav")) +
                               dir.path("tree/fifo.wav") + ": Is no regular file; left out.\n" +
                               dir.path("tree/gone.wav") +
                               ": Is a symlink that leads to no file, or a loop of symlinks.\n" +
                               dir.path("tree/loop.wav") +
                               ": Is a symlink that leads to no file, or a loop of symlinks.\n"
                               "Done: 1 converted, 0 skipped, 1 left out, 3 not converted "
                               "(1 pipe_without_writer, 2 broken_link).\n");
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"tree/c.wav"}));
}

// Each file that -r leaves out, and the output folder named or met: a line
// with -v (a FIFO, a socket or a device named as a recording always), a
// JSON line with its reason, and the count; a run of nothing but such files
// ends with status 0 and says that nothing was converted. Paths relative to
// the scratch folder, "/" as the tool shows its separator.
struct left_out_case {
    const char* name;
    bool posix_only;  // FIFOs, devices and symlinks as POSIX makes them
    std::function<void(const scratch_dir&)> set_up;  // makes tree/ and what is left out in it
    std::vector<std::string> paths;
    std::string left_out;  // the path that is left out
    std::string message;
    const char* reason;
    bool as_another_user = false;  // run as a user who may not look into a folder that root keeps
};

const left_out_case left_out_cases[] = {
    {"a_name_not_ending_in_wav", false, [](const scratch_dir& dir) { write_file(dir.path("tree/notes.txt"), "x"); },
     {"-r", "tree", "out"}, "tree/notes.txt", "Its name does not end in .wav; left out.", "not_named_wav"},
    {"a_fifo_not_named_wav", true,
     [](const scratch_dir& dir) { ASSERT_EQ(mkfifo(dir.path("tree/pipe").c_str(), 0600), 0); }, {"-r", "tree", "out"},
     "tree/pipe", "Its name does not end in .wav; left out.", "not_named_wav"},
    {"a_fifo_named_wav", true,
     [](const scratch_dir& dir) { ASSERT_EQ(mkfifo(dir.path("tree/pipe.wav").c_str(), 0600), 0); },
     {"-r", "tree", "out"}, "tree/pipe.wav", "Is no regular file; left out.", "not_regular_file"},
    {"a_device_named_wav", true, [](const scratch_dir& dir) { make_symlink("/dev/null", dir.path("tree/null.wav")); },
     {"-r", "tree", "out"}, "tree/null.wav", "Is no regular file; left out.", "not_regular_file"},
    {"a_symlink_to_a_folder", true, [](const scratch_dir& dir) { make_symlink("..", dir.path("tree/up")); },
     {"-r", "tree", "out"}, "tree/up", "Is a symlink to a folder, which -r does not walk; left out.",
     "symlink_to_folder"},
    {"a_symlink_to_a_folder_named_wav", true, [](const scratch_dir& dir) { make_symlink("..", dir.path("tree/up.wav")); },
     {"-r", "tree", "out"}, "tree/up.wav", "Is a symlink to a folder, which -r does not walk; left out.",
     "symlink_to_folder"},
    {"the_output_folder_inside_the_tree", false,
     [](const scratch_dir& dir) { std::filesystem::create_directory(dir.path("tree/m770")); },
     {"-r", "tree", "tree/m770"}, "tree/m770", "Is the output folder; left out.", "output_folder"},
    // As `morventa * m770` names it: without -r it is no folder to walk.
    {"the_output_folder_named_without_r", false, [](const scratch_dir&) {}, {"out", "out"}, "out",
     "Is the output folder; left out.", "output_folder"},
    // A symlink whose file the user may not look at: what it leads to is
    // no file of the walk's, and no broken link either.
    {"a_symlink_into_a_folder_the_user_may_not_search", true,
     [](const scratch_dir& dir) {
         std::filesystem::create_directory(dir.path("private"));
         write_file(dir.path("private/x.wav"), recording(1));
         ASSERT_EQ(chmod(dir.path("private").c_str(), 0700), 0);
         make_symlink("../private/x.wav", dir.path("tree/hidden.wav"));
     },
     {"-r", "tree", "out"}, "tree/hidden.wav", "What it is could not be told; left out.", "kind_unknown", true},
};

void PrintTo(const left_out_case& c, std::ostream* out)
{
    *out << c.name;
}

class left_out_file : public testing::TestWithParam<left_out_case> {};

TEST_P(left_out_file, has_its_line_with_v_and_in_json)
{
    const left_out_case& c = GetParam();
    if (c.posix_only && (testing_windows_binary() || testing_node_binary()))
        GTEST_SKIP() << "makes FIFOs and POSIX symlinks";
    if (c.as_another_user && geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user";
    scratch_dir dir;
    std::filesystem::create_directories(dir.path("tree"));
    std::filesystem::create_directories(dir.path("out"));
    c.set_up(dir);
    if (c.as_another_user) {
        ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    }
    auto run_with = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = options;
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        run_options quick;
        quick.deadline_seconds = 10;
        quick.working_directory = dir.root;
        quick.unprivileged = c.as_another_user;
        tool_run run = run_morventa(args, quick);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 0);
        return run.console;
    };
    const std::string line = shown_path(c.left_out) + ": " + c.message + "\n";
    const bool always = c.reason == std::string("not_regular_file");
    EXPECT_EQ(run_with({}), (always ? line : "") + "Done: nothing converted, 1 left out; -v names them.\n");
    EXPECT_EQ(run_with({"-v"}), line + "Done: nothing converted, 1 left out.\n");
    EXPECT_EQ(run_with({"--check", "-v"}), line + "Checked: nothing would be converted, 1 left out.\n");
    EXPECT_EQ(run_with({"--json"}),
              "{\"input\":\"" + json_path(c.left_out) + "\",\"output\":null,\"outcome\":\"left_out\",\"status\":0,"
              "\"message\":\"" + c.message + "\",\"reason\":\"" + c.reason +
              "\",\"chunks\":[],\"formats\":[],\"mended\":null,\"audio_bytes\":0,\"bytes\":null}\n"
              "{\"summary\":{\"converted\":0,\"mended\":0,\"skipped\":0,\"left_out\":1,\"not_converted\":0,"
              "\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[],\"check\":false,\"status\":0}}\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

INSTANTIATE_TEST_SUITE_P(cases, left_out_file, testing::ValuesIn(left_out_cases),
                         [](const testing::TestParamInfo<left_out_case>& info) { return info.param.name; });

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
                       "./in/./up.wav" + '\0' + dir.path("b.wav") + '\0';
    run_options options;
    options.standard_input = &list;
    options.working_directory = dir.root;
    tool_run run = run_morventa({"-0", "--files-from=-", dir.path("a.wav"), "out"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), "out/a.wav") +
                               converted_line("in/sub/line\\nbreak.wav", "out/in/sub/line\\nbreak.wav") +
                               converted_line("./in/sub/../up.wav", "out/up.wav") +
                               converted_line("./in/./up.wav", "out/in/up.wav") +
                               converted_line(dir.path("b.wav"), "out/b.wav") +
                               "Done: 5 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/in/sub/line\nbreak.wav")), converted(recording_chunks(6)));
    EXPECT_EQ(read_file(dir.path("out/up.wav")), converted(recording_chunks(7)));

    // One a line, a CR before the newline dropped; a folder named with its
    // separator after it.
    const bytes lines = dir.path("a.wav") + "\n" + dir.path("b.wav") + "\r\n";
    options.standard_input = &lines;
    run = run_morventa({"--files-from=-", dir.path("out") + "/"}, options);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.path("out/a.wav")) +
                               converted_line(dir.path("b.wav"), dir.path("out/b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 0 not converted.\n");

    run = run_morventa({"--files-from=" + dir.path("no-such-list"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, dir.path("no-such-list") + ": Can't open list file.\n");
}

// A NUL-separated list read as lines is refused whole: nothing converts, the
// inputs named beside it included.
TEST(files_from, a_list_with_nul_bytes_needs_the_null_option)
{
    folder_run dir;
    write_file(dir.path("list"), dir.path("a.wav") + '\0' + dir.path("b.wav") + '\0');
    tool_run run = run_morventa({dir.path("b.wav"), "--files-from", dir.path("list"), dir.path("out")});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, dir.path("list") + ": The list holds NUL bytes; -0 reads NUL-separated names; see morventa --help.\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
    run = run_morventa({"-0", dir.path("b.wav"), "--files-from", dir.path("list"), dir.path("out")});
    EXPECT_EQ(run.status, 2);  // b.wav twice: the second is a collision
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// With -r a listed folder is walked like a named one: the output folder
// listed among them is refused before anything is converted.
TEST(files_from, the_output_folder_listed_with_r_is_refused)
{
    folder_run dir;
    write_file(dir.path("list"), dir.path("a.wav") + "\n" + dir.path("out") + "\n");
    tool_run run = run_morventa({"-r", "--files-from", dir.path("list"), dir.path("out")});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, dir.path("out") + walked_output);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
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
    EXPECT_EQ(run.console, converted_line(dir.path("rec/day 1/call/one.WAV"), dir.out("rec/day 1/call/one.WAV")) +
                               converted_line(dir.path("rec/day 1/two.wav"), dir.out("rec/day 1/two.wav")) +
                               converted_line(dir.path("rec/linked.wav"), dir.out("rec/linked.wav")) +
                               "Done: 3 converted, 0 skipped, 2 left out, 0 not converted.\n");
    EXPECT_EQ(files_under(dir.path("out")), (std::vector<std::string>{"rec/day 1/call/one.WAV", "rec/day 1/two.wav",
                                                                      "rec/linked.wav"}));
    EXPECT_EQ(read_file(dir.path("out/rec/day 1/call/one.WAV")), converted(recording_chunks(1)));
    EXPECT_EQ(read_file(dir.path("out/rec/linked.wav")), converted(recording_chunks(2)));
    // Every entry accounted for, in the walk's order, and summed up.
    run = run_morventa({"-r", "-n", "--json", dir.path("rec"), dir.path("out")});
    std::vector<std::string> seen;
    std::vector<json_value> lines = json_lines(run.console);
    for (const json_value& line : lines)
        if (line.member("input"))
            seen.push_back(line.member("input")->text + ": " + line.member("outcome")->text);
    EXPECT_EQ(seen, (std::vector<std::string>{dir.path("rec/day 1/call/one.WAV") + ": skipped",
                                              dir.path("rec/day 1/two.wav") + ": skipped",
                                              dir.path("rec/linked.wav") + ": skipped",
                                              dir.path("rec/loop") + ": left_out",
                                              dir.path("rec/readme.txt") + ": left_out"}));
    EXPECT_EQ(run.console.substr(run.console.rfind("{\"summary\"")),
              "{\"summary\":{\"converted\":0,\"mended\":0,\"skipped\":3,\"left_out\":2,\"not_converted\":0,"
              "\"too_long_for_m770\":0,\"parts_made\":0,\"failures\":[],\"check\":false,\"status\":0}}\n");

    // A named folder without -r is said to be one.
    run = run_morventa({dir.path("rec"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, dir.path("rec") + ": Is a folder; -r converts the recordings in it.\n"
                                             "Done: 0 converted, 0 skipped, 0 left out, 1 not converted "
                                             "(1 folder_not_walked).\n");
    // The output folder as the folder to walk is refused before anything.
    run = run_morventa({"-r", dir.path("out"), dir.path("out")});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, dir.path("out") + walked_output);
    // How the folder is spelled: see folder_spelling.
}

// Each folder is walked in the byte order of its names, files and folders
// together, depth first, whatever order they were made in (tmpfs and ext4
// list them otherwise); the first of two inputs for one output is the first
// in that order.
TEST(recursive, walks_each_folder_in_name_order)
{
    folder_run dir;
    const std::vector<std::string> made = {"tree/z.wav", "tree/\xc3\xa9.wav", "tree/b/2.wav", "tree/b/1.wav",
                                           "tree/a.wav", "tree/a/x.wav", "tree/B.wav", "tree/.hidden.wav"};
    for (std::size_t i = 0; i < made.size(); ++i) {
        std::filesystem::create_directories(std::filesystem::path(dir.path(made[i])).parent_path());
        write_file(dir.path(made[i]), recording(10 + static_cast<unsigned>(i)));
    }
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa({"-r", "-j", "8", "tree", "out"}, in_the_folder);
    std::string expected;
    for (std::string name : {".hidden.wav", "B.wav", "a/x.wav", "a.wav", "b/1.wav", "b/2.wav", "z.wav",
                             "\xc3\xa9.wav"}) {
        if (name[1] == '/')
            name = in_folder(name.substr(0, 1), name.substr(2));  // Windows shows its own separator
        expected += converted_line(in_folder("tree", name), in_folder(in_folder("out", "tree"), name));
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, expected + "Done: 8 converted, 0 skipped, 0 left out, 0 not converted.\n");
}

// A walk takes the names that end in ".wav", in any case, and leaves out
// each name that comes close: another letter in any of the three places,
// no dot, a letter more or less. It makes the folder that the outputs need
// and no other.
TEST(recursive, takes_only_names_that_end_in_dot_wav)
{
    folder_run dir;
    const std::vector<std::string> taken = {"a.wav", "b.WAV", "c.wAv"};
    const std::vector<std::string> left_out = {"readme", "xwav", "d.xav", "e.wxv", "f.wax", "g.wa", "h.wavx", "wav"};
    std::filesystem::create_directory(dir.path("tree"));
    for (const std::string& name : taken)
        write_file(dir.path("tree/" + name), recording(4));
    for (const std::string& name : left_out)
        write_file(dir.path("tree/" + name), recording(5));
    tool_run run = run_morventa({"-r", dir.path("tree"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    std::string lines;
    for (const std::string& name : taken)
        lines += converted_line(in_folder(dir.path("tree"), name), in_folder(dir.out("tree"), name));
    EXPECT_EQ(run.console, lines + "Done: 3 converted, 0 skipped, 8 left out, 0 not converted.\n");
    // The outputs and the folder made for them, and nothing more.
    std::vector<std::string> expected = {"tree"}, made;
    for (const std::string& name : taken)
        expected.push_back("tree/" + name);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path("out")))
        made.push_back(std::filesystem::relative(entry.path(), dir.path("out")).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, expected);
}

// How a folder to walk is spelled: a folder named "." or ".." is walked
// into the output folder itself, and separators after a folder's name are
// no part of it; the outputs take no name of them, and each line shows the
// input as the spelling leads to it. Paths with "/", as shown_path shows
// them.
struct folder_spelling_case {
    const char* name;
    std::string spelling;
    // Each input converted, in the order of the walk: as its line shows it,
    // and its output under out/.
    std::vector<std::pair<std::string, std::string>> converted;
};

const folder_spelling_case folder_spelling_cases[] = {
    {"dot", "tree/.", {{"tree/./sub/x.wav", "sub/x.wav"}, {"tree/./y.wav", "y.wav"}}},
    {"dot_dot", "tree/sub/..", {{"tree/sub/../sub/x.wav", "sub/x.wav"}, {"tree/sub/../y.wav", "y.wav"}}},
    {"separators_after_the_name", "tree/sub//", {{"tree/sub//x.wav", "sub/x.wav"}}},
    {"one_separator_after_the_name", "tree/sub/", {{"tree/sub/x.wav", "sub/x.wav"}}},
    {"dot_and_separators_after_it", "tree/sub/.//", {{"tree/sub/.//x.wav", "x.wav"}}},
};

void PrintTo(const folder_spelling_case& c, std::ostream* out)
{
    *out << c.name;
}

class folder_spelling : public testing::TestWithParam<folder_spelling_case> {};

TEST_P(folder_spelling, gives_the_outputs_no_name_of_it)
{
    const folder_spelling_case& c = GetParam();
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/sub"));
    write_file(dir.path("tree/sub/x.wav"), recording(6));
    write_file(dir.path("tree/y.wav"), recording(7));
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa({"-r", shown_path(c.spelling), "out"}, in_the_folder);
    EXPECT_EQ(run.status, 0);
    std::string lines;
    std::map<std::string, bytes> outputs;
    for (const auto& [input, output] : c.converted) {
        lines += converted_line(shown_path(input), shown_path("out/" + output));
        outputs[output] = converted(recording_chunks(output == "y.wav" ? 7 : 6));
    }
    EXPECT_EQ(run.console, lines + "Done: " + std::to_string(c.converted.size()) +
                               " converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(contents_under(dir.path("out")), outputs);
}

INSTANTIATE_TEST_SUITE_P(cases, folder_spelling, testing::ValuesIn(folder_spelling_cases),
                         [](const testing::TestParamInfo<folder_spelling_case>& info) { return info.param.name; });

// A list's last name needs no separator after it, as lines (a CR before
// the end dropped as before a newline) or with -0.
TEST(files_from, the_last_name_needs_no_separator_after_it)
{
    struct {
        const char* name;
        bool null_separated;
        std::string after_first, after_last;
    } const lists[] = {
        {"lines", false, "\n", ""},
        {"lines_ending_in_cr_lf", false, "\r\n", "\r"},
        {"nul_separated", true, std::string(1, '\0'), ""},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.name);
        folder_run dir;
        const bytes list = dir.path("a.wav") + c.after_first + dir.path("b.wav") + c.after_last;
        run_options options;
        options.standard_input = &list;
        std::vector<std::string> arguments = {"--files-from=-", dir.path("out")};
        if (c.null_separated)
            arguments.insert(arguments.begin(), "-0");
        tool_run run = run_morventa(arguments, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                                   converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                                   "Done: 2 converted, 0 skipped, 0 left out, 0 not converted.\n");
    }
}

// A list that opens but cannot be read (a folder) is one line of its own,
// after the inputs named and those it gave.
TEST(files_from, a_list_that_cannot_be_read_has_its_line_after_the_inputs)
{
    if (testing_windows_binary() || testing_node_binary())
        GTEST_SKIP() << "a folder opens as a stream on a native POSIX build alone";
    folder_run dir;
    std::filesystem::create_directory(dir.path("folder"));
    tool_run run = run_morventa({"--files-from", dir.path("folder"), dir.path("a.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) + dir.path("folder") +
                               ": Can't read list file.\n"
                               "Done: 1 converted, 0 skipped, 0 left out, 1 not converted (1 list_unreadable).\n");
}

// The folders under the output folder keep no descriptor beyond the one
// kept open from one output to the next: with few to spare, many outputs in
// a folder of the tree are all written, and many folders refused on the way
// (here symlinks) each say so.
TEST(recursive, entering_the_folders_keeps_no_descriptor)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/sub"));
    std::filesystem::create_directory(dir.path("elsewhere"));
    std::vector<std::string> refused_args = {"-j", "1", "-r"};
    std::string refused_lines;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "in-" + std::to_string(i) + ".wav", tree = "t-" + std::to_string(i);
        write_file(dir.path("tree/sub/" + name), recording(1));
        std::filesystem::create_directory(dir.path(tree));
        write_file(dir.path(tree + "/in.wav"), recording(2));
        make_symlink("../elsewhere", dir.path("out/" + tree));
        refused_args.push_back(dir.path(tree));
        refused_lines += in_folder(dir.path(tree), "in.wav") + is_a_link + "\n";
    }
    refused_args.push_back(dir.path("out"));
    run_options few;
    few.descriptor_limit = 16;
    tool_run run = run_morventa({"-j", "1", "-r", dir.path("tree"), dir.path("out")}, few);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> names = files_under(dir.path("tree/sub"));  // in byte order, as the walk takes them
    std::string converted_lines;
    for (const std::string& name : names) {
        const std::string in_sub = in_folder(in_folder("tree", "sub"), name);
        converted_lines += converted_line(in_folder(dir.root, in_sub), in_folder(dir.path("out"), in_sub));
        EXPECT_EQ(read_file(dir.path("out/tree/sub/" + name)), converted(recording_chunks(1))) << name;
    }
    EXPECT_EQ(run.console, converted_lines + "Done: 40 converted, 0 skipped, 0 left out, 0 not converted.\n");
    run = run_morventa(refused_args, few);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console,
              refused_lines + "Done: 0 converted, 0 skipped, 0 left out, 40 not converted (40 output_is_link).\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("elsewhere")));
}

} // namespace
