#include <cstdio>

#include "run/convert_input.h"
#include "run/report.h"
#include "run/runs.h"

int end_single_run(const conversion_paths& paths, conversion_result& done, const command_options& options)
{
    if (!options.json) {
        print_outcome(done.outcome);
        if (done.time_not_kept)
            print_outcome(tool_outcome::time_not_kept);
        std::fflush(stdout);
    }
    // The outcome is decided: a signal from now on no longer changes it.
    hold_ending_signals();
    end_conversion(done);
    if (options.json)
    {
        text_buffer line;
        line.stream = stdout;
        append_input_text(line, paths, done, options);
    }
    else if (done.removal_failed)
        print_outcome(tool_outcome::removal_failed);
    std::fflush(stdout);
    return outcome_status(done.outcome);
}

conversion_setting single_setting(const command_options& options)
{
    conversion_setting setting;
    setting.no_clobber = options.no_clobber;
    setting.update = options.update;
    setting.force = options.force;
    setting.check = options.check;
    setting.preserve_time = options.preserve_time;
    setting.listing = options.json ? nullptr : stdout;
    return setting;
}

int run_single(const command_options& options, const path_char* input, const path_char* output)
{
    conversion_paths paths{input, output, nothing_made};
    worker_state worker;
    conversion_result done = convert_input(paths, single_setting(options), worker);
    return end_single_run(paths, done, options);
}
