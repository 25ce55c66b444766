#pragma once

// Each output of the command line has one owner from its opening to the end
// of the run: the output_file below. The steps of its life stand here once,
// for the single run, each input of a run of many and --check (which stops
// before anything changes), on the system's primitives (run/file_system.h):
//
// 1. Make or open. The name is made exclusively first, so that the usual
//    case, a new output, costs no lookup of a name that does not exist yet;
//    only when it exists is the existing file opened as it is (for reading
//    and writing, or for the one of the two that is allowed), never
//    truncated. A run of many follows no symlink under its output folder:
//    it makes and enters the folders there one at a time without following
//    one, and a symlink at an output's name is refused. The single run
//    writes through a symlink at its output path: the file it leads to is
//    the output, replaced by the rule below.
// 2. Lock. One run at a time writes a given file: the file is locked for
//    this run alone. Without -n or -u a file that another run holds is
//    refused and left as it is; with either the run waits for it, up to
//    output_lock_wait_seconds, and then judges it afresh, so that a second
//    run beside the first (a retried or speculative task) finds the first
//    one's finished output. A run of many also waits for a file that an
//    input of its own holds (run/output_claims.h), looking again for a
//    while at a lock that another input took a moment ago. A file that the
//    holder removed meanwhile (no name left once the lock is had) is opened
//    again by its name.
// 3. Judge, on the opened file alone: the same file as the input (or as
//    the console's, which the replacement would take away), -n's
//    complete output (-u's: complete and up to date), a symlink or a file
//    with other hard
//    links in a run of many, and the guard: an existing file that is not a
//    converted file of this tool (one that begins with the output header
//    template, its RIFF size aside, or is a non-empty start of it, or is
//    empty) is left untouched unless -f is given, whatever it is: a
//    recording (told apart, for the message), a PCM WAV, a PDF, or a file
//    that cannot be read to tell.
// 4. Write. A new output is written where it was made. An existing regular
//    file is never written: the conversion goes to a new file beside it in
//    the same folder, NAME.morventa-part, made with the existing file's
//    mode (and, where the system lets the run, its owner), locked, and
//    owned from its making; a device or a pipe is written as it is.
// 5. Keep or discard. A kept part takes the output's name by a rename, once
//    the name is checked to be the existing file still, so that a refused
//    input (also one refused after its data was copied), a failed write, a
//    signal, SIGKILL or a power cut leaves the existing file as it was. A
//    discarded file (a new output, or a part) is emptied and its name
//    removed while the name still is that file; a device or a pipe is left.
//
// Only what the run made is ever in the table of owned files
// (run/owned_files.h), which an ending signal or a crash discards.
//
// SIGKILL or a power cut during step 4 leaves a part beside the existing
// file, which stays as it was. The next run that replaces that output finds
// the part where it makes its own: a regular file of one link, not locked,
// that is empty or begins as an output does, is taken for the part of an
// interrupted run, written again, and said on the output's line; --check
// names one that it finds. A file of that name that is none is left as it
// is and the output is not opened.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "run/file_names.h"
#include "run/file_system.h"
#include "run/outcomes.h"
#include "run/output_claims.h"

// How long a run with -n or -u waits for an output that another run holds.
constexpr int output_lock_wait_seconds = 30;

// The rules an output is opened by.
const std::size_t no_folders_entered = static_cast<std::size_t>(-1);
struct output_rules {
    std::FILE* input = nullptr;  // the open input: an output that is the same file is refused; -u compares dates
    // The file that the run's lines and listings go to (standard output's),
    // where that is a regular file: an output that is that file is refused
    // likewise.
    bool console_is_file = false;
    std::uint64_t console_volume = 0, console_index = 0;
    bool many = false;           // a run of many: no symlink followed under its folder, other hard links refused
    bool no_clobber = false;     // -n: a complete output stays, whatever its date
    bool update = false;         // -u: a complete output not older than its input stays
    // With either, a locked output is waited for: it may turn out complete.
    bool force = false;          // -f: any file at the output's name is replaced
    bool judge_only = false;     // --check: nothing made, emptied or written
    bool unbuffered = false;     // the caller holds the output back in memory of its own
    // In a run of many, the folders of the output path after this index are
    // made (unless judging only) and entered without following symlinks.
    std::size_t folders_from = no_folders_entered;
    // A run of many's outputs by identity, and the input's place among them.
    output_claims* claims = nullptr;
    std::uint64_t order = 0;
};

// Where the folders under a run of many's output folder were last entered:
// kept from one output to the next of the same worker, left when it goes.
struct entered_folder {
    owned_path path;  // on malloc, freed with it: the output path up to its name
    system_handle handle = no_file;
    entered_folder() = default;
    entered_folder(const entered_folder&) = delete;
    entered_folder& operator=(const entered_folder&) = delete;
    ~entered_folder();
};

struct output_file {
    std::FILE* stream = nullptr;  // what the conversion writes to, once open_output has made it
    // The rest is the protocol's own.
    int slot = -1;                     // the table's slot of the file written; -1: none of the run's own
    system_handle folder = no_file;      // where the names below stand
    const path_char* name = nullptr;   // the output's name there (into the path, or `target`)
    path_char* target = nullptr;       // malloc'd: the file a symlink at the output path leads to
    path_char* beside = nullptr;       // malloc'd: the part's name, while written beside
    const path_char* written = nullptr;  // the name of the file written: `name`, `target` or `beside`
    system_handle existing = no_file;    // the existing file that the part replaces, locked until the end
    file_facts existing_facts = {};
    std::uint64_t volume = 0, index = 0;  // the identity of the file written (or skipped)
    output_claims* claims = nullptr;  // a run of many's, and this input's place there
    std::uint64_t order = 0;
    bool claimed = false;           // that identity is claimed for this input
    bool existing_claimed = false;  // and so is the existing file's
    bool part_found = false;        // a part that an interrupted run left beside the output
};

// Steps 1 to 4, for the output at `path`, which must stand until the output
// has ended: tool_outcome::converted when the output is open for the
// conversion (judging only: would be, the stream then a null output),
// tool_outcome::skipped (or skipped_up_to_date) for the complete output of
// -n (or -u), otherwise what was
// wrong; in each case but converted nothing is left open, made or changed.
tool_outcome open_output(const path_char* path, const output_rules& rules, entered_folder& folder,
                         output_file& output);

// The conversion is over with `outcome`: closes the stream (a file system
// may report a failed write only there: `converted` then becomes
// output_unwritable), the file emptied first when it is not to be kept.
tool_outcome finish_output(output_file& output, tool_outcome outcome);

// Step 5, once the stream is closed: keeps the output when `outcome` is
// converted, otherwise discards it; a part that cannot take the output's
// name turns the outcome into output_unwritable and is discarded. False
// when a discarded file's name could not be removed (it was emptied then).
bool end_output(output_file& output, tool_outcome& outcome);

// --split (run/split_outputs.cpp) looks at an output's name before it
// opens any: what stands there, by the rules of `rules` (the single run
// through a symlink at its path); regular when nothing does or it cannot
// be told, which the opening then tells (`exists` false).
file_kind kind_at_output(const path_char* path, const output_rules& rules, entered_folder& folder, bool& exists);

// And for -n and -u, how the file at the output's name stands, judged as
// open_output judges it and changing nothing, a file that another run
// holds waited for: a complete conversion (`length` long; with -u not
// older than its input, else `older`), a converted file of this tool's that
// is not complete (or an empty file), or any other file.
enum class output_standing { missing, complete, older, incomplete, other };
output_standing standing_of_output(const path_char* path, const output_rules& rules, entered_folder& folder,
                                   std::uint64_t& length);

// The name of the part written beside the output `name` (its last
// component made to fit the system's bound on a name): malloc'd, nullptr
// without memory.
path_char* part_name(const path_char* name);
