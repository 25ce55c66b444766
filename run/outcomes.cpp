#include "run/outcomes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/limits.h"

namespace {

struct outcome_entry {
    const char* name;
    const char* message;
    int status;
    const char* reason = nullptr;  // skipped or left out: why
};

// The tool's own words for wrong usage.
const char usage_text[] =
    "Syntax: MORVENTA <Palverin_KD57>.wav <Output>.wav\n"
    "\n"
    "This program converts Kelvane KD57 WAV files from various codecs into a\n"
    "variant suitable for playback on the M770. Note that the M770 cannot\n"
    "properly play back files larger than 64k (~3.5 min).";

outcome_entry library_entry(morventa_outcome outcome)
{
    return {morventa_outcome_name(outcome), morventa_outcome_message(outcome), morventa_exit_status(outcome)};
}

outcome_entry entry_of(tool_outcome outcome)
{
    switch (outcome) {
    case tool_outcome::usage:
        return {"usage", usage_text, 255};
    case tool_outcome::skipped:
        return {"skipped", "Skipped by -n: the output is complete.", 0, "no_clobber"};
    case tool_outcome::skipped_up_to_date:
        return {"skipped", "Skipped by -u: the output is complete and not older than its input.", 0, "update"};
    case tool_outcome::collision:
        return {"collision", "An earlier input of this run writes the same output file.", 2};
    case tool_outcome::folder_not_walked:
        return {"folder_not_walked", "Is a folder; -r converts the recordings in it.", 1};
    case tool_outcome::folder_unreadable:
        return {"folder_unreadable", "Can't open folder.", 1};
    case tool_outcome::list_unreadable:
        return {"list_unreadable", "Can't read list file.", 1};
    case tool_outcome::output_is_recording:
        return {"output_is_recording", "The output file %s is a recording; -f replaces it.", 2};
    case tool_outcome::output_not_converted:
        return {"output_not_converted", "The output file %s is no converted file of this tool; -f replaces it.", 2};
    case tool_outcome::output_is_link:
        return {"output_is_link",
                "The output file or a folder above it is a symlink or has other hard links; it is left as it is.", 2};
    case tool_outcome::pipe_without_writer:
        return {"pipe_without_writer", "Is a named pipe that nothing writes to.", 1};
    case tool_outcome::broken_link:
        return {"broken_link", "Is a symlink that leads to no file, or a loop of symlinks.", 1};
    case tool_outcome::not_regular_file:
        return {"left_out", "Is no regular file; left out.", 0, "not_regular_file"};
    case tool_outcome::left_out_not_wav:
        return {"left_out", "Its name does not end in .wav; left out.", 0, "not_named_wav"};
    case tool_outcome::left_out_folder_link:
        return {"left_out", "Is a symlink to a folder, which -r does not walk; left out.", 0, "symlink_to_folder"};
    case tool_outcome::left_out_kind_unknown:
        return {"left_out", "What it is could not be told; left out.", 0, "kind_unknown"};
    case tool_outcome::left_out_output_folder:
        return {"left_out", "Is the output folder; left out.", 0, "output_folder"};
    case tool_outcome::list_not_opened:
        return {"list_not_opened", "Can't open list file.", 1};
    case tool_outcome::list_holds_nul:
        // A list from `find -print0` read as lines would be one long name.
        return {"list_holds_nul", "The list holds NUL bytes; -0 reads NUL-separated names; see morventa --help.", 255};
    case tool_outcome::list_not_named:
        return {"list_not_named",
                "--files-from needs the name of a list file (- for standard input); see morventa --help.", 255};
    case tool_outcome::no_such_option:
        return {"no_such_option",
                "No such option (a file of that name is reached as ./%s or after --); morventa --help lists the "
                "options.",
                255};
    case tool_outcome::bad_jobs:
        return {"bad_jobs", "The number of jobs must be a whole number from 1 up; see morventa --help.", 255};
    case tool_outcome::bad_split:
        static_assert(smallest_part_bytes == 102 && largest_part_bytes == 16777216, "the message says the sizes");
        return {"bad_split", "--split=BYTES takes a part size from 102 to 16777216 bytes; see morventa --help.", 255};
    case tool_outcome::too_many_jobs:
        static_assert(max_jobs == 128, "the message says the cap");
        return {"too_many_jobs", "The number of jobs can be at most 128; see morventa --help.", 255};
    case tool_outcome::last_not_folder:
        // A mistyped `morventa *.wav` would convert one recording over another.
        return {"last_not_folder", "Not a folder; the last of several arguments must be a folder; see morventa --help.",
                255};
    case tool_outcome::last_missing:
        return {"last_missing",
                "No such folder; the last of several arguments must be an existing folder; see morventa --help.", 255};
    case tool_outcome::no_paths:
        return {"no_paths", "No input and no output named; see morventa --help.", 255};
    case tool_outcome::one_path:
        return {"one_path",
                "No output named after it: an output file, or a folder for many inputs, comes last; see morventa "
                "--help.", 255};
    case tool_outcome::list_without_folder:
        return {"list_without_folder",
                "Read as the list of --files-from; no folder for the listed inputs is named (it comes last); see "
                "morventa --help.", 255};
    case tool_outcome::output_folder_walked:
        // The walk would take its own outputs for inputs on the next run.
        return {"output_folder_walked",
                "Is the output folder and a folder to walk with -r; name another output folder; see morventa --help.",
                255};
    case tool_outcome::report_unwritable:
        return {"report_unwritable", "Can't write the report to standard output.", 2};
    case tool_outcome::out_of_memory:
        return {"out_of_memory", "Out of memory.", 2};
    case tool_outcome::no_descriptors:
        return {"no_descriptors", "Too many open files.", 2};
    case tool_outcome::removal_failed:
        return {"removal_failed", "Can't remove output file.", 0};
    case tool_outcome::part_replaced:
        return {"part_replaced", "Replaced the part that an interrupted run left beside the output.", 0};
    case tool_outcome::part_found:
        return {"part_found", "An interrupted run left a part beside the output, which converting replaces.", 0};
    case tool_outcome::time_not_kept:
        return {"time_not_kept", "Can't set the output file's date.", 0};
    // The library's outcomes, with the library's names, words and statuses;
    // on the single run's console an empty line comes before the refusal
    // of a format, as it always has.
    case tool_outcome::converted:
        return library_entry(morventa_converted);
    case tool_outcome::input_not_opened:
        return library_entry(morventa_input_not_opened);
    case tool_outcome::input_unreadable:
        return library_entry(morventa_input_unreadable);
    case tool_outcome::same_file:
        return library_entry(morventa_same_file);
    case tool_outcome::output_not_opened:
        return library_entry(morventa_output_not_opened);
    case tool_outcome::output_unwritable:
        return library_entry(morventa_output_unwritable);
    case tool_outcome::not_wav:
        return library_entry(morventa_not_wav);
    case tool_outcome::unsupported_format:
        return {"unsupported_format", "\nUnsupported format.", 3};
    case tool_outcome::too_large:
        return library_entry(morventa_too_large);
    case tool_outcome::too_many_parts:
        static_assert(max_parts == 999, "the message says the most parts");
        return {"too_many_parts", "The output would need more than 999 parts; a larger --split=BYTES makes fewer.", 3};
    case tool_outcome::fact_after_parts:
        return {"fact_after_parts",
                "A \"fact\" chunk follows audio already cut into parts without one; convert it without --split.", 3};
    }
    return {"unknown", "Unknown outcome.", 2};
}

} // namespace

// The library's outcomes as the tool's, one by one. The library's outcomes
// of its door alone (an output that cannot seek held back, and the memory
// for it) never come from the tool's calls, which hold no such output: a
// failed write, should one come.
tool_outcome tool_outcome_of(morventa_outcome outcome)
{
    switch (outcome) {
    case morventa_converted:
        return tool_outcome::converted;
    case morventa_input_not_opened:
        return tool_outcome::input_not_opened;
    case morventa_input_unreadable:
        return tool_outcome::input_unreadable;
    case morventa_same_file:
        return tool_outcome::same_file;
    case morventa_output_not_opened:
        return tool_outcome::output_not_opened;
    case morventa_output_unwritable:
    case morventa_output_unseekable:
        return tool_outcome::output_unwritable;
    case morventa_not_wav:
        return tool_outcome::not_wav;
    case morventa_unsupported_format:
        return tool_outcome::unsupported_format;
    case morventa_too_large:
        return tool_outcome::too_large;
    case morventa_out_of_memory:
        return tool_outcome::out_of_memory;
    case morventa_too_many_parts:
        return tool_outcome::too_many_parts;
    case morventa_fact_after_parts:
        return tool_outcome::fact_after_parts;
    default:
        break;
    }
    return tool_outcome::output_unwritable;
}

tool_outcome outcome_of_opening(input_opening why, tool_outcome not_opened)
{
    switch (why) {
    case input_opening::opened:
        return tool_outcome::converted;
    case input_opening::no_writer:
        return tool_outcome::pipe_without_writer;
    case input_opening::folder:
        return tool_outcome::folder_not_walked;
    case input_opening::no_descriptors:
        return tool_outcome::no_descriptors;
    case input_opening::no_memory:
        return tool_outcome::out_of_memory;
    case input_opening::missing:
    case input_opening::failed:
        break;
    }
    return not_opened;
}

const char* outcome_name(tool_outcome outcome)
{
    return entry_of(outcome).name;
}

const char* outcome_reason(tool_outcome outcome)
{
    return entry_of(outcome).reason;
}

bool is_left_out(tool_outcome outcome)
{
    return outcome >= tool_outcome::not_regular_file && outcome <= tool_outcome::left_out_output_folder;
}

bool is_skipped(tool_outcome outcome)
{
    return outcome == tool_outcome::skipped || outcome == tool_outcome::skipped_up_to_date;
}

const char* outcome_message(tool_outcome outcome)
{
    return entry_of(outcome).message;
}

int outcome_status(tool_outcome outcome)
{
    return entry_of(outcome).status;
}

const char* system_error_text(int error)
{
    switch (error) {
    case EPERM:
        return "Operation not permitted";
    case EINTR:
        return "Interrupted system call";
    case EIO:
        return "Input/output error";
    case ENXIO:
        return "No such device or address";
    case EBADF:
        return "Bad file descriptor";
    case EAGAIN:
        return "Resource temporarily unavailable";
    case ENOMEM:
        return "Cannot allocate memory";
    case EACCES:
        return "Permission denied";
    case ENODEV:
        return "No such device";
    case EISDIR:
        return "Is a directory";
    case EINVAL:
        return "Invalid argument";
    case EFBIG:
        return "File too large";
    case ENOSPC:
        return "No space left on device";
    case ESPIPE:
        return "Illegal seek";
    case EROFS:
        return "Read-only file system";
    case EPIPE:
        return "Broken pipe";
#ifdef EDQUOT
    case EDQUOT:
        return "Disk quota exceeded";
#endif
#ifdef ESTALE
    case ESTALE:
        return "Stale file handle";
#endif
#ifdef ETIMEDOUT
    case ETIMEDOUT:
        return "Connection timed out";
#endif
    default:
        break;
    }
    const char* text = std::strerror(error);
    return text ? text : "Unknown error";
}

void print_outcome(tool_outcome outcome)
{
    const char* message = outcome_message(outcome);
    if (*message)
        std::puts(message);
}

void append_outcome_line_about(text_buffer& line, tool_outcome outcome, const char* shown_name, std::size_t size)
{
    append_bytes(line, shown_name, size);
    append_text(line, ": ");
    for (const char* message = outcome_message(outcome); *message; ++message) {
        if (message[0] == '%' && message[1] == 's') {
            append_bytes(line, shown_name, size);
            ++message;
        } else {
            append_char(line, *message);
        }
    }
    append_char(line, '\n');
}
