#pragma once

#include <cstdio>

#include "morventa.h"
#include "wave/listing.h"
#include "wave/output_stream.h"
#include "wave/wave_result.h"

// The whole conversion: header template, chunk walk and size patches, onto an
// output that counts the bytes it holds (a test may start it at a length it
// claims). The first failure or refusal is the result; a refused output gets
// no size patch, since it is discarded. The walk's values go into `report`
// unless it is null; the caller starts and finishes it.
wave_result convert_recording(std::FILE* input, output_stream& output, const listing& listing,
                              morventa_report* report);

morventa_outcome outcome_of(wave_result result);

// morventa_convert_report on an output that counts its bytes from
// `output.length` on, with the listing as given, and what is buffered
// flushed, so that the outcome covers every byte. `report`, unless null, is
// filled whatever the outcome; its output_bytes is `output.length` at the end.
morventa_outcome convert_counted(std::FILE* input, output_stream& output, const listing& listing,
                                 morventa_report* report = nullptr);

// Whether the tool would convert the open input, judged without writing
// anything: RIFF/WAVE, read to its end without a failure, no "fmt " chunk
// refused (with or without one) and an output that would fit the RIFF size
// field. Reads the input from its position on and leaves it at its end; a
// caller that converts it next seeks back or opens it again.
bool would_convert(std::FILE* input);

// morventa_convert_report for a caller that opened the output stream itself,
// at the start of its file and not in append mode, and holds the output back
// in `held` (wave/output_stream.h; the stream best unbuffered, since the
// held memory is its buffer): the same outcome and bytes, and an output of
// at most `room` bytes is written whole, patched, in one write.
morventa_outcome convert_held_back(std::FILE* input, std::FILE* output, std::FILE* listing_file,
                                   morventa_report* report, unsigned char* held, std::size_t room);
