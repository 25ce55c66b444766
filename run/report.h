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
