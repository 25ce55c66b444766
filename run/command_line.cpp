// The command line: the options, which stand before the first path, then
// the run that the paths call for, or the help or the version.

#include <cstdio>
#include <vector>

#include "run/command_options.h"
#include "run/folders.h"
#include "run/runs.h"

namespace {

// Whether the argument is the ASCII text, character for character.
bool spelled(const path_char* argument, const char* text)
{
    for (; *text; ++argument, ++text)
        if (*argument != static_cast<path_char>(*text))
            return false;
    return *argument == 0;
}

// The rest of the argument after the ASCII prefix, or nullptr.
const path_char* after_prefix(const path_char* argument, const char* prefix)
{
    for (; *prefix; ++argument, ++prefix)
        if (*argument != static_cast<path_char>(*prefix))
            return nullptr;
    return argument;
}

// A count of conversions at once: digits only, 1 or more.
bool parse_jobs(const path_char* text, int& jobs)
{
    long value = 0;
    if (!text || !*text)
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + (*text - '0');
        if (value > 1000000)
            return false;
    }
    jobs = static_cast<int>(value);
    return jobs > 0;
}

// A flag that the argument spells, or nullptr.
bool* flag_of(const path_char* argument, command_options& options)
{
    if (spelled(argument, "-r") || spelled(argument, "--recursive"))
        return &options.recursive;
    if (spelled(argument, "-n") || spelled(argument, "--no-clobber"))
        return &options.no_clobber;
    if (spelled(argument, "-f") || spelled(argument, "--force"))
        return &options.force;
    if (spelled(argument, "-p") || spelled(argument, "--preserve-time"))
        return &options.preserve_time;
    if (spelled(argument, "-v") || spelled(argument, "--verbose"))
        return &options.verbose;
    if (spelled(argument, "--check"))
        return &options.check;
    if (spelled(argument, "--json"))
        return &options.json;
    if (spelled(argument, "-0") || spelled(argument, "--null"))
        return &options.null_separated;
    if (spelled(argument, "--help"))
        return &options.help;
    if (spelled(argument, "--version"))
        return &options.version;
    return nullptr;
}

const char help_text[] =
    "Usage: morventa INPUT OUTPUT\n"
    "  or:  morventa [OPTION]... INPUT... FOLDER\n"
    "  or:  morventa [OPTION]... --files-from=LIST FOLDER\n"
    "Converts KD57 WAV recordings for the M770 player: INPUT into the file\n"
    "OUTPUT, or each INPUT into FOLDER under its own name.\n"
    "\n"
    "  -r, --recursive       convert the .wav files in folders given as INPUT,\n"
    "                        their tree made again under FOLDER\n"
    "  -j N, --jobs=N        N conversions at once (default: one per processor)\n"
    "  -n, --no-clobber      leave a complete output as it is (a rerun after an\n"
    "                        interruption converts only what is missing)\n"
    "  -p, --preserve-time   give each output its input's modification time\n"
    "  -v, --verbose         print each input's chunk listing and format report\n"
    "      --check           judge each input; create, change or remove nothing\n"
    "      --json            one JSON object a line for each input\n"
    "      --files-from=LIST read further inputs from LIST, one a line (- for\n"
    "                        standard input)\n"
    "  -0, --null            the names in LIST end in NUL, not in a newline\n"
    "      --help            print this help\n"
    "      --version         print the version\n"
    "  --                    the arguments after it are all paths\n"
    "\n"
    "Options stand before the first path. Exit status: 0 when every input was\n"
    "converted or skipped, else the largest of 1 (input not opened), 2 (output\n"
    "not opened) and 3 (input refused); 255 for wrong usage.\n";

int printed(tool_outcome outcome)
{
    print_outcome(outcome);
    return outcome_status(outcome);
}

} // namespace

tool_outcome read_options(int argc, path_char** argv, command_options& options, int& first_path)
{
    int index = 1;
    for (; index < argc; ++index) {
        const path_char* argument = argv[index];
        if (spelled(argument, "--")) {
            ++index;
            break;
        }
        const path_char* value = nullptr;
        if (bool* flag = flag_of(argument, options)) {
            *flag = true;
        } else if (spelled(argument, "-j") || (value = after_prefix(argument, "--jobs="))) {
            if (!value)
                value = ++index < argc ? argv[index] : nullptr;
            if (!parse_jobs(value, options.jobs))
                return tool_outcome::bad_jobs;
        } else if ((value = after_prefix(argument, "--files-from="))) {
            options.files_from = value;
        } else {
            break;  // the first path
        }
    }
    first_path = index;
    return tool_outcome::converted;
}

int run_command_line(int argc, path_char** argv)
{
    command_options options;
    int first_path = 0;
    tool_outcome wrong = read_options(argc, argv, options, first_path);
    if (wrong != tool_outcome::converted)
        return printed(wrong);
    if (options.help || options.version) {
        std::fputs(options.help ? help_text : "morventa " MORVENTA_VERSION "\n", stdout);
        return 0;
    }
    std::vector<path_string> paths = expand_wildcards(std::vector<path_string>(argv + first_path, argv + argc));
    bool into_folder = !paths.empty() && is_folder(paths.back().c_str());
    if (into_folder && (paths.size() >= 2 || options.files_from))
        return run_into_folder(options, std::vector<path_string>(paths.begin(), paths.end() - 1), paths.back());
    if (!into_folder && (paths.size() >= 3 || (options.files_from && !paths.empty())))
        return printed(tool_outcome::last_not_folder);
    if (paths.size() == 2)
        return run_single(options, paths[0], paths[1]);
    return printed(tool_outcome::usage);
}
