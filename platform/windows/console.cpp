#include "run/console.h"

#include <cstdio>

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// the process was started without their handles, so no file takes them.
void open_standard_streams() {}

// Windows' C runtime takes line buffering for full buffering, so each print
// goes out unbuffered, whole: a line reaches the console as it is printed.
void print_lines_at_once()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}
