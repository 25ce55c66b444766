#pragma once

// What the console shows of each input of a run of many (its line, with -v
// its listing, or with --json its JSON line), and the line that sums the run
// up.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run/command_options.h"
#include "run/convert_input.h"

// A name as the console's text lines show it: a newline as "\n", so that no
// name forges a line; on a terminal each control byte (C0, DEL, C1) and each
// byte that is not well-formed UTF-8 as '?', as `ls -q` shows them, and
// well-formed UTF-8 as it is. The JSON lines hold names as they are.
std::string console_name(const path_string& name, bool terminal);

// Prints the outcome's message after the name it is about, as
// "NAME: message"; its status.
int printed_about(tool_outcome outcome, const path_string& name);

// With -v the listing is made from the report, as the library prints it,
// with `printable_ids` as on a terminal.
std::string input_text(const conversion_paths& paths, const conversion_result& done, const command_options& options,
                       bool printable_ids = false);

struct batch_counts {
    std::uint64_t converted = 0, mended = 0, skipped = 0, left_out = 0, failed = 0;
    std::vector<std::pair<std::string, std::uint64_t>> by_name;  // failures by outcome name
};
void count_input(batch_counts& counts, tool_outcome outcome, bool mended);
std::string summary_line(const batch_counts& counts, bool check);
