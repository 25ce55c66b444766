#include <cstdio>

#include "run/convert_input.h"
#include "run/report.h"
#include "run/runs.h"
#include "run/system_signals.h"
#include "wave/listing.h"

namespace {

// The outcome's message on its line, the output's name where it says "%s".
void print_outcome_about_output(tool_outcome outcome, const path_char* output)
{
    const char* message = outcome_message(outcome);
    if (!*message)
        return;
    text_buffer line;
    line.stream = stdout;
    for (; *message; ++message) {
        if (message[0] == '%' && message[1] == 's') {
            append_console_name(line, output, is_terminal(stdout));
            ++message;
        } else {
            append_char(line, *message);
        }
    }
    append_char(line, '\n');
}

} // namespace

int end_single_run(const conversion_paths& paths, conversion_result& done, const command_options& options)
{
    if (!options.json) {
        print_outcome_about_output(done.outcome, output_named(paths, done));
        text_buffer lines;
        lines.stream = stdout;
        append_single_split_lines(lines, paths, done, options);
        if (!options.split_bytes) {
            // Beside the outcome: standard output stays as it was.
            std::fflush(stdout);
            text_buffer warning;
            warning.stream = stderr;
            append_single_too_long_line(warning, paths, done);
        }
        if (done.part_found)
            print_outcome(options.check ? tool_outcome::part_found : tool_outcome::part_replaced);
        if (done.time_not_kept)
            print_outcome(tool_outcome::time_not_kept);
        std::fflush(stdout);
    }
    // The outcome is decided: a signal from now on no longer changes it.
    hold_ending_signals();
    tool_outcome decided = done.outcome;
    end_conversion(done);
    if (options.json) {
        text_buffer line;
        line.stream = stdout;
        append_input_text(line, paths, done, options);
    } else {
        // Kept, the output may still fail to take its name.
        if (done.outcome != decided)
            print_outcome_about_output(done.outcome, output_named(paths, done));
        if (done.removal_failed)
            print_outcome(tool_outcome::removal_failed);
    }
    std::fflush(stdout);
    free_split_outputs(done.split);
    return outcome_status(done.outcome);
}

int run_single(const command_options& options, const path_char* input, const path_char* output)
{
    set_signals_for(run_kind::single);
    conversion_paths paths{input, output, nothing_made};
    worker_state worker;
    conversion_result done = convert_input(paths, setting_for(options, run_kind::single), worker);
    return end_single_run(paths, done, options);
}
