/*
 * Asks the C runtime whether a stream's descriptor is a character device.
 */
#include <io.h>

#include "wave/listing.h"

bool is_terminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}
