#include "run/input_queue.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "run/limits.h"
#include "run/output_file.h"
#include "run/progress_line.h"
#include "run/threads.h"
#include "wave/listing.h"

namespace {

// A slot is written by the main thread until it is queued, by one worker
// until it is done, and read by the main thread once it is done: `done`
// hands it over without the queue's lock, so that the lock is taken once an
// input on each side (queued, taken) and the printer takes it only to wait.
struct queue_slot {
    queued_input input;
    finished_input finished;
    std::atomic<bool> done{false};
};

// The two conditions of the queue's lock.
constexpr int work_queued = 0, work_done = 1;

constexpr std::uint64_t no_place = UINT64_MAX;

struct progress_line {
    bool shown = false;           // standard error is a terminal
    bool shares_console = false;  // and so is standard output: each line printed erases it first
    double started = 0, last_shown = 0;
    std::size_t width = 0;
    bool total_known = false;  // the number of inputs, known before their end
    std::uint64_t total = 0;
};

} // namespace

volatile std::sig_atomic_t progress_width = 0;

void erase_progress_line_now()
{
    long width = progress_width;
    if (width <= 0)
        return;
    const char spaces[] = "                                ";
    write_errors_now("\r", 1);
    for (; width > 0; width -= 32)
        write_errors_now(spaces, static_cast<std::size_t>(width < 32 ? width : 32));
    write_errors_now("\r", 1);
}

struct input_queue {
    queue_calls calls;
    // The inputs in input order, from the first not yet printed on; the main
    // thread's counts of those queued and printed.
    std::unique_ptr<queue_slot[]> slots;
    std::size_t slot_count = 0;
    std::uint64_t produced = 0, printed = 0;
    // The places in `slots` of the inputs to convert, in the order they were
    // queued: the workers take them without the lock while there are any.
    // Each is an input not yet printed, so no more of them are outstanding
    // than `slot_count`, and none is written over before it is taken.
    std::unique_ptr<std::uint64_t[]> to_convert;
    std::atomic<std::uint64_t> to_convert_queued{0}, to_convert_taken{0};
    run_lock* lock = nullptr;
    std::atomic<bool> closed{false};
    // Who sleeps, so that the lock is taken and a wake-up sent only for one
    // who waits for it. Each side says so before it looks at the other's
    // count, so that one of the two always sees the other.
    std::atomic<int> idle_workers{0};
    // The place of the input that the printer waits for, if it waits.
    std::atomic<std::uint64_t> printer_waits_for{no_place};
    system_thread workers[max_jobs] = {};
    int worker_count = 0;
    worker_state main_worker;  // when no threads convert
    progress_line progress;
};

namespace {

// The slot of the next input to convert: nullptr once the queue is closed
// and every input taken.
queue_slot* take_next(input_queue& queue)
{
    for (;;) {
        std::uint64_t at = queue.to_convert_taken.load();
        if (at < queue.to_convert_queued.load()) {
            std::uint64_t place = queue.to_convert[at % queue.slot_count];
            if (queue.to_convert_taken.compare_exchange_weak(at, at + 1))
                return &queue.slots[place % queue.slot_count];
            continue;
        }
        take_lock(queue.lock);
        ++queue.idle_workers;
        while (queue.to_convert_taken.load() >= queue.to_convert_queued.load() && !queue.closed.load())
            wait_on(queue.lock, work_queued, -1);
        --queue.idle_workers;
        bool over = queue.to_convert_taken.load() >= queue.to_convert_queued.load();
        release_lock(queue.lock);
        if (over)
            return nullptr;
    }
}

void work(void* context)
{
    input_queue& queue = *static_cast<input_queue*>(context);
    keep_ending_signals_off_this_thread();
    worker_state worker;
    while (queue_slot* next = take_next(queue)) {
        queue_slot& slot = *next;
        const std::uint64_t place = slot.input.paths.order;  // the slot is the printer's once done
        queue.calls.finish(queue.calls.context, slot.input, worker, slot.finished);
        // The printer says what it waits for before it looks at `done`
        // again, and this thread sets `done` before it looks what the
        // printer waits for: one of the two sees the other's. Only the input
        // it waits for wakes it.
        slot.done.store(true);
        if (queue.printer_waits_for.load() == place) {
            take_lock(queue.lock);
            wake(queue.lock, work_done, false);  // the main thread alone waits for it
            release_lock(queue.lock);
        }
    }
}

void draw_progress(progress_line& progress, const std::string& line)
{
    if (line.size() > progress.width)
        progress_width = static_cast<std::sig_atomic_t>(line.size());
    std::string padded = line;
    if (padded.size() < progress.width)
        padded.append(progress.width - padded.size(), ' ');
    std::fprintf(stderr, "\r%s\r", padded.c_str());
    std::fflush(stderr);
    progress.width = line.size();
    progress_width = static_cast<std::sig_atomic_t>(line.size());
}

// "N of TOTAL files" once the total is known (the inputs named, or all
// found once the walk is over), "N files" while a walk goes on; at most
// five times a second, but at once where nothing is shown.
void show_progress(input_queue& queue)
{
    progress_line& progress = queue.progress;
    if (!progress.shown)
        return;
    double now = monotonic_seconds();
    if (progress.width > 0 && now - progress.last_shown < 0.2)
        return;
    progress.last_shown = now;
    double seconds = now - progress.started;
    double rate = seconds > 0 ? static_cast<double>(queue.printed) / seconds : 0.0;
    char text[128];
    if (queue.closed || progress.total_known) {
        std::uint64_t total = queue.closed.load() || queue.produced > progress.total ? queue.produced : progress.total;
        std::snprintf(text, sizeof text, "%llu of %llu files, %.0f files/s", (unsigned long long)queue.printed,
                      (unsigned long long)total, rate);
    } else {
        std::snprintf(text, sizeof text, "%llu files, %.0f files/s", (unsigned long long)queue.printed, rate);
    }
    draw_progress(progress, text);
}

void erase_progress(progress_line& progress)
{
    if (progress.shown && progress.width > 0)
        draw_progress(progress, std::string());
}

// Prints the next slot in input order if it is done (or, when `waiting`,
// once it is); false when there is none to print.
bool print_next(input_queue& queue, bool waiting)
{
    if (queue.printed == queue.produced)
        return false;
    queue_slot& slot = queue.slots[queue.printed % queue.slot_count];
    if (!slot.done.load()) {
        if (!waiting)
            return false;
        take_lock(queue.lock);
        for (;;) {
            queue.printer_waits_for.store(queue.printed);
            if (slot.done.load())
                break;
            wait_on(queue.lock, work_done, 200);
            queue.printer_waits_for.store(no_place);
            release_lock(queue.lock);
            show_progress(queue);
            take_lock(queue.lock);
        }
        queue.printer_waits_for.store(no_place);
        release_lock(queue.lock);
    }
    if (queue.progress.shares_console)
        erase_progress(queue.progress);
    queue.calls.print(queue.calls.context, slot.finished);
    ++queue.printed;
    return true;
}

} // namespace

input_queue* open_queue(int jobs, const queue_calls& calls)
{
    auto* queue = new (std::nothrow) input_queue;
    if (!queue)
        return nullptr;
    queue->lock = make_lock();
    if (!queue->lock) {
        delete queue;
        return nullptr;
    }
    queue->calls = calls;
    jobs = jobs < max_jobs ? jobs : max_jobs;
    queue->slot_count = static_cast<std::size_t>(jobs) * 16 + 64;
    queue->slots.reset(new (std::nothrow) queue_slot[queue->slot_count]);
    queue->to_convert.reset(new (std::nothrow) std::uint64_t[queue->slot_count]);
    if (!queue->slots || !queue->to_convert) {
        free_lock(queue->lock);
        delete queue;
        return nullptr;
    }
    queue->progress.shown = is_terminal(stderr);
    queue->progress.shares_console = queue->progress.shown && is_terminal(stdout);
    queue->progress.started = queue->progress.last_shown = monotonic_seconds();
    // One job alone is converted on the main thread.
    while (jobs > 1 && threads_available() && queue->worker_count < jobs) {
        queue->workers[queue->worker_count] = {work, queue, 0};
        if (!start_thread(queue->workers[queue->worker_count]))
            break;
        ++queue->worker_count;
    }
    return queue;
}

void queue_input(input_queue* queue, queued_input input)
{
    while (queue->produced - queue->printed == queue->slot_count)
        print_next(*queue, true);
    queue_slot& slot = queue->slots[queue->produced % queue->slot_count];
    input.paths.order = queue->produced;
    slot.input = std::move(input);
    slot.finished = finished_input();
    bool known = slot.input.kind != tool_outcome::converted || queue->worker_count == 0;
    if (known)
        queue->calls.finish(queue->calls.context, slot.input, queue->main_worker, slot.finished);
    slot.done.store(known);
    if (!known) {
        std::uint64_t at = queue->to_convert_queued.load();
        queue->to_convert[at % queue->slot_count] = queue->produced;
        queue->to_convert_queued.store(at + 1);
        if (queue->idle_workers.load() > 0) {
            take_lock(queue->lock);
            wake(queue->lock, work_queued, false);
            release_lock(queue->lock);
        }
    }
    ++queue->produced;
    while (print_next(*queue, false)) {
    }
    show_progress(*queue);
}

void expect_inputs(input_queue* queue, std::uint64_t count)
{
    queue->progress.total_known = true;
    queue->progress.total = count;
}

void close_queue(input_queue* queue)
{
    queue->closed.store(true);
    take_lock(queue->lock);
    wake(queue->lock, work_queued, true);
    release_lock(queue->lock);
    while (print_next(*queue, true)) {
    }
    for (int i = 0; i < queue->worker_count; ++i)
        join_thread(queue->workers[i]);
    erase_progress(queue->progress);
    free_lock(queue->lock);
    delete queue;
}
