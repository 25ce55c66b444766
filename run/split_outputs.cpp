#include "run/split_outputs.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "run/file_system.h"
#include "run/folders.h"
#include "run/limits.h"
#include "run/part_names.h"
#include "wave/conversion.h"

namespace {

// Held by the one input that has more than parts_without_waiting parts at
// this moment.
std::atomic<bool> many_parts_held{false};

void hold_many_parts(split_outputs& split)
{
    while (many_parts_held.exchange(true))
        sleep_milliseconds(5);
    split.waits_done = true;
}

// Room for one more output in the arrays, doubled as they grow.
bool room_for_one_more(split_outputs& split)
{
    if (split.count < split.room)
        return true;
    unsigned room = split.room ? 2 * split.room : 4;
    if (room > max_parts + 1)
        room = max_parts + 1;
    auto* files = static_cast<output_file*>(std::realloc(split.files, room * sizeof(output_file)));
    if (files)
        split.files = files;
    auto* names = static_cast<owned_path*>(std::realloc(split.names, room * sizeof(owned_path)));
    if (names)
        split.names = names;
    auto* parts = static_cast<split_part*>(std::realloc(split.parts, room * sizeof(split_part)));
    if (parts)
        split.parts = parts;
    if (!files || !names || !parts)
        return false;
    for (unsigned i = split.room; i < room; ++i) {
        split.files[i] = output_file();
        split.names[i] = owned_path();
        split.parts[i] = split_part();
    }
    split.room = room;
    return true;
}

// The output just written is complete: its date with -p, its stream closed
// as a kept output's.
bool close_complete(split_outputs& split, unsigned i)
{
    output_file& file = split.files[i];
    if (!file.stream)
        return true;
    if (split.preserve_time && !split.rules.judge_only && !copy_file_time(split.input, file.stream))
        split.time_not_kept = true;
    errno = 0;
    if (finish_output(file, tool_outcome::converted) == tool_outcome::converted)
        return true;
    split.failure = tool_outcome::output_unwritable;
    split.system_error = errno;
    return false;
}

// The library's call for each output: the one before it is complete, and
// this one is opened by every rule of an output.
std::FILE* next_output(void* context, unsigned number, int* error)
{
    split_outputs& split = *static_cast<split_outputs*>(context);
    *error = 0;
    if (split.count > 0 && !close_complete(split, split.count - 1))
        return nullptr;
    if (split.count >= parts_without_waiting && !split.waits_done)
        hold_many_parts(split);
    if (!room_for_one_more(split)) {
        split.failure = tool_outcome::out_of_memory;
        return nullptr;
    }
    const unsigned i = split.count;
    const path_char* path = split.path;
    if (number > 0) {
        if (!set_part_path(split.names[i], split.path, split.path_size, number)) {
            split.failure = tool_outcome::out_of_memory;
            return nullptr;
        }
        path = split.names[i].chars;
    }
    split.parts[i].number = number;
    ++split.count;
    tool_outcome opened = open_output(path, split.rules, *split.folder, split.files[i]);
    if (opened != tool_outcome::converted) {
        if (opened == tool_outcome::output_not_opened && split.input && names_same_file(split.path, path))
            opened = tool_outcome::same_file;
        split.failure = opened;
        return nullptr;
    }
    return split.files[i].stream;
}

void output_written(void* context, const morventa_part& part)
{
    split_outputs& split = *static_cast<split_outputs*>(context);
    if (split.written < split.count) {
        split.parts[split.written].bytes = part.output_bytes;
        split.parts[split.written].audio_bytes = part.audio_bytes;
        ++split.written;
    }
}

// The length of a part but the last: its headers, as many whole blocks as
// fit and the pad byte of an odd body, as the library cuts them.
std::uint64_t full_part_length(std::uint64_t part_bytes, bool with_fact)
{
    const std::uint64_t headers = 54 + (with_fact ? 12 : 0) + 8;
    const std::uint64_t room = part_bytes - headers;
    std::uint64_t blocks = room / 27;
    if (blocks % 2 == 1 && blocks * 27 + 1 > room)
        --blocks;
    return headers + blocks * 27 + blocks % 2;
}

// Whether a converted file of this tool's stands at the name: one that an
// earlier run made.
bool made_by_this_tool(split_outputs& split, const path_char* path)
{
    output_rules looking = split.rules;
    looking.no_clobber = looking.update = false;  // nothing waited for
    // No date is judged, so the input is not needed; after the conversion
    // its stream is closed already.
    looking.input = nullptr;
    std::uint64_t length = 0;
    output_standing standing = standing_of_output(path, looking, *split.folder, length);
    return standing == output_standing::complete || standing == output_standing::older ||
           standing == output_standing::incomplete;
}

} // namespace

const path_char* split_output_name(const split_outputs& split, unsigned i)
{
    return split.parts[i].number == 0 ? split.path : split.names[i].chars;
}

bool made_parts(const split_outputs& split)
{
    return split.count > 0 && split.parts[0].number > 0;
}

tool_outcome convert_split(std::FILE* input, std::FILE* listing, morventa_report* report, split_outputs& split,
                           morventa_result& result)
{
    split.input = input;
    stdio_parts parts;
    parts.part_bytes = split.part_bytes;
    parts.next_part = next_output;
    parts.part_written = output_written;
    parts.context = &split;
    tool_outcome outcome = tool_outcome_of(convert_into_parts(input, listing, report, parts, &result));
    if (outcome == tool_outcome::output_not_opened && split.failure != tool_outcome::converted)
        outcome = split.failure;  // the opening's own refusal, or the close of the output before
    if (split.count == 0)
        return outcome;
    if (outcome == tool_outcome::converted) {
        if (!close_complete(split, split.count - 1))
            outcome = split.failure;
    } else if (split.files[split.count - 1].stream) {
        finish_output(split.files[split.count - 1], outcome);
    }
    return outcome;
}

void find_left_behind(split_outputs& split)
{
    owned_path name;
    unsigned first = 1;
    if (made_parts(split)) {
        first = split.parts[split.count - 1].number + 1;
        split.whole_left = made_by_this_tool(split, split.path);
    }
    unsigned last = first;
    for (; last <= max_parts; ++last)
        if (!set_part_path(name, split.path, split.path_size, last) || !made_by_this_tool(split, name.chars))
            break;
    free_path(name);
    if (last > first) {
        split.first_left = first;
        split.last_left = last - 1;
    }
}

tool_outcome split_standing(split_outputs& split, unsigned& parts, std::uint64_t& bytes)
{
    parts = 0;
    bytes = 0;
    const tool_outcome skipped = split.rules.no_clobber ? tool_outcome::skipped : tool_outcome::skipped_up_to_date;
    std::uint64_t length = 0;
    output_standing standing = standing_of_output(split.path, split.rules, *split.folder, length);
    if (standing == output_standing::complete && length <= split.part_bytes) {
        bytes = length;
        return skipped;
    }
    const std::uint64_t full[] = {full_part_length(split.part_bytes, false), full_part_length(split.part_bytes, true)};
    owned_path name;
    bool complete = true, past_the_last = false;
    unsigned number = 1;
    for (; complete; ++number) {
        if (number > max_parts) {
            past_the_last = true;
            break;
        }
        if (!set_part_path(name, split.path, split.path_size, number)) {
            complete = false;
            break;
        }
        standing = standing_of_output(name.chars, split.rules, *split.folder, length);
        if (standing != output_standing::complete) {
            // After the last part: nothing of this tool's making follows.
            complete = standing != output_standing::older && standing != output_standing::incomplete;
            past_the_last = true;
            break;
        }
        // Every part before this one was as full as a part holds.
        if (number > 1 && bytes != (number - 1) * full[0] && bytes != (number - 1) * full[1])
            complete = false;
        if (length > split.part_bytes)
            complete = false;
        bytes += length;
    }
    free_path(name);
    parts = number - 1;
    if (!complete || !past_the_last || parts < 2) {
        parts = 0;
        bytes = 0;
        return tool_outcome::converted;
    }
    return skipped;
}

bool end_split(split_outputs& split, tool_outcome& outcome)
{
    bool removed = true;
    for (unsigned i = 0; i < split.count; ++i) {
        // Once one cannot be kept, the rest go too.
        tool_outcome ended = outcome;
        removed = end_output(split.files[i], ended) && removed;
        if (ended != outcome && outcome == tool_outcome::converted)
            outcome = ended;
    }
    if (split.waits_done) {
        many_parts_held.store(false);
        split.waits_done = false;
    }
    return removed;
}

void free_split_outputs(split_outputs& split)
{
    for (unsigned i = 0; i < split.room; ++i)
        free_path(split.names[i]);
    std::free(split.files);
    std::free(split.names);
    std::free(split.parts);
    split.files = nullptr;
    split.names = nullptr;
    split.parts = nullptr;
    split.count = split.room = split.written = 0;
}
