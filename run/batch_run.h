#pragma once

// Many recordings in one call: `morventa [OPTION]... INPUT... FOLDER`, each
// input converted to FOLDER/ and its name, on several threads, each line of
// the console in the order of the inputs.

#include <cstdint>
#include <string>
#include <vector>

#include "morventa.h"
#include "run/batch_files.h"

struct batch_options {
    bool recursive = false;
    int jobs = 0;  // 0: as many as there are processors
    bool no_clobber = false;
    bool preserve_time = false;
    bool verbose = false;
    bool check = false;
    bool json = false;
    const path_char* files_from = nullptr;
    bool null_separated = false;
    bool help = false;
    bool version = false;
    bool any = false;  // an option was given
};

// Reads the options that stand before the first path into `options` and
// returns the index of the first path; -1 after printing what was wrong.
int parse_options(int argc, path_char** argv, batch_options& options);

// What came of one input of the run: a conversion's outcome, or one that
// only a run of many inputs has.
enum class batch_kind {
    conversion,         // `outcome` says what came of it
    skipped,            // -n: the output is complete already
    collision,          // an earlier input of the run writes the same output
    folder_not_walked,  // a named folder without -r
    folder_unreadable,  // a folder that could not be opened for the walk
    list_unreadable,    // the list of --files-from failed part way
};

// One input and where its conversion goes. Folders from `made_from` on in
// `output` are made by the run as it needs them.
struct batch_item {
    path_string input;
    path_string output;
    std::size_t made_from;
    batch_kind kind;
};

struct batch_result {
    batch_kind kind = batch_kind::conversion;
    morventa_outcome outcome = morventa_converted;
    bool removal_failed = false;
    bool time_not_kept = false;
    bool output_kept = false;  // the output stands complete: converted or skipped
    std::uint64_t output_bytes = 0;
    std::string listing;  // the chunk listing and format report, with -v or --json
};

// The result's name for programs, its status and its console message.
const char* result_name(const batch_result& result);
int result_status(const batch_result& result);
std::string result_message(const batch_result& result);

// The console's text for one input: its line (and with -v its listing), or
// with --json its JSON line.
std::string console_text(const batch_item& item, const batch_result& result, const batch_options& options);
// The same for a single input converted to a file given by name: the
// listing and the message, as the run of two paths prints them.
std::string single_console_text(const batch_result& result, const batch_options& options);

// The run's last line, from the counts of its results.
struct batch_counts {
    std::uint64_t converted = 0, skipped = 0, left_out = 0, failed = 0;
    std::vector<std::pair<std::string, std::uint64_t>> by_name;  // failures by outcome name
};
void count_result(batch_counts& counts, const batch_result& result);
std::string summary_line(const batch_counts& counts, bool check);

// The whole command line of the tool: the run of two paths when that is what
// it is, exactly as ever, and the run of many otherwise. The exit status.
int run_command_line(int argc, path_char** argv);
