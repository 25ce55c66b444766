// The steps of an output's life (run/output_file.h), once for every run and
// every system, on the primitives of run/file_system.h.

#include "run/output_file.h"

#include <cstdlib>
#include <cstring>

#include "run/folders.h"
#include "run/owned_files.h"
#include "run/threads.h"
#include "wave/conversion.h"
#include "wave/output_header.h"

namespace {

// The system's bound on one name (NAME_MAX, and Windows' 255 UTF-16 units).
constexpr std::size_t longest_name = 255;
// What the part's name adds to the output's.
constexpr char part_suffix[] = ".morventa-part";
constexpr std::size_t part_suffix_length = sizeof part_suffix - 1;
// A new output's mode, less the umask, as the shell's redirections make files.
constexpr std::uint32_t new_file_mode = 0666;
// The steps of the looks at a lock: how long one waits, how many looks a
// run of many takes at a lock that another of its inputs may have taken a
// moment ago.
constexpr int lock_step_milliseconds = 10;
constexpr int looks_at_a_lock_of_this_run = 10;

// Where the last component of a path begins.
std::size_t last_component(const path_char* path, std::size_t length)
{
    std::size_t at = length;
    while (at > 0 && !is_separator(path[at - 1]))
        --at;
    return at;
}

path_char* copy_of(const path_char* from, std::size_t length)
{
    auto* copy = static_cast<path_char*>(std::malloc((length + 1) * sizeof(path_char)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, from, length * sizeof(path_char));
    copy[length] = 0;
    return copy;
}

// The units of a name that may be cut after `count` without splitting a
// character: a UTF-8 sequence's continuation bytes, or a UTF-16 pair.
std::size_t whole_characters(const path_char* name, std::size_t count)
{
    if (sizeof(path_char) == 1) {
        while (count > 0 && (static_cast<unsigned char>(name[count]) & 0xC0) == 0x80)
            --count;
    } else if (count > 0 && (static_cast<std::uint32_t>(name[count - 1]) & 0xFC00) == 0xD800) {
        --count;
    }
    return count;
}

// An opening that failed, as the output's outcome: the want of a
// descriptor or of memory as such, anything else as not opened.
tool_outcome refusal_of(file_opening why)
{
    switch (why) {
    case file_opening::no_descriptors:
        return tool_outcome::no_descriptors;
    case file_opening::no_memory:
        return tool_outcome::out_of_memory;
    default:
        return tool_outcome::output_not_opened;
    }
}

tool_outcome slot_refusal(int slot)
{
    return slot == no_memory_for_slot ? tool_outcome::out_of_memory : tool_outcome::output_not_opened;
}

void close_if_open(system_handle& file)
{
    if (file != no_file)
        close_file(file);
    file = no_file;
}

// Everything the output holds that it owns, let go; the stream is no longer
// the output's.
void forget(output_file& output)
{
    close_if_open(output.existing);
    std::free(output.target);
    std::free(output.beside);
    output.target = output.beside = nullptr;
    output.written = nullptr;
}

void release_claims(output_file& output)
{
    if (output.claimed)
        release_claim(output.claims, output.volume, output.index, output.order);
    if (output.existing_claimed)
        release_claim(output.claims, output.existing_facts.volume, output.existing_facts.index, output.order);
    output.claimed = output.existing_claimed = false;
}

// A file of the run's own whose stream could not be made (`why`): the
// handler goes by its name from now on, and the run discards it.
tool_outcome drop_without_stream(output_file& output, system_handle file, file_opening why)
{
    take_back_slot(output.slot);
    rearm_slot_without_handle(output.slot);
    close_file(file);
    tool_outcome failed = refusal_of(why);
    end_output(output, failed);
    return failed;
}

// The stream that writes the file; without one, the file is the caller's
// to close (and the run's own is discarded).
tool_outcome start_stream(output_file& output, const output_rules& rules, system_handle file)
{
    file_opening made = stream_for_writing(file, rules.unbuffered, output.stream);
    if (made == file_opening::opened)
        return tool_outcome::converted;
    if (output.slot >= 0)
        return drop_without_stream(output, file, made);
    close_file(file);
    return refusal_of(made);
}

// A run of many: the folders of the path after `from` are made (unless
// judging only) and entered one at a time without following a symlink,
// from the output folder, which is taken as named. The output is then
// opened from `folder` by `name`; an output straight in the output folder
// is opened by its whole path, which the final opening without following
// a link guards. `missing`: judging only, a folder on the way would be made.
tool_outcome enter_output_folders(const path_char* path, const output_rules& rules, entered_folder& cache,
                                  system_handle& folder, const path_char*& name, bool& missing)
{
    folder = working_folder;
    name = path;
    std::size_t length = path_length(path);
    std::size_t last = last_component(path, length);
    std::size_t from = rules.folders_from;
    if (from == no_folders_entered || last == 0)
        return tool_outcome::converted;
    while (from < length && is_separator(path[from]))
        ++from;
    if (last <= from)
        return tool_outcome::converted;
    name = path + last;
    if (cache.handle != no_file && same_chars(cache.path.chars, cache.path.size, path, last)) {
        folder = cache.handle;
        return tool_outcome::converted;
    }
    close_if_open(cache.handle);
    free_path(cache.path);
    path_char* base = copy_of(path, from);
    if (!copy_path(cache.path, path, last) || !base) {
        std::free(base);
        return tool_outcome::out_of_memory;
    }
    system_handle current = no_file;
    file_opening entered = enter_folder(working_folder, base, true, false, current);
    std::free(base);
    for (std::size_t at = from; entered == file_opening::opened && at < last;) {
        std::size_t end = at;
        while (end < last && !is_separator(path[end]))
            ++end;
        path_char component[longest_name + 1];
        std::size_t component_length = end - at;
        bool fits = component_length <= longest_name;
        if (fits) {
            std::memcpy(component, path + at, component_length * sizeof(path_char));
            component[component_length] = 0;
        }
        at = end + 1;
        if (component_length == 0)
            continue;
        system_handle next = no_file;
        entered = fits ? enter_folder(current, component, false, !rules.judge_only, next) : file_opening::failed;
        if (entered == file_opening::missing && rules.judge_only)
            missing = folder_takes_files(current);
        close_folder(current);
        current = next;
    }
    if (entered != file_opening::opened) {
        if (entered == file_opening::link)
            return tool_outcome::output_is_link;
        return missing ? tool_outcome::converted : refusal_of(entered);
    }
    cache.handle = folder = current;
    return tool_outcome::converted;
}

// The file found at the output's name, opened, before it is judged.
struct found_file {
    system_handle file = no_file;
    file_facts facts;
    bool made = false;  // made by this opening: empty, locked, and no other run's
    bool readable = false, writable = false, locked = false;
};

// A run of many: the lock that another input of this run took a moment ago
// shows in the claims just after, once that input has its file, so a
// refused lock is looked at again for a while before it counts as another
// run's. True when an input of this run holds the file (to be waited for);
// `found.locked` set when the lock came free meanwhile.
bool held_by_this_run(const output_rules& rules, found_file& found)
{
    for (int look = 0; rules.claims && look < looks_at_a_lock_of_this_run; ++look) {
        if (held_in_run(rules.claims, found.facts.volume, found.facts.index))
            return true;
        sleep_milliseconds(lock_step_milliseconds);
        if (try_lock(found.file)) {
            found.locked = true;
            return false;
        }
    }
    return false;
}

// Waits for the run that holds the lock, polling, up to
// output_lock_wait_seconds.
bool lock_waited_for(system_handle file)
{
    const double deadline = monotonic_seconds() + output_lock_wait_seconds;
    do {
        sleep_milliseconds(lock_step_milliseconds);
        if (try_lock(file))
            return true;
    } while (monotonic_seconds() < deadline);
    return false;
}

// Judging only, or the name not there: whether an output could be made.
tool_outcome would_be_made(const path_char* path, system_handle folder)
{
    bool takes = folder == working_folder ? output_could_be_opened(path) : folder_takes_files(folder);
    return takes ? tool_outcome::converted : tool_outcome::output_not_opened;
}

// Step 1 for a symlink at the single run's output path: the file it leads
// to is the output, a device or a pipe written as it is; one that leads
// nowhere gets the file made where it leads. `missing` when it leads
// nowhere and nothing is made (judging only).
tool_outcome open_through_link(output_file& output, const output_rules& rules, found_file& found, bool& missing)
{
    file_opening opened =
        open_file(output.folder, output.name, true, found.file, found.readable, found.writable, found.facts);
    if (opened == file_opening::missing && rules.judge_only) {
        missing = true;
        return tool_outcome::converted;
    }
    if (opened == file_opening::missing) {
        int slot = take_slot(output.folder, output.name);
        if (slot < 0)
            return slot_refusal(slot);
        path_char* made = nullptr;
        file_opening through = make_file_through_link(output.folder, output.name, found.file, made);
        if (through != file_opening::opened) {
            give_up_slot(slot);
            return refusal_of(through);
        }
        fill_slot(slot, found.file);
        path_char* slot_name = copy_of(made, path_length(made));
        found.locked = try_lock(found.file);
        if (!slot_name || !facts_of(found.file, found.facts) || !found.locked) {
            std::free(slot_name);
            give_up_slot(slot);
            close_if_open(found.file);
            remove_if_same(working_folder, made, found.facts.volume, found.facts.index);
            std::free(made);
            return slot_name ? tool_outcome::output_not_opened : tool_outcome::out_of_memory;
        }
        rename_slot(slot, slot_name);
        arm_slot(slot, found.facts.volume, found.facts.index);
        output.slot = slot;
        output.folder = working_folder;
        output.target = made;
        output.name = made;
        found.made = found.readable = found.writable = true;
        return tool_outcome::converted;
    }
    if (opened != file_opening::opened)
        return refusal_of(opened);
    if (found.facts.kind == file_kind::regular) {
        // Replaced where it stands, by its whole path.
        file_opening told = final_path(output.folder, output.name, output.target);
        if (told != file_opening::opened) {
            close_if_open(found.file);
            return refusal_of(told);
        }
        output.folder = working_folder;
        output.name = output.target;
    }
    return tool_outcome::converted;
}

// Steps 1 and 2: the name made, or the existing file opened and locked.
// `missing`: judging only, no file stands at the name.
tool_outcome open_or_make(output_file& output, const output_rules& rules, found_file& found, bool& missing)
{
    found = found_file();
    bool made_here = false;
    if (!rules.judge_only) {
        int slot = take_slot(output.folder, output.name);
        if (slot < 0)
            return slot_refusal(slot);
        file_opening made = make_file(output.folder, output.name, new_file_mode, found.file);
        if (made == file_opening::opened) {
            made_here = true;
            fill_slot(slot, found.file);
            // Locked before it is looked at: what the facts tell then stays
            // so while this run holds the lock. A file made here, locked and
            // still empty and named is this run's alone: another run may have
            // opened, locked, written and closed it between the making and the
            // lock, and then it is judged like any existing file.
            found.locked = try_lock(found.file);
            if (!facts_of(found.file, found.facts)) {
                give_up_slot(slot);
                close_if_open(found.file);
                return tool_outcome::output_not_opened;
            }
            found.readable = found.writable = true;
            if (found.locked && found.facts.size == 0 && found.facts.links > 0) {
                arm_slot(slot, found.facts.volume, found.facts.index);
                output.slot = slot;
                found.made = true;
                return tool_outcome::converted;
            }
            give_up_slot(slot);
        } else {
            give_up_slot(slot);
            if (made == file_opening::link && rules.many)
                return tool_outcome::output_is_link;
            if (made != file_opening::exists)
                return refusal_of(made);
        }
    }
    if (found.file == no_file) {
        file_opening opened =
            open_file(output.folder, output.name, false, found.file, found.readable, found.writable, found.facts);
        if (opened == file_opening::link && rules.many)
            return tool_outcome::output_is_link;
        if (opened == file_opening::link) {
            tool_outcome through = open_through_link(output, rules, found, missing);
            if (through != tool_outcome::converted || missing || found.made)
                return through;
        } else if (opened == file_opening::missing) {
            // Judging only: nothing stands there. Otherwise the name went
            // between the making and the opening: made afresh.
            missing = true;
            return tool_outcome::converted;
        } else if (opened != file_opening::opened) {
            return refusal_of(opened);
        }
    }
    if (found.facts.kind != file_kind::regular)
        return tool_outcome::converted;  // a device or a pipe, never locked
    // Looked at again once locked: what the facts tell then stays so while
    // this run holds the lock.
    bool was_locked = found.locked;
    if (!found.locked)
        found.locked = try_lock(found.file);
    if (!found.locked && (rules.no_clobber || rules.update || held_by_this_run(rules, found)) && !found.locked)
        found.locked = lock_waited_for(found.file);
    if (!found.locked || (!was_locked && !facts_of(found.file, found.facts))) {
        close_if_open(found.file);
        return tool_outcome::output_not_opened;
    }
    // The file made here that another run locked first and let go of still
    // empty and named holds nothing of anyone's: this run's own again, so
    // that a failure removes it as any output the run made.
    if (made_here && found.facts.size == 0 && found.facts.links > 0) {
        int slot = take_slot(output.folder, output.name);
        if (slot >= 0) {
            fill_slot(slot, found.file);
            arm_slot(slot, found.facts.volume, found.facts.index);
            output.slot = slot;
            found.made = true;
        }
    }
    return tool_outcome::converted;
}

// The modification times of the output and the input, allowing for how
// coarsely the output's file system keeps them: 2 s on FAT and exFAT (the
// M770's media), 1 s where the output's time has no fraction of a second
// while the input's has one; otherwise exact.
bool up_to_date(const found_file& found, const file_facts& input)
{
    const std::int64_t second = 1000000000;
    std::int64_t resolution = 0;
    if (keeps_times_coarsely(found.file))
        resolution = 2 * second;
    else if (found.facts.modified % second == 0 && input.modified % second != 0)
        resolution = second;
    return found.facts.modified + resolution >= input.modified;
}

// Step 3: what the existing file at the output's name is, told from the
// open file alone. tool_outcome::converted when it is to be replaced.
tool_outcome judge(const found_file& found, const output_rules& rules, bool may_skip)
{
    file_facts input;
    bool input_known = rules.input && facts_of(handle_of_stream(rules.input), input);
    if (input_known && same_file(input, found.facts))
        return tool_outcome::same_file;
    if (found.facts.kind != file_kind::regular)
        return tool_outcome::converted;  // a device or a pipe, written as it is
    // The console's file would be replaced under the run's lines and
    // listings, as the library refuses a listing into the output.
    if (rules.console_is_file && rules.console_volume == found.facts.volume && rules.console_index == found.facts.index)
        return tool_outcome::same_file;
    unsigned char header[header_template_size];
    std::uint64_t wanted = found.facts.size < header_template_size ? found.facts.size : header_template_size;
    bool header_read = found.readable && wanted > 0 &&
                       read_at(found.file, header, static_cast<std::size_t>(wanted), 0) ==
                           static_cast<std::int64_t>(wanted);
    // -n: a complete conversion, as its header and length tell; -u: one not
    // older than its input. It stands whatever the rules below would say.
    bool skips = rules.no_clobber || (rules.update && input_known && up_to_date(found, input));
    if (skips && may_skip && header_read && wanted == header_template_size &&
        is_complete_output_header(header, found.facts.size))
        return rules.no_clobber ? tool_outcome::skipped : tool_outcome::skipped_up_to_date;
    if (rules.many && found.facts.links > 1)
        return tool_outcome::output_is_link;
    bool converted_file =
        found.facts.size == 0 || (header_read && begins_like_output_header(header, static_cast<std::size_t>(wanted)));
    if (!rules.force && !converted_file) {
        // The guard: no file that this tool did not convert is ever
        // converted over; a recording is told apart for the message, and
        // the want of a descriptor or of memory to tell it is said as such.
        std::FILE* reader = nullptr;
        file_opening read = found.readable ? stream_for_reading(found.file, reader) : file_opening::denied;
        if (read == file_opening::no_descriptors || read == file_opening::no_memory)
            return refusal_of(read);
        bool recording = reader && would_convert(reader);
        if (reader)
            std::fclose(reader);
        return recording ? tool_outcome::output_is_recording : tool_outcome::output_not_converted;
    }
    // Opened only to be judged: where it may not be written, it is refused
    // as the opening for writing was.
    return found.writable ? tool_outcome::converted : tool_outcome::output_not_opened;
}

// Whether the file at the part's name is the part of an interrupted run:
// a regular file of one link, not locked, empty or begun as an output.
bool is_left_part(system_handle file, bool readable)
{
    file_facts facts;
    unsigned char header[header_template_size];
    if (!try_lock(file) || !facts_of(file, facts) || facts.kind != file_kind::regular || facts.links != 1)
        return false;
    if (facts.size == 0)
        return true;
    std::size_t wanted = facts.size < header_template_size ? static_cast<std::size_t>(facts.size) : sizeof header;
    return readable && read_at(file, header, wanted, 0) == static_cast<std::int64_t>(wanted) &&
           begins_like_output_header(header, wanted);
}

// Judging only: whether the part of an interrupted run stands beside.
bool part_stands_beside(const output_file& output)
{
    path_char* part = part_name(output.name);
    system_handle file = no_file;
    bool readable = false, writable = false;
    file_facts facts;
    bool stands = part &&
                  open_file(output.folder, part, false, file, readable, writable, facts) == file_opening::opened &&
                  is_left_part(file, readable);
    if (file != no_file)
        close_file(file);
    std::free(part);
    return stands;
}

// Step 4 for an existing regular file: the part made beside it, owned and
// locked, with its mode; the part of an interrupted run taken over.
tool_outcome make_part(output_file& output, const output_rules& rules)
{
    output.beside = part_name(output.name);
    if (!output.beside)
        return tool_outcome::out_of_memory;
    int slot = take_slot(output.folder, output.beside);
    if (slot < 0)
        return slot_refusal(slot);
    system_handle part = no_file;
    bool made_here = false, ours = false;
    file_opening made = make_file(output.folder, output.beside, output.existing_facts.mode & 0777, part);
    if (made == file_opening::opened) {
        made_here = true;
        ours = try_lock(part);
    } else if (made == file_opening::exists) {
        bool readable = false, writable = false;
        file_facts left;
        made = open_file(output.folder, output.beside, false, part, readable, writable, left);
        if (made == file_opening::opened)
            ours = output.part_found = writable && is_left_part(part, readable) && empty_file(part);
    }
    file_facts facts;
    bool known = part != no_file && facts_of(part, facts);
    if (!ours || !known) {
        give_up_slot(slot);
        if (made_here && known)
            remove_if_same(output.folder, output.beside, facts.volume, facts.index);
        close_if_open(part);
        output.part_found = false;
        // What stands at the part's name and is none is left as it is.
        return made == file_opening::opened ? tool_outcome::output_not_opened : refusal_of(made);
    }
    fill_slot(slot, part);
    arm_slot(slot, facts.volume, facts.index);
    output.slot = slot;
    output.written = output.beside;
    output.volume = facts.volume;
    output.index = facts.index;
    // What the existing file had, where the part was made otherwise (the
    // umask, another owner): the rest of the mode is no matter to keep.
    if (facts.mode != output.existing_facts.mode || facts.owner != output.existing_facts.owner ||
        facts.group != output.existing_facts.group)
        set_mode_like(part, facts, output.existing_facts);
    if (rules.claims)
        output.claimed = claim_output(rules.claims, facts.volume, facts.index, rules.order) == output_claim::first;
    return start_stream(output, rules, part);
}

// A stream of the run's own where the conversion's bytes go nowhere.
tool_outcome null_stream(output_file& output, const output_rules& rules)
{
    file_opening opened = open_null_stream(output.stream);
    if (opened != file_opening::opened)
        return refusal_of(opened);
    if (rules.unbuffered)
        std::setvbuf(output.stream, nullptr, _IONBF, 0);
    return tool_outcome::converted;
}

} // namespace

entered_folder::~entered_folder()
{
    if (handle != no_file)
        close_folder(handle);
    free_path(path);
}

path_char* part_name(const path_char* name)
{
    std::size_t length = path_length(name);
    std::size_t last = last_component(name, length);
    std::size_t kept = length - last;
    if (kept + part_suffix_length > longest_name)
        kept = whole_characters(name + last, longest_name - part_suffix_length);
    auto* part = static_cast<path_char*>(std::malloc((last + kept + part_suffix_length + 1) * sizeof(path_char)));
    if (!part)
        return nullptr;
    std::memcpy(part, name, (last + kept) * sizeof(path_char));
    for (std::size_t i = 0; i <= part_suffix_length; ++i)
        part[last + kept + i] = static_cast<path_char>(part_suffix[i]);
    return part;
}

tool_outcome open_output(const path_char* path, const output_rules& rules, entered_folder& cache, output_file& output)
{
    output = output_file();
    output.claims = rules.claims;
    output.order = rules.order;
    bool missing = false;
    tool_outcome entered = enter_output_folders(path, rules, cache, output.folder, output.name, missing);
    if (entered != tool_outcome::converted)
        return entered;
    if (missing)
        return null_stream(output, rules);
    // A few times at most: each new round follows a file that another run
    // removed while this one waited for it, or between the making and the
    // opening.
    found_file found;
    tool_outcome opened = tool_outcome::output_not_opened;
    for (int round = 0; round < 8; ++round) {
        missing = false;
        opened = open_or_make(output, rules, found, missing);
        if (opened != tool_outcome::converted || found.made)
            break;
        if (missing && rules.judge_only) {
            opened = would_be_made(output.name, output.folder);
            if (opened == tool_outcome::converted)
                return null_stream(output, rules);
            break;
        }
        if (!missing && (found.facts.kind != file_kind::regular || found.facts.links > 0))
            break;
        close_if_open(found.file);
        opened = tool_outcome::output_not_opened;
    }
    if (opened != tool_outcome::converted) {
        forget(output);
        return opened;
    }
    // A run of many: the earliest input in input order has the file, however
    // it is named. A later input's finished output that this one takes over
    // is written again, never skipped: it holds the other input's audio.
    output_claim claim = output_claim::first;
    if (rules.claims && found.facts.kind == file_kind::regular) {
        claim = claim_output(rules.claims, found.facts.volume, found.facts.index, rules.order);
        bool claimed = claim != output_claim::held_by_earlier;
        (found.made ? output.claimed : output.existing_claimed) = claimed;
    }
    if (found.made) {
        // Step 4 for a new output: written where it was made.
        output.written = output.name;
        output.volume = found.facts.volume;
        output.index = found.facts.index;
        tool_outcome started = start_stream(output, rules, found.file);
        if (started != tool_outcome::converted)
            return started;
        if (claim == output_claim::held_by_earlier) {
            tool_outcome collision = finish_output(output, tool_outcome::collision);
            end_output(output, collision);
            return tool_outcome::collision;
        }
        return tool_outcome::converted;
    }
    output.existing = found.file;
    output.existing_facts = found.facts;
    tool_outcome judged = claim == output_claim::held_by_earlier
                              ? tool_outcome::collision
                              : judge(found, rules, claim != output_claim::taken_from_later);
    if (is_skipped(judged) || (judged == tool_outcome::converted && rules.judge_only)) {
        // Left as it is, and this input's: its claim stays.
        if (judged == tool_outcome::converted && found.facts.kind == file_kind::regular)
            output.part_found = part_stands_beside(output);
        output.volume = found.facts.volume;
        output.index = found.facts.index;
        output.claimed = output.existing_claimed;
        output.existing_claimed = false;
        forget(output);
        return is_skipped(judged) ? judged : null_stream(output, rules);
    }
    if (judged != tool_outcome::converted) {
        release_claims(output);
        forget(output);
        return judged;
    }
    if (found.facts.kind != file_kind::regular) {
        // A device or a pipe: written as it is, and never the run's to discard.
        output.existing = no_file;
        tool_outcome started = start_stream(output, rules, found.file);
        if (started != tool_outcome::converted)
            forget(output);
        return started;
    }
    tool_outcome part = make_part(output, rules);
    if (part != tool_outcome::converted) {
        release_claims(output);
        forget(output);
    }
    return part;
}

tool_outcome finish_output(output_file& output, tool_outcome outcome)
{
    if (!output.stream)
        return outcome;
    if (output.slot >= 0) {
        take_back_slot(output.slot);
        // The file is emptied while its handle is open, so that what cannot
        // be removed never looks like a finished conversion.
        if (outcome != tool_outcome::converted)
            empty_file(handle_of_stream(output.stream));
        rearm_slot_without_handle(output.slot);
    }
    if (std::fclose(output.stream) != 0 && outcome == tool_outcome::converted)
        outcome = tool_outcome::output_unwritable;
    output.stream = nullptr;
    return outcome;
}

bool end_output(output_file& output, tool_outcome& outcome)
{
    // The claims are let go outside every change of the table: their lock
    // may be held by a thread that a signal's handler interrupted, and that
    // handler waits for this thread's slot.
    bool ended = true;
    if (output.slot >= 0 && outcome == tool_outcome::converted && output.beside) {
        // The existing file's claim goes before it does: once no name and no
        // handle is left it, its identity may come back at once. An input of
        // this run that waits for it looks again meanwhile.
        if (output.existing_claimed)
            release_claim(output.claims, output.existing_facts.volume, output.existing_facts.index, output.order);
        output.existing_claimed = false;
        take_back_slot(output.slot);
        // The name must still be the existing file (or none at all): another
        // file put there meanwhile is not the run's to replace.
        file_facts now;
        bool named = facts_of_name(output.folder, output.name, now);
        bool still_there = !named || same_file(now, output.existing_facts);
        if (still_there && rename_over(output.folder, output.beside, output.name, output.existing)) {
            free_slot(output.slot);
            output.slot = -1;
        } else {
            rearm_slot_without_handle(output.slot);
            outcome = tool_outcome::output_unwritable;
        }
    }
    if (outcome != tool_outcome::converted && !is_skipped(outcome)) {
        // Released before the name goes: the file system may give the
        // identity to the next new output at once.
        release_claims(output);
    }
    if (output.slot >= 0) {
        take_back_slot(output.slot);
        if (outcome != tool_outcome::converted)
            ended = remove_if_same(output.folder, output.written, output.volume, output.index);
        free_slot(output.slot);
        output.slot = -1;
    }
    forget(output);
    return ended;
}

file_kind kind_at_output(const path_char* path, const output_rules& rules, entered_folder& cache, bool& exists)
{
    exists = false;
    output_rules judging = rules;
    judging.judge_only = true;
    system_handle folder = working_folder;
    const path_char* name = path;
    bool missing = false;
    if (enter_output_folders(path, judging, cache, folder, name, missing) != tool_outcome::converted || missing)
        return file_kind::regular;  // no file there to tell: the opening tells the rest
    file_facts facts;
    if (!facts_of_name(folder, name, facts))
        return file_kind::regular;
    exists = true;
    if (facts.kind == file_kind::link && !rules.many) {
        // The single run writes through a symlink: what it leads to counts.
        path_char* target = nullptr;
        if (final_path(folder, name, target) != file_opening::opened) {
            std::free(target);
            exists = false;
            return file_kind::regular;
        }
        bool known = facts_of_name(working_folder, target, facts);
        std::free(target);
        if (!known) {
            exists = false;
            return file_kind::regular;
        }
    }
    return facts.kind;
}

output_standing standing_of_output(const path_char* path, const output_rules& rules, entered_folder& cache,
                                   std::uint64_t& length)
{
    length = 0;
    output_rules judging = rules;
    judging.judge_only = true;
    system_handle folder = working_folder;
    const path_char* name = path;
    bool missing = false;
    tool_outcome entered = enter_output_folders(path, judging, cache, folder, name, missing);
    if (entered != tool_outcome::converted)
        return output_standing::other;
    if (missing)
        return output_standing::missing;
    // A device or a pipe is never opened to be judged: no conversion stands there.
    file_facts named;
    if (!facts_of_name(folder, name, named))
        return output_standing::missing;
    if (named.kind != file_kind::regular && !(named.kind == file_kind::link && !rules.many))
        return output_standing::other;
    found_file found;
    file_opening opened =
        open_file(folder, name, !rules.many, found.file, found.readable, found.writable, found.facts);
    if (opened == file_opening::missing)
        return output_standing::missing;
    if (opened != file_opening::opened)
        return output_standing::other;
    output_standing standing = output_standing::other;
    // A file that another run holds is waited for: it may turn out complete.
    found.locked = found.facts.kind == file_kind::regular && try_lock(found.file);
    if (found.facts.kind == file_kind::regular && !found.locked && (rules.no_clobber || rules.update))
        found.locked = lock_waited_for(found.file);
    if (found.locked && facts_of(found.file, found.facts) && found.readable) {
        unsigned char header[header_template_size];
        std::size_t wanted = found.facts.size < header_template_size ? static_cast<std::size_t>(found.facts.size)
                                                                     : sizeof header;
        bool read = read_at(found.file, header, wanted, 0) == static_cast<std::int64_t>(wanted);
        file_facts input;
        bool input_known = rules.input && facts_of(handle_of_stream(rules.input), input);
        if (read && wanted == header_template_size && is_complete_output_header(header, found.facts.size))
            standing = !rules.update || (input_known && up_to_date(found, input)) ? output_standing::complete
                                                                                 : output_standing::older;
        else if (read && (wanted == 0 || begins_like_output_header(header, wanted)))
            standing = output_standing::incomplete;
        length = found.facts.size;
    }
    close_file(found.file);
    return standing;
}
