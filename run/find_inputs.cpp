#include "run/find_inputs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "run/limits.h"
#include "run/part_names.h"

// A list's block: the header, then the names, each with a NUL after it.
struct name_block {
    name_block* next;
    std::size_t used, capacity;
    char* names() { return reinterpret_cast<char*>(this + 1); }
};

// A folder that queued inputs are opened in, with the number of its users:
// the walk while it is in that folder, and each input queued from it.
struct shared_folder {
    input_folder* folder;
    int users;
};

namespace {

// The value an output name has in the table: the place of the input that
// has it; with `named_bit`, of a named input that no lookup has told yet,
// which gives the name back if it turns out a folder (`given_back`).
constexpr std::uint64_t named_bit = std::uint64_t(1) << 63;
constexpr std::uint64_t given_back = UINT64_MAX;

bool ends_in_wav(const path_char* name, std::size_t size)
{
    if (size < 4 || name[size - 4] != '.')
        return false;
    const char* wav = "wav";
    for (int i = 0; i < 3; ++i) {
        path_char c = name[size - 3 + i];
        if (c != static_cast<path_char>(wav[i]) && c != static_cast<path_char>(wav[i] - 'a' + 'A'))
            return false;
    }
    return true;
}

void let_go(input_finder& finder, shared_folder*& shared)
{
    if (shared && --shared->users == 0) {
        free_input_folder(shared->folder);
        std::free(shared);
        --finder.shared_folders;
    }
    shared = nullptr;
}

enum class name_taking { taken, collision, no_memory };

// Whether an earlier input holds the key, told once an earlier named input
// that may yet turn out a folder (and so give it back) is printed.
bool held_by_earlier(input_finder& finder, const void* key, std::size_t size)
{
    std::uint64_t present = 0;
    if (!find_key(finder.outputs, key, size, &present) || present == given_back)
        return false;
    if (present & named_bit) {
        print_until(finder.queue, present & ~named_bit);
        find_key(finder.outputs, key, size, &present);
        if (present != given_back)
            set_key_value(finder.outputs, key, size, present & ~named_bit);
    }
    return present != given_back;
}

// The key of the output whose parts a part name `name` (of `chars`
// characters) is one of: that output's name with a NUL character after it,
// made in finder.reserved. False when `name` is no part name.
bool family_key_of_part(input_finder& finder, const path_char* name, std::size_t chars, bool& no_memory)
{
    std::size_t place = 0;
    no_memory = false;
    if (!is_part_path(name, chars, place))
        return false;
    if (!set_path(finder.reserved, name, chars)) {
        no_memory = true;
        return false;
    }
    std::memmove(finder.reserved.chars + place, finder.reserved.chars + place + 4,
                 (chars - place - 4 + 1) * sizeof(path_char));
    finder.reserved.size = chars - 4;
    return true;
}

// With --split: an output name that another input's parts take (this one's
// part names as another's output, or this one a part name of another's
// output) is a collision; a part name holds its output's family for
// later inputs.
name_taking check_reserved(input_finder& finder, const path_char* name, std::size_t chars)
{
    bool no_memory = false;
    // An earlier output is this part name's output.
    if (family_key_of_part(finder, name, chars, no_memory) &&
        held_by_earlier(finder, finder.reserved.chars, finder.reserved.size * sizeof(path_char)))
        return name_taking::collision;
    if (no_memory)
        return name_taking::no_memory;
    // An earlier output is one of this output's parts.
    if (!set_path(finder.reserved, name, chars))
        return name_taking::no_memory;
    if (held_by_earlier(finder, finder.reserved.chars, (chars + 1) * sizeof(path_char)))
        return name_taking::collision;
    return name_taking::taken;
}

// A part name taken: its output's family is held from now on by the first
// input that took one of its names.
name_taking hold_family(input_finder& finder, const path_char* name, std::size_t chars, std::uint64_t value)
{
    bool no_memory = false;
    if (!family_key_of_part(finder, name, chars, no_memory))
        return no_memory ? name_taking::no_memory : name_taking::taken;
    std::uint64_t present = 0;
    switch (add_key(finder.outputs, finder.reserved.chars, (finder.reserved.size + 1) * sizeof(path_char), value,
                    &present)) {
    case key_added::no_memory:
        return name_taking::no_memory;
    case key_added::full:
        return name_taking::collision;
    case key_added::added:
        break;
    case key_added::present:
        if (present == given_back)
            set_key_value(finder.outputs, finder.reserved.chars, (finder.reserved.size + 1) * sizeof(path_char),
                          value);
        break;
    }
    return name_taking::taken;
}

// The exact output name, unless an earlier input has it.
name_taking take_exact_name(input_finder& finder, const path_char* name, std::size_t size, std::uint64_t value)
{
    std::uint64_t present = 0;
    switch (add_key(finder.outputs, name, size, value, &present)) {
    case key_added::added:
        return name_taking::taken;
    case key_added::no_memory:
        return name_taking::no_memory;
    case key_added::full:
        return name_taking::collision;  // so that no output is ever written twice
    case key_added::present:
        break;
    }
    if (present != given_back && (present & named_bit)) {
        // An earlier named input may yet turn out a folder, which takes no
        // output: it is told once it is printed.
        print_until(finder.queue, present & ~named_bit);
        find_key(finder.outputs, name, size, &present);
        if (present != given_back)
            set_key_value(finder.outputs, name, size, present & ~named_bit);
    }
    if (present != given_back)
        return name_taking::collision;
    set_key_value(finder.outputs, name, size, value);
    return name_taking::taken;
}


// The output name of the queued input, unless an earlier input has it.
name_taking take_output_name(input_finder& finder, const queued_input& queued)
{
    const path_char* name = queued.paths.output + finder.folder_size;
    const std::size_t chars = path_length(queued.paths.output) - finder.folder_size;
    const std::size_t size = chars * sizeof(path_char);
    const std::uint64_t value = next_order(finder.queue) | (queued.named ? named_bit : 0);
    if (finder.split) {
        name_taking reserved = check_reserved(finder, name, chars);
        if (reserved != name_taking::taken)
            return reserved;
    }
    name_taking taking = take_exact_name(finder, name, size, value);
    if (finder.split && taking == name_taking::taken)
        taking = hold_family(finder, name, chars, value);
    return taking;
}

// Queues the input with its paths as they are here (the queue copies them).
// `missing`: nothing stands at the input's name, so it is known not to
// open; its output name is taken all the same, as the opening would have.
// `named`: an input as named, which no lookup has told yet. With `shared`,
// the input is opened as `name_in_folder` (a part of `input`) in that folder.
void submit(input_finder& finder, const path_char* input, const path_char* output, tool_outcome kind,
            bool missing = false, bool named = false, shared_folder* shared = nullptr,
            const path_char* name_in_folder = nullptr)
{
    queued_input queued;
    queued.paths = {input, output, finder.folder_size};
    queued.kind = kind;
    queued.named = named;
    queued.folder_run = finder.folder_run;
    if (shared) {
        ++shared->users;
        queued.shared = shared;
        queued.paths.folder = shared->folder;
        queued.paths.input_name = name_in_folder;
    }
    if (kind == tool_outcome::converted) {
        name_taking taking = take_output_name(finder, queued);
        if (taking == name_taking::collision)
            queued.kind = tool_outcome::collision;
        else if (taking == name_taking::no_memory)
            queued.kind = tool_outcome::out_of_memory;
        else if (missing)
            queued.kind = tool_outcome::input_not_opened;
    }
    queue_input(finder.queue, queued);
}

const path_char no_name[] = {0};

// An input whose output's path found no memory: it fails so, its line
// naming the input alone.
void out_of_memory_now(input_finder& finder, const path_char* input)
{
    submit(finder, input, no_name, tool_outcome::out_of_memory);
}

// Whether a file left out for this reason gets a line of its own: with -v
// or --json, and always a FIFO, a socket or a device named as a recording.
bool has_line(const input_finder& finder, tool_outcome left_out)
{
    return finder.left_out_lines || left_out == tool_outcome::not_regular_file;
}

// A file or folder left out: its line in input order where it has one,
// else counted alone. It takes no output name.
void leave_out(input_finder& finder, const path_char* input, tool_outcome left_out)
{
    if (has_line(finder, left_out))
        submit(finder, input, no_name, left_out);
    else
        ++finder.left_out;
}

// Why the walk leaves an entry out; tool_outcome::converted for one it
// takes: a folder to walk, a file named .wav (any case) to convert, a broken
// link so named, which has its own line.
tool_outcome left_out_as(entry_kind kind, bool wav)
{
    if (kind == entry_kind::folder)
        return tool_outcome::converted;
    if (kind == entry_kind::folder_link)
        return tool_outcome::left_out_folder_link;
    if (!wav)
        return tool_outcome::left_out_not_wav;
    if (kind == entry_kind::not_regular)
        return tool_outcome::not_regular_file;  // a FIFO would hold up the run: never opened
    if (kind == entry_kind::other)
        return tool_outcome::left_out_kind_unknown;
    return tool_outcome::converted;
}

// --- The walk ---

struct walk_entry {
    std::size_t name_at, name_size;
    entry_kind kind;
};

// A folder of the walk: its entries, read whole and sorted, and how far they
// have been taken; the size of its input and output paths in the walk's
// paths; its identity, which the walk checks as it comes back to it.
struct walk_level {
    path_char* names = nullptr;
    std::size_t names_size = 0, names_capacity = 0;
    walk_entry* entries = nullptr;
    std::size_t count = 0, capacity = 0, next = 0;
    std::size_t input_size = 0, output_size = 0;
    file_id identity;
    bool identity_known = false;
    shared_folder* shared = nullptr;
};

void free_level(input_finder& finder, walk_level& level)
{
    std::free(level.names);
    std::free(level.entries);
    let_go(finder, level.shared);
    level = walk_level();
}

// A path that grows and shrinks as the walk goes down and up.
struct walk_path {
    path_char* chars = nullptr;
    std::size_t size = 0, capacity = 0;
};

bool extend(walk_path& path, std::size_t base, const path_char* name, std::size_t name_size)
{
    bool separated = base > 0 && is_separator(path.chars[base - 1]);
    std::size_t size = base + (separated ? 0 : 1) + name_size;
    if (size > max_path_chars)
        return false;
    if (size + 1 > path.capacity) {
        std::size_t capacity = path.capacity ? path.capacity : 256;
        while (capacity < size + 1)
            capacity *= 2;
        auto* grown = static_cast<path_char*>(std::realloc(path.chars, capacity * sizeof(path_char)));
        if (!grown)
            return false;
        path.chars = grown;
        path.capacity = capacity;
    }
    if (!separated)
        path.chars[base] = folder_separator;
    std::memcpy(path.chars + size - name_size, name, name_size * sizeof(path_char));
    path.chars[size] = 0;
    path.size = size;
    return true;
}

void cut(walk_path& path, std::size_t size)
{
    path.size = size;
    if (path.chars)
        path.chars[size] = 0;
}

bool set_walk_path(walk_path& path, const path_char* chars, std::size_t size)
{
    path.size = 0;
    if (size > max_path_chars)
        return false;
    if (size + 1 > path.capacity) {
        auto* grown = static_cast<path_char*>(std::realloc(path.chars, (size + 1) * sizeof(path_char)));
        if (!grown)
            return false;
        path.chars = grown;
        path.capacity = size + 1;
    }
    std::memcpy(path.chars, chars, size * sizeof(path_char));
    cut(path, size);
    return true;
}

// The next character of a name as a code point, so that names sort by the
// bytes of their UTF-8 form on every system (UTF-16 on Windows: a pair of
// surrogates is one code point, an unpaired one stands for itself).
std::uint32_t code_point(const path_char* name, std::size_t size, std::size_t& at)
{
    if constexpr (sizeof(path_char) == 1) {
        return static_cast<unsigned char>(name[at++]);
    } else {
        std::uint32_t c = static_cast<std::uint32_t>(name[at++]);
        if (c >= 0xD800 && c <= 0xDBFF && at < size) {
            std::uint32_t low = static_cast<std::uint32_t>(name[at]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++at;
                return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return c;
    }
}

bool sorts_before(const path_char* a, std::size_t a_size, const path_char* b, std::size_t b_size)
{
    std::size_t i = 0, j = 0;
    while (i < a_size && j < b_size) {
        std::uint32_t x = code_point(a, a_size, i), y = code_point(b, b_size, j);
        if (x != y)
            return x < y;
    }
    return i == a_size && j < b_size;
}

enum class reading { read, no_memory };

// Reads the open folder's entries whole into the level, sorted by the bytes
// of their names, files and folders together, so that a tree is walked
// alike on every system and file system.
reading read_level(folder_walk* walk, walk_level& level)
{
    for (folder_entry entry; next_entry(walk, entry);) {
        if (level.count == level.capacity) {
            std::size_t capacity = level.capacity ? level.capacity * 2 : 16;
            auto* grown = static_cast<walk_entry*>(std::realloc(level.entries, capacity * sizeof(walk_entry)));
            if (!grown)
                return reading::no_memory;
            level.entries = grown;
            level.capacity = capacity;
        }
        if (level.names_size + entry.size + 1 > level.names_capacity) {
            std::size_t capacity = level.names_capacity ? level.names_capacity : 1024;
            while (capacity < level.names_size + entry.size + 1)
                capacity *= 2;
            auto* grown = static_cast<path_char*>(std::realloc(level.names, capacity * sizeof(path_char)));
            if (!grown)
                return reading::no_memory;
            level.names = grown;
            level.names_capacity = capacity;
        }
        std::memcpy(level.names + level.names_size, entry.name, entry.size * sizeof(path_char));
        level.names[level.names_size + entry.size] = 0;
        level.entries[level.count++] = {level.names_size, entry.size, entry.kind};
        level.names_size += entry.size + 1;
    }
    const path_char* names = level.names;
    std::sort(level.entries, level.entries + level.count, [names](const walk_entry& a, const walk_entry& b) {
        return sorts_before(names + a.name_at, a.name_size, names + b.name_at, b.name_size);
    });
    return reading::read;
}

tool_outcome outcome_of_folder(folder_opening opening)
{
    switch (opening) {
    case folder_opening::no_descriptors:
        return tool_outcome::no_descriptors;
    case folder_opening::no_memory:
        return tool_outcome::out_of_memory;
    default:
        return tool_outcome::folder_unreadable;
    }
}

struct tree_walk {
    walk_level* levels = nullptr;
    std::size_t depth = 0, capacity = 0;
    walk_path input, output;
};

// The folder's line: it could not be opened or read, and what it holds gets
// no line of its own.
void folder_line(input_finder& finder, const walk_path& input, const walk_path& output, tool_outcome outcome)
{
    submit(finder, input.chars, output.chars, outcome);
}

// Opens the folder at the walk's paths into a new level, `walk` its open
// folder; false (its line queued, `walk` closed) when it cannot be read.
bool push_level(input_finder& finder, tree_walk& tree, folder_walk* walk)
{
    if (tree.depth == tree.capacity) {
        std::size_t capacity = tree.capacity ? tree.capacity * 2 : 16;
        auto* grown = static_cast<walk_level*>(std::realloc(tree.levels, capacity * sizeof(walk_level)));
        if (!grown) {
            close_folder(walk);
            folder_line(finder, tree.input, tree.output, tool_outcome::out_of_memory);
            return false;
        }
        tree.levels = grown;
        tree.capacity = capacity;
    }
    walk_level& level = tree.levels[tree.depth];
    level = walk_level();
    level.input_size = tree.input.size;
    level.output_size = tree.output.size;
    level.identity_known = identity_of_folder(walk, level.identity);
    if (read_level(walk, level) != reading::read) {
        free_level(finder, level);
        close_folder(walk);
        folder_line(finder, tree.input, tree.output, tool_outcome::out_of_memory);
        return false;
    }
    ++tree.depth;
    ++finder.folder_run;
    return true;
}

// The folder of the level below the top opened again from the top's, by
// "..", as long as it is still the folder it was; else by its path, and
// nullptr when that fails too.
folder_walk* back_to_parent(tree_walk& tree, folder_walk* current)
{
    const walk_level& parent = tree.levels[tree.depth - 2];
    folder_walk* up = nullptr;
    file_id identity;
    if (current && open_parent_folder(current, tree.input.chars, up) == folder_opening::opened &&
        (!parent.identity_known || (identity_of_folder(up, identity) && same_file_id(identity, parent.identity))))
        return up;
    if (up)
        close_folder(up);
    up = nullptr;
    if (tree.input.size <= longest_opened_path && open_folder(tree.input.chars, up) == folder_opening::opened &&
        (!parent.identity_known || (identity_of_folder(up, identity) && same_file_id(identity, parent.identity))))
        return up;
    if (up)
        close_folder(up);
    return nullptr;
}

// Walks a folder, depth first, in name order: files ending in .wav are
// converted, the rest left out, each with its line where the run shows
// them; the output folder is never walked, nor a symlink to a folder.
// `walk` is the folder opened, whose paths are given.
void walk_tree(input_finder& finder, folder_walk* walk, const path_char* input, std::size_t input_size,
               const path_char* output, std::size_t output_size)
{
    tree_walk tree;
    if (!set_walk_path(tree.input, input, input_size) || !set_walk_path(tree.output, output, output_size)) {
        close_folder(walk);
        std::free(tree.input.chars);
        std::free(tree.output.chars);
        out_of_memory_now(finder, input);
        return;
    }
    // A first level that cannot be read has its folder closed already.
    folder_walk* current = push_level(finder, tree, walk) ? walk : nullptr;
    if (current) {
        while (tree.depth > 0) {
            walk_level& level = tree.levels[tree.depth - 1];
            if (level.next == level.count) {
                // The folder is done: back to the one that holds it.
                free_level(finder, level);
                if (tree.depth == 1) {
                    --tree.depth;
                    break;
                }
                cut(tree.input, tree.levels[tree.depth - 2].input_size);
                cut(tree.output, tree.levels[tree.depth - 2].output_size);
                folder_walk* up = back_to_parent(tree, current);
                if (current)
                    close_folder(current);
                current = up;
                --tree.depth;
                ++finder.folder_run;
                walk_level& parent = tree.levels[tree.depth - 1];
                if (!current && parent.next < parent.count) {
                    // What is left of it cannot be reached: its line says so.
                    folder_line(finder, tree.input, tree.output, tool_outcome::folder_unreadable);
                    parent.next = parent.count;
                }
                continue;
            }
            const walk_entry entry = level.entries[level.next++];
            const path_char* name = level.names + entry.name_at;
            const tool_outcome left_out = left_out_as(entry.kind, ends_in_wav(name, entry.name_size));
            if (left_out != tool_outcome::converted && !has_line(finder, left_out)) {
                ++finder.left_out;
                continue;
            }
            if (!extend(tree.input, level.input_size, name, entry.name_size) ||
                !extend(tree.output, level.output_size, name, entry.name_size)) {
                cut(tree.input, level.input_size);
                cut(tree.output, level.output_size);
                // The name that does not fit is told by its folder's.
                folder_line(finder, tree.input, tree.output, tool_outcome::out_of_memory);
                continue;
            }
            if (left_out != tool_outcome::converted) {
                submit(finder, tree.input.chars, no_name, left_out);
            } else if (entry.kind == entry_kind::folder) {
                folder_walk* child = nullptr;
                folder_opening opening = open_subfolder(current, name, tree.input.chars, child);
                file_id identity;
                if (opening != folder_opening::opened) {
                    folder_line(finder, tree.input, tree.output, outcome_of_folder(opening));
                } else if (finder.folder_identity_known && identity_of_folder(child, identity) &&
                           same_file_id(identity, finder.folder_identity)) {
                    close_folder(child);
                    leave_out(finder, tree.input.chars, tool_outcome::left_out_output_folder);
                } else {
                    // The folder above is let go: one descriptor whatever the
                    // depth. It is opened again on the way back.
                    let_go(finder, level.shared);
                    if (push_level(finder, tree, child)) {
                        close_folder(current);
                        current = child;
                        continue;  // its paths stay extended
                    }
                }
            } else if (entry.kind == entry_kind::file) {
                // A path too long to be opened whole is opened in its folder.
                shared_folder* shared = nullptr;
                if (tree.input.size > longest_opened_path) {
                    if (!level.shared) {
                        while (finder.shared_folders >= max_shared_input_folders && next_order(finder.queue) > 0)
                            print_until(finder.queue, next_order(finder.queue) - 1);
                        auto* made = static_cast<shared_folder*>(std::malloc(sizeof(shared_folder)));
                        input_folder* folder = made ? share_folder(current) : nullptr;
                        if (folder) {
                            *made = {folder, 1};
                            level.shared = made;
                            ++finder.shared_folders;
                        } else {
                            std::free(made);
                        }
                    }
                    shared = level.shared;
                }
                submit(finder, tree.input.chars, tree.output.chars, tool_outcome::converted, false, false, shared,
                       tree.input.chars + tree.input.size - entry.name_size);
            } else if (entry.kind == entry_kind::broken_link) {
                folder_line(finder, tree.input, tree.output, tool_outcome::broken_link);
            }
            cut(tree.input, level.input_size);
            cut(tree.output, level.output_size);
        }
    }
    for (std::size_t i = 0; i < tree.depth; ++i)
        free_level(finder, tree.levels[i]);
    if (current)
        close_folder(current);
    std::free(tree.levels);
    std::free(tree.input.chars);
    std::free(tree.output.chars);
}

bool is_dots(const path_char* name, std::size_t size)
{
    return size == 0 || (size == 1 && name[0] == '.') || (size == 2 && name[0] == '.' && name[1] == '.');
}

// A listed relative path without ".." keeps its folders under the output
// folder ("." steps and doubled separators dropped); any other only its name.
// The output's path made in `output`, whose memory it keeps; false without
// memory.
bool listed_output(const input_finder& finder, const path_char* path, std::size_t size, owned_path& output)
{
    bool keeps_folders = !is_absolute_path(path, size);
    bool any = false;
    for (std::size_t at = 0; at < size && keeps_folders;) {
        std::size_t end = at;
        while (end < size && !is_separator(path[end]))
            ++end;
        if (end - at == 2 && path[at] == '.' && path[at + 1] == '.')
            keeps_folders = false;
        any = any || (end > at && !(end - at == 1 && path[at] == '.'));
        at = end + 1;
    }
    if (!keeps_folders || !any) {
        std::size_t name_size = 0;
        const path_char* last = last_name(path, name_size);
        if (finder.recursive && is_dots(last, name_size))
            return set_path(output, finder.folder, finder.folder_size);  // a folder walked into the output folder
        return set_joined_path(output, finder.folder, finder.folder_size, last, name_size);
    }
    if (!set_joined_path(output, finder.folder, finder.folder_size, path, size))
        return false;
    // The components after the output folder, written again in place.
    std::size_t start = output.size - size, made = start;
    for (std::size_t at = 0; at < size;) {
        std::size_t end = at;
        while (end < size && !is_separator(path[end]))
            ++end;
        std::size_t length = end - at;
        if (length > 0 && !(length == 1 && path[at] == '.')) {
            if (made > start)
                output.chars[made++] = folder_separator;
            std::memmove(output.chars + made, path + at, length * sizeof(path_char));
            made += length;
        }
        at = end + 1;
    }
    output.chars[made] = 0;
    output.size = made;
    return true;
}

bool add_to_block(name_list& names, const char* bytes, std::size_t size)
{
    name_block* block = names.last;
    if (!block || block->capacity - block->used < size + 1) {
        // Small at first, so that a short list takes little; then blocks of
        // list_block_bytes, which the system takes back as each is freed.
        std::size_t capacity = block ? block->capacity * 2 : 4096;
        if (capacity > list_block_bytes)
            capacity = list_block_bytes;
        if (capacity < size + 1)
            capacity = size + 1;
        auto* made = static_cast<name_block*>(std::malloc(sizeof(name_block) + capacity));
        if (!made)
            return false;
        *made = {nullptr, 0, capacity};
        if (names.last)
            names.last->next = made;
        else
            names.first = made;
        names.last = made;
        block = made;
    }
    std::memcpy(block->names() + block->used, bytes, size);
    block->names()[block->used + size] = 0;
    block->used += size + 1;
    ++names.count;
    return true;
}

// One input as named, with its output's path made (false `made` without
// memory for it).
void take_input_to(input_finder& finder, const path_char* input, const owned_path& output, bool made)
{
    if (!made) {
        out_of_memory_now(finder, input);
        return;
    }
    if (!finder.recursive) {
        // No lookup before the opening: a worker opens it, and tells a folder
        // then (which gives its output name back).
        submit(finder, input, output.chars, tool_outcome::converted, false, true);
        return;
    }
    folder_walk* walk = nullptr;
    folder_opening opening = open_folder(input, walk);
    if (opening == folder_opening::failed && is_folder(input))
        opening = folder_opening::opened;  // a folder that cannot be opened: its line below
    else if (opening == folder_opening::failed)
        opening = folder_opening::not_folder;
    switch (opening) {
    case folder_opening::not_folder:
    case folder_opening::missing:
        // A name with nothing behind it gets its line from the main thread,
        // with no worker woken for it.
        submit(finder, input, output.chars, tool_outcome::converted, opening == folder_opening::missing);
        return;
    case folder_opening::no_descriptors:
    case folder_opening::no_memory:
        submit(finder, input, output.chars, outcome_of_folder(opening));
        return;
    default:
        break;
    }
    file_id identity;
    bool output_folder = walk ? finder.folder_identity_known && identity_of_folder(walk, identity) &&
                                    same_file_id(identity, finder.folder_identity)
                              : is_output_folder(finder, input);
    if (output_folder) {
        // Refused before the run began (output_folder_walked); here only
        // when the folder took the output folder's place since.
        if (walk)
            close_folder(walk);
        leave_out(finder, input, tool_outcome::left_out_output_folder);
        return;
    }
    if (walk)
        walk_tree(finder, walk, input, path_length(input), output.chars, output.size);
    else
        submit(finder, input, output.chars, tool_outcome::folder_unreadable);
}

} // namespace

void start_finding(input_finder& finder, input_queue* queue, const path_char* folder, bool recursive,
                   bool left_out_lines)
{
    finder.queue = queue;
    finder.folder = folder;
    finder.folder_size = path_length(folder);
    finder.recursive = recursive;
    finder.left_out_lines = left_out_lines;
    finder.folder_identity_known = identity_of_path(folder, finder.folder_identity);
}

const path_char* walked_output_folder(const path_char* folder, const path_char* const* inputs, std::size_t count,
                                      const name_list& listed, owned_path& scratch)
{
    file_id output, identity;
    if (!identity_of_path(folder, output))
        return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        if (identity_of_path(inputs[i], identity) && same_file_id(identity, output))
            return inputs[i];
    for (const name_block* block = listed.first; block; block = block->next) {
        const char* names = reinterpret_cast<const char*>(block + 1);
        for (std::size_t at = 0; at < block->used;) {
            const char* bytes = names + at;
            std::size_t size = std::strlen(bytes);
            at += size + 1;
            const path_char* input = nullptr;
            if constexpr (sizeof(path_char) == 1) {
                input = reinterpret_cast<const path_char*>(bytes);
            } else {
                free_path(scratch);
                if (!name_from_list(scratch, bytes, size))
                    continue;  // told as out of memory when it is taken
                input = scratch.chars;
            }
            if (identity_of_path(input, identity) && same_file_id(identity, output))
                return input;  // the list's own bytes, or on Windows `scratch`
        }
    }
    return nullptr;
}

void end_finding(input_finder& finder)
{
    free_key_table(finder.outputs);
    free_path(finder.output);
    free_path(finder.reserved);
}

bool is_output_folder(const input_finder& finder, const path_char* input)
{
    file_id identity;
    return finder.folder_identity_known && identity_of_path(input, identity) &&
           same_file_id(identity, finder.folder_identity);
}

void input_printed(input_finder& finder, const queued_input& input, bool gives_name_back)
{
    shared_folder* shared = input.shared;
    let_go(finder, shared);
    if (gives_name_back && input.paths.output) {
        const path_char* name = input.paths.output + finder.folder_size;
        const std::size_t chars = path_length(input.paths.output) - finder.folder_size;
        set_key_value(finder.outputs, name, chars * sizeof(path_char), given_back);
        // And its part name's hold on a family, where it was the first.
        bool no_memory = false;
        std::uint64_t holder = 0;
        if (finder.split && family_key_of_part(finder, name, chars, no_memory) &&
            find_key(finder.outputs, finder.reserved.chars, (finder.reserved.size + 1) * sizeof(path_char), &holder) &&
            holder != given_back && (holder & ~named_bit) == input.paths.order)
            set_key_value(finder.outputs, finder.reserved.chars, (finder.reserved.size + 1) * sizeof(path_char),
                          given_back);
    }
}

const path_char* last_name(const path_char* path, std::size_t& name_size)
{
    std::size_t end = path_length(path);
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    std::size_t start = end;
    while (start > 0 && !is_separator(path[start - 1]))
        --start;
    name_size = end - start;
    return path + start;
}

void take_input(input_finder& finder, const path_char* input, const path_char* name, std::size_t name_size)
{
    owned_path& output = finder.output;
    bool made = finder.recursive && is_dots(name, name_size)
                    ? set_path(output, finder.folder, finder.folder_size)
                    : set_joined_path(output, finder.folder, finder.folder_size, name, name_size);
    take_input_to(finder, input, output, made);
}

list_reading read_list(std::FILE* list, bool null_separated, name_list& names)
{
    const char separator = null_separated ? '\0' : '\n';
    names = name_list();
    // A name as it is read: in a block of its own memory until it ends.
    char* record = nullptr;
    std::size_t size = 0, capacity = 0;
    list_reading result = list_reading::read;
    char piece[16 * 1024];
    for (;;) {
        std::size_t got = std::fread(piece, 1, sizeof piece, list);
        for (std::size_t at = 0; at < got && result == list_reading::read; ++at) {
            char c = piece[at];
            if (c == '\0' && !null_separated) {
                result = list_reading::holds_nul;
                break;
            }
            if (c != separator) {
                if (size == capacity) {
                    std::size_t grown_capacity = capacity ? capacity * 2 : 256;
                    auto* grown = static_cast<char*>(std::realloc(record, grown_capacity));
                    if (!grown) {
                        result = list_reading::no_memory;
                        break;
                    }
                    record = grown;
                    capacity = grown_capacity;
                }
                record[size++] = c;
                continue;
            }
            if (separator == '\n' && size > 0 && record[size - 1] == '\r')
                --size;
            if (size > 0 && !add_to_block(names, record, size))
                result = list_reading::no_memory;
            size = 0;
        }
        if (got < sizeof piece || result != list_reading::read)
            break;
    }
    if (result == list_reading::read && size > 0) {
        if (separator == '\n' && record[size - 1] == '\r')
            --size;
        if (size > 0 && !add_to_block(names, record, size))
            result = list_reading::no_memory;
    }
    std::free(record);
    if (result == list_reading::read && std::ferror(list))
        result = list_reading::unreadable;
    return result;
}

void free_name_list(name_list& names)
{
    for (name_block* block = names.first; block;) {
        name_block* next = block->next;
        std::free(block);
        block = next;
    }
    names = name_list();
}

void take_listed_inputs(input_finder& finder, name_list& names)
{
    while (name_block* block = names.first) {
        for (std::size_t at = 0; at < block->used;) {
            const char* bytes = block->names() + at;
            std::size_t size = std::strlen(bytes);
            at += size + 1;
            // On POSIX systems the list's bytes are the name itself; on
            // Windows the name is made from their UTF-8.
            owned_path made;
            const path_char* input = nullptr;
            std::size_t input_size = size;
            if constexpr (sizeof(path_char) == 1) {
                input = reinterpret_cast<const path_char*>(bytes);
            } else if (name_from_list(made, bytes, size)) {
                input = made.chars;
                input_size = made.size;
            } else {
                continue;  // no memory for the name, which no line can show
            }
            bool output_made = listed_output(finder, input, input_size, finder.output);
            take_input_to(finder, input, finder.output, output_made);
            free_path(made);
        }
        names.first = block->next;
        if (!names.first)
            names.last = nullptr;
        std::free(block);
    }
}
