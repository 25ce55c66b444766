#include "wave/file_copy.h"

// The Node build reads and writes the bodies through its streams: Node's
// file system has no copy of a part of a file into another.
std::uint64_t copy_between_files(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t, std::uint64_t)
{
    return 0;
}
