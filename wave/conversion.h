#pragma once

#include <cstdio>

#include "morventa.h"
#include "wave/listing.h"
#include "wave/output_stream.h"
#include "wave/wave_result.h"

// The whole conversion: header template, chunk walk and size patches, onto an
// output that counts the bytes it holds (a test may start it at a length it
// claims). The first failure or refusal is the result; a refused output gets
// no size patch, since it is discarded.
wave_result convert_recording(std::FILE* input, output_stream& output, const listing& listing);

morventa_outcome outcome_of(wave_result result);

// morventa_convert on an output that counts its bytes from `output.length`
// on, with the listing as given, and what is buffered flushed, so that the
// outcome covers every byte.
morventa_outcome convert_counted(std::FILE* input, output_stream& output, const listing& listing);
