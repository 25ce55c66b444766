#include <sys/stat.h>

#include "wave/stream_identity.h"

bool identify_stream(std::FILE* stream, stream_identity& identity)
{
    struct stat status;
    int descriptor = fileno(stream);
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return false;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    identity.regular = S_ISREG(status.st_mode);
    return true;
}

// Each seek tells.
bool stream_seeks(std::FILE*)
{
    return true;
}
