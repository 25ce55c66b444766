// The command line: the options, in the forms of other command-line tools
// (bundled short options, values attached or following, long options with
// "=" or a following value, anywhere before "--"), then the run that the
// paths call for, or the help or the version.

#include <cstdio>
#include <cstdlib>

#include "run/command_options.h"
#include "run/folders.h"
#include "run/limits.h"
#include "run/report.h"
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

// What reading the options came to: read, or the first thing wrong.
enum class option_reading { read, no_such_option, bad_jobs, too_many_jobs, list_not_named, bad_split };

tool_outcome outcome_of_reading(option_reading reading)
{
    switch (reading) {
    case option_reading::no_such_option:
        return tool_outcome::no_such_option;
    case option_reading::bad_jobs:
        return tool_outcome::bad_jobs;
    case option_reading::too_many_jobs:
        return tool_outcome::too_many_jobs;
    case option_reading::list_not_named:
        return tool_outcome::list_not_named;
    case option_reading::bad_split:
        return tool_outcome::bad_split;
    case option_reading::read:
        break;
    }
    return tool_outcome::usage;
}

// What an option takes after it. --split takes its size only after "=",
// so that the path after it stays a path.
enum class option_value { none, jobs, list, split };

struct option_spelling {
    char letter;       // 0: a long spelling alone
    const char* name;  // after "--"
    option_value value;
    bool command_options::*flag;  // for an option without a value
};

const option_spelling option_spellings[] = {
    {'r', "recursive", option_value::none, &command_options::recursive},
    {'j', "jobs", option_value::jobs, nullptr},
    {'n', "no-clobber", option_value::none, &command_options::no_clobber},
    {'u', "update", option_value::none, &command_options::update},
    {'f', "force", option_value::none, &command_options::force},
    {'p', "preserve-time", option_value::none, &command_options::preserve_time},
    {'v', "verbose", option_value::none, &command_options::verbose},
    {0, "check", option_value::none, &command_options::check},
    {0, "json", option_value::none, &command_options::json},
    {0, "files-from", option_value::list, nullptr},
    {0, "split", option_value::split, nullptr},
    {'0', "null", option_value::none, &command_options::null_separated},
    {'h', "help", option_value::none, &command_options::help},
    {0, "version", option_value::none, &command_options::version},
};

const option_spelling* spelling_of_letter(path_char letter)
{
    for (const option_spelling& spelling : option_spellings)
        if (spelling.letter && static_cast<path_char>(spelling.letter) == letter)
            return &spelling;
    return nullptr;
}

// The long spelling that the text up to its end or its '=' names; `value`
// then points after the '=', or is nullptr without one.
const option_spelling* spelling_of_name(const path_char* text, const path_char*& value)
{
    for (const option_spelling& spelling : option_spellings) {
        const path_char* rest = after_prefix(text, spelling.name);
        if (rest && (*rest == 0 || *rest == '=')) {
            value = *rest ? rest + 1 : nullptr;
            return &spelling;
        }
    }
    return nullptr;
}

// A count of conversions at once: digits only, from 1 to the cap.
option_reading parse_jobs(const path_char* text, int& jobs)
{
    long value = 0;
    if (!text || !*text)
        return option_reading::bad_jobs;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return option_reading::bad_jobs;
        if (value <= max_jobs)
            value = value * 10 + (*text - '0');
    }
    if (value == 0)
        return option_reading::bad_jobs;
    if (value > max_jobs)
        return option_reading::too_many_jobs;
    jobs = static_cast<int>(value);
    return option_reading::read;
}

// The part size of --split=BYTES: digits only, within the sizes that parts
// can be made of (run/limits.h).
option_reading parse_split(const path_char* text, std::uint64_t& bytes)
{
    std::uint64_t value = 0;
    if (!*text)
        return option_reading::bad_split;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return option_reading::bad_split;
        if (value <= largest_part_bytes)
            value = value * 10 + static_cast<std::uint64_t>(*text - '0');
    }
    if (value < smallest_part_bytes || value > largest_part_bytes)
        return option_reading::bad_split;
    bytes = value;
    return option_reading::read;
}

// Sets the option from its value (nullptr when none was given).
option_reading take_value(const option_spelling& spelling, const path_char* value, command_options& options)
{
    if (spelling.value == option_value::jobs)
        return parse_jobs(value, options.jobs);
    if (spelling.value == option_value::split) {
        if (!value) {
            options.split_bytes = m770_bytes;
            return option_reading::read;
        }
        return parse_split(value, options.split_bytes);
    }
    if (!value)
        return option_reading::list_not_named;
    options.files_from = value;
    return option_reading::read;
}

// An argument that the command line reads as options, unless it stands
// after "--": it begins with '-', and is neither a lone "-" (a name of
// standard input to many tools) nor "--".
bool option_like(const path_char* argument)
{
    return argument[0] == '-' && argument[1] != 0 && !spelled(argument, "--");
}

// Reads one option-like argument into `options`: `next` is the argument
// after it (nullptr at the end), which an option that needs a value and has
// none attached takes, and then `took_next` is set. What was wrong, or
// option_reading::read.
option_reading read_option_argument(const path_char* argument, const path_char* next, bool& took_next,
                                  command_options& options)
{
    took_next = false;
    if (argument[1] == '-') {
        const path_char* value = nullptr;
        const option_spelling* spelling = spelling_of_name(argument + 2, value);
        if (!spelling || (spelling->value == option_value::none && value))
            return option_reading::no_such_option;
        if (spelling->value == option_value::none) {
            options.*(spelling->flag) = true;
            return option_reading::read;
        }
        if (!value && next && spelling->value != option_value::split) {
            value = next;
            took_next = true;
        }
        return take_value(*spelling, value, options);
    }
    for (const path_char* letter = argument + 1; *letter; ++letter) {
        const option_spelling* spelling = spelling_of_letter(*letter);
        if (!spelling)
            return option_reading::no_such_option;
        if (spelling->value == option_value::none) {
            options.*(spelling->flag) = true;
            continue;
        }
        const path_char* value = letter[1] ? letter + 1 : next;
        took_next = !letter[1] && next;
        return take_value(*spelling, value, options);
    }
    return option_reading::read;
}

// Whether the argument (with the one after it, which a value may take)
// reads whole as options with valid values.
bool whole_option(const path_char* argument, const path_char* next)
{
    command_options ignored;
    bool took_next = false;
    return option_like(argument) && read_option_argument(argument, next, took_next, ignored) == option_reading::read;
}

// The paths, in order, and the options wherever they stand before "--".
// The first thing wrong is kept with the argument it was found in; the rest
// is still read, so that --help and --version are found wherever they are.
// `paths` is on malloc, room for every argument; nullptr without memory.
struct read_command {
    command_options options;
    const path_char** paths = nullptr;
    std::size_t path_count = 0;
    bool options_given = false;  // any argument read as options
    option_reading wrong = option_reading::read;
    const path_char* wrong_argument = nullptr;
};

void read_arguments(int argc, path_char** argv, read_command& command)
{
    command.paths = static_cast<const path_char**>(std::malloc((static_cast<std::size_t>(argc) + 1) * sizeof(path_char*)));
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        const path_char* argument = argv[index];
        if (!options_ended && spelled(argument, "--")) {
            options_ended = true;
            continue;
        }
        if (options_ended || !option_like(argument)) {
            if (command.paths)
                command.paths[command.path_count++] = argument;
            continue;
        }
        command.options_given = true;
        bool took_next = false;
        option_reading reading =
            read_option_argument(argument, index + 1 < argc ? argv[index + 1] : nullptr, took_next, command.options);
        if (took_next)
            ++index;
        if (reading != option_reading::read && command.wrong == option_reading::read) {
            command.wrong = reading;
            command.wrong_argument = argument;
        }
    }
}

const char help_text[] =
    "Usage: morventa INPUT OUTPUT\n"
    "  or:  morventa [OPTION]... INPUT... FOLDER\n"
    "  or:  morventa [OPTION]... --files-from=LIST FOLDER\n"
    "Converts KD57 WAV recordings for the M770 player: INPUT into the file\n"
    "OUTPUT, or each INPUT into FOLDER under its own name.\n"
    "\n"
    "  -r, --recursive       convert the .wav files in folders given as INPUT,\n"
    "                        their tree made again under FOLDER, each folder\n"
    "                        walked in the byte order of its names\n"
    "  -j N, --jobs=N        N conversions at once, at most 128; by default 4 at\n"
    "                        first and more while they make the run faster, up\n"
    "                        to one for each processor the run may use, at\n"
    "                        least 4 and at most 12\n"
    "  -n, --no-clobber      leave every complete output as it is, whatever its\n"
    "                        date: convert only what is missing or incomplete\n"
    "  -u, --update          convert only what is missing, incomplete or older\n"
    "                        than its input\n"
    "  -f, --force           replace a recording that stands at an output's\n"
    "                        name (without it such a file is left untouched)\n"
    "  -p, --preserve-time   give each output its input's modification time\n"
    "      --split[=BYTES]   write an output longer than BYTES (65536 without a\n"
    "                        value: what the M770 plays to its end) as parts\n"
    "                        NAME-001.EXT, NAME-002.EXT, ... of at most BYTES\n"
    "                        (102 to 16777216) each, whole blocks of audio\n"
    "  -v, --verbose         print each input's chunk listing and format report,\n"
    "                        and a line for each file that -r leaves out\n"
    "      --check           judge each input; create, change or remove nothing\n"
    "      --json            one JSON object a line for each input, then one\n"
    "                        that sums the run up\n"
    "      --files-from=LIST read further inputs from LIST, one a line (- for\n"
    "                        standard input)\n"
    "  -0, --null            the names in LIST end in NUL, not in a newline\n"
    "  -h, --help            print this help\n"
    "      --version         print the version\n"
    "  --                    the arguments after it are all paths\n"
    "\n"
    "Options may stand anywhere before --: short ones bundle (-rnp), a value\n"
    "is attached or follows (-j4, -j 4, --jobs=4, --jobs 4). An argument that\n"
    "begins with - is an option or refused, never a path: a file named like\n"
    "one is ./NAME or follows --. But a call of two arguments, neither of\n"
    "them options, converts the first into the second whatever they begin\n"
    "with (morventa -x.wav out.wav); -h and -u are options, so morventa -h x\n"
    "prints this help and morventa -u x is wrong usage.\n"
    "\n"
    "Exit status: 0 when every input was converted, skipped or left out, else\n"
    "the largest of 1 (input not opened), 2 (output not opened) and 3 (input\n"
    "refused); 255 for wrong usage.\n";

int printed(tool_outcome outcome)
{
    print_outcome(outcome);
    return outcome_status(outcome);
}

// The single run's refusal of a folder as its input, before the output is
// touched: its message, or with --json its JSON line.
int refused_single(const command_options& options, const path_char* input, const path_char* output,
                   tool_outcome outcome)
{
    if (!options.json)
        return printed(outcome);
    conversion_paths paths{input, output, nothing_made};
    conversion_result done;
    done.outcome = outcome;
    text_buffer line;
    line.stream = stdout;
    append_input_text(line, paths, done, options);
    return outcome_status(outcome);
}

// The run that the paths call for: into the last when it is a folder and
// there are several inputs (or a list); into the second of two; else wrong.
// Without options, fewer than two paths are the usage text as ever; with
// them, each wrong call is one line that says what is wrong.
int run_expanded_paths(const command_options& options, path_char** paths, std::size_t count, bool options_given)
{
    bool into_folder = count > 0 && is_folder(paths[count - 1]);
    if (into_folder && (count >= 2 || options.files_from))
        return run_into_folder(options, paths, count - 1, paths[count - 1]);
    if (options.files_from && count == 0)
        return printed_about(tool_outcome::list_without_folder, options.files_from);
    bool many = count >= 3 || (options.files_from && count > 0) ||
                (options.recursive && count == 2 && is_folder(paths[0]));
    if (many)
        return printed_about(path_exists(paths[count - 1]) ? tool_outcome::last_not_folder : tool_outcome::last_missing,
                             paths[count - 1]);
    if (count == 2 && is_folder(paths[0]))
        return refused_single(options, paths[0], paths[1], tool_outcome::folder_not_walked);
    if (count == 2)
        return run_single(options, paths[0], paths[1]);
    if (!options_given)
        return printed(tool_outcome::usage);
    if (count == 0)
        return printed(tool_outcome::no_paths);
    return printed_about(tool_outcome::one_path, paths[0]);
}

int run_paths(const command_options& options, const path_char* const* paths, std::size_t count, bool options_given)
{
    path_char** expanded = nullptr;
    std::size_t expanded_count = 0;
    auto** arguments = const_cast<path_char**>(paths);
    if (!expand_wildcards(arguments, count, expanded, expanded_count))
        return printed(tool_outcome::out_of_memory);
    int status = run_expanded_paths(options, expanded, expanded_count, options_given);
    free_wildcards(arguments, count, expanded, expanded_count);
    return status;
}

} // namespace

int run_command_line(int argc, path_char** argv)
{
    // Two arguments, neither of which reads whole as options: the call it
    // has always been, whatever its paths begin with. Only the spellings
    // that took a value before are read as options here, as they were.
    if (argc == 3 && !whole_option(argv[1], argv[2]) && !whole_option(argv[2], nullptr)) {
        if (spelled(argv[1], "--"))
            return printed(tool_outcome::usage);
        if (spelled(argv[1], "-j") || after_prefix(argv[1], "--jobs="))
            return printed(tool_outcome::bad_jobs);
        const path_char* both[] = {argv[1], argv[2]};
        return run_paths(command_options(), both, 2, false);
    }
    read_command command;
    read_arguments(argc, argv, command);
    const command_options& options = command.options;
    int status;
    if (options.help || options.version) {
        std::fputs(options.help ? help_text : "morventa " MORVENTA_VERSION "\n", stdout);
        status = 0;
    } else if (command.wrong == option_reading::no_such_option) {
        status = printed_about(tool_outcome::no_such_option, command.wrong_argument);
    } else if (command.wrong != option_reading::read) {
        status = printed(outcome_of_reading(command.wrong));
    } else if (!command.paths) {
        status = printed(tool_outcome::out_of_memory);
    } else {
        status = run_paths(options, command.paths, command.path_count, command.options_given);
    }
    std::free(command.paths);
    return status;
}
