// The run of many inputs. The main thread finds the inputs (the command
// line, folders walked, a list file), names each output and prints each
// input's text in input order; worker threads convert, each with buffers of
// its own. A window of slots between them bounds memory whatever the number
// of inputs. Every output is owned by the output_file handle from its
// opening to its end, so an ending signal on any thread discards every
// output in progress and leaves every finished one as it is.

#include "run/batch_run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "run/conversion_run.h"
#include "run/output_file.h"
#include "wave/conversion.h"
#include "wave/output_header.h"

namespace {

constexpr int max_jobs = 128;  // each holds an output of the 256 that can be owned at once
const std::size_t nothing_made = static_cast<std::size_t>(-1);

// What a worker keeps from one conversion to the next.
struct worker_state {
    std::unique_ptr<stream_buffers> buffers;
    path_string last_made_folder;
};

// What every conversion of the run needs to know.
struct run_setting {
    const batch_options* options;
    bool capture_listing;
    bool printable_ids;  // the listing is shown on a terminal
};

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

// The folders of the output below `made_from` that the run makes for it.
bool make_output_folders(const batch_item& item, worker_state& worker)
{
    std::size_t end = item.output.size();
    while (end > 0 && !is_separator(item.output[end - 1]))
        --end;
    if (item.made_from == nothing_made || end == 0 || end - 1 <= item.made_from)
        return true;
    path_string parent = item.output.substr(0, end - 1);
    if (parent == worker.last_made_folder)
        return true;
    for (std::size_t at = item.made_from + 1; at < parent.size(); ++at)
        if (is_separator(parent[at]) && !make_folder(parent.substr(0, at)))
            return false;
    if (!make_folder(parent))
        return false;
    worker.last_made_folder = parent;
    return true;
}

batch_result failed(morventa_outcome outcome)
{
    batch_result result;
    result.outcome = outcome;
    return result;
}

// Converts onto an output already open: the listing captured if asked for,
// the date kept with -p, and the output kept or discarded.
batch_result convert_onto(std::FILE* input, output_file& output, const run_setting& setting)
{
    batch_result result;
    text_capture capture = {};
    bool capturing = setting.capture_listing && open_capture(capture);
    output_stream counted{output.stream, 0};
    // The captured listing is shown later, on the console: worded for it.
    result.outcome = convert_counted(input, counted, {capturing ? capture.stream : nullptr, setting.printable_ids});
    bool keeping = result.outcome == morventa_converted;
    if (keeping && setting.options->preserve_time && !setting.options->check)
        result.time_not_kept = !copy_file_time(input, output.stream);
    if (std::fclose(output.stream) != 0 && keeping)
        result.outcome = morventa_output_unwritable;
    std::fclose(input);
    if (capturing)
        result.listing = close_capture(capture);
    result.output_kept = result.outcome == morventa_converted;
    result.output_bytes = result.output_kept ? counted.length : 0;
    if (result.output_kept)
        keep_output(output);
    else
        result.removal_failed = !discard_output(output);
    return result;
}

// Judges the input as its conversion would, writing nothing anywhere.
batch_result check_input(std::FILE* input, const batch_item& item, const run_setting& setting)
{
    std::FILE* sink = output_could_be_opened(item.output) ? open_null_output() : nullptr;
    if (!sink) {
        std::fclose(input);
        return failed(morventa_output_not_opened);
    }
    output_file output = unowned_output(sink);
    return convert_onto(input, output, setting);
}

batch_result convert_item(const batch_item& item, const run_setting& setting, worker_state& worker)
{
    const batch_options& options = *setting.options;
    std::FILE* input = open_input(item.input.c_str());
    if (!input)
        return failed(morventa_input_not_opened);
    if (names_same_file(item.input.c_str(), item.output.c_str())) {
        std::fclose(input);
        return failed(morventa_same_file);
    }
    batch_result skipped;
    if (options.no_clobber && output_is_complete(item.output, skipped.output_bytes)) {
        std::fclose(input);
        skipped.kind = batch_kind::skipped;
        skipped.output_kept = true;
        return skipped;
    }
    if (!worker.buffers)
        worker.buffers.reset(new (std::nothrow) stream_buffers);
    if (worker.buffers)
        std::setvbuf(input, worker.buffers->input, _IOFBF, sizeof worker.buffers->input);
    if (options.check)
        return check_input(input, item, setting);
    output_file output;
    if (!make_output_folders(item, worker) || !open_output(item.output.c_str(), output)) {
        std::fclose(input);
        return failed(morventa_output_not_opened);
    }
    if (worker.buffers)
        std::setvbuf(output.stream, worker.buffers->output, _IOFBF, sizeof worker.buffers->output);
    return convert_onto(input, output, setting);
}

// One place in the window between the main thread and the workers. A slot
// is written by the main thread until it is queued, by one worker until it
// is done, and read by the main thread once it is done.
struct batch_slot {
    batch_item item;
    batch_result result;
    bool done;
};

// The outputs of the run so far, by a 64-bit hash of their names: an open
// table of 8 bytes a name, doubled when half full.
struct name_set {
    std::vector<std::uint64_t> hashes = std::vector<std::uint64_t>(1024, 0);
    std::size_t count = 0;
};

// False when the hash was there already.
bool insert_hash(name_set& set, std::uint64_t hash)
{
    hash |= 1;  // 0 marks a free place
    if (2 * (set.count + 1) > set.hashes.size()) {
        name_set larger;
        larger.hashes.assign(set.hashes.size() * 2, 0);
        for (std::uint64_t kept : set.hashes)
            if (kept)
                insert_hash(larger, kept);
        set.hashes.swap(larger.hashes);
    }
    std::size_t mask = set.hashes.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
        if (set.hashes[at] == hash)
            return false;
        if (set.hashes[at] == 0) {
            set.hashes[at] = hash;
            ++set.count;
            return true;
        }
    }
}

// The two conditions of the run's lock.
constexpr int work_queued = 0, work_done = 1;

struct batch_state {
    run_setting setting;
    path_string folder;
    std::vector<batch_slot> slots;
    batch_sync* sync = nullptr;
    std::uint64_t produced = 0, taken = 0, printed = 0;
    bool closed = false;
    // Who sleeps, so that a wake-up is sent only to one who waits for it.
    int idle_workers = 0;
    bool printer_waiting = false;
    bool threaded = false;
    worker_state main_worker;  // when no threads convert
    name_set outputs;
    batch_counts counts;
    int status = 0;
    bool show_progress = false;
    double started = 0, progress_shown = 0;
    std::size_t progress_width = 0;
};

void work(void* context)
{
    batch_state& state = *static_cast<batch_state*>(context);
    worker_state worker;
    lock_sync(state.sync);
    for (;;) {
        while (state.taken == state.produced && !state.closed) {
            ++state.idle_workers;
            wait_sync(state.sync, work_queued, -1);
            --state.idle_workers;
        }
        if (state.taken == state.produced)
            break;
        batch_slot& slot = state.slots[state.taken++ % state.slots.size()];
        if (slot.done)
            continue;  // known without a conversion
        unlock_sync(state.sync);
        batch_result result = convert_item(slot.item, state.setting, worker);
        lock_sync(state.sync);
        slot.result = std::move(result);
        slot.done = true;
        if (state.printer_waiting)
            wake_sync(state.sync, work_done);  // the main thread alone waits for it
    }
    unlock_sync(state.sync);
}

void show_progress(batch_state& state, bool finishing)
{
    if (!state.show_progress)
        return;
    double now = monotonic_seconds();
    if (!finishing && now - state.progress_shown < 0.2)
        return;
    state.progress_shown = now;
    std::string line(state.progress_width, ' ');
    if (!finishing) {
        double seconds = now - state.started;
        char text[128];
        std::snprintf(text, sizeof text, "%llu%s%llu files, %.0f files/s", (unsigned long long)state.printed,
                      state.closed ? " of " : " of more than ", (unsigned long long)state.produced,
                      seconds > 0 ? static_cast<double>(state.printed) / seconds : 0.0);
        line = text;
        if (line.size() < state.progress_width)
            line.append(state.progress_width - line.size(), ' ');
        state.progress_width = line.size();
    }
    std::fprintf(stderr, "\r%s\r", line.c_str());
    std::fflush(stderr);
}

// Prints the next slot in input order if it is done (or, when `waiting`,
// once it is); false when there is none to print.
bool print_next(batch_state& state, bool waiting)
{
    lock_sync(state.sync);
    batch_slot* slot = state.printed < state.produced ? &state.slots[state.printed % state.slots.size()] : nullptr;
    while (slot && !slot->done && waiting) {
        state.printer_waiting = true;
        wait_sync(state.sync, work_done, 200);
        state.printer_waiting = false;
        unlock_sync(state.sync);
        show_progress(state, false);
        lock_sync(state.sync);
    }
    bool ready = slot && slot->done;
    unlock_sync(state.sync);
    if (!ready)
        return false;
    std::string text = console_text(slot->item, slot->result, *state.setting.options);
    std::fwrite(text.data(), 1, text.size(), stdout);
    count_result(state.counts, slot->result);
    int status = result_status(slot->result);
    if (status > state.status)
        state.status = status;
    lock_sync(state.sync);
    ++state.printed;
    unlock_sync(state.sync);
    return true;
}

std::uint64_t name_hash(const path_string& name)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (path_char c : name)
        hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    return hash;
}

// Puts the input into the window, converting it at once when no threads do.
void submit(batch_state& state, batch_item item)
{
    if (item.kind == batch_kind::conversion && !insert_hash(state.outputs, name_hash(item.output)))
        item.kind = batch_kind::collision;
    while (state.produced - state.printed == state.slots.size())
        print_next(state, true);
    batch_slot& slot = state.slots[state.produced % state.slots.size()];
    slot.item = std::move(item);
    slot.result = batch_result();
    slot.result.kind = slot.item.kind;
    slot.done = slot.item.kind != batch_kind::conversion;
    if (!slot.done && !state.threaded) {
        slot.result = convert_item(slot.item, state.setting, state.main_worker);
        slot.done = true;
    }
    lock_sync(state.sync);
    ++state.produced;
    if (state.idle_workers > 0)
        wake_sync(state.sync, work_queued);
    unlock_sync(state.sync);
    while (print_next(state, false)) {
    }
    show_progress(state, false);
}

bool ends_in_wav(const path_string& name)
{
    if (name.size() < 4 || name[name.size() - 4] != '.')
        return false;
    const char* wav = "wav";
    for (int i = 0; i < 3; ++i) {
        path_char c = name[name.size() - 3 + i];
        if (c != static_cast<path_char>(wav[i]) && c != static_cast<path_char>(wav[i] - 'a' + 'A'))
            return false;
    }
    return true;
}

path_string joined(const path_string& folder, const path_string& name)
{
    if (!folder.empty() && is_separator(folder.back()))
        return folder + name;
    return folder + folder_separator + name;
}

// Walks a folder, depth first, in the order the system lists it: files
// ending in .wav are converted, the rest left out; the output folder is
// never walked, nor a symlink to a folder.
void walk_folder(batch_state& state, const path_string& folder, const path_string& output_base, std::size_t made_from)
{
    folder_walk* walk = open_folder(folder);
    if (!walk) {
        submit(state, {folder, output_base, made_from, batch_kind::folder_unreadable});
        return;
    }
    folder_entry entry;
    while (next_entry(walk, entry)) {
        path_string input = joined(folder, entry.name), output = joined(output_base, entry.name);
        if (entry.kind == entry_kind::folder && !names_same_file(input.c_str(), state.folder.c_str()))
            walk_folder(state, input, output, made_from);
        else if (entry.kind == entry_kind::file && ends_in_wav(entry.name))
            submit(state, {input, output, made_from, batch_kind::conversion});
        else
            ++state.counts.left_out;
    }
    close_folder(walk);
}

// The last component of a path, without separators after it.
path_string last_name(const path_string& path)
{
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    std::size_t start = end;
    while (start > 0 && !is_separator(path[start - 1]))
        --start;
    return path.substr(start, end - start);
}

bool is_dots(const path_string& name)
{
    return name.empty() || name == path_string(1, '.') || name == path_string(2, '.');
}

// One input as named: a file is always tried; a folder is walked with -r.
// `name` is what it is called under the output folder.
void take_input(batch_state& state, const path_string& input, const path_string& name)
{
    std::size_t made_from = state.folder.size();
    if (is_folder(input.c_str())) {
        if (names_same_file(input.c_str(), state.folder.c_str()))
            ++state.counts.left_out;  // the output folder itself
        else if (!state.setting.options->recursive)
            submit(state, {input, joined(state.folder, name), made_from, batch_kind::folder_not_walked});
        else
            walk_folder(state, input, is_dots(name) ? state.folder : joined(state.folder, name), made_from);
        return;
    }
    submit(state, {input, joined(state.folder, name), made_from, batch_kind::conversion});
}

// A listed relative path without ".." keeps its folders under the output
// folder ("." steps and doubled separators dropped); any other only its name.
path_string listed_name(const path_string& path)
{
    path_string name, component;
    bool keeps_folders = !is_absolute_path(path);
    for (std::size_t at = 0; at <= path.size() && keeps_folders; ++at) {
        if (at < path.size() && !is_separator(path[at])) {
            component += path[at];
            continue;
        }
        if (component == path_string(2, '.'))
            keeps_folders = false;
        else if (!component.empty() && component != path_string(1, '.'))
            name += (name.empty() ? path_string() : path_string(1, folder_separator)) + component;
        component.clear();
    }
    return keeps_folders && !name.empty() ? name : last_name(path);
}

void take_listed_inputs(batch_state& state, std::FILE* list)
{
    const int separator = state.setting.options->null_separated ? '\0' : '\n';
    std::string record;
    for (int c; (c = std::getc(list)) != EOF || !record.empty();) {
        if (c != EOF && c != separator) {
            record += static_cast<char>(c);
            continue;
        }
        if (separator == '\n' && !record.empty() && record.back() == '\r')
            record.pop_back();
        if (!record.empty()) {
            path_string input = name_from_list(record);
            take_input(state, input, listed_name(input));
        }
        record.clear();
        if (c == EOF)
            break;
    }
    if (std::ferror(list))
        submit(state, {state.setting.options->files_from, path_string(), nothing_made, batch_kind::list_unreadable});
}

void finish(batch_state& state, thread_group* workers)
{
    lock_sync(state.sync);
    state.closed = true;
    wake_all_sync(state.sync, work_queued);
    unlock_sync(state.sync);
    while (print_next(state, true)) {
    }
    join_threads(workers);
    show_progress(state, true);
}

int conversions_at_once(const batch_options& options)
{
    int jobs = options.jobs ? options.jobs : processor_count();
    return jobs < max_jobs ? jobs : max_jobs;
}

run_setting setting_for(const batch_options& options, bool single)
{
    return {&options, single || options.verbose || options.json, !options.json && is_terminal(stdout)};
}

std::FILE* open_list(const path_char* name)
{
    const path_char standard_input[] = {'-', 0};
    return path_string(name) == standard_input ? stdin : open_input(name);
}

int run_into_folder(const batch_options& options, const std::vector<path_string>& inputs, const path_string& folder)
{
    std::FILE* list = options.files_from ? open_list(options.files_from) : nullptr;
    if (options.files_from && !list) {
        std::puts("Can't open list file.");
        return 1;
    }
    batch_state state;
    state.setting = setting_for(options, false);
    state.folder = folder;
    state.sync = make_sync();
    if (!state.sync) {
        std::puts("Out of memory.");
        return 2;
    }
    int jobs = conversions_at_once(options);
    state.slots.resize(static_cast<std::size_t>(jobs) * 16 + 64);
    state.show_progress = is_terminal(stderr);
    state.started = state.progress_shown = monotonic_seconds();
    // Without threads (or when none would start) the main thread converts.
    thread_group* workers = jobs > 1 && threads_available() ? start_threads(jobs, work, &state) : nullptr;
    state.threaded = started_threads(workers) > 0;

    for (const path_string& input : inputs)
        take_input(state, input, last_name(input));
    if (list) {
        take_listed_inputs(state, list);
        if (list != stdin)
            std::fclose(list);
    }
    finish(state, workers);
    free_sync(state.sync);
    if (!options.json)
        std::fputs(summary_line(state.counts, options.check).c_str(), stdout);
    std::fflush(stdout);
    return state.status;
}

// Two paths and options: the one input into the file named, with the
// console of the run of two paths.
int run_single(const batch_options& options, const path_string& input, const path_string& output)
{
    run_setting setting = setting_for(options, true);
    worker_state worker;
    batch_item item{input, output, nothing_made, batch_kind::conversion};
    batch_result result = convert_item(item, setting, worker);
    std::string text = options.json ? console_text(item, result, options) : single_console_text(result, options);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return result_status(result);
}

const char help_text[] =
    "Usage: morventa INPUT OUTPUT\n"
    "  or:  morventa [OPTION]... INPUT... FOLDER\n"
    "  or:  morventa [OPTION]... --files-from=LIST FOLDER\n"
    "Converts KD57 WAV recordings for the M770 player: INPUT into the file\n"
    "OUTPUT, or each INPUT into FOLDER under its own name.\n"
    "\n"
    "  -r, --recursive       convert the .wav files in folders given as INPUT,\n"
    "                        their tree made again under FOLDER\n"
    "  -j N, --jobs=N        N conversions at once (default: one per processor)\n"
    "  -n, --no-clobber      leave a complete output as it is (a rerun after an\n"
    "                        interruption converts only what is missing)\n"
    "  -p, --preserve-time   give each output its input's modification time\n"
    "  -v, --verbose         print each input's chunk listing and format report\n"
    "      --check           judge each input; create, change or remove nothing\n"
    "      --json            one JSON object a line for each input\n"
    "      --files-from=LIST read further inputs from LIST, one a line (- for\n"
    "                        standard input)\n"
    "  -0, --null            the names in LIST end in NUL, not in a newline\n"
    "      --help            print this help\n"
    "      --version         print the version\n"
    "  --                    the arguments after it are all paths\n"
    "\n"
    "Options stand before the first path. Exit status: 0 when every input was\n"
    "converted or skipped, else the largest of 1 (input not opened), 2 (output\n"
    "not opened) and 3 (input refused); 255 for wrong usage.\n";

} // namespace

int run_command_line(int argc, path_char** argv)
{
    // Two paths into a file: the run as it always was.
    if (argc == 3 && !is_folder(argv[2]))
        return run_conversion(argc, argv);
    batch_options options;
    int first_path = parse_options(argc, argv, options);
    if (first_path < 0)
        return 255;
    if (options.help || options.version) {
        std::fputs(options.help ? help_text : "morventa " MORVENTA_VERSION "\n", stdout);
        return 0;
    }
    std::vector<path_string> paths = expand_wildcards(std::vector<path_string>(argv + first_path, argv + argc));
    bool into_folder = !paths.empty() && is_folder(paths.back().c_str());
    if (into_folder && (paths.size() >= 2 || options.files_from))
        return run_into_folder(options, std::vector<path_string>(paths.begin(), paths.end() - 1), paths.back());
    if (!into_folder && (paths.size() >= 3 || (options.files_from && !paths.empty()))) {
        // A mistyped `morventa *.wav` would convert one recording over another.
        std::puts("The last of several arguments must be a folder.");
        return 255;
    }
    if (paths.size() == 2)
        return run_single(options, paths[0], paths[1]);
    return run_conversion(1, argv);  // the usage text
}
