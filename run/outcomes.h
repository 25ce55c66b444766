#pragma once

// Every outcome the tool can print, declared once in run/outcomes.cpp: its
// name for programs (--json), its message and its exit status. The first ten
// are the library's own, in its order; the rest only the command line has.

#include "morventa.h"
#include "run/file_names.h"
#include "run/text_buffer.h"

enum class tool_outcome {
    converted,
    usage,
    input_not_opened,
    input_unreadable,
    same_file,
    output_not_opened,
    output_unwritable,
    not_wav,
    unsupported_format,
    too_large,
    too_many_parts,     // --split: the output would take more parts than their names number
    fact_after_parts,   // --split: a "fact" chunk after parts without one were written
    // One input of a run of many (skipped: of the single run too).
    skipped,            // -n: the output is complete already
    skipped_up_to_date, // -u: the output is complete and not older than its input
    collision,          // an earlier input of the run writes the same output
    folder_not_walked,  // a named folder without -r
    folder_unreadable,  // a folder that could not be opened for the walk
    list_unreadable,    // the list of --files-from failed part way
    output_is_recording,   // a recording that is no output of this tool stands at the output's name; -f replaces it
    output_not_converted,  // any other file that is no converted file of this tool stands there; -f replaces it
    output_is_link,       // a run of many: a symlink or a file with other hard links at the output's name or folder
    pipe_without_writer,  // a named FIFO that no program writes to
    broken_link,          // -r met a symlink that leads nowhere, or a loop of them
    // Left out: a file that -r met and does not convert, or the output
    // folder named as an input; each is "left_out" to programs, with its
    // reason.
    not_regular_file,       // a FIFO, a socket or a device named as a recording
    left_out_not_wav,       // a name that does not end in .wav
    left_out_folder_link,   // a symlink to a folder, never walked
    left_out_kind_unknown,  // what the name is could not be told
    left_out_output_folder, // the output folder, met in a walk or named without -r
    // The command line as a whole.
    list_not_opened,   // --files-from names a list that cannot be opened
    list_holds_nul,    // a list read without -0 holds a NUL byte
    list_not_named,    // --files-from without a value
    no_such_option,    // an argument read as options that are not the tool's
    bad_jobs,          // -j without a whole number from 1 up
    bad_split,         // --split= with another than a part size
    too_many_jobs,     // -j above max_jobs
    last_not_folder,   // several paths, the last something else than a folder
    last_missing,      // several paths, the last nothing at all
    no_paths,          // options, and no path at all
    one_path,          // options and one path: no output named
    list_without_folder,  // --files-from with no folder named for its inputs
    output_folder_walked, // -r: the output folder is one of the folders to walk
    out_of_memory,     // memory ran out: for one input, a list, or the run of many as a whole
    no_descriptors,    // the process or the system had no descriptor left for an input or a folder
    report_unwritable, // a run of many could not write its lines to standard output
    // Notices beside an outcome, which gives the status.
    removal_failed,  // a failed output could not be removed
    part_replaced,   // the part that an interrupted run left beside the output was written again
    part_found,      // --check: such a part stands beside the output
    time_not_kept,   // -p: the output's date could not be set
};

tool_outcome tool_outcome_of(morventa_outcome outcome);

// What an input (or a list) that could not be opened comes to: the want of
// a descriptor or of memory as such, anything else as `not_opened`.
tool_outcome outcome_of_opening(input_opening why, tool_outcome not_opened = tool_outcome::input_not_opened);

const char* outcome_name(tool_outcome outcome);
// Why an input was skipped or left out, for programs (--json's "reason");
// nullptr for every other outcome.
const char* outcome_reason(tool_outcome outcome);
// Whether the outcome is one of those left out (tool_outcome::not_regular_file on).
bool is_left_out(tool_outcome outcome);
bool is_skipped(tool_outcome outcome);
// Without a newline; "" for a conversion. "Unsupported format." opens with
// an empty line on the single run's console, as it always has.
const char* outcome_message(tool_outcome outcome);
int outcome_status(tool_outcome outcome);

// The system's reason of a failed read or write (an errno value) in words,
// the same on every build: the C libraries word some of them differently
// ("Input/output error" is musl's "I/O error"), so those a run meets are
// worded as glibc words them; any other as the C library does.
const char* system_error_text(int error);

// Prints the message and its newline to standard output, nothing for "".
void print_outcome(tool_outcome outcome);

// The line of a message about a name, as the console shows it: the name,
// ": ", the message with the name in place of each "%s", and a newline.
void append_outcome_line_about(text_buffer& line, tool_outcome outcome, const char* shown_name, std::size_t size);
