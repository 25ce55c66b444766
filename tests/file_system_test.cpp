// The file system's primitives under the output's protocol, where a run
// cannot reach what they must get right: a name that another file took, a
// lock another run holds, a symlink in the way, a name too long for its
// part. Called in this process, on files the test makes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run/file_system.h"
#include "run/output_file.h"
#include "tool_run.h"

namespace {

file_facts facts_at(const std::string& path)
{
    file_facts facts;
    EXPECT_TRUE(facts_of_name(working_folder, path.c_str(), facts)) << path;
    return facts;
}

// The name goes only while it is the file of that identity: one that took
// the name meanwhile, a symlink to it, or nothing at all stay as they are.
TEST(file_system, removes_a_name_only_while_it_is_the_same_file)
{
    scratch_dir dir;
    const std::string name = dir.path("out.wav");
    write_file(name, "the run's");
    const file_facts made = facts_at(name);
    write_file(dir.path("other.wav"), "another file");
    ASSERT_EQ(rename(dir.path("other.wav").c_str(), name.c_str()), 0);
    EXPECT_TRUE(remove_if_same(working_folder, name.c_str(), made.volume, made.index));
    EXPECT_EQ(read_file(name), "another file");

    const file_facts other = facts_at(name);
    ASSERT_EQ(rename(name.c_str(), dir.path("target.wav").c_str()), 0);
    make_symlink("target.wav", name);
    EXPECT_TRUE(remove_if_same(working_folder, name.c_str(), other.volume, other.index));
    EXPECT_EQ(link_target(name), "target.wav");
    EXPECT_EQ(read_file(dir.path("target.wav")), "another file");

    EXPECT_TRUE(remove_if_same(working_folder, dir.path("target.wav").c_str(), other.volume, other.index));
    EXPECT_FALSE(file_exists(dir.path("target.wav")));
    EXPECT_TRUE(remove_if_same(working_folder, dir.path("target.wav").c_str(), other.volume, other.index));
}

// The lock of another run (another open file description) refuses this
// one's until it is let go; the run's own second try keeps what it has.
TEST(file_system, a_lock_that_another_run_holds_is_refused)
{
    scratch_dir dir;
    write_file(dir.path("out.wav"), "");
    int other_run = open(dir.path("out.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other_run, 0);
    ASSERT_EQ(flock(other_run, LOCK_EX), 0);
    system_handle file = no_file;
    bool readable = false, writable = false;
    file_facts facts;
    ASSERT_EQ(open_file(working_folder, dir.path("out.wav").c_str(), false, file, readable, writable, facts),
              file_opening::opened);
    EXPECT_TRUE(readable && writable);
    EXPECT_EQ(facts.kind, file_kind::regular);
    EXPECT_FALSE(try_lock(file));
    close(other_run);
    EXPECT_TRUE(try_lock(file));
    EXPECT_TRUE(try_lock(file));
    close_file(file);
}

// Making a name never follows a symlink at it, and opening it as it stands
// follows one only when asked; a FIFO that nothing reads is refused at
// once, never waited for.
TEST(file_system, makes_and_opens_names_as_they_stand)
{
    scratch_dir dir;
    system_handle file = no_file;
    bool readable = false, writable = false;
    file_facts facts;
    make_symlink("nowhere.wav", dir.path("link.wav"));
    EXPECT_EQ(make_file(working_folder, dir.path("link.wav").c_str(), 0666, file), file_opening::exists);
    EXPECT_FALSE(file_exists(dir.path("nowhere.wav")));
    EXPECT_EQ(make_file(working_folder, dir.path("no/such.wav").c_str(), 0666, file), file_opening::missing);
    write_file(dir.path("target.wav"), "target");
    make_symlink("target.wav", dir.path("to target.wav"));
    EXPECT_EQ(open_file(working_folder, dir.path("to target.wav").c_str(), false, file, readable, writable, facts),
              file_opening::link);
    ASSERT_EQ(open_file(working_folder, dir.path("to target.wav").c_str(), true, file, readable, writable, facts),
              file_opening::opened);
    EXPECT_EQ(facts.size, 6u);
    close_file(file);
    ASSERT_EQ(mkfifo(dir.path("fifo.wav").c_str(), 0600), 0);
    EXPECT_EQ(open_file(working_folder, dir.path("fifo.wav").c_str(), false, file, readable, writable, facts),
              file_opening::failed);
    EXPECT_EQ(facts_at(dir.path("to target.wav")).kind, file_kind::link);
}

// A chain of symlinks that leads nowhere: the file is made where the last
// one leads, exclusively, and its whole path told; one that leads to a file
// makes nothing.
TEST(file_system, makes_the_file_where_a_chain_of_links_leads)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("sub"));
    make_symlink("sub/second.wav", dir.path("first.wav"));
    make_symlink("made.wav", dir.path("sub/second.wav"));
    system_handle file = no_file;
    path_char* made = nullptr;
    ASSERT_EQ(make_file_through_link(working_folder, dir.path("first.wav").c_str(), file, made), file_opening::opened);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::string(made), dir.path("sub/made.wav"));
    EXPECT_TRUE(file_exists(dir.path("sub/made.wav")));
    std::free(made);
    close_file(file);
    made = nullptr;
    EXPECT_NE(make_file_through_link(working_folder, dir.path("first.wav").c_str(), file, made), file_opening::opened);
    EXPECT_EQ(made, nullptr);
}

// Entering a folder never follows a symlink unless asked (the user's own
// output folder), and makes it when asked.
TEST(file_system, enters_folders_without_following_links)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("real"));
    make_symlink("real", dir.path("link"));
    system_handle base = no_file, entered = no_file;
    ASSERT_EQ(enter_folder(working_folder, dir.root.c_str(), true, false, base), file_opening::opened);
    EXPECT_EQ(enter_folder(base, "link", false, true, entered), file_opening::link);
    EXPECT_EQ(enter_folder(base, "missing", false, false, entered), file_opening::missing);
    ASSERT_EQ(enter_folder(base, "made", false, true, entered), file_opening::opened);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("made")));
    EXPECT_TRUE(folder_takes_files(entered));
    close_folder(entered);
    write_file(dir.path("file"), "");
    EXPECT_EQ(enter_folder(base, "file", false, true, entered), file_opening::failed);
    close_folder(base);
}

// The part beside an output: its name with the suffix, cut first where the
// two would pass the system's 255 bytes a name, never inside a character.
TEST(output_part, is_named_beside_the_output_within_the_bound_on_a_name)
{
    const std::string a_255 = std::string(255, 'a');
    const std::string three_byte = "\xE9\x8C\xB2";  // 録, 3 bytes in UTF-8
    std::string cut_name;
    for (int i = 0; i < 85; ++i)
        cut_name += three_byte;  // 255 bytes
    struct {
        const char* name;
        std::string output, part;
    } const cases[] = {
        {"short", "m770/memo.wav", "m770/memo.wav.morventa-part"},
        {"whole_path", "/a/b/c.wav", "/a/b/c.wav.morventa-part"},
        {"longest_that_fits", std::string(241, 'a'), std::string(241, 'a') + ".morventa-part"},
        {"too_long", "x/" + a_255, "x/" + std::string(241, 'a') + ".morventa-part"},
        // 241 bytes would end inside the 81st character: 80 whole ones kept.
        {"too_long_in_utf8", cut_name, cut_name.substr(0, 240) + ".morventa-part"},
    };
    for (const auto& c : cases) {
        path_char* part = part_name(c.output.c_str());
        ASSERT_NE(part, nullptr) << c.name;
        EXPECT_EQ(std::string(part), c.part) << c.name;
        std::free(part);
    }
}

} // namespace
