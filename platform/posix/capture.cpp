/*
 * Gathers what is written to a memory stream and returns it as a string at closing.
 */
#include "run/capture.h"

#include <cstdlib>

bool open_capture(text_capture& capture)
{
    capture.buffer = nullptr;
    capture.size = 0;
    capture.stream = open_memstream(&capture.buffer, &capture.size);
    return capture.stream != nullptr;
}

std::string close_capture(text_capture& capture)
{
    std::string text;
    // Closed first: only the flush makes buffer and size final.
    if (std::fclose(capture.stream) == 0 && capture.buffer)
        text.assign(capture.buffer, capture.size);
    std::free(capture.buffer);
    return text;
}
