#include "run/convert_input.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "run/folders.h"
#include "wave/conversion.h"
#include "wave/output_header.h"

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

// The first bytes of the opened output, as many as it holds up to `size`.
bool read_output_start(output_file& output, unsigned char* bytes, std::size_t size, std::FILE*& reader)
{
    reader = read_output(output);
    return reader && std::fread(bytes, 1, size, reader) == size;
}

// Step 3 of the opening (run/output_file.h): what the opened output is, told
// from the file alone before anything is emptied. tool_outcome::converted
// when it is to be written.
tool_outcome judge_output(output_file& output, const conversion_setting& setting, bool may_skip,
                          std::uint64_t& complete_size)
{
    const opened_output& found = output.found;
    if (found.is_input)
        return tool_outcome::same_file;
    bool existing = found.regular && !found.created && !found.missing;
    unsigned char header[header_template_size];
    std::FILE* reader = nullptr;
    bool has_header = existing && found.readable && found.size >= header_template_size &&
                      read_output_start(output, header, sizeof header, reader);
    // -n: a complete conversion, as its header and length tell; -u: one not
    // older than its input. It stands whatever the rules below would say.
    bool skips = setting.no_clobber || (setting.update && found.up_to_date);
    if (skips && may_skip && has_header && is_complete_output_header(header, found.size)) {
        std::fclose(reader);
        complete_size = found.size;
        return setting.no_clobber ? tool_outcome::skipped : tool_outcome::skipped_up_to_date;
    }
    tool_outcome judged = tool_outcome::converted;
    if (setting.many && found.links > 1) {
        judged = tool_outcome::output_is_link;
    } else if (existing && !setting.force && !(has_header && is_output_header_template(header))) {
        // The guard: a recording that is no output of this tool is never
        // converted over, nor a file that cannot be read to tell.
        if (!found.readable)
            judged = tool_outcome::output_is_recording;
        else if (found.size > 0) {
            if (!reader)
                reader = read_output(output);
            else
                std::rewind(reader);
            if (!reader || would_convert(reader))
                judged = tool_outcome::output_is_recording;
        }
    }
    // Opened only to be judged: where it may not be written, it is refused as
    // the opening for writing was.
    if (judged == tool_outcome::converted && !found.writable && !found.missing)
        judged = tool_outcome::output_not_opened;
    if (reader)
        std::fclose(reader);
    return judged;
}

} // namespace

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
    done.report = report;
    bool converted = done.outcome == tool_outcome::converted;
    if (converted && setting.preserve_time && !setting.check)
        done.time_not_kept = !copy_file_time(input, output.stream);
    // A file system may report a failed write only at the close.
    errno = 0;
    if (std::fclose(output.stream) != 0 && converted) {
        done.outcome = tool_outcome::output_unwritable;
        done.system_error = errno;
    }
    std::fclose(input);
    done.output = output;
    done.output_kept = done.outcome == tool_outcome::converted;
    done.output_bytes = done.output_kept && report ? report->output_bytes : 0;
    return done;
}

conversion_result convert_input(const conversion_paths& paths, const conversion_setting& setting, worker_state& worker)
{
    input_opening why = input_opening::opened;
    std::FILE* input = setting.many ? open_input_without_waiting(paths.input, paths.folder, paths.input_name, why)
                                    : open_input(paths.input, why);
    if (!input)
        return failed(outcome_of_opening(why));
    output_rules rules;
    rules.input = input;
    rules.many = setting.many;
    rules.no_clobber = setting.no_clobber || setting.update;  // both wait for a locked output
    rules.judge_only = setting.check;
    rules.folders_from = paths.made_from == nothing_made ? no_folders_entered : paths.made_from;
    rules.claims = setting.claims;
    output_file output;
    tool_outcome opened = open_output(paths.output, rules, worker.folder, output);
    if (opened != tool_outcome::converted) {
        // An output that could not be opened to tell (a read-only file named
        // twice) is still told to be the input by its name.
        if (opened == tool_outcome::output_not_opened && names_same_file(paths.input, paths.output))
            opened = tool_outcome::same_file;
        std::fclose(input);
        return failed(opened);
    }
    // A run of many: the earliest input in input order has the file, however
    // it is named. A later input's finished output that this one takes over
    // is written again, never skipped: it holds the other input's audio.
    output_claim claim = output_claim::first;
    bool claimed = setting.claims && output.found.regular && !output.found.missing;
    if (claimed)
        claim = claim_output(setting.claims, output.found.volume, output.found.index, paths.order);
    std::uint64_t complete_size = 0;
    tool_outcome judged = claim == output_claim::held_by_earlier
                              ? tool_outcome::collision
                              : judge_output(output, setting, claim != output_claim::taken_from_later, complete_size);
    conversion_result done;
    if (judged != tool_outcome::converted) {
        // A file this opening made goes with it, and its inode may go to the
        // next new output at once: the claim goes first.
        if (claimed && output.armed && judged != tool_outcome::collision) {
            release_claim(setting.claims, output.found.volume, output.found.index, paths.order);
            claimed = false;
        }
        leave_output(output);
        std::fclose(input);
        done = failed(judged);
        done.output_kept = is_skipped(judged);
        done.output_bytes = complete_size;
    }
    done.claimed = claimed && judged != tool_outcome::collision;
    done.volume = output.found.volume;
    done.index = output.found.index;
    if (judged != tool_outcome::converted)
        return done;
    buffers_of(worker);
    if (!worker.report)
        worker.report = static_cast<morventa_report*>(std::malloc(sizeof(morventa_report)));
    if (!worker.report) {
        // The report is the input's line: without it the input fails, its
        // output left as it was found (a file this opening made removed).
        if (claimed)
            release_claim(setting.claims, output.found.volume, output.found.index, paths.order);
        leave_output(output);
        std::fclose(input);
        return failed(tool_outcome::out_of_memory);
    }
    const bool held_back = worker.buffers != nullptr;
    if (setting.check) {
        // Judged as the run would judge it: the conversion goes to a stream
        // that keeps nothing.
        leave_output(output);
        output = unowned_output(open_null_output());
        if (output.stream && held_back)
            std::setvbuf(output.stream, nullptr, _IONBF, 0);
    } else if (!start_writing(output, held_back)) {
        output.stream = nullptr;
    }
    if (!output.stream) {
        if (claimed)
            release_claim(setting.claims, output.found.volume, output.found.index, paths.order);
        std::fclose(input);
        return failed(tool_outcome::output_not_opened);
    }
    if (worker.buffers)
        std::setvbuf(input, worker.buffers->input, _IOFBF, sizeof worker.buffers->input);
    done = convert_and_close(input, output, setting, worker.report, worker.buffers);
    done.claimed = claimed;
    done.volume = output.found.volume;
    done.index = output.found.index;
    return done;
}

worker_state::~worker_state()
{
    std::free(own_buffers);
    std::free(report);
}

void end_conversion(conversion_result& done)
{
    if (done.outcome == tool_outcome::converted)
        keep_output(done.output);
    else
        done.removal_failed = !discard_output(done.output);
}
