// Every outcome's name, message and exit status, declared here once, and the
// library's version. Whoever reports an outcome (the command line, the page,
// another program) takes its words and its status from here; the core itself
// prints none of them.

#include "morventa.h"

namespace {

struct outcome_entry {
    const char* name;
    const char* message;  // printed with a newline added; "" for a conversion
    int exit_status;
};

// A C caller may hand over any int: the enumeration spans the int range, so
// every one is a value of the type, and those that are no outcome fall to
// the end.
outcome_entry entry_of(morventa_outcome outcome)
{
    switch (outcome) {
    case morventa_converted:
        return {"converted", "", 0};
    case morventa_usage:
        return {"usage", "Wrong usage.", 255};
    case morventa_input_not_opened:
        return {"input_not_opened", "Can't open input file.", 1};
    case morventa_input_unreadable:
        return {"input_unreadable", "Can't read input file.", 1};
    case morventa_same_file:
        return {"same_file", "Input and output are the same file.", 2};
    case morventa_output_not_opened:
        return {"output_not_opened", "Can't open output file.", 2};
    case morventa_output_unwritable:
        return {"output_unwritable", "Can't write output file.", 2};
    case morventa_not_wav:
        return {"not_wav", "Not a WAV file.", 3};
    case morventa_unsupported_format:
        return {"unsupported_format", "\nUnsupported format.", 3};
    case morventa_too_large:
        return {"too_large", "Output file too large for a WAV file.", 3};
    case morventa_outcome_lowest_int:
    case morventa_outcome_highest_int:
        break;
    }
    // A value from outside the outcomes: the caller's fault, never a success.
    return {"unknown", "Unknown outcome.", 2};
}

#define MORVENTA_TEXT(value) #value
#define MORVENTA_VERSION_TEXT(major, minor, patch) \
    MORVENTA_TEXT(major) "." MORVENTA_TEXT(minor) "." MORVENTA_TEXT(patch)

} // namespace

const char* morventa_outcome_name(morventa_outcome outcome)
{
    return entry_of(outcome).name;
}

const char* morventa_outcome_message(morventa_outcome outcome)
{
    return entry_of(outcome).message;
}

int morventa_exit_status(morventa_outcome outcome)
{
    return entry_of(outcome).exit_status;
}

const char* morventa_version(void)
{
    return MORVENTA_VERSION_TEXT(MORVENTA_VERSION_MAJOR, MORVENTA_VERSION_MINOR, MORVENTA_VERSION_PATCH);
}
