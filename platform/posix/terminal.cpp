/*
 * Asks the system whether a stream's descriptor is a terminal; failure counts as no.
 */
#include <unistd.h>

#include "wave/listing.h"

bool is_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}
