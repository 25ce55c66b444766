#pragma once

// The window between the main thread, which finds the inputs and prints what
// came of each in input order, and the worker threads that convert them. It
// holds a fixed number of inputs whatever their number, so memory stays
// bounded; while it is full the main thread prints. On a terminal, standard
// error shows a progress line meanwhile (run/progress_line.h).

#include <cstdint>

#include "run/convert_input.h"
#include "run/text_buffer.h"

// One input of a run of many, as it was found: `kind` is
// tool_outcome::converted for one to convert, or the outcome it has already
// (a collision, a folder not walked, a list that failed). Its paths are
// the caller's until it is queued, and then the queue's own copies;
// `shared`, the finder's hold on the folder that the input is opened in
// (run/find_inputs.h), is let go once the input is printed.
struct shared_folder;
struct queued_input {
    conversion_paths paths = {nullptr, nullptr, nothing_made};
    tool_outcome kind = tool_outcome::converted;
    shared_folder* shared = nullptr;
    // A named input that no lookup has told yet: a folder, which takes no
    // output name, may turn out where a file was expected.
    bool named = false;
    // The run of consecutive inputs of a walk that are made in one output
    // folder (run/find_inputs.h): inputs of different runs are handed out to
    // different workers where they can be, so that the workers create their
    // outputs in different folders.
    std::uint64_t folder_run = 0;
};

// What came of it, for the console and the counts.
struct finished_input {
    tool_outcome outcome = tool_outcome::converted;
    bool mended = false;
    bool too_long = false;    // its output uncut is longer than the M770 plays
    unsigned parts_made = 0;  // --split: the parts it was written as
    text_buffer text;  // what the console shows of it; failed without memory for it
    // Its output's identity where it claimed one (run/output_file.h).
    bool claimed = false;
    std::uint64_t volume = 0, index = 0, order = 0;
};

// The run's two steps for each input: `finish` converts it where it has to
// be converted, on any thread, and `print` prints it on the main thread, in
// the order of the inputs.
struct queue_calls {
    void (*finish)(void* context, const queued_input& input, worker_state& worker, finished_input& finished);
    void (*print)(void* context, const queued_input& input, const finished_input& finished);
    void* context;
};

struct input_queue;
// With up to `jobs` threads (none when this build has none, or when none
// would start: the main thread converts then); nullptr without memory.
// With `chosen_here` (no -j), the threads that convert at once are chosen
// from what the run meets (run/limits.h), up to `jobs`. With `spread` (a
// walk), the window holds up to spread_window_inputs (run/limits.h), so that
// it reaches past one folder into the next ones, whose inputs the workers
// then convert beside the first folder's.
input_queue* open_queue(int jobs, const queue_calls& calls, bool chosen_here = false, bool spread = false);
// Queues the input with copies of its paths, in memory that each place of
// the queue keeps from one input to the next. Where no memory is left for
// them, the input fails for want of memory and its line is printed at once,
// after every earlier input's, from the caller's paths.
void queue_input(input_queue* queue, const queued_input& input);
// The place that the next input queued will have.
std::uint64_t next_order(const input_queue* queue);
// Prints every input up to and including the one at `order`, waiting for
// them as they are converted.
void print_until(input_queue* queue, std::uint64_t order);
// The number of inputs that will be queued, when it is known before the
// last is: the progress line shows it as the total.
void expect_inputs(input_queue* queue, std::uint64_t count);
// Prints the rest, waits for the workers and frees the queue.
void close_queue(input_queue* queue);
