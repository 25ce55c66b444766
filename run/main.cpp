#include "run/conversion_run.h"
#include "run/output_guard.h"

#ifdef _WIN32
#include "run/file_names.h"

// Windows hands over the command line in full only in its wide form.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments = utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    catch_ending_signals();
    return run_conversion(argc, pointers.data());
}
#else
int main(int argc, char** argv)
{
    catch_ending_signals();
    return run_conversion(argc, argv);
}
#endif
