#include "wave/file_copy.h"

// Windows keeps the copy through the program: the bodies are read and
// written.
std::uint64_t copy_between_files(std::FILE*, std::uint64_t, std::FILE*, std::uint64_t, std::uint64_t)
{
    return 0;
}
