#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "morventa.h"
#include "wave/conversion_notes.h"
#include "wave/input_reader.h"
#include "wave/output_stream.h"
#include "wave/wave_result.h"

// The whole conversion: header template, chunk walk and size patches. The
// first failure or refusal is the result; a refused output gets no size
// patch, since it is discarded. What the walk meets goes into `notes`.
wave_result convert_recording(input_reader& input, output_stream& output, walk_notes& notes);

morventa_outcome outcome_of(wave_result result);

// The library's internal entries for the command line's run. Each is
// morventa_convert_report on stdio streams, with the listing as given:

// For a test: onto an output that claims `length` bytes written before the
// conversion (no test writes 4 GiB), the length at the end left there.
morventa_outcome convert_counted(std::FILE* input, std::FILE* output, std::FILE* listing_file, std::uint64_t& length);

// Whether the tool would convert the open input, judged without writing
// anything: RIFF/WAVE, read to its end without a failure, no "fmt " chunk
// refused (with or without one) and an output that would fit the RIFF size
// field. Reads the input from its position on and leaves it at its end; a
// caller that converts it next seeks back or opens it again.
bool would_convert(std::FILE* input);

// For a caller that opened the output stream itself, at the start of its
// file and not in append mode, and that has told already that the input is
// not the output (the listing still may not be the output's file). It holds
// the output back in `held` (wave/output_stream.h; the stream best
// unbuffered, since the held memory is its buffer): the same outcome and
// bytes, and an output of at most `room` bytes is written whole, patched, in
// one write. `result`, unless null, is filled as morventa_convert_io fills
// it, with the system's reason of a failed read or write (errno).
// For the command line's outputs cut into parts (--split): the conversion
// of `input` as convert_held_back makes it, but each output asked of
// `next_part` (0: under its own name, else the part's number) as the
// library comes to it: the stream it gives stands at its start and is one
// the caller opened itself, or is null when the output cannot be had (with
// the system's reason in *error, or 0). Each output is written whole in one
// write; the caller flushes and closes each one. `part_written`, unless
// null, is told each output as it is complete.
struct stdio_parts {
    std::uint64_t part_bytes = 0;
    std::FILE* (*next_part)(void* context, unsigned number, int* error) = nullptr;
    void (*part_written)(void* context, const morventa_part& part) = nullptr;
    void* context = nullptr;
};
morventa_outcome convert_into_parts(std::FILE* input, std::FILE* listing_file, morventa_report* report,
                                    const stdio_parts& parts, morventa_result* result = nullptr);

morventa_outcome convert_held_back(std::FILE* input, std::FILE* output, std::FILE* listing_file,
                                   morventa_report* report, unsigned char* held, std::size_t room,
                                   morventa_result* result = nullptr);
