// The manual page promises what the tool prints: each message of the tool's
// outcome table stands in its EXIT STATUS section, under the status that
// the table gives it (the notices, which a failure's status goes with,
// anywhere in the page); the words of every form of line the tool prints
// stand in OUTPUT or JSON LINES; the JSON members that a run prints are
// those JSON LINES lists, with their types. And the default of -j is told
// in the same words in --help, the page and both READMEs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "json_reading.h"
#include "run/limits.h"
#include "run/outcomes.h"
#include "run/report.h"
#include "tool_run.h"

namespace {

// The page's text with the macros' names, their arguments' quotes and the
// escapes taken away and every run of blanks made one space, so that a
// message reads as the tool prints it whatever lines the page breaks it
// into. Quotes in the text itself (JSON in an example) stay.
std::string plain_text(const std::string& roff)
{
    std::string text;
    std::istringstream lines(roff);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".\\\"", 0) == 0)
            continue;  // a comment
        if (!line.empty() && line[0] == '.') {
            std::size_t blank = line.find(' ');
            line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
        }
        text += line + " ";
    }
    for (auto [escape, plain] : std::vector<std::pair<std::string, std::string>>{
             {"\\&", ""}, {"\\fI", ""}, {"\\fB", ""}, {"\\fP", ""}, {"\\fR", ""}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\(rs", "\\"}, {"\\~", " "}, {"\\e", "\\"}}) {
        for (std::size_t at; (at = text.find(escape)) != std::string::npos;)
            text.replace(at, escape.size(), plain);
    }
    std::string collapsed;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t';
        if (!blank || collapsed.empty() || collapsed.back() != ' ')
            collapsed += blank ? ' ' : c;
    }
    return collapsed;
}

std::string file_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    return read.str();
}

// The page as the repository holds it.
std::string page_source()
{
    return file_text(MORVENTA_MAN_PAGE);
}

// The roff of a section, from its `.SH` line to the next.
std::string section(const std::string& page, const std::string& name)
{
    std::size_t start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos)
        return std::string();
    std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The text of the EXIT STATUS section from `.B status` to the next status.
std::string status_block(const std::string& page, int status)
{
    std::size_t section = page.find("\n.SH EXIT STATUS\n");
    std::size_t end = page.find("\n.SH ", section + 1);
    std::string exit_status = page.substr(section, end - section);
    std::size_t start = exit_status.find("\n.TP\n.B " + std::to_string(status) + "\n");
    if (start == std::string::npos)
        return std::string();
    std::size_t next = exit_status.find("\n.TP\n", start + 1);
    return plain_text(exit_status.substr(start, next == std::string::npos ? std::string::npos : next - start));
}

// A message's words, apart from the name that "%s" stands for.
std::vector<std::string> message_parts(std::string message)
{
    while (!message.empty() && message[0] == '\n')
        message.erase(0, 1);
    message = message.substr(0, message.find('\n'));  // the usage text: its first line
    std::vector<std::string> parts;
    for (std::size_t at; (at = message.find("%s")) != std::string::npos; message.erase(0, at + 2))
        parts.push_back(message.substr(0, at));
    parts.push_back(message);
    return parts;
}

bool is_notice(tool_outcome outcome)
{
    return outcome == tool_outcome::removal_failed || outcome == tool_outcome::part_replaced ||
           outcome == tool_outcome::part_found || outcome == tool_outcome::time_not_kept;
}

} // namespace

TEST(manual_page, holds_every_message_under_its_status)
{
#ifdef _WIN32
    GTEST_SKIP() << "the page's path is the build host's";
#else
    std::ifstream file(MORVENTA_MAN_PAGE);
    ASSERT_TRUE(file) << MORVENTA_MAN_PAGE;
    std::stringstream read;
    read << file.rdbuf();
    const std::string page = read.str(), whole = plain_text(page);
    int checked = 0;
    for (int value = 0; value <= static_cast<int>(tool_outcome::time_not_kept); ++value) {
        auto outcome = static_cast<tool_outcome>(value);
        const std::string where = is_notice(outcome) ? whole : status_block(page, outcome_status(outcome));
        for (const std::string& part : message_parts(outcome_message(outcome))) {
            EXPECT_NE(where.find(part), std::string::npos)
                << outcome_name(outcome) << ": \"" << part << "\" not in the manual page"
                << (is_notice(outcome) ? "" : " under status " + std::to_string(outcome_status(outcome)));
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);  // the table was read, not skipped
#endif
}

namespace {

// A form's words between the "%s" that stand for names, numbers and other
// forms.
std::vector<std::string> form_words(std::string form)
{
    std::vector<std::string> words;
    for (std::size_t at; (at = form.find("%s")) != std::string::npos; form.erase(0, at + 2))
        if (at > 0)
            words.push_back(form.substr(0, at));
    if (!form.empty())
        words.push_back(form);
    return words;
}

// Every run of blanks, line ends included, made one space.
std::string collapsed(const std::string& text)
{
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!blank || (!out.empty() && out.back() != ' '))
            out += blank ? ' ' : c;
    }
    return out;
}

// The members that JSON LINES lists, each a `.BR name " (type or type)"`
// line after a `.TP`, with the types it gives.
std::map<std::string, std::set<std::string>> listed_members(const std::string& page)
{
    std::map<std::string, std::set<std::string>> members;
    std::istringstream lines(section(page, "JSON LINES"));
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        std::size_t open = line.find(" \" (");
        if (previous != ".TP" || line.rfind(".BR ", 0) != 0 || open == std::string::npos)
            continue;
        std::string name = line.substr(4, open - 4);
        std::string types = line.substr(open + 4, line.rfind(")\"") - open - 4);
        for (std::size_t at; (at = types.find(" or ")) != std::string::npos; types.erase(0, at + 4))
            members[name].insert(types.substr(0, at));
        members[name].insert(types);
    }
    return members;
}

// Each member of the value by its path ("chunks[].id" for a member of an
// array's objects), with the types it was met with.
void add_members(const json_value& value, const std::string& path, std::map<std::string, std::set<std::string>>& seen)
{
    for (const auto& [name, member] : value.members) {
        const std::string at = path.empty() ? name : path + "." + name;
        seen[at].insert(json_kind_name(member.kind));
        add_members(member, at, seen);
        for (const json_value& item : member.items)
            add_members(item, at + "[]", seen);
    }
}

} // namespace

TEST(manual_page, shows_the_words_of_every_form_of_line)
{
#ifdef _WIN32
    GTEST_SKIP() << "the page's path is the build host's";
#else
    const std::string page = page_source();
    const std::string shown = plain_text(section(page, "OUTPUT") + section(page, "JSON LINES"));
    ASSERT_FALSE(shown.empty());
    for (int value = 0; value < static_cast<int>(line_form::end); ++value) {
        const std::string form = line_form_text(static_cast<line_form>(value));
        EXPECT_FALSE(form.empty()) << "form " << value << " has no words";
        for (const std::string& words : form_words(form))
            EXPECT_NE(shown.find(words), std::string::npos)
                << "\"" << words << "\" of \"" << form << "\" not in OUTPUT or JSON LINES";
    }
    // A mended recording's line ends in the library's note of the mend, its
    // number where the form's "%s" stands.
    for (int mend : {morventa_cut_short, morventa_unfinished}) {
        char note[MORVENTA_LISTING_LINES_MAX];
        ASSERT_LT(morventa_mend_note(mend, 12345, note, sizeof note), sizeof note);
        std::string form = note;
        form.replace(form.find("12345"), 5, "%s");
        for (const std::string& words : form_words(form))
            EXPECT_NE(shown.find(words), std::string::npos) << "\"" << words << "\" of the mend note not in OUTPUT";
    }
#endif
}

// A run that prints every member: a recording, a mended one, one of more
// chunks and formats than are listed, a refused input, one whose output
// passes a file-size limit and a file left out, with -p; every member listed
// in JSON LINES is met with every type listed, and nothing else.
TEST(manual_page, lists_every_json_member_a_run_prints_with_its_types)
{
#ifdef _WIN32
    GTEST_SKIP() << "the page's path is the build host's";
#else
    if (const char* why = signals_unavailable())
        GTEST_SKIP() << why;
    scratch_dir dir;
    std::filesystem::create_directories(dir.path("tree"));
    std::filesystem::create_directories(dir.path("out"));
    const bytes kept = chunk("fact", le32(8000)) + chunk("data", audio(300));
    bytes many, formats;
    for (int i = 0; i < 1001; ++i)
        many += chunk("LIST", "");
    for (int i = 0; i < 17; ++i)
        formats += kd57_fmt();
    write_file(dir.path("tree/a.wav"), riff(kd57_fmt(0x181C) + kept));
    write_file(dir.path("tree/cut.wav"), riff(kd57_fmt()) + raw_chunk("data", 5000, audio(300)));
    write_file(dir.path("tree/formats.wav"), riff(formats + kept));
    write_file(dir.path("tree/many.wav"), riff(kd57_fmt() + many + kept));
    write_file(dir.path("tree/notes.txt"), "notes");
    write_file(dir.path("tree/refused.wav"), "not a recording");
    write_file(dir.path("tree/too-long.wav"), riff(kd57_fmt() + chunk("data", audio(100000))));
    run_options limited;
    limited.file_size_limit = 64 * 1024;
    tool_run run = run_morventa({"-r", "-p", "--json", dir.path("tree"), dir.path("out")}, limited);
    EXPECT_EQ(run.status, 3);
    // With --split: parts, an earlier output left beside them, and an output
    // that is no regular file, written whole.
    std::filesystem::create_directories(dir.path("parts"));
    write_file(dir.path("parts/a.wav"), converted(kept));
    tool_run split = run_morventa({"--split=102", "--json", dir.path("tree/a.wav"), dir.path("tree/cut.wav"),
                                   dir.path("parts")});
    EXPECT_EQ(split.status, 0);
    std::filesystem::create_symlink("/dev/null", dir.path("null.wav"));
    tool_run whole = run_morventa({"--split=102", "--json", dir.path("tree/a.wav"), dir.path("null.wav")});
    EXPECT_EQ(whole.status, 0);
    std::map<std::string, std::set<std::string>> seen;
    for (const json_value& line : json_lines(run.console + split.console + whole.console)) {
        EXPECT_EQ(line.kind, json_value::object) << line.text;
        add_members(line, "", seen);
    }
    const auto listed = listed_members(page_source());
    ASSERT_FALSE(listed.empty());
    for (const auto& [name, types] : seen) {
        auto found = listed.find(name);
        if (found == listed.end()) {
            ADD_FAILURE() << name << " is printed and not in JSON LINES";
            continue;
        }
        for (const std::string& type : types)
            EXPECT_TRUE(found->second.count(type)) << name << " is printed as " << type;
    }
    for (const auto& [name, types] : listed) {
        auto found = seen.find(name);
        if (found == seen.end()) {
            ADD_FAILURE() << name << " is in JSON LINES and not printed";
            continue;
        }
        for (const std::string& type : types)
            EXPECT_TRUE(found->second.count(type)) << name << " is never printed as " << type;
    }
#endif
}

// One place says what -j is without it (run/limits.h): --help, the page,
// the README and the downloads' README tell it in its words.
TEST(default_jobs, is_told_in_the_same_words_everywhere)
{
#ifdef _WIN32
    GTEST_SKIP() << "the sources' paths are the build host's";
#else
    const std::string words = default_jobs_words;
    for (const std::string& number_told : {std::to_string(default_jobs_at_first) + " at first",
                                           "at least " + std::to_string(default_jobs_at_least) + " and at most " +
                                               std::to_string(default_jobs_at_most)})
        EXPECT_NE(words.find(number_told), std::string::npos) << words << " does not say \"" << number_told << "\"";
    // The page says how the run steps as well: by how many and for what gain.
    const std::string page = plain_text(page_source());
    const int gain_percent = static_cast<int>(default_jobs_gain * 100 + 0.5) - 100;
    for (const std::string& step_told : {"lets " + std::to_string(default_jobs_a_step) + " more in at a time",
                                         "faster by " + std::to_string(gain_percent) + " % at least"})
        EXPECT_NE(page.find(step_told), std::string::npos) << "the manual page does not say \"" << step_told << "\"";
    const std::filesystem::path root = std::filesystem::path(MORVENTA_MAN_PAGE).parent_path().parent_path();
    const std::pair<std::string, std::string> texts[] = {
        {"--help", collapsed(run_morventa({"--help"}).console)},
        {"the manual page", page},
        {"README.md", collapsed(file_text(root / "README.md"))},
        {"packaging/download-readme.md.in", collapsed(file_text(root / "packaging/download-readme.md.in"))},
    };
    for (const auto& [where, text] : texts) {
        EXPECT_FALSE(text.empty()) << where;
        EXPECT_NE(text.find(words), std::string::npos) << where << " does not say \"" << words << "\"";
    }
#endif
}
