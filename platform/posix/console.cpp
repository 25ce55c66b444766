#include "run/console.h"

#include <fcntl.h>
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
