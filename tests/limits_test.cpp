// The run of many at the machine's limits: little address space, few
// descriptors, a tree deeper than PATH_MAX. Whatever runs out, every input
// gets its line, in order, no output is left empty, and nothing aborts.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

bytes recording_chunks(unsigned seed)
{
    return chunk("fact", le32(8000)) + chunk("data", audio(300 + seed, seed));
}

bytes recording(unsigned seed)
{
    return riff(kd57_fmt(0x181C) + chunk("LIST", "INFO") + recording_chunks(seed));
}

// Why the limits of these cases cannot be set on the binary under test, or
// nullptr: a sanitizer's runtime takes more address space than any limit
// here leaves, and a launcher (qemu) starts threads of its own.
const char* limits_unavailable()
{
    if (const char* why = signals_unavailable())
        return why;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "a sanitizer's runtime needs more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return "a sanitizer's runtime needs more address space than the limit leaves";
#endif
#endif
    const char* launcher = std::getenv("MORVENTA_LAUNCHER");
    if (launcher && *launcher)
        return "the launcher maps and starts more than the limit leaves";
    return nullptr;
}

std::string converted_line(const std::string& input, const std::string& output)
{
    return input + ": converted to " + output + "\n";
}

std::vector<std::string> lines_of(const std::string& console)
{
    std::vector<std::string> lines;
    std::istringstream read(console);
    for (std::string line; std::getline(read, line);)
        lines.push_back(line);
    return lines;
}

// A folder of inputs: every third one no recording, the rest recordings.
struct many_inputs : scratch_dir {
    explicit many_inputs(int count)
    {
        std::filesystem::create_directory(path("in"));
        std::filesystem::create_directory(path("out"));
        for (int i = 0; i < count; ++i) {
            names.push_back(path("in/" + std::to_string(100000 + i) + ".wav"));
            write_file(names.back(), i % 3 == 2 ? bytes("not a recording") : recording(i % 5));
        }
    }
    std::vector<std::string> names;
};

// What a run over `inputs.names` must leave, whatever it ran short of: no
// signal, one line for each input in input order that says what came of it
// (and only the outcomes listed), then the summary; each output complete,
// each converted one said so, and no file that is not a complete output.
void expect_every_input_its_line(const many_inputs& inputs, const tool_run& run,
                                 const std::vector<std::string>& endings)
{
    ASSERT_EQ(run.signal, 0) << run.console;
    EXPECT_FALSE(run.timed_out);
    std::vector<std::string> lines = lines_of(run.console);
    ASSERT_EQ(lines.size(), inputs.names.size() + 1) << run.console.substr(0, 2000);
    EXPECT_EQ(lines.back().rfind("Done: ", 0), 0u) << lines.back();
    std::size_t converted_count = 0;
    for (std::size_t i = 0; i < inputs.names.size(); ++i) {
        const std::string start = inputs.names[i] + ": ";
        ASSERT_EQ(lines[i].rfind(start, 0), 0u) << i << ": " << lines[i];
        std::string said = lines[i].substr(start.size());
        bool known = false;
        for (const std::string& ending : endings)
            known = known || said == ending;
        EXPECT_TRUE(known) << lines[i];
        if (said.rfind("converted to ", 0) == 0) {
            ++converted_count;
            EXPECT_EQ(read_file(said.substr(13)), converted(recording_chunks((100000 + i) % 5))) << lines[i];
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inputs.path("out")),
                            std::filesystem::directory_iterator()),
              static_cast<long>(converted_count));
}

std::string output_of(const many_inputs& inputs, const std::string& input)
{
    return inputs.path("out/") + input.substr(input.rfind('/') + 1);
}

// Address space from little more than the tool needs to start to what holds
// a few of its threads: memory runs out for some conversions, their buffers
// or their lines, or for none. Each input that runs out fails alone.
TEST(limits, little_address_space_leaves_every_input_its_line)
{
    if (const char* why = limits_unavailable())
        GTEST_SKIP() << why;
    many_inputs inputs(3000);
    std::vector<std::string> args = inputs.names;
    args.push_back(inputs.path("out"));
    for (long megabytes : {6, 10, 20, 32, 45}) {
        std::filesystem::remove_all(inputs.path("out"));
        std::filesystem::create_directory(inputs.path("out"));
        run_options limited;
        limited.address_space_limit = megabytes << 20;
        tool_run run = run_morventa(args, limited);
        SCOPED_TRACE(std::to_string(megabytes) + " MiB");
        EXPECT_TRUE(run.status == 2 || run.status == 3) << run.status;
        // The endings with the output's path are checked by the output's
        // bytes; the rest must be one of these.
        std::vector<std::string> endings = {"Not a WAV file.", "Out of memory."};
        for (const std::string& name : inputs.names)
            endings.push_back("converted to " + output_of(inputs, name));
        expect_every_input_its_line(inputs, run, endings);
    }
}

// Few descriptors: -j is lowered to what the limit holds, said on standard
// error, and every readable input converts; with none to spare for an
// input, each says that, never that it could not be opened.
TEST(limits, few_descriptors_lower_the_jobs_and_no_input_reads_as_unopened)
{
    if (const char* why = limits_unavailable())
        GTEST_SKIP() << why;
    many_inputs inputs(3000);
    std::vector<std::string> args = {"-j", "8"};
    args.insert(args.end(), inputs.names.begin(), inputs.names.end());
    args.push_back(inputs.path("out"));
    std::vector<std::string> endings = {"Not a WAV file."};
    for (const std::string& name : inputs.names)
        endings.push_back("converted to " + output_of(inputs, name));

    run_options twenty;
    twenty.descriptor_limit = 20;
    twenty.errors_on_console = true;
    tool_run run = run_morventa(args, twenty);
    const std::string lowered =
        "morventa: -j 8 lowered to 1: the limit of 20 open files holds no more conversions at once.\n";
    ASSERT_EQ(run.console.substr(0, lowered.size()), lowered);
    run.console.erase(0, lowered.size());
    EXPECT_EQ(run.status, 3);
    expect_every_input_its_line(inputs, run, endings);
    EXPECT_EQ(lines_of(run.console).back(), "Done: 2000 converted, 0 skipped, 0 left out, 1000 not converted (1000 not_wav).");

    // One descriptor beside the standard streams, which the walk of the
    // folder holds: no input can be opened, and each says why. Fewer than
    // one conversion's descriptors still leave one job, as standard error
    // says.
    std::filesystem::remove_all(inputs.path("out"));
    std::filesystem::create_directory(inputs.path("out"));
    run_options four;
    four.descriptor_limit = 4;
    four.errors_file = inputs.path("errors.txt");
    run = run_morventa({"-j", "8", "-r", inputs.path("in"), inputs.path("out")}, four);
    EXPECT_EQ(run.status, 2);
    expect_every_input_its_line(inputs, run, {"Too many open files."});
    EXPECT_EQ(read_file(inputs.path("errors.txt")),
              "morventa: -j 8 lowered to 1: the limit of 4 open files holds no more conversions at once.\n");
}

// Named inputs, no folder walked: each input opens, and what its output
// needs beside it is wanting. Five descriptors hold a new output but not the
// file written beside an earlier conversion, which stays as it was; four
// hold no output at all. Each input that finds none says so.
TEST(limits, few_descriptors_for_an_output_are_said_as_such)
{
    if (const char* why = limits_unavailable())
        GTEST_SKIP() << why;
    const bytes earlier = converted(chunk("data", "earlier"));
    for (int descriptors : {5, 4}) {
        SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
        scratch_dir dir;
        std::filesystem::create_directory(dir.path("in"));
        std::filesystem::create_directory(dir.path("out"));
        std::vector<std::string> args = {"-j", "8"};
        std::string expected;
        int converted_count = 0;
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::to_string(i) + ".wav";
            const bool existing = i % 2 == 1;
            write_file(dir.path("in/" + name), recording(i));
            if (existing)
                write_file(dir.path("out/" + name), earlier);
            args.push_back(dir.path("in/" + name));
            bool converts = descriptors == 5 && !existing;
            converted_count += converts;
            expected += dir.path("in/" + name) + ": " +
                        (converts ? "converted to " + dir.path("out/" + name) : std::string("Too many open files.")) +
                        "\n";
        }
        args.push_back(dir.path("out"));
        expected += "Done: " + std::to_string(converted_count) + " converted, 0 skipped, 0 left out, " +
                    std::to_string(6 - converted_count) + " not converted (" + std::to_string(6 - converted_count) +
                    " no_descriptors).\n";
        run_options few;
        few.descriptor_limit = descriptors;
        tool_run run = run_morventa(args, few);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.console, expected);
        for (int i = 0; i < 6; ++i) {
            const std::string output = dir.path("out/" + std::to_string(i) + ".wav");
            if (i % 2 == 1)
                EXPECT_EQ(read_file(output), earlier) << i;
            else if (descriptors == 5)
                EXPECT_EQ(read_file(output), converted(recording_chunks(i))) << i;
            else
                EXPECT_FALSE(file_exists(output)) << i;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("out")),
                                std::filesystem::directory_iterator()),
                  descriptors == 5 ? 6 : 3);
    }
}

// The files under `root` (folders too, with a trailing '/'), each with its bytes.
std::map<std::string, bytes> files_under(const std::string& root)
{
    std::map<std::string, bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = entry.path().string().substr(root.size());
        if (entry.is_directory())
            files[relative + "/"] = "";
        else
            files[relative] = read_file(entry.path().string());
    }
    return files;
}

// A run with the preloaded library in the tool: `failing` its call to fail,
// 0 none; `counted` receives the number of calls the run made.
tool_run run_with_allocations(const std::vector<std::string>& args, const scratch_dir& dir, unsigned long failing,
                              unsigned long* counted = nullptr)
{
    run_options options;
    const std::string count_file = dir.path("allocations");
    options.environment = {std::string("LD_PRELOAD=") + MORVENTA_FAIL_ALLOCATION,
                           "MORVENTA_FAIL_ALLOCATION=" + std::to_string(failing),
                           "MORVENTA_COUNT_ALLOCATIONS=" + count_file};
    std::filesystem::remove(count_file);
    tool_run run = run_morventa(args, options);
    if (counted)
        *counted = file_exists(count_file) ? std::stoul(read_file(count_file)) : 0;
    std::filesystem::remove(count_file);
    return run;
}

// Every allocation of a run fails in turn, one at a time, on the output side
// too (the name beside an earlier conversion, the slot's copy of a name, the
// stream): no abort, no signal; each input's line is its own or says "Out of
// memory." (or its folder's does), or the whole run does; and every file is
// as before the run or the complete conversion, nothing beside.
TEST(limits, each_allocation_that_fails_is_out_of_memory_and_loses_no_file)
{
    if (const char* why = limits_unavailable())
        GTEST_SKIP() << why;
#ifndef MORVENTA_FAIL_ALLOCATION
    GTEST_SKIP() << "no library to preload: Linux alone";
#else
    const bytes earlier = converted(chunk("data", "earlier"));
    // The single run's input and output (under the scratch folder), or a
    // run of many over the whole of "in".
    struct {
        const char* name;
        const char* input;
        const char* output;
        bool many;
    } const cases[] = {
        {"new_output", "in/a.wav", "out/a.wav", false},
        {"over_an_earlier_conversion", "in/b.wav", "out/b.wav", false},
        {"run_of_many", "in", "out", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        auto make_files = [&] {
            std::filesystem::remove_all(dir.path("in"));
            std::filesystem::remove_all(dir.path("out"));
            std::filesystem::create_directories(dir.path("in/sub"));
            write_file(dir.path("in/a.wav"), recording(1));
            write_file(dir.path("in/b.wav"), recording(2));
            write_file(dir.path("in/sub/c.wav"), recording(3));
            write_file(dir.path("in/d.wav"), "not a recording");
            std::filesystem::create_directories(dir.path(c.many ? "out/in" : "out"));
            write_file(dir.path(c.many ? "out/in/b.wav" : "out/b.wav"), earlier);
        };
        std::vector<std::string> args = {dir.path(c.input), dir.path(c.output)};
        if (c.many)
            args.insert(args.begin(), {"-r", "-j", "1"});
        make_files();
        const std::map<std::string, bytes> before = files_under(dir.path("out"));
        unsigned long count = 0;
        const tool_run normal = run_with_allocations(args, dir, 0, &count);
        if (count == 0)
            GTEST_SKIP() << "the binary under test takes no preloaded library (a static one)";
        const std::map<std::string, bytes> after = files_under(dir.path("out"));
        std::vector<std::string> normal_lines = lines_of(normal.console);
        for (unsigned long failing = 1; failing <= count + 2; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(count));
            make_files();
            tool_run run = run_with_allocations(args, dir, failing);
            ASSERT_EQ(run.signal, 0) << run.console;
            ASSERT_FALSE(run.timed_out);
            const bool short_of_memory = run.console.find("Out of memory.") != std::string::npos;
            if (!short_of_memory) {
                EXPECT_EQ(run.status, normal.status);
                EXPECT_EQ(run.console, normal.console);
                EXPECT_EQ(files_under(dir.path("out")), after);
                continue;
            }
            EXPECT_TRUE(run.status == 2 || run.status == normal.status) << run.status;
            std::vector<std::string> lines = lines_of(run.console);
            if (!c.many || lines.size() == 1) {
                EXPECT_EQ(run.console, "Out of memory.\n");
                EXPECT_EQ(files_under(dir.path("out")), before);
                continue;
            }
            // Each line is the normal run's, or says that memory ran out.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().rfind("Done: ", 0), 0u) << lines.back();
            const std::string ending = ": Out of memory.";
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                bool own = std::find(normal_lines.begin(), normal_lines.end(), lines[i]) != normal_lines.end();
                bool out_of_memory = lines[i].size() > ending.size() &&
                                     lines[i].compare(lines[i].size() - ending.size(), ending.size(), ending) == 0;
                EXPECT_TRUE(own || out_of_memory) << lines[i];
            }
            // Each output as it was before, or the normal run's conversion.
            for (const auto& [name, content] : files_under(dir.path("out"))) {
                bool as_before = before.count(name) && before.at(name) == content;
                bool as_converted = after.count(name) && after.at(name) == content;
                EXPECT_TRUE(as_before || as_converted) << name;
            }
            for (const auto& [name, content] : before)
                EXPECT_TRUE(std::filesystem::exists(dir.path("out" + name))) << name;
        }
    }
#endif
}

// Makes `depth` nested folders of `name_size` characters each under `root`,
// by descriptor (their path passes PATH_MAX), with a recording in each of
// the deepest three, and gives their relative paths.
std::vector<std::string> make_deep_tree(const std::string& root, int depth, std::size_t name_size)
{
    std::vector<std::string> recordings;
    std::string relative;
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < depth && folder >= 0; ++level) {
        std::string name = std::to_string(level) + std::string(name_size, 'd');
        relative += (relative.empty() ? "" : "/") + name;
        mkdirat(folder, name.c_str(), 0755);
        int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
        if (folder >= 0 && level >= depth - 3) {
            bytes content = recording(static_cast<unsigned>(level));
            int file = openat(folder, "deep.wav", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            EXPECT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
            close(file);
            recordings.push_back(relative + "/deep.wav");
        }
    }
    if (folder >= 0)
        close(folder);
    return recordings;
}

// Reads a file whose path may pass PATH_MAX, one folder at a time.
bytes read_deep(const std::string& root, const std::string& relative)
{
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::size_t at = 0;
    for (std::size_t slash; folder >= 0 && (slash = relative.find('/', at)) != std::string::npos; at = slash + 1) {
        int next = openat(folder, relative.substr(at, slash - at).c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
    }
    bytes content;
    int file = folder >= 0 ? openat(folder, relative.substr(at).c_str(), O_RDONLY) : -1;
    char block[4096];
    for (ssize_t got; file >= 0 && (got = read(file, block, sizeof block)) > 0;)
        content.append(block, static_cast<std::size_t>(got));
    if (file >= 0)
        close(file);
    if (folder >= 0)
        close(folder);
    return content;
}

// A tree whose paths pass PATH_MAX (4096) converts whole, on one thread or
// on many, and the walk holds a few descriptors whatever its depth: 16 are
// enough for a tree of 40 folders (where the limit can be set).
TEST(limits, a_tree_deeper_than_path_max_converts_whole)
{
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("tree"));
    std::filesystem::create_directory(dir.path("out"));
    std::vector<std::string> recordings = make_deep_tree(dir.path("tree"), 40, 200);
    ASSERT_EQ(recordings.size(), 3u);
    ASSERT_GT(dir.path("tree/" + recordings[0]).size(), 4096u);
    // Each folder's subfolder sorts before its deep.wav: the deepest first.
    std::string expected;
    for (auto relative = recordings.rbegin(); relative != recordings.rend(); ++relative)
        expected += converted_line(dir.path("tree/" + *relative), dir.path("out/tree/" + *relative));
    expected += "Done: 3 converted, 0 skipped, 0 left out, 0 not converted.\n";
    for (const char* jobs : {"1", "8"}) {
        run_options few;
        if (!limits_unavailable())
            few.descriptor_limit = 16;
        std::filesystem::remove_all(dir.path("out"));
        std::filesystem::create_directory(dir.path("out"));
        tool_run run = run_morventa({"-r", "-j", jobs, dir.path("tree"), dir.path("out")}, few);
        EXPECT_EQ(run.status, 0) << jobs;
        EXPECT_TRUE(run.console == expected)
            << jobs << ": " << run.console.size() << " bytes, " << expected.size() << " expected; ends "
            << run.console.substr(run.console.size() > 200 ? run.console.size() - 200 : 0);
        for (std::size_t i = 0; i < recordings.size(); ++i)
            EXPECT_EQ(read_deep(dir.path("out/tree"), recordings[i]), converted(recording_chunks(37 + unsigned(i))))
                << jobs << ": " << recordings[i];
    }
}

} // namespace
