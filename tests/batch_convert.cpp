// Converts many inputs in one process, each by the whole run as on the
// command line, so that two builds (Linux, and Windows under Wine, which
// costs a start-up per process) can be compared on thousands of inputs.
//
//   batch_convert LIST FOLDER
//
// LIST holds one input path a line; FOLDER gets the drivers' one format (see
// scripts/compare-conversions).

#include <cstdio>
#include <fstream>
#include <string>

#include "run/command_options.h"

#ifdef _WIN32
#include <windows.h>

// The list is UTF-8; the run on Windows takes the wide names.
std::wstring run_name(const std::string& utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}
#else
std::string run_name(const std::string& name)
{
    return name;
}
#endif

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: batch_convert LIST FOLDER\n", stderr);
        return 2;
    }
    std::ifstream list(argv[1]);
    const std::string folder = argv[2];
    std::ofstream statuses(folder + "/statuses.txt");
    if (!list || !statuses) {
        std::fputs("batch_convert: cannot open the list or the folder\n", stderr);
        return 2;
    }
    std::string input;
    for (int line = 0; std::getline(list, input); ++line) {
        const std::string name = folder + "/" + std::to_string(line);
        std::fflush(stdout);
        if (!std::freopen((name + ".txt").c_str(), "w", stdout)) {
            std::fprintf(stderr, "batch_convert: cannot write %s.txt\n", name.c_str());
            return 2;
        }
        auto program = run_name("morventa"), input_name = run_name(input), output_name = run_name(name + ".wav");
        path_char* run_argv[] = {program.data(), input_name.data(), output_name.data(), nullptr};
        int status = run_command_line(3, run_argv);
        statuses << line << ' ' << status << '\n';
    }
    std::fflush(stdout);
    return statuses.flush() ? 0 : 2;
}
