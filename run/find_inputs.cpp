#include "run/find_inputs.h"

#include <algorithm>
#include <string>
#include <utility>

#include "run/folders.h"

namespace {

std::size_t name_hash(const path_char* name)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (; *name; ++name)
        hash = (hash ^ static_cast<std::uint64_t>(*name)) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
}

// The place of the name in the table: where it stands, or the free place
// where it would go.
std::size_t place_of(const output_names& set, const path_char* name)
{
    std::size_t mask = set.table.size() - 1;
    for (std::size_t at = name_hash(name) & mask;; at = (at + 1) & mask) {
        std::size_t kept = set.table[at];
        if (kept == 0 || std::char_traits<path_char>::compare(set.names.c_str() + kept - 1, name,
                                                              std::char_traits<path_char>::length(name) + 1) == 0)
            return at;
    }
}

void grow(output_names& set)
{
    std::vector<std::uint32_t> kept;
    kept.swap(set.table);
    set.table.assign(kept.size() * 2, 0);
    for (std::uint32_t offset : kept)
        if (offset)
            set.table[place_of(set, set.names.c_str() + offset - 1)] = offset;
}

bool ends_in_wav(const path_string& name)
{
    if (name.size() < 4 || name[name.size() - 4] != '.')
        return false;
    const char* wav = "wav";
    for (int i = 0; i < 3; ++i) {
        path_char c = name[name.size() - 3 + i];
        if (c != static_cast<path_char>(wav[i]) && c != static_cast<path_char>(wav[i] - 'a' + 'A'))
            return false;
    }
    return true;
}

path_string joined(const path_string& folder, const path_string& name)
{
    if (!folder.empty() && is_separator(folder.back()))
        return folder + name;
    return folder + folder_separator + name;
}

// `missing`: nothing stands at the input's name, so it is known not to
// open; its output name is taken all the same, as the opening would have.
void submit(input_finder& finder, const path_string& input, const path_string& output, tool_outcome kind,
            bool missing = false)
{
    std::size_t made_from = finder.folder.size();
    if (kind == tool_outcome::converted && !add_output_name(finder.outputs, output.substr(made_from)))
        kind = tool_outcome::collision;
    else if (kind == tool_outcome::converted && missing)
        kind = tool_outcome::input_not_opened;
    queue_input(finder.queue, {{input, output, made_from}, kind});
}

// A FIFO, a socket or a device named like a recording: never opened (a FIFO
// would hold up the run), left out and said.
void left_out_with_line(input_finder& finder, const path_string& input, const path_string& output)
{
    ++finder.left_out;
    submit(finder, input, output, tool_outcome::not_regular_file);
}

// The entries of a folder sorted by the bytes of their names (on Windows
// those of their UTF-8 form), files and folders together, so that a tree is
// walked alike on every system and file system. The folder is closed again
// before any entry is walked: a deep tree holds no descriptor a level.
bool sorted_entries(const path_string& folder, std::vector<folder_entry>& entries)
{
    folder_walk* walk = open_folder(folder);
    if (!walk)
        return false;
    std::vector<std::pair<std::string, folder_entry>> keyed;
    for (folder_entry entry; next_entry(walk, entry);)
        keyed.push_back({name_bytes(entry.name), std::move(entry)});
    close_folder(walk);
    // std::string compares its bytes as unsigned char.
    std::sort(keyed.begin(), keyed.end(),
              [](const std::pair<std::string, folder_entry>& a, const std::pair<std::string, folder_entry>& b) {
                  return a.first < b.first;
              });
    entries.clear();
    for (auto& entry : keyed)
        entries.push_back(std::move(entry.second));
    return true;
}

// Walks a folder, depth first, in name order: files ending in .wav are
// converted, the rest left out; the output folder is never walked, nor a
// symlink to a folder.
void walk_folder(input_finder& finder, const path_string& folder, const path_string& output_base)
{
    std::vector<folder_entry> entries;
    if (!sorted_entries(folder, entries)) {
        submit(finder, folder, output_base, tool_outcome::folder_unreadable);
        return;
    }
    for (const folder_entry& entry : entries) {
        path_string input = joined(folder, entry.name), output = joined(output_base, entry.name);
        if (entry.kind == entry_kind::folder && !names_same_file(input.c_str(), finder.folder.c_str()))
            walk_folder(finder, input, output);
        else if (entry.kind == entry_kind::file && ends_in_wav(entry.name))
            submit(finder, input, output, tool_outcome::converted);
        else if (entry.kind == entry_kind::not_regular && ends_in_wav(entry.name))
            left_out_with_line(finder, input, output);
        else if (entry.kind == entry_kind::broken_link && ends_in_wav(entry.name))
            submit(finder, input, output, tool_outcome::broken_link);
        else
            ++finder.left_out;
    }
}

bool is_dots(const path_string& name)
{
    return name.empty() || name == path_string(1, '.') || name == path_string(2, '.');
}

// A listed relative path without ".." keeps its folders under the output
// folder ("." steps and doubled separators dropped); any other only its name.
path_string listed_name(const path_string& path)
{
    path_string name, component;
    bool keeps_folders = !is_absolute_path(path);
    for (std::size_t at = 0; at <= path.size() && keeps_folders; ++at) {
        if (at < path.size() && !is_separator(path[at])) {
            component += path[at];
            continue;
        }
        if (component == path_string(2, '.'))
            keeps_folders = false;
        else if (!component.empty() && component != path_string(1, '.'))
            name += (name.empty() ? path_string() : path_string(1, folder_separator)) + component;
        component.clear();
    }
    return keeps_folders && !name.empty() ? name : last_name(path);
}

} // namespace

bool add_output_name(output_names& set, const path_string& name)
{
    if (2 * (set.count + 1) > set.table.size())
        grow(set);
    std::size_t at = place_of(set, name.c_str());
    if (set.table[at] || set.names.size() + name.size() + 1 >= UINT32_MAX)
        return false;
    set.table[at] = static_cast<std::uint32_t>(set.names.size() + 1);
    set.names.append(name.c_str(), name.size() + 1);
    ++set.count;
    return true;
}

path_string last_name(const path_string& path)
{
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    std::size_t start = end;
    while (start > 0 && !is_separator(path[start - 1]))
        --start;
    return path.substr(start, end - start);
}

void take_input(input_finder& finder, const path_string& input, const path_string& name)
{
    named_path found = look_at_path(input.c_str());
    if (found != named_path::folder) {
        // A name with nothing behind it gets its line from the main thread,
        // with no worker woken for it: a long list of such names costs no
        // more on many threads than on one.
        submit(finder, input, joined(finder.folder, name), tool_outcome::converted, found == named_path::missing);
    } else if (names_same_file(input.c_str(), finder.folder.c_str())) {
        ++finder.left_out;  // the output folder itself
    } else if (!finder.recursive) {
        submit(finder, input, joined(finder.folder, name), tool_outcome::folder_not_walked);
    } else {
        walk_folder(finder, input, is_dots(name) ? finder.folder : joined(finder.folder, name));
    }
}

list_reading read_list(std::FILE* list, bool null_separated, std::string& names, std::uint64_t& count)
{
    const int separator = null_separated ? '\0' : '\n';
    std::string record;
    names.clear();
    count = 0;
    for (int c; (c = std::getc(list)) != EOF || !record.empty();) {
        if (c == '\0' && !null_separated)
            return list_reading::holds_nul;
        if (c != EOF && c != separator) {
            record += static_cast<char>(c);
            continue;
        }
        if (separator == '\n' && !record.empty() && record.back() == '\r')
            record.pop_back();
        if (!record.empty()) {
            names.append(record.c_str(), record.size() + 1);
            ++count;
        }
        record.clear();
        if (c == EOF)
            break;
    }
    return std::ferror(list) ? list_reading::unreadable : list_reading::read;
}

void take_listed_inputs(input_finder& finder, const std::string& names)
{
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find('\0', at);
        path_string input = name_from_list(names.substr(at, end - at));
        take_input(finder, input, listed_name(input));
        at = end + 1;
    }
}
