#include "run/input_queue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "run/limits.h"
#include "run/output_file.h"
#include "run/progress_line.h"
#include "run/threads.h"

namespace {

// A slot is written by the main thread until it is queued, by one worker
// until it is done, and read by the main thread once it is done: `done`
// hands it over without the queue's lock, so that the lock is taken once an
// input on each side (queued, taken) and the printer takes it only to wait.
struct queue_slot {
    queued_input input;
    owned_path input_path, output_path;  // the input's paths, copied when it is queued
    finished_input finished;
    std::atomic<bool> done{false};
};

// The three conditions of the queue's lock.
constexpr int work_queued = 0, work_done = 1, workers_let_in = 2;

constexpr std::uint64_t no_place = UINT64_MAX;

// A worker that sleeps is woken once this many inputs wait to be converted
// (or once the printer waits for one): a worker woken takes every input
// that waits, so inputs that convert at once (names that do not exist) cost
// a wake-up for several of them, not one each.
constexpr std::uint64_t inputs_a_wake = 64;

// A printer that waits for a full window to make room waits for this many
// inputs to be done, so that it is woken once for them all. Fewer than the
// fewest slots a window has.
constexpr std::uint64_t inputs_a_printer_wake = 16;

// The text a slot's line is made in is kept from one input to the next:
// most lines fit this without asking for memory again.
constexpr std::size_t line_room = 1024;

// The inputs to convert, as indexes in `slots`, in the order they were
// queued: the workers take them without the lock while there are any. Each
// is an input not yet printed, so no more of them are outstanding than the
// window's slots, and none is written over before it is taken. Each lane on
// cache lines of its own, as its counts change with every input.
struct alignas(64) handout_lane {
    std::uint32_t* places = nullptr;
    std::atomic<std::uint64_t> queued{0}, taken{0};
};

// A worker thread's place among the workers: those from `active_workers` on
// wait until they are let in.
struct worker_place {
    input_queue* queue;
    int index;
};

// How the count of workers that convert is chosen without -j (run/limits.h).
struct worker_count_choice {
    bool going_on = false;  // steps are still tried
    // The period after the start, while the queue fills, and the one after
    // each step, while the workers let in take their first inputs, are not
    // judged.
    bool settling = true;
    double period_started = 0;
    std::uint64_t period_taken_from = 0;
    int best_count = 0;
    double best_rate = 0;
};

} // namespace

struct input_queue {
    queue_calls calls;
    // The inputs in input order, from the first not yet printed on; the main
    // thread's counts of those queued and printed.
    queue_slot* slots = nullptr;
    std::size_t slot_count = 0;
    std::uint64_t produced = 0, printed = 0;
    // The inputs to convert in handout_lanes lanes (run/limits.h): a run of
    // inputs made in one output folder goes to one lane, the next run to the
    // next lane, and each worker takes from a lane of its own first and
    // from the others when it is empty, so that where the window holds
    // several folders the workers create in several at once.
    handout_lane lanes[handout_lanes];
    std::uint32_t* lane_places = nullptr;  // the lanes' places, slot_count for each
    run_lock* lock = nullptr;
    std::atomic<bool> closed{false};
    // Who sleeps, so that the lock is taken and a wake-up sent only for one
    // who waits for it. Each side says so before it looks at the other's
    // count, so that one of the two always sees the other.
    std::atomic<int> idle_workers{0};
    // The place of the input that the printer waits for, if it waits.
    std::atomic<std::uint64_t> printer_waits_for{no_place};
    system_thread workers[max_jobs] = {};
    worker_place places[max_jobs] = {};
    int worker_count = 0;
    // The workers that take inputs: those with a lower index. The others
    // wait on workers_let_in.
    std::atomic<int> active_workers{max_jobs};
    worker_count_choice choice;
    worker_state main_worker;  // when no threads convert
    progress_line progress;
};

namespace {

// A worker that is not let in waits until it is, or until the queue is
// closed: the workers let in then convert the rest.
bool let_in(input_queue& queue, int index)
{
    if (index < queue.active_workers.load())
        return true;
    take_lock(queue.lock);
    while (index >= queue.active_workers.load() && !queue.closed.load())
        wait_on(queue.lock, workers_let_in, -1);
    bool in = index < queue.active_workers.load();
    release_lock(queue.lock);
    return in;
}

// The slot of the next input to convert: nullptr once the queue is closed
// and every input taken, or closed while this worker was not let in.
// Whether any lane holds an input not yet taken.
bool inputs_wait(const input_queue& queue)
{
    for (const handout_lane& lane : queue.lanes)
        if (lane.taken.load() < lane.queued.load())
            return true;
    return false;
}

// The inputs queued for the workers so far, and those they have taken.
std::uint64_t inputs_queued(const input_queue& queue)
{
    std::uint64_t queued = 0;
    for (const handout_lane& lane : queue.lanes)
        queued += lane.queued.load();
    return queued;
}

std::uint64_t inputs_taken(const input_queue& queue)
{
    std::uint64_t taken = 0;
    for (const handout_lane& lane : queue.lanes)
        taken += lane.taken.load();
    return taken;
}

// The next input of the worker's own lane, or else of the lanes after it;
// nullptr when every lane is empty.
queue_slot* take_from_lanes(input_queue& queue, int index)
{
    for (int step = 0; step < handout_lanes;) {
        handout_lane& lane = queue.lanes[(index + step) % handout_lanes];
        std::uint64_t at = lane.taken.load();
        if (at >= lane.queued.load()) {
            ++step;
            continue;
        }
        std::uint32_t index_of_slot = lane.places[at % queue.slot_count];
        if (lane.taken.compare_exchange_weak(at, at + 1))
            return &queue.slots[index_of_slot];
    }
    return nullptr;
}

queue_slot* take_next(input_queue& queue, int index)
{
    for (;;) {
        if (!let_in(queue, index))
            return nullptr;
        if (queue_slot* slot = take_from_lanes(queue, index))
            return slot;
        take_lock(queue.lock);
        ++queue.idle_workers;
        while (!inputs_wait(queue) && !queue.closed.load())
            wait_on(queue.lock, work_queued, -1);
        --queue.idle_workers;
        bool over = !inputs_wait(queue);
        release_lock(queue.lock);
        if (over)
            return nullptr;
    }
}

void work(void* context)
{
    const worker_place& place_of_worker = *static_cast<const worker_place*>(context);
    input_queue& queue = *place_of_worker.queue;
    keep_ending_signals_off_this_thread();
    worker_state worker;
    while (queue_slot* next = take_next(queue, place_of_worker.index)) {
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

// Without -j, on the main thread as inputs are printed: once a period is
// over, the rate of its inputs decides whether more workers are let in
// (run/limits.h). A worker let out finishes its input first.
void choose_worker_count(input_queue& queue)
{
    worker_count_choice& choice = queue.choice;
    if (!choice.going_on)
        return;
    // The inputs the workers have taken, not those printed: where the
    // window spreads the workers over several folders, the printer meets
    // the inputs done in bursts, as each folder is done.
    const std::uint64_t taken = inputs_taken(queue);
    if (taken - choice.period_taken_from < default_jobs_inputs_a_period)
        return;
    double now = monotonic_seconds();
    if (now - choice.period_started < default_jobs_seconds_a_period)
        return;
    const double rate = static_cast<double>(taken - choice.period_taken_from) / (now - choice.period_started);
    choice.period_started = now;
    choice.period_taken_from = taken;
    if (choice.settling) {
        choice.settling = false;
        return;
    }
    int count = queue.active_workers.load();
    if (choice.best_rate > 0 && rate < choice.best_rate * default_jobs_gain) {
        queue.active_workers.store(choice.best_count);
        choice.going_on = false;
        return;
    }
    choice.best_rate = rate;
    choice.best_count = count;
    if (count >= queue.worker_count) {
        choice.going_on = false;
        return;
    }
    int more = count + default_jobs_a_step;
    queue.active_workers.store(more < queue.worker_count ? more : queue.worker_count);
    choice.settling = true;
    take_lock(queue.lock);
    wake(queue.lock, workers_let_in, true);
    release_lock(queue.lock);
}

void update_progress(input_queue& queue)
{
    show_progress(queue.progress, queue.printed, queue.produced, queue.closed.load());
}

// Wakes the workers that sleep while inputs wait for them: one, or all.
void wake_workers(input_queue& queue, bool all)
{
    if (queue.idle_workers.load() == 0 || !inputs_wait(queue))
        return;
    take_lock(queue.lock);
    wake(queue.lock, work_queued, all);
    release_lock(queue.lock);
}

// Waits until the input at `place`, one queued and not yet printed, is
// done, showing the progress meanwhile.
void wait_for(input_queue& queue, std::uint64_t place)
{
    queue_slot& slot = queue.slots[place % queue.slot_count];
    if (slot.done.load())
        return;
    wake_workers(queue, true);  // no input waits for more to come
    take_lock(queue.lock);
    for (;;) {
        queue.printer_waits_for.store(place);
        if (slot.done.load())
            break;
        wait_on(queue.lock, work_done, 200);
        queue.printer_waits_for.store(no_place);
        release_lock(queue.lock);
        update_progress(queue);
        take_lock(queue.lock);
    }
    queue.printer_waits_for.store(no_place);
    release_lock(queue.lock);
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
        wait_for(queue, queue.printed);
    }
    if (queue.progress.shares_console)
        erase_progress(queue.progress);
    queue.calls.print(queue.calls.context, slot.input, slot.finished);
    ++queue.printed;
    choose_worker_count(queue);
    return true;
}

void free_queue(input_queue* queue)
{
    if (queue->slots) {
        for (std::size_t i = 0; i < queue->slot_count; ++i) {
            free_path(queue->slots[i].input_path);
            free_path(queue->slots[i].output_path);
            free_text(queue->slots[i].finished.text);
            queue->slots[i].~queue_slot();
        }
        std::free(queue->slots);
    }
    std::free(queue->lane_places);
    if (queue->lock)
        free_lock(queue->lock);
    queue->~input_queue();
    std::free(queue);
}

} // namespace

input_queue* open_queue(int jobs, const queue_calls& calls, bool chosen_here, bool spread)
{
    void* memory = std::malloc(sizeof(input_queue));
    if (!memory)
        return nullptr;
    auto* queue = new (memory) input_queue;
    queue->calls = calls;
    jobs = jobs < max_jobs ? jobs : max_jobs;
    // Some 16 inputs a worker; a walk's window reaches further where it has
    // workers to spread (one job alone is converted on the main thread).
    const std::size_t slots_for_jobs = static_cast<std::size_t>(jobs) * 16 + 64;
    std::size_t slot_count = slots_for_jobs;
    if (spread && jobs > 1 && slot_count < spread_window_inputs)
        slot_count = spread_window_inputs;
    queue->lock = make_lock();
    queue->slots = static_cast<queue_slot*>(std::malloc(slot_count * sizeof(queue_slot)));
    queue->lane_places = static_cast<std::uint32_t*>(std::malloc(handout_lanes * slot_count * sizeof(std::uint32_t)));
    if (!queue->lock || !queue->slots || !queue->lane_places) {
        std::free(queue->slots);
        queue->slots = nullptr;
        free_queue(queue);
        return nullptr;
    }
    for (std::size_t i = 0; i < slot_count; ++i)
        new (&queue->slots[i]) queue_slot;
    queue->slot_count = slot_count;
    for (int i = 0; i < handout_lanes; ++i)
        queue->lanes[i].places = queue->lane_places + i * slot_count;
    // The lines of the slots past those for the jobs take memory as they
    // are made: a window that reaches into more folders holds what it needs.
    for (std::size_t i = 0; i < slots_for_jobs; ++i)
        if (!reserve_text(queue->slots[i].finished.text, line_room)) {
            free_queue(queue);
            return nullptr;
        }
    start_progress(queue->progress);
    // One job alone is converted on the main thread.
    if (chosen_here && jobs > default_jobs_at_first) {
        queue->active_workers.store(default_jobs_at_first);
        queue->choice.going_on = true;
        queue->choice.period_started = monotonic_seconds();
    }
    while (jobs > 1 && threads_available() && queue->worker_count < jobs) {
        queue->places[queue->worker_count] = {queue, queue->worker_count};
        queue->workers[queue->worker_count] = {work, &queue->places[queue->worker_count], 0};
        if (!start_thread(queue->workers[queue->worker_count]))
            break;
        ++queue->worker_count;
    }
    return queue;
}

std::uint64_t next_order(const input_queue* queue)
{
    return queue->produced;
}

void queue_input(input_queue* queue, const queued_input& input)
{
    // A full window waits for a few inputs at once: the printer, faster
    // than the workers, would otherwise sleep and be woken for each.
    if (queue->produced - queue->printed == queue->slot_count)
        wait_for(*queue, queue->printed + inputs_a_printer_wake - 1);
    while (queue->produced - queue->printed == queue->slot_count)
        print_next(*queue, true);
    queue_slot& slot = queue->slots[queue->produced % queue->slot_count];
    slot.input = input;
    const path_char* input_path = input.paths.input;
    if (set_path(slot.input_path, input_path, path_length(input_path)) &&
        set_path(slot.output_path, input.paths.output, path_length(input.paths.output))) {
        slot.input.paths.input = slot.input_path.chars;
        slot.input.paths.output = slot.output_path.chars;
        if (input.paths.input_name)
            slot.input.paths.input_name = slot.input_path.chars + (input.paths.input_name - input_path);
    } else {
        // Converted and printed now, from the caller's paths, which stay
        // until this returns: every earlier input is printed first.
        while (queue->printed < queue->produced)
            print_next(*queue, true);
        slot.input.kind = tool_outcome::out_of_memory;
    }
    slot.input.paths.order = queue->produced;
    finished_input& finished = slot.finished;
    finished.outcome = tool_outcome::converted;
    finished.mended = finished.claimed = false;
    finished.volume = finished.index = finished.order = 0;
    clear_text(finished.text);
    bool known = slot.input.kind != tool_outcome::converted || queue->worker_count == 0;
    if (known)
        queue->calls.finish(queue->calls.context, slot.input, queue->main_worker, slot.finished);
    slot.done.store(known);
    if (!known) {
        handout_lane& lane = queue->lanes[slot.input.folder_run % handout_lanes];
        std::uint64_t at = lane.queued.load();
        lane.places[at % queue->slot_count] = static_cast<std::uint32_t>(queue->produced % queue->slot_count);
        lane.queued.store(at + 1);
        // The inputs that wait in all the lanes, which every worker takes
        // from: counted only while a worker sleeps.
        if (queue->idle_workers.load() > 0 && inputs_queued(*queue) - inputs_taken(*queue) >= inputs_a_wake)
            wake_workers(*queue, false);
    }
    ++queue->produced;
    while (print_next(*queue, false)) {
    }
    update_progress(*queue);
}

void print_until(input_queue* queue, std::uint64_t order)
{
    while (queue->printed <= order && print_next(*queue, true)) {
    }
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
    wake(queue->lock, workers_let_in, true);
    release_lock(queue->lock);
    while (print_next(*queue, true)) {
    }
    for (int i = 0; i < queue->worker_count; ++i)
        join_thread(queue->workers[i]);
    erase_progress(queue->progress);
    free_queue(queue);
}
