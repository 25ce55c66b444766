#include "run/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

void open_standard_streams()
{
    // Each open takes the lowest free descriptor, which is the one closed.
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
}

// Each line reaches the console as it is printed, while the output is still
// in the run's hands: a console reader that has gone ends the run (SIGPIPE)
// before the output is kept, and a signal leaves the same lines behind on
// every C library.
void print_lines_at_once()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

std::int64_t console_file_offset()
{
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    struct stat info;
    if (flags == -1 || (flags & O_APPEND) || fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return lseek(STDOUT_FILENO, 0, SEEK_CUR);
}

bool cut_console_back(std::int64_t whole_end, std::int64_t tried_end)
{
    std::int64_t at = console_file_offset();
    struct stat info;
    if (at < whole_end || at > tried_end || fstat(STDOUT_FILENO, &info) != 0 || info.st_size != at)
        return false;
    return ftruncate(STDOUT_FILENO, whole_end) == 0 && lseek(STDOUT_FILENO, whole_end, SEEK_SET) == whole_end;
}
