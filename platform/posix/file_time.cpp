// -p: the output gets its input's dates, to the nanosecond.

#include <sys/stat.h>

#include "run/folders.h"

bool copy_file_time(std::FILE* input, std::FILE* output)
{
    struct stat info;
    if (fstat(fileno(input), &info) != 0)
        return false;
    timespec times[2] = {info.st_atim, info.st_mtim};
    return futimens(fileno(output), times) == 0;
}
