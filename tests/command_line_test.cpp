// The command line (run/command_line.cpp): calls refused before anything
// is opened, the forms of each option, --help and --version, "--", and the
// wildcards that the Windows exe expands itself.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <sstream>

#include "run_of_many.h"
#include "tool_run.h"

namespace {

// Calls that are refused before anything is opened: status 255, one message,
// the folder left as it was.
struct refused_call {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    std::string console;
};

const char usage_text[] =
    "Syntax: MORVENTA <Palverin_KD57>.wav <Output>.wav\n"
    "\n"
    "This program converts Kelvane KD57 WAV files from various codecs into a\n"
    "variant suitable for playback on the M770. Note that the M770 cannot\n"
    "properly play back files larger than 64k (~3.5 min).\n";

const std::string one_path =
    ": No output named after it: an output file, or a folder for many inputs, comes last; see morventa --help.\n";

const refused_call refused_calls[] = {
    {"last_of_several_is_no_folder", {"@/a.wav", "@/b.wav", "@/notes.wav"},
     "@/notes.wav: Not a folder; the last of several arguments must be a folder; see morventa --help.\n"},
    {"last_of_several_is_missing", {"@/a.wav", "@/b.wav", "@/m770"},
     "@/m770: No such folder; the last of several arguments must be an existing folder; see morventa --help.\n"},
    {"a_walked_folder_into_a_missing_one", {"-r", "@/out", "@/m770"},
     "@/m770: No such folder; the last of several arguments must be an existing folder; see morventa --help.\n"},
    {"jobs_zero", {"-j", "0", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_not_a_number", {"-j", "abc", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_long_form_zero", {"--jobs=0", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_attached_not_a_number", {"-j4x", "@/a.wav", "@/out"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_without_a_number", {"-v", "-v", "-j"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    {"jobs_past_a_million", {"-j", "9999999", "@/a.wav", "@/out"}, "The number of jobs can be at most 128; see morventa --help.\n"},
    {"jobs_above_the_cap", {"-j", "129", "@/a.wav", "@/out"}, "The number of jobs can be at most 128; see morventa --help.\n"},
    {"jobs_far_above_the_cap", {"--jobs=99999999999999999999", "@/a.wav", "@/out"},
     "The number of jobs can be at most 128; see morventa --help.\n"},
    {"a_list_and_no_folder", {"-v", "--files-from=@/a.wav", "@/b.wav"},
     "@/b.wav: Not a folder; the last of several arguments must be a folder; see morventa --help.\n"},
    {"a_list_not_named", {"@/a.wav", "@/out", "--files-from"},
     "--files-from needs the name of a list file (- for standard input); see morventa --help.\n"},
    {"unknown_long_option", {"--josn", "@/a.wav", "@/b.wav", "@/out"},
     "--josn: No such option (a file of that name is reached as ./--josn or after --); morventa --help lists the "
     "options.\n"},
    {"unknown_option_after_the_paths", {"@/a.wav", "@/b.wav", "@/out", "-x"},
     "-x: No such option (a file of that name is reached as ./-x or after --); morventa --help lists the options.\n"},
    {"unknown_letter_in_a_bundle", {"-rnq", "@/a.wav", "@/out"},
     "-rnq: No such option (a file of that name is reached as ./-rnq or after --); morventa --help lists the "
     "options.\n"},
    {"a_value_to_an_option_that_takes_none", {"--json=yes", "@/a.wav", "@/out"},
     "--json=yes: No such option (a file of that name is reached as ./--json=yes or after --); morventa --help lists "
     "the options.\n"},
    // An option is never a path: one path and an option is wrong usage, said
    // in one line; so is a folder to walk without one to write into, or a
    // list without its folder. -u and -h are options of two arguments too.
    {"an_option_after_one_path", {"@/b.wav", "-v"}, "@/b.wav" + one_path},
    {"an_option_before_one_path", {"-j4", "@/b.wav"}, "@/b.wav" + one_path},
    {"update_and_one_path", {"-u", "@/b.wav"}, "@/b.wav" + one_path},
    {"a_walk_and_no_output", {"-r", "@/out"}, "@/out" + one_path},
    {"options_and_no_path", {"-v", "--json"}, "No input and no output named; see morventa --help.\n"},
    {"a_list_and_no_folder_at_all", {"--files-from", "@/out"},
     "@/out: Read as the list of --files-from; no folder for the listed inputs is named (it comes last); see morventa "
     "--help.\n"},
    // The output folder among the folders to walk, before anything is done.
    {"the_output_folder_walked", {"-r", "@/a.wav", "@/out", "@/out"}, "@/out" + walked_output},
    {"the_output_folder_walked_by_another_name", {"-r", "@/out/.", "@/out"}, "@/out/." + walked_output},
    // The cap's own digits, then one more: never read as the cap.
    {"jobs_ten_times_the_cap", {"-j", "1280", "@/a.wav", "@/out"}, "The number of jobs can be at most 128; see morventa --help.\n"},
    // Two arguments: "--" and one path is one path; -j takes a path as its
    // number, which it is not.
    {"dashes_and_one_path", {"--", "@/b.wav"}, usage_text},
    {"jobs_given_a_path", {"-j", "@/b.wav"}, "The number of jobs must be a whole number from 1 up; see morventa --help.\n"},
    // -j and its number are options of two arguments too: no path at all.
    {"jobs_and_its_number_alone", {"-j", "4"}, "No input and no output named; see morventa --help.\n"},
    {"jobs_spelled_long_and_its_number_alone", {"--jobs", "4"}, "No input and no output named; see morventa --help.\n"},
    // After "--" every argument is a path: three of them, the last no
    // folder. A folder alone is no run of many: the usage.
    {"options_after_dashes_are_paths", {"--", "-n", "@/a.wav", "@/x.wav"},
     "@/x.wav: No such folder; the last of several arguments must be an existing folder; see morventa --help.\n"},
    {"a_folder_alone", {"@/out"}, usage_text},
    // The options that have a long spelling alone answer to no letter, not
    // even to a byte of 1.
    {"a_letter_of_byte_one", {"-\x01", "@/a.wav", "@/out"},
     "-\x01: No such option (a file of that name is reached as ./-\x01 or after --); morventa --help lists the "
     "options.\n"},
};

void PrintTo(const refused_call& c, std::ostream* out)
{
    *out << c.name;
}

class refused : public testing::TestWithParam<refused_call> {};

TEST_P(refused, touches_nothing)
{
    folder_run dir;
    std::vector<std::string> args;
    for (std::string arg : GetParam().args)
        args.push_back(arg[0] == '@' ? dir.root + arg.substr(1) : arg);
    tool_run run = run_morventa(args);
    std::string console = GetParam().console;
    for (std::size_t at; (at = console.find('@')) != std::string::npos;)
        console.replace(at, 1, dir.root);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.console, console);
    EXPECT_EQ(read_file(dir.path("b.wav")), recording(2));
    EXPECT_EQ(read_file(dir.path("notes.wav")), "not a recording");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("out")));
}

INSTANTIATE_TEST_SUITE_P(calls, refused, testing::ValuesIn(refused_calls),
                         [](const testing::TestParamInfo<refused_call>& info) { return info.param.name; });

// Each form of an option that other command-line tools take gives the run
// of its plain spelling: bundles, values attached or following, options
// after the paths. Relative paths, so that both runs print the same.
struct option_form {
    const char* name;
    std::vector<std::string> typed, plain;
};

const option_form option_forms[] = {
    {"bundle", {"-vn", "a.wav", "out"}, {"--verbose", "--no-clobber", "a.wav", "out"}},
    {"bundle_of_three", {"-rnp", "tree", "out"}, {"-r", "-n", "-p", "tree", "out"}},
    {"update_bundled", {"-ru", "tree", "out"}, {"--recursive", "--update", "tree", "out"}},
    {"bundle_ending_in_a_value", {"-vj2", "a.wav", "b.wav", "out"}, {"-v", "--jobs=2", "a.wav", "b.wav", "out"}},
    {"value_attached", {"-j4", "a.wav", "b.wav", "out"}, {"--jobs=4", "a.wav", "b.wav", "out"}},
    {"value_following", {"-j", "4", "a.wav", "b.wav", "out"}, {"--jobs=4", "a.wav", "b.wav", "out"}},
    {"long_value_following", {"--jobs", "4", "a.wav", "b.wav", "out"}, {"--jobs=4", "a.wav", "b.wav", "out"}},
    {"list_following", {"--files-from", "list", "out"}, {"--files-from=list", "out"}},
    {"null_list_bundled", {"-r0", "--files-from", "list0", "out"}, {"--recursive", "--null", "--files-from=list0", "out"}},
    {"options_after_the_paths", {"a.wav", "b.wav", "out", "--json", "-j", "2"}, {"--json", "-j2", "a.wav", "b.wav", "out"}},
    {"options_between_the_paths", {"a.wav", "-v", "b.wav", "out"}, {"-v", "a.wav", "b.wav", "out"}},
    // The cap itself is a count of jobs like any other.
    {"jobs_at_the_cap", {"-j128", "a.wav", "b.wav", "out"}, {"a.wav", "b.wav", "out"}},
    {"jobs_at_the_cap_following", {"--jobs", "128", "a.wav", "b.wav", "out"}, {"a.wav", "b.wav", "out"}},
};

void PrintTo(const option_form& form, std::ostream* out)
{
    *out << form.name;
}

class forms : public testing::TestWithParam<option_form> {};

// The console and the files of a run in a fresh folder.
std::pair<tool_run, std::vector<std::string>> run_in_fresh_folder(const std::vector<std::string>& args)
{
    folder_run dir;
    std::filesystem::create_directories(dir.path("tree/sub"));
    write_file(dir.path("tree/sub/c.wav"), recording(3));
    write_file(dir.path("list"), "a.wav\nb.wav\n");
    write_file(dir.path("list0"), std::string("a.wav") + '\0' + "tree" + '\0');
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa(args, in_the_folder);
    return {run, files_under(dir.path("out"))};
}

TEST_P(forms, run_as_the_plain_spelling)
{
    auto typed = run_in_fresh_folder(GetParam().typed), plain = run_in_fresh_folder(GetParam().plain);
    EXPECT_EQ(plain.first.status, 0);
    EXPECT_FALSE(plain.second.empty());
    EXPECT_EQ(typed.first.status, plain.first.status);
    EXPECT_EQ(typed.first.console, plain.first.console);
    EXPECT_EQ(typed.second, plain.second);
}

INSTANTIATE_TEST_SUITE_P(options, forms, testing::ValuesIn(option_forms),
                         [](const testing::TestParamInfo<option_form>& info) { return info.param.name; });

// After "--" every argument is a path; before it, a file named like an
// option is reached as ./NAME.
TEST(options, a_file_named_like_an_option_is_reached_by_its_path)
{
    folder_run dir;
    write_file(dir.path("-v"), recording(5));
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run after_dashes = run_morventa({"-n", "--", "-v", "-j", "out"}, in_the_folder);
    tool_run dotted = run_morventa({"-j", "2", "./-v", "out"}, in_the_folder);
    // A lone "-" is no option: a path like any other.
    write_file(dir.path("-"), recording(6));
    tool_run dash = run_morventa({"-j", "1", "-", "out"}, in_the_folder);
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.console, converted_line("-", in_folder("out", "-")) +
                                "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/-")), converted(recording_chunks(6)));
    EXPECT_EQ(after_dashes.status, 1);
    EXPECT_EQ(after_dashes.console, converted_line("-v", in_folder("out", "-v")) +
                                        "-j: Can't open input file.\n"
                                        "Done: 1 converted, 0 skipped, 0 left out, 1 not converted "
                                        "(1 input_not_opened).\n");
    EXPECT_EQ(dotted.status, 0);
    EXPECT_EQ(dotted.console, converted_line("./-v", in_folder("out", "-v")) +
                                  "Done: 1 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/-v")), converted(recording_chunks(5)));
}

// --help lists each option once, in this order, by every spelling it has.
TEST(options, help_lists_every_option)
{
    tool_run run = run_morventa({"--help"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> listed;
    std::istringstream lines(run.console);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0) {
            // The spellings stand in the first 23 columns, the words from the 25th.
            std::string spelling = line.substr(0, 23);
            spelling.erase(0, spelling.find('-'));
            spelling.erase(spelling.find_last_not_of(' ') + 1);
            listed.push_back(spelling);
        }
    EXPECT_EQ(listed, (std::vector<std::string>{"-r, --recursive", "-j N, --jobs=N", "-n, --no-clobber", "-u, --update",
                                                "-f, --force", "-p, --preserve-time", "--split[=BYTES]", "-v, --verbose", "--check",
                                                "--json", "--files-from=LIST", "-0, --null", "-h, --help", "--version",
                                                "--"}))
        << run.console;
}

// --help and --version are read before the mode is chosen: paths or options
// around them change nothing, in a call of two arguments too.
struct help_call {
    const char* name;
    std::vector<std::string> args;
    const char* prints;  // the call whose console it prints: "--help" or "--version"
};

const help_call help_calls[] = {
    {"help_and_a_path", {"--help", "x.wav"}, "--help"},
    {"help_among_options_and_paths", {"-r", "--help", "a", "b", "c"}, "--help"},
    {"version_and_a_path", {"--version", "x.wav"}, "--version"},
    {"version_after_an_option_and_paths", {"-n", "--version", "a.wav", "b.wav"}, "--version"},
    {"h_and_a_path", {"-h", "x.wav"}, "--help"},
    {"h_alone", {"-h"}, "--help"},
    {"h_in_a_bundle", {"-rh", "a", "b", "c"}, "--help"},
};

void PrintTo(const help_call& c, std::ostream* out)
{
    *out << c.name;
}

class help_or_version : public testing::TestWithParam<help_call> {};

TEST_P(help_or_version, prints_as_alone)
{
    scratch_dir dir;
    run_options in_the_folder;
    in_the_folder.working_directory = dir.root;
    tool_run run = run_morventa(GetParam().args, in_the_folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, run_morventa({GetParam().prints}).console);
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
}

INSTANTIATE_TEST_SUITE_P(calls, help_or_version, testing::ValuesIn(help_calls),
                         [](const testing::TestParamInfo<help_call>& info) { return info.param.name; });

// After -- "--help" is the input's path like any other.
TEST(options, help_after_dashes_is_a_path)
{
    scratch_dir dir;
    tool_run run = run_morventa({"--", "--help", dir.path("out.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Can't open input file.\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
}

// cmd.exe hands `*.wav` over as typed: the exe expands it itself, sorted.
TEST(windows, the_exe_expands_wildcards_itself)
{
    if (!testing_windows_binary())
        GTEST_SKIP() << "for the Windows build: a POSIX shell expands wildcards before the tool starts";
    folder_run dir;
    tool_run run = run_morventa({dir.path("?.wav"), dir.path("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, converted_line(dir.path("a.wav"), dir.out("a.wav")) +
                               converted_line(dir.path("b.wav"), dir.out("b.wav")) +
                               "Done: 2 converted, 0 skipped, 0 left out, 0 not converted.\n");
    EXPECT_EQ(read_file(dir.path("out/b.wav")), converted(recording_chunks(2)));
}

} // namespace
