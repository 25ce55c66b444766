#pragma once

// The window between the main thread, which finds the inputs and prints what
// came of each in input order, and the worker threads that convert them. It
// holds a fixed number of inputs whatever their number, so memory stays
// bounded; while it is full the main thread prints. On a terminal, standard
// error shows a progress line meanwhile.

#include <cstdint>
#include <string>

#include "run/convert_input.h"

// One input of a run of many, as it was found: `kind` is
// tool_outcome::converted for one to convert, or the outcome it has already
// (a collision, a folder not walked, a list that failed).
struct queued_input {
    conversion_paths paths;
    tool_outcome kind;
};

// What came of it, for the console and the counts.
struct finished_input {
    tool_outcome outcome = tool_outcome::converted;
    bool mended = false;
    std::string text;  // what the console shows of it
    // Its output's identity where it claimed one (run/output_file.h), and
    // what the console shows if an earlier input took the file over.
    bool claimed = false;
    std::uint64_t volume = 0, index = 0, order = 0;
    std::string collision_text;
};

// The run's two steps for each input: `finish` converts it where it has to
// be converted, on any thread, and `print` prints it on the main thread, in
// the order of the inputs.
struct queue_calls {
    void (*finish)(void* context, const queued_input& input, worker_state& worker, finished_input& finished);
    void (*print)(void* context, const finished_input& finished);
    void* context;
};

struct input_queue;
// With up to `jobs` threads (none when this build has none, or when none
// would start: the main thread converts then); nullptr without memory.
input_queue* open_queue(int jobs, const queue_calls& calls);
void queue_input(input_queue* queue, queued_input input);
// The number of inputs that will be queued, when it is known before the
// last is: the progress line shows it as the total.
void expect_inputs(input_queue* queue, std::uint64_t count);
// Prints the rest, waits for the workers and frees the queue.
void close_queue(input_queue* queue);
