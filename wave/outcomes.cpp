// Every outcome's name, plain message and exit status, declared here once,
// and the library's version. Whoever reports an outcome (the command line,
// the page, another program) takes its words and its status from here, or
// words of its own; the core itself prints none of them.

#include "morventa.h"

namespace {

struct outcome_entry {
    const char* name;
    const char* message;  // "" for a conversion
    int exit_status;
};

// Any int: those that are no outcome fall to the end. Value 1 is version
// 1's morventa_usage, which the library never returns: programs built for
// version 1 still name it.
outcome_entry entry_of(int outcome)
{
    switch (outcome) {
    case morventa_converted:
        return {"converted", "", 0};
    case 1:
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
        return {"unsupported_format", "Unsupported format.", 3};
    case morventa_too_large:
        return {"too_large", "Output file too large for a WAV file.", 3};
    case morventa_output_unseekable:
        return {"output_unseekable", "The output cannot seek, and the conversion is too long to hold back.", 2};
    case morventa_out_of_memory:
        return {"out_of_memory", "Out of memory.", 2};
    case morventa_too_many_parts:
        return {"too_many_parts", "The output would need more than 999 parts.", 3};
    case morventa_fact_after_parts:
        return {"fact_after_parts", "A \"fact\" chunk follows audio already cut into parts without one.", 3};
    default:
        break;
    }
    // A value from outside the outcomes: the caller's fault, never a success.
    return {"unknown", "Unknown outcome.", 2};
}

} // namespace

const char* morventa_outcome_name(int outcome)
{
    return entry_of(outcome).name;
}

const char* morventa_outcome_message(int outcome)
{
    return entry_of(outcome).message;
}

int morventa_exit_status(int outcome)
{
    return entry_of(outcome).exit_status;
}

const char* morventa_version(void)
{
    return MORVENTA_VERSION_TEXT;
}
