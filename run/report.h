#pragma once

// What the console shows of each input of a run of many (its line, with -v
// its listing, or with --json its JSON line), and the line that sums the run
// up. Each is appended to a text buffer (run/text_buffer.h): in memory, or
// straight to a stream where no memory is left to make it in.

#include <cstdint>

#include "run/command_options.h"
#include "run/convert_input.h"
#include "run/text_buffer.h"

// A name as the console's text lines show it: a newline as "\n", so that no
// name forges a line; on a terminal each control byte (C0, DEL, C1) and each
// byte that is not well-formed UTF-8 as '?', as `ls -q` shows them, and
// well-formed UTF-8 as it is. The JSON lines hold names as they are.
void append_console_name(text_buffer& text, const path_char* name, bool terminal);

// Prints the outcome's message after the name it is about, as
// "NAME: message"; its status.
int printed_about(tool_outcome outcome, const path_char* name);

// With -v the listing is made from the report, as the library prints it,
// with `printable_ids` as on a terminal.
void append_input_text(text_buffer& text, const conversion_paths& paths, const conversion_result& done,
                       const command_options& options, bool printable_ids = false);

// The forms of the console's lines, as they are printed: each "%s" stands
// for a name, a number or a part of another form. The manual page shows
// every one with its words (tests/man_page_test.cpp checks them there).
enum class line_form {
    converted,           // an input and its output
    would_be_converted,  // --check
    mend_note,           // after a mended recording's output: the library's note of the mend
    skipped_no_clobber,  // an input and its output, skipped by -n
    skipped_update,      // ... by -u
    about,               // a name and its outcome's message: a failure, a refusal, a file left out
    system_reason,       // in place of a failed read's or write's final period: the system's words
    summary,             // the counts, the mended count, the failures by outcome
    checked_summary,     // --check
    mended_count,        // in the summary's notes, which come in parentheses
    failure_count,       // a count and an outcome's name; in a list after the counts
    nothing_converted,   // every input left out: their count and the hint
    nothing_checked,
    left_out_hint,       // without -v
    json_summary,        // --json: the counts, the failures, --check and the status
    json_failure_count,  // an outcome's name and its count
    // --split and the M770.
    split_converted,           // an input, the count of its parts, the first and the last
    split_would_be_converted,  // --check
    skipped_parts_no_clobber,  // an input and its parts, skipped by -n
    skipped_parts_update,      // ... by -u
    too_long_note,             // after an output the M770 does not play to its end: its playing time
    parts_too_long_note,       // parts of --split=BYTES past what the M770 plays
    no_audio_note,
    not_split_note,            // --split: the output is no regular file, written whole
    left_behind_note,          // the earlier files at the input's names, left as they were
    name_range,                // the first and the last of a run of parts
    too_long_count,            // in the summary's notes
    parts_made_count,
    single_parts,              // the single run with --split, on standard output
    single_would_be_parts,
    single_not_split,
    single_left_behind,
    single_too_long,           // the single run without --split, on standard error
    end,
};
const char* line_form_text(line_form form);

// The counts of a run of many, and its failures by outcome in the order
// they were first met.
constexpr int counted_outcomes = 64;
struct batch_counts {
    std::uint64_t converted = 0, mended = 0, skipped = 0, left_out = 0, failed = 0;
    std::uint64_t too_long = 0, parts_made = 0;  // inputs too long for the M770, and the parts made of them
    std::uint64_t by_outcome[counted_outcomes] = {};
    unsigned char first_met[counted_outcomes] = {};
    int met = 0;
};
void count_input(batch_counts& counts, tool_outcome outcome, bool mended, bool too_long = false,
                 unsigned parts_made = 0);

// What an input's conversion says of the M770: whether its uncut output
// is longer than the M770 plays, and whether each output it wrote fits.
bool too_long_for_m770(const conversion_result& done);
bool fits_m770(const conversion_result& done);
// The output that an input's failure is about: with --split the one opened
// last, else the output.
const path_char* output_named(const conversion_paths& paths, const conversion_result& done);

// The parts an input's outputs are, 0 when it went whole under its own name.
unsigned parts_of(const conversion_result& done);

// The single run's lines of --split on standard output after the listing
// (its parts, or that the output was written whole, and the earlier files
// left beside them), and without --split the line on standard error for an
// output that the M770 does not play to its end.
void append_single_split_lines(text_buffer& text, const conversion_paths& paths, const conversion_result& done,
                               const command_options& options);
void append_single_too_long_line(text_buffer& text, const conversion_paths& paths, const conversion_result& done);
// The last line: the counts, or that nothing was converted when every
// input was left out (with a hint to -v unless `verbose`).
void append_summary_line(text_buffer& text, const batch_counts& counts, bool check, bool verbose);
// --json's last line, `status` the run's exit status.
void append_json_summary(text_buffer& text, const batch_counts& counts, bool check, int status);
