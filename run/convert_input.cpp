#include "run/convert_input.h"

#include <new>

#include "run/folders.h"
#include "wave/output_header.h"

namespace {

conversion_result failed(tool_outcome outcome)
{
    conversion_result done;
    done.outcome = outcome;
    return done;
}

// A complete conversion, as its header and length tell.
bool output_is_complete(const path_string& path, std::uint64_t& size)
{
    if (!regular_file_size(path.c_str(), size) || size < header_template_size)
        return false;
    std::FILE* file = open_input(path.c_str());
    if (!file)
        return false;
    unsigned char header[header_template_size];
    bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    return read && is_complete_output_header(header, size);
}

// The folders of the output from `made_from` on that the run makes for it.
bool make_output_folders(const conversion_paths& paths, worker_state& worker)
{
    std::size_t end = paths.output.size();
    while (end > 0 && !is_separator(paths.output[end - 1]))
        --end;
    if (paths.made_from == nothing_made || end == 0 || end - 1 <= paths.made_from)
        return true;
    path_string parent = paths.output.substr(0, end - 1);
    if (parent == worker.last_made_folder)
        return true;
    for (std::size_t at = paths.made_from + 1; at < parent.size(); ++at)
        if (is_separator(parent[at]) && !make_folder(parent.substr(0, at)))
            return false;
    if (!make_folder(parent))
        return false;
    worker.last_made_folder = parent;
    return true;
}

// --check: the output is a stream that keeps nothing, where one could be
// opened.
bool open_checked_output(const path_string& path, output_file& output)
{
    std::FILE* sink = output_could_be_opened(path) ? open_null_output() : nullptr;
    output = unowned_output(sink);
    return sink != nullptr;
}

} // namespace

conversion_result convert_and_close(std::FILE* input, output_file& output, const conversion_setting& setting,
                                    morventa_report* report)
{
    conversion_result done;
    done.outcome = tool_outcome_of(morventa_convert_report(input, output.stream, setting.listing, report));
    done.report = report;
    bool converted = done.outcome == tool_outcome::converted;
    if (converted && setting.preserve_time && !setting.check)
        done.time_not_kept = !copy_file_time(input, output.stream);
    // A file system may report a failed write only at the close.
    if (std::fclose(output.stream) != 0 && converted)
        done.outcome = tool_outcome::output_unwritable;
    std::fclose(input);
    done.output = output;
    done.output_kept = done.outcome == tool_outcome::converted;
    done.output_bytes = done.output_kept && report ? report->output_bytes : 0;
    return done;
}

conversion_result convert_input(const conversion_paths& paths, const conversion_setting& setting, worker_state& worker)
{
    std::FILE* input = open_input(paths.input.c_str());
    if (!input)
        return failed(tool_outcome::input_not_opened);
    if (names_same_file(paths.input.c_str(), paths.output.c_str())) {
        std::fclose(input);
        return failed(tool_outcome::same_file);
    }
    conversion_result skipped = failed(tool_outcome::skipped);
    if (setting.no_clobber && output_is_complete(paths.output, skipped.output_bytes)) {
        std::fclose(input);
        skipped.output_kept = true;
        return skipped;
    }
    output_file output;
    bool opened = setting.check ? open_checked_output(paths.output, output)
                                : make_output_folders(paths, worker) && open_output(paths.output.c_str(), output);
    if (!opened) {
        std::fclose(input);
        return failed(tool_outcome::output_not_opened);
    }
    if (!worker.buffers)
        worker.buffers.reset(new (std::nothrow) stream_buffers);
    if (!worker.report)
        worker.report.reset(new (std::nothrow) morventa_report);
    if (worker.buffers) {
        std::setvbuf(input, worker.buffers->input, _IOFBF, sizeof worker.buffers->input);
        std::setvbuf(output.stream, worker.buffers->output, _IOFBF, sizeof worker.buffers->output);
    }
    return convert_and_close(input, output, setting, worker.report.get());
}

void end_conversion(conversion_result& done)
{
    if (done.outcome == tool_outcome::converted)
        keep_output(done.output);
    else
        done.removal_failed = !discard_output(done.output);
}
