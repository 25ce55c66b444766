#pragma once

#include <cstdint>
#include <cstdio>

#include "morventa.h"
#include "run/file_names.h"
#include "run/output_file.h"

// Stream buffers of the run's own, so that the 1024-byte pieces of a copy
// cost no system call each: the default is 4 KiB, and glibc ignores the size
// asked of setvbuf without a buffer. Writing into the page cache costs more
// than reading from it, so the output gets the larger share; both stay small
// enough that memory does not grow with the input.
struct stream_buffers {
    char input[64 * 1024];
    char output[192 * 1024];
};

// Converts the recording named by argv[1] into argv[2], printing the listing
// and the outcome's message as it goes. A run that fails leaves no output
// behind.
morventa_outcome perform_run(int argc, path_char** argv);

// The same, returning the exit status.
int run_conversion(int argc, path_char** argv);

// The run from the moment both files are open: converts, closes both
// streams, prints the outcome's message and keeps or discards the output.
// `claimed_length` bytes are taken to stand in the output already, so that a
// test can bring about an output too long for a WAV file without writing it.
morventa_outcome convert_open_files(std::FILE* input, output_file& output, std::uint64_t claimed_length = 0);
