#pragma once

#include <cstdio>

#include "wave/listing.h"
#include "wave/output_stream.h"
#include "wave/wave_result.h"

// Checks the input's RIFF/WAVE signature, then walks its chunks to the end of
// the input: every chunk is listed, "fact" and "data" chunks are copied to the
// output unchanged, "fmt " chunks go to the format check, and all others are
// passed over. Ends with wave_not_wav or wave_unsupported_format when the
// signature or a format is refused.
wave_result walk_chunks(std::FILE* input, output_stream& output, const listing& listing);
