#pragma once

// One conversion of one input, the only one of the tool: the single run in
// every spelling and each input of a run of many go through it. It opens the
// input, opens the output through its owner (run/output_file.h), which
// judges it before anything changes, gives both streams the run's buffers,
// converts through the library and closes both; the caller then prints and
// ends the conversion, which keeps or discards the output.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "morventa.h"
#include "run/command_options.h"
#include "run/file_names.h"
#include "run/outcomes.h"
#include "run/output_file.h"
#include "run/owned_files.h"
#include "run/split_outputs.h"

// Stream buffers of the run's own, so that the 1024-byte pieces of a copy
// cost no system call each: the default is 4 KiB, and glibc ignores the size
// asked of setvbuf without a buffer. Writing into the page cache costs more
// than reading from it, so the output gets the larger share; both stay small
// enough that memory does not grow with the input. The output is held back
// in its share by the conversion itself (wave/output_stream.h), with an
// unbuffered stream: an output that fits is written whole, its sizes
// patched in memory, by one write.
struct stream_buffers {
    char input[64 * 1024];
    unsigned char output[192 * 1024];
};

// What a caller keeps from one conversion to the next: its buffers (made at
// the first conversion; without memory for them the streams' own serve),
// the library's report of the last conversion (none without memory) and the
// last folder it made and entered. Freed when it goes.
struct worker_state {
    stream_buffers* buffers = nullptr;  // the first worker's stand in the data segment
    stream_buffers* own_buffers = nullptr;  // on malloc, freed with the state
    morventa_report* report = nullptr;      // on malloc, freed with the state
    entered_folder folder;
    worker_state() = default;
    worker_state(const worker_state&) = delete;
    worker_state& operator=(const worker_state&) = delete;
    ~worker_state();
};

struct conversion_setting {
    bool no_clobber = false;     // -n: a complete output is left as it is, whatever its date
    bool update = false;         // -u: a complete output not older than its input is left as it is
    bool force = false;          // -f: any file at the output's name is replaced
    bool many = false;           // a run of many: named FIFOs opened without waiting, outputs by its rules
    bool check = false;          // --check: judged only, nothing written
    bool preserve_time = false;  // -p
    std::uint64_t split_bytes = 0;  // --split: outputs longer are cut into parts of at most this (0: never)
    std::FILE* listing = nullptr;  // where the library prints the listing as it converts
    // Standard output's file, where it is a regular one (told once, for the
    // outputs' judge).
    bool console_is_file = false;
    std::uint64_t console_volume = 0, console_index = 0;
    output_claims* claims = nullptr;  // a run of many's outputs, by file identity
};

// The setting that the options give, for the single run and the run of
// many alike; the claims are the run of many's to make.
conversion_setting setting_for(const command_options& options, run_kind kind);

// Where the input goes. Folders from `made_from` on in `output` are made as
// the conversion needs them; none with `nothing_made`.
const std::size_t nothing_made = static_cast<std::size_t>(-1);
struct conversion_paths {
    const path_char* input;
    const path_char* output;
    std::size_t made_from;
    std::uint64_t order = 0;  // the input's place in a run of many, from 0
    // A run of many's input whose path is too long to open whole: opened as
    // `input_name` in `folder`.
    const input_folder* folder = nullptr;
    const path_char* input_name = nullptr;
};

struct conversion_result {
    tool_outcome outcome = tool_outcome::converted;
    bool time_not_kept = false;
    int system_error = 0;         // the system's reason (errno) of a failed read or write, 0 if none is known
    bool removal_failed = false;  // set by end_conversion
    bool part_found = false;      // the part of an interrupted run stood beside the output (and was replaced)
    bool output_kept = false;     // the output stands complete: converted or skipped
    std::uint64_t output_bytes = 0;
    std::uint64_t uncut_bytes = 0;  // the output's length as it is without --split
    const morventa_report* report = nullptr;  // the worker's, when a conversion ran
    bool claimed = false;  // a run of many: the identity of the output kept is claimed, as below
    std::uint64_t volume = 0, index = 0;
    output_file output = {};  // owned from convert_input to end_conversion
    // --split: the outputs were opened through `split` (owned from
    // convert_input to end_conversion), or the output is no regular file
    // and was written whole (`not_split`); a complete input skipped by -n
    // or -u stands as `skipped_parts` parts (0: under its own name).
    bool split_asked = false;
    bool not_split = false;
    unsigned skipped_parts = 0;
    split_outputs split = {};
};

conversion_result convert_input(const conversion_paths& paths, const conversion_setting& setting, worker_state& worker);

// The part of convert_input from the moment both files are open: converts,
// filling `report` unless it is null, then closes both streams (the
// output's through its owner). With `buffers`, the output (an unbuffered
// stream the run opened) is held back in them.
conversion_result convert_and_close(std::FILE* input, output_file& output, const conversion_setting& setting,
                                    morventa_report* report = nullptr, stream_buffers* buffers = nullptr);

// Keeps a converted output and discards any other, through its owner; a
// converted output that cannot be kept becomes a failure to write it.
void end_conversion(conversion_result& done);
