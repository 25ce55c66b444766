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
    cut_short_note,      // after a mended recording's output, its bytes
    unfinished_note,
    skipped_no_clobber,  // an input and its output, skipped by -n
    skipped_update,      // ... by -u
    about,               // a name and its outcome's message: a failure, a refusal, a file left out
    system_reason,       // in place of a failed read's or write's final period: the system's words
    summary,             // the counts, the mended count, the failures by outcome
    checked_summary,     // --check
    mended_count,
    failure_count,       // a count and an outcome's name; in a list after the counts
    nothing_converted,   // every input left out: their count and the hint
    nothing_checked,
    left_out_hint,       // without -v
    json_summary,        // --json: the counts, the failures, --check and the status
    json_failure_count,  // an outcome's name and its count
    end,
};
const char* line_form_text(line_form form);

// The counts of a run of many, and its failures by outcome in the order
// they were first met.
constexpr int counted_outcomes = 64;
struct batch_counts {
    std::uint64_t converted = 0, mended = 0, skipped = 0, left_out = 0, failed = 0;
    std::uint64_t by_outcome[counted_outcomes] = {};
    unsigned char first_met[counted_outcomes] = {};
    int met = 0;
};
void count_input(batch_counts& counts, tool_outcome outcome, bool mended);
// The last line: the counts, or that nothing was converted when every
// input was left out (with a hint to -v unless `verbose`).
void append_summary_line(text_buffer& text, const batch_counts& counts, bool check, bool verbose);
// --json's last line, `status` the run's exit status.
void append_json_summary(text_buffer& text, const batch_counts& counts, bool check, int status);
