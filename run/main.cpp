#include "run/command_options.h"
#include "run/console.h"

#ifdef _WIN32
// Windows hands over the command line in full only in its wide form, which
// the run takes as it is.
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    open_standard_streams();
    print_lines_at_once();
    return run_command_line(argc, argv);
}
