#pragma once

// The progress line that a run of many shows on standard error when that is
// a terminal (run/input_queue.cpp draws it).

#include <csignal>
#include <cstddef>

// Its width now, 0 while none is shown. Set before a wider line is drawn,
// so that the erasing below never leaves a part of one.
extern volatile std::sig_atomic_t progress_width;

// Async-signal-safe: overwrites the line with spaces and returns to its
// start. The ending signals' handler (platform/*/output_file.cpp) calls it
// before the tool dies, so that nothing of the line stays on the screen.
void erase_progress_line_now();

// The platform's call for it: writes the bytes to standard error with one
// async-signal-safe call, whatever comes of it.
void write_errors_now(const char* bytes, std::size_t size);
