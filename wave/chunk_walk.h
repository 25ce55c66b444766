#pragma once

#include <cstdio>

#include "wave/wave_result.h"

// Checks the input's RIFF/WAVE signature, then walks its chunks to the end of
// the input: every chunk is listed, "fact" and "data" chunks are copied to the
// output unchanged, "fmt " chunks go to the format check, and all others are
// passed over. Ends with wave_refused when the signature or a format is refused.
wave_result walk_chunks(std::FILE* input, std::FILE* output);
