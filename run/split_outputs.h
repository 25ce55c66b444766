#pragma once

// --split: the outputs of one input cut into parts that the M770 plays. The
// library cuts them in its one pass over the input and asks for each output
// as it comes to it (wave/conversion.h, convert_into_parts): the output
// under its own name (it fits, or its audio fits one part), or parts
// NAME-001.EXT, NAME-002.EXT, ... (run/part_names.h). Each is opened here
// through its owner (run/output_file.h) by every rule of an output, and
// all of them are kept together or not at all: a failure while any is
// written, a refusal found late or a signal discards every one, by the
// output's rules, and an earlier file at any of their names stays as it
// was.
//
// An input holds up to parts_without_waiting parts at once (run/limits.h);
// beyond them it waits until no other input of the run holds more, so that
// the run's table of owned files always has room for every part.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "morventa.h"
#include "run/file_names.h"
#include "run/outcomes.h"
#include "run/output_file.h"

// What went into one output.
struct split_part {
    unsigned number = 0;  // 0: the output under its own name
    std::uint64_t bytes = 0, audio_bytes = 0;
};

struct split_outputs {
    // Set before the conversion: the output's path (standing until the
    // end), the part size, and how the outputs are opened.
    const path_char* path = nullptr;
    std::size_t path_size = 0;
    std::uint64_t part_bytes = 0;
    output_rules rules;
    entered_folder* folder = nullptr;
    std::FILE* input = nullptr;
    bool preserve_time = false;  // -p: each output gets the input's date
    // The outputs opened, in order, on malloc: each one's file, its name
    // (a part's; the output's own is `path`) and what went into it.
    output_file* files = nullptr;
    owned_path* names = nullptr;
    split_part* parts = nullptr;
    unsigned count = 0, room = 0;
    unsigned written = 0;  // entries of `parts`: the outputs complete
    bool waits_done = false;  // holds more than parts_without_waiting
    tool_outcome failure = tool_outcome::converted;  // why the next output could not be had
    int system_error = 0;
    bool time_not_kept = false;
    bool removal_failed = false;
    // Files of earlier runs at this input's names, left as they were: the
    // output's own name beside parts, and parts past those made.
    bool whole_left = false;
    unsigned first_left = 0, last_left = 0;  // 0: none
};

// The name of output `i` as opened.
const path_char* split_output_name(const split_outputs& split, unsigned i);

// Whether the outputs are parts (numbered from 1), not the output itself.
bool made_parts(const split_outputs& split);

// The conversion of `input` cut into parts, each output opened as the
// library asks for it; the last one's stream closed at the end, as
// finish_output closes it. The outcome: a refusal of an output's opening
// is its own (that output's name then the last opened).
tool_outcome convert_split(std::FILE* input, std::FILE* listing, morventa_report* report, split_outputs& split,
                           morventa_result& result);

// After a conversion, or with --check: the files of earlier runs that stand
// at this input's names beside what it made (or would make).
void find_left_behind(split_outputs& split);

// -n and -u: whether the input's outputs stand complete, cut as
// split.part_bytes cuts them: its own name no longer than a part, or parts
// 1 to k (k from 2), all but the last as full as a part holds, with no
// converted file of this tool at NAME-(k+1). `converted`: not complete;
// else skipped (or skipped_up_to_date), `parts` the count (0 for the
// output's own name) and `bytes` their length together.
tool_outcome split_standing(split_outputs& split, unsigned& parts, std::uint64_t& bytes);

// Keeps every output when `outcome` is converted, else discards every one
// (and the caller's outcome may turn into a failure to keep one). False
// when a discarded file's name could not be removed.
bool end_split(split_outputs& split, tool_outcome& outcome);

// Frees what was kept of the outputs, once their lines are made.
void free_split_outputs(split_outputs& split);
