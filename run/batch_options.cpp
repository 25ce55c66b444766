/*
 * Reads the options that stand before the first path and returns the index where the paths begin,
 * or -1 after printing a message about a bad job count. Each argument is tried as a plain flag,
 * then as a job count, then as a list file; the first that fits none of them ends the options.
 * Later arguments are not looked at, so an option after a path counts as a path.
 */
#include <cstdio>
#include <cstdlib>

#include "run/batch_run.h"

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
    // An argument shorter than the prefix ends in a zero that differs from the prefix's character,
    // so the loop never reads past its end.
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
        // Tested after each digit, so the value never exceeds 10000009 and cannot overflow a
        // 32-bit long, however many digits follow. 1000000 itself is still accepted.
        if (value > 1000000)
            return false;
    }
    jobs = static_cast<int>(value);
    return jobs > 0;
}

// A flag that the argument spells, or nullptr.
bool* flag_of(const path_char* argument, batch_options& options)
{
    if (spelled(argument, "-r") || spelled(argument, "--recursive"))
        return &options.recursive;
    if (spelled(argument, "-n") || spelled(argument, "--no-clobber"))
        return &options.no_clobber;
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

} // namespace

int parse_options(int argc, path_char** argv, batch_options& options)
{
    int index = 1;
    for (; index < argc; ++index) {
        const path_char* argument = argv[index];
        // The marker itself is skipped, so a path after it may begin with a dash.
        if (spelled(argument, "--"))
            return index + 1;
        const path_char* value = nullptr;
        if (bool* flag = flag_of(argument, options)) {
            *flag = true;
        } else if (spelled(argument, "-j") || (value = after_prefix(argument, "--jobs="))) {
            // Only -j leaves the value null and takes the next argument: for "-j 4 a.wav" the
            // index moves from 1 to 2, jobs becomes 4 and 3 is returned. An empty "--jobs=" keeps
            // its empty text and is refused, as is -j at the end.
            if (!value)
                value = ++index < argc ? argv[index] : nullptr;
            if (!parse_jobs(value, options.jobs)) {
                std::puts("The number of jobs must be a whole number from 1 up.");
                return -1;
            }
        } else if ((value = after_prefix(argument, "--files-from="))) {
            options.files_from = value;
        } else {
            // An unknown option also stops here and is left to the caller as if it were a path.
            break;  // the first path
        }
        options.any = true;
    }
    return index;
}
