#pragma once

// The progress line that a run of many shows on standard error when that is
// a terminal: "N of TOTAL files, R files/s" once the total is known (the
// inputs named, or all found once the walk is over), "N files, R files/s"
// while a walk goes on.

#include <csignal>
#include <cstddef>
#include <cstdint>

struct progress_line {
    bool shown = false;           // standard error is a terminal
    bool shares_console = false;  // and so is standard output: each line printed erases it first
    double started = 0, last_shown = 0;
    std::size_t width = 0;
    bool total_known = false;  // the number of inputs, known before their end
    std::uint64_t total = 0;
};

// Shown from now on where standard error is a terminal.
void start_progress(progress_line& progress);
// Draws it with `printed` inputs printed of `found` found so far (all of
// them when `all_found`): at most five times a second, but at once where
// nothing is shown yet.
void show_progress(progress_line& progress, std::uint64_t printed, std::uint64_t found, bool all_found);
// Takes it off the screen, if it is shown.
void erase_progress(progress_line& progress);

// Its width now, 0 while none is shown. Set before a wider line is drawn,
// so that the erasing below never leaves a part of one.
extern volatile std::sig_atomic_t progress_width;

// Async-signal-safe: overwrites the line with spaces and returns to its
// start. The handlers of the ending and crash signals (run/owned_files.cpp)
// call it before the tool dies, so that nothing of the line stays on the
// screen.
void erase_progress_line_now();

// The platform's call for it: writes the bytes to standard error with one
// async-signal-safe call, whatever comes of it.
void write_errors_now(const char* bytes, std::size_t size);
