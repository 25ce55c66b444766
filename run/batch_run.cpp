// The run of many inputs: the finder (run/find_inputs.h) puts each input in
// the queue (run/input_queue.h), a worker converts it (run/convert_input.h)
// and the main thread prints what came of it (run/report.h) in input order.
// Every output is owned from its opening to its end, so an ending signal on
// any thread discards every output in progress and leaves every finished
// one as it is.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "run/console.h"
#include "run/console_lines.h"
#include "run/find_inputs.h"
#include "run/limits.h"
#include "run/report.h"
#include "run/runs.h"
#include "run/threads.h"
#include "wave/listing.h"

namespace {

struct batch_run {
    const command_options* options;
    conversion_setting setting;
    bool printable_ids;
    batch_counts counts;
    input_finder finder;
    int status = 0;
    // The report is part of the outcome: once a line could not be written
    // (a full disk, /dev/full; a closed pipe is an ending signal), no other
    // input is converted, and the run ends with status 2 and a message on
    // standard error, the conversions made until then kept.
    std::atomic<bool> report_failed{false};
    // Where standard output is a regular file not opened for appending: the
    // offset the report began at (else -1), so that a report cut by a failed
    // write is cut back to its last whole line (run/console_lines.h counts
    // the bytes of the whole lines written, and how far the write that
    // failed would have gone).
    std::int64_t report_start = -1;
};

// One input's lines, or the summary, to standard output: gathered into a
// block where it is no terminal (run/console_lines.h). The stream's error
// tells a failed write too. `straight`: the text went straight to the
// console as it was made, after the lines gathered before it.
void print_report_text(batch_run& run, const text_buffer& text, bool straight)
{
    bool written = straight ? count_straight_lines(text.size, !text.failed)
                            : print_console_lines(text.bytes, text.size);
    if (!written || std::ferror(stdout))
        run.report_failed.store(true);
}

// On any thread: converts the input unless its outcome is known, and makes
// its console text. A converted output whose line finds no memory is not
// kept: the input fails for want of memory, as it would anywhere else.
void finish_input(void* context, const queued_input& input, worker_state& worker, finished_input& finished)
{
    const batch_run& run = *static_cast<const batch_run*>(context);
    if (run.report_failed.load()) {
        finished.outcome = tool_outcome::report_unwritable;
        return;
    }
    conversion_result done;
    done.outcome = input.kind;
    bool text_made = false;
    if (input.kind == tool_outcome::converted) {
        done = convert_input(input.paths, run.setting, worker);
        // The output folder named as an input without -r (as `*` names it
        // among the inputs): left out.
        if (done.outcome == tool_outcome::folder_not_walked && input.named &&
            is_output_folder(run.finder, input.paths.input))
            done.outcome = tool_outcome::left_out_output_folder;
        if (done.outcome == tool_outcome::converted) {
            append_input_text(finished.text, input.paths, done, *run.options, run.printable_ids);
            text_made = !finished.text.failed;
            if (!text_made) {
                done.outcome = tool_outcome::out_of_memory;
                done.output_kept = false;
                done.output_bytes = 0;
                clear_text(finished.text);
            }
        }
        end_conversion(done);
        // Kept, the output may still fail to take its name: its line is
        // made again.
        if (text_made && done.outcome != tool_outcome::converted) {
            clear_text(finished.text);
            text_made = false;
        }
    }
    finished.outcome = done.outcome;
    finished.mended = done.report && done.report->mend != morventa_intact;
    finished.too_long = too_long_for_m770(done);
    finished.parts_made = parts_of(done);
    if (!text_made)
        append_input_text(finished.text, input.paths, done, *run.options, run.printable_ids);
    free_split_outputs(done.split);
    if (done.claimed && done.output_kept) {
        finished.claimed = true;
        finished.volume = done.volume;
        finished.index = done.index;
        finished.order = input.paths.order;
    }
}

// On the main thread, in input order, so every earlier input is done: an
// output that an earlier input took over (one file under two names) is that
// input's, and this one is a collision. A line that found no memory is said
// as out of memory, straight to the console.
void print_input(void* context, const queued_input& input, const finished_input& finished)
{
    batch_run& run = *static_cast<batch_run*>(context);
    input_printed(run.finder, input,
                  input.named && (finished.outcome == tool_outcome::folder_not_walked ||
                                  finished.outcome == tool_outcome::left_out_output_folder));
    if (run.report_failed.load())
        return;
    std::uint64_t owner = 0;
    bool taken = finished.claimed && claimed_in_run(run.setting.claims, finished.volume, finished.index, &owner) &&
                 owner != finished.order;
    tool_outcome outcome = taken ? tool_outcome::collision
                           : finished.text.failed ? tool_outcome::out_of_memory
                                                  : finished.outcome;
    if (taken || finished.text.failed) {
        // Straight to the console, after the lines gathered before it.
        if (!send_console_lines()) {
            run.report_failed.store(true);
            return;
        }
        text_buffer line;
        line.stream = stdout;
        conversion_result shown;
        shown.outcome = outcome;
        append_input_text(line, input.paths, shown, *run.options, run.printable_ids);
        print_report_text(run, line, true);
    } else {
        print_report_text(run, finished.text, false);
    }
    if (run.report_failed.load())
        return;
    const bool as_finished = outcome == finished.outcome;
    count_input(run.counts, outcome, finished.mended && as_finished, finished.too_long && as_finished,
                as_finished ? finished.parts_made : 0);
    int status = outcome_status(outcome);
    if (status > run.status)
        run.status = status;
}

std::FILE* open_list(const path_char* name, input_opening& why)
{
    if (name[0] == '-' && name[1] == 0) {
        why = input_opening::opened;
        return stdin;
    }
    return open_input(name, why);
}

// The conversions at once that the limit of open files holds, each with its
// descriptors beside those of the run; said when fewer than asked.
int fitted_jobs(int jobs)
{
    long limit = open_file_limit();
    if (limit < 0)
        return jobs;
    long fit = (limit - descriptors_of_the_run) / descriptors_per_conversion;
    if (fit < 1)
        fit = 1;
    if (fit >= jobs)
        return jobs;
    std::fprintf(stderr, "morventa: -j %d lowered to %ld: the limit of %ld open files holds no more conversions at once.\n",
                 jobs, fit, limit);
    return static_cast<int>(fit);
}

} // namespace

int run_into_folder(const command_options& options, const path_char* const* inputs, std::size_t input_count,
                    const path_char* folder)
{
    name_list listed;
    list_reading reading = list_reading::read;
    if (options.files_from) {
        input_opening why = input_opening::opened;
        std::FILE* list = open_list(options.files_from, why);
        if (!list)
            return printed_about(outcome_of_opening(why, tool_outcome::list_not_opened), options.files_from);
        reading = read_list(list, options.null_separated, listed);
        if (list != stdin)
            std::fclose(list);
        if (reading == list_reading::holds_nul) {
            free_name_list(listed);
            return printed_about(tool_outcome::list_holds_nul, options.files_from);
        }
    }
    if (options.recursive) {
        owned_path scratch;
        const path_char* walked = walked_output_folder(folder, inputs, input_count, listed, scratch);
        int status = walked ? printed_about(tool_outcome::output_folder_walked, walked) : 0;
        free_path(scratch);
        if (walked) {
            free_name_list(listed);
            return status;
        }
    }
    set_signals_for(run_kind::many);
    batch_run run;
    run.options = &options;
    run.setting = setting_for(options, run_kind::many);
    run.setting.claims = make_output_claims();  // without memory, collisions by name alone
    // Each listing is shown later, from the report, on the console: worded for it.
    run.printable_ids = !options.json && is_terminal(stdout);
    // Lines to a file or a pipe go out a block at a time.
    gather_console_lines();
    int jobs = options.jobs ? options.jobs : processor_count();
    if (!options.jobs)
        jobs = jobs < default_jobs_at_least ? default_jobs_at_least : jobs > default_jobs_at_most ? default_jobs_at_most : jobs;
    input_queue* queue = open_queue(fitted_jobs(jobs), {finish_input, print_input, &run}, !options.jobs, options.recursive);
    if (!queue) {
        free_output_claims(run.setting.claims);
        free_name_list(listed);
        print_outcome(tool_outcome::out_of_memory);
        return outcome_status(tool_outcome::out_of_memory);
    }
    // Without -r each input named is one line; with it the total is known
    // once the walk is over.
    if (!options.recursive)
        expect_inputs(queue, input_count + listed.count);
    run.report_start = console_file_offset();
    start_finding(run.finder, queue, folder, options.recursive, options.verbose || options.json);
    run.finder.split = options.split_bytes != 0;
    for (std::size_t i = 0; i < input_count; ++i) {
        std::size_t name_size = 0;
        const path_char* name = last_name(inputs[i], name_size);
        take_input(run.finder, inputs[i], name, name_size);
    }
    take_listed_inputs(run.finder, listed);
    if (reading == list_reading::unreadable || reading == list_reading::no_memory) {
        static const path_char no_name[] = {0};
        queued_input list_line;
        list_line.paths = {options.files_from, no_name, nothing_made};
        list_line.kind = reading == list_reading::unreadable ? tool_outcome::list_unreadable : tool_outcome::out_of_memory;
        queue_input(queue, list_line);
    }
    close_queue(queue);
    run.counts.left_out += run.finder.left_out;
    end_finding(run.finder);
    if (!run.report_failed.load()) {
        // In memory where there is some, so that a cut can tell its length.
        text_buffer summary;
        if (!reserve_text(summary, 1024)) {
            if (!send_console_lines())  // straight to the console, after the lines gathered
                run.report_failed.store(true);
            summary.stream = stdout;
        }
        if (options.json)
            append_json_summary(summary, run.counts, options.check, run.status);
        else
            append_summary_line(summary, run.counts, options.check, options.verbose);
        if (!run.report_failed.load())
            print_report_text(run, summary, summary.stream != nullptr);
        free_text(summary);
    }
    if (!send_console_lines())
        run.report_failed.store(true);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        run.report_failed.store(true);
    free_output_claims(run.setting.claims);
    if (run.report_failed.load()) {
        // The report ends at its last whole line where that is sure to cut
        // nothing but the tool's own bytes; elsewhere it stays as written.
        if (run.report_start >= 0)
            cut_console_back(run.report_start + static_cast<std::int64_t>(console_whole_bytes()),
                             run.report_start + static_cast<std::int64_t>(console_tried_bytes()));
        std::fprintf(stderr, "%s\n", outcome_message(tool_outcome::report_unwritable));
        return run.status > 2 ? run.status : 2;
    }
    return run.status;
}
