#include "run/convert_input.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "run/folders.h"
#include "wave/conversion.h"
#include "wave/stream_identity.h"

namespace {

// The buffers of the first worker that asks (the main thread's in a single
// run) stand in the data segment, so that a single conversion maps and
// unmaps no memory for them.
stream_buffers first_buffers;
std::atomic<bool> first_buffers_taken{false};

stream_buffers* buffers_of(worker_state& worker)
{
    if (!worker.buffers && !first_buffers_taken.exchange(true))
        worker.buffers = &first_buffers;
    if (!worker.buffers) {
        worker.own_buffers = static_cast<stream_buffers*>(std::malloc(sizeof(stream_buffers)));
        worker.buffers = worker.own_buffers;
    }
    return worker.buffers;
}

conversion_result failed(tool_outcome outcome)
{
    conversion_result done;
    done.outcome = outcome;
    return done;
}

} // namespace

worker_state::~worker_state()
{
    std::free(own_buffers);
    std::free(report);
}

conversion_setting setting_for(const command_options& options, run_kind kind)
{
    conversion_setting setting;
    setting.no_clobber = options.no_clobber;
    setting.update = options.update;
    setting.force = options.force;
    setting.many = kind == run_kind::many;
    setting.check = options.check;
    setting.preserve_time = options.preserve_time;
    setting.split_bytes = options.split_bytes;
    // A run of many shows each listing later, from the report.
    setting.listing = kind == run_kind::single && !options.json ? stdout : nullptr;
    // Told as the library tells the file behind a stream, which knows the
    // standard streams of every build (Node's too).
    stream_identity console;
    setting.console_is_file = identify_stream(stdout, console) && console.regular;
    setting.console_volume = console.volume;
    setting.console_index = console.index;
    return setting;
}

conversion_result convert_and_close(std::FILE* input, output_file& output, const conversion_setting& setting,
                                    morventa_report* report, stream_buffers* buffers)
{
    conversion_result done;
    unsigned char* held = buffers ? buffers->output : nullptr;
    morventa_result result{};
    result.size = sizeof result;
    done.outcome = tool_outcome_of(convert_held_back(input, output.stream, setting.listing, report, held,
                                                     buffers ? sizeof buffers->output : 0, &result));
    done.system_error = result.system_error;
    done.uncut_bytes = result.uncut_bytes;
    done.report = report;
    const bool converted_so_far = done.outcome == tool_outcome::converted;
    if (converted_so_far && setting.preserve_time && !setting.check)
        done.time_not_kept = !copy_file_time(input, output.stream);
    errno = 0;
    done.outcome = finish_output(output, done.outcome);
    // A file system may report a failed write only at the close: its reason.
    if (done.outcome == tool_outcome::output_unwritable && converted_so_far)
        done.system_error = errno;
    std::fclose(input);
    done.output = output;
    done.part_found = output.part_found;
    done.claimed = output.claimed;
    done.volume = output.volume;
    done.index = output.index;
    done.output_kept = done.outcome == tool_outcome::converted;
    done.output_bytes = done.output_kept && report ? report->output_bytes : 0;
    return done;
}

namespace {

// --split, for an output that is a regular file or none yet: -n and -u
// judge its parts, then the library cuts the conversion and each output is
// opened as it comes to it.
conversion_result convert_into_split_outputs(std::FILE* input, const conversion_paths& paths,
                                             const conversion_setting& setting, const output_rules& rules,
                                             worker_state& worker)
{
    conversion_result done;
    done.split_asked = true;
    split_outputs& split = done.split;
    split.path = paths.output;
    split.path_size = path_length(paths.output);
    split.part_bytes = setting.split_bytes;
    split.rules = rules;
    split.folder = &worker.folder;
    split.preserve_time = setting.preserve_time;
    split.input = input;
    if (rules.no_clobber || rules.update) {
        std::uint64_t bytes = 0;
        tool_outcome standing = split_standing(split, done.skipped_parts, bytes);
        if (is_skipped(standing)) {
            std::fclose(input);
            done.outcome = standing;
            done.output_kept = true;
            done.output_bytes = bytes;
            return done;
        }
    }
    // Each output is judged by the rules of an output, but none is skipped
    // alone: the input's outputs stand complete together or are made anew.
    split.rules.no_clobber = split.rules.update = false;
    if (worker.buffers)
        std::setvbuf(input, worker.buffers->input, _IOFBF, sizeof worker.buffers->input);
    morventa_result result{};
    result.size = sizeof result;
    done.outcome = convert_split(input, setting.listing, worker.report, split, result);
    done.report = worker.report;
    done.system_error = split.system_error ? split.system_error : result.system_error;
    done.uncut_bytes = result.uncut_bytes;
    done.time_not_kept = split.time_not_kept;
    std::fclose(input);
    for (unsigned i = 0; i < split.count; ++i)
        done.part_found = done.part_found || split.files[i].part_found;
    if (split.count > 0) {
        done.claimed = split.files[0].claimed;
        done.volume = split.files[0].volume;
        done.index = split.files[0].index;
    }
    done.output_kept = done.outcome == tool_outcome::converted;
    if (done.output_kept) {
        done.output_bytes = worker.report->output_bytes;
        find_left_behind(split);
    }
    return done;
}

// The output opened and written whole.
conversion_result convert_whole(std::FILE* input, const conversion_paths& paths, const conversion_setting& setting,
                                const output_rules& rules, worker_state& worker)
{
    output_file output;
    tool_outcome opened = open_output(paths.output, rules, worker.folder, output);
    if (opened != tool_outcome::converted) {
        // An output that could not be opened to tell (a read-only file named
        // twice) is still told to be the input by its name.
        if (opened == tool_outcome::output_not_opened && names_same_file(paths.input, paths.output))
            opened = tool_outcome::same_file;
        std::fclose(input);
        conversion_result done = failed(opened);
        done.output_kept = is_skipped(opened);
        done.claimed = output.claimed;
        done.volume = output.volume;
        done.index = output.index;
        // A complete output skipped: its length, as its JSON line says.
        done.output_bytes = done.output_kept ? output.existing_facts.size : 0;
        return done;
    }
    if (worker.buffers)
        std::setvbuf(input, worker.buffers->input, _IOFBF, sizeof worker.buffers->input);
    return convert_and_close(input, output, setting, worker.report, worker.buffers);
}

} // namespace

conversion_result convert_input(const conversion_paths& paths, const conversion_setting& setting, worker_state& worker)
{
    input_opening why = input_opening::opened;
    std::FILE* input = setting.many ? open_input_without_waiting(paths.input, paths.folder, paths.input_name, why)
                                    : open_input(paths.input, why);
    if (!input)
        return failed(outcome_of_opening(why));
    buffers_of(worker);
    if (!worker.report)
        worker.report = static_cast<morventa_report*>(std::malloc(sizeof(morventa_report)));
    if (!worker.report) {
        // The report is the input's line: without it the input fails before
        // its output is opened, which stays as it was found.
        std::fclose(input);
        return failed(tool_outcome::out_of_memory);
    }
    output_rules rules;
    rules.input = input;
    rules.console_is_file = setting.console_is_file;
    rules.console_volume = setting.console_volume;
    rules.console_index = setting.console_index;
    rules.many = setting.many;
    rules.no_clobber = setting.no_clobber;
    rules.update = setting.update;
    rules.force = setting.force;
    rules.judge_only = setting.check;
    rules.unbuffered = worker.buffers != nullptr;
    rules.folders_from = paths.made_from == nothing_made ? no_folders_entered : paths.made_from;
    rules.claims = setting.claims;
    rules.order = paths.order;
    if (setting.split_bytes) {
        // A device, a FIFO or a terminal takes the output whole.
        bool exists = false;
        file_kind kind = kind_at_output(paths.output, rules, worker.folder, exists);
        if (!exists || kind == file_kind::regular || kind == file_kind::link)
            return convert_into_split_outputs(input, paths, setting, rules, worker);
        conversion_result done = convert_whole(input, paths, setting, rules, worker);
        done.not_split = done.uncut_bytes > setting.split_bytes;
        return done;
    }
    return convert_whole(input, paths, setting, rules, worker);
}

void end_conversion(conversion_result& done)
{
    if (done.split_asked)
        done.removal_failed = !end_split(done.split, done.outcome);
    else
        done.removal_failed = !end_output(done.output, done.outcome);
    done.output_kept = done.outcome == tool_outcome::converted || is_skipped(done.outcome);
    if (!done.output_kept) {
        done.output_bytes = 0;
        done.claimed = false;
    }
}
