// Every outcome's name, message and exit status, declared here once. The
// command line prints the messages and ends with the statuses; the page and
// other programs know outcomes by their names.

#include "morventa.h"

namespace {

struct outcome_entry {
    const char* name;
    const char* message;  // printed with a newline added; "" for a conversion
    int exit_status;
};

const char usage_text[] =
    "Syntax: MORVENTA <Palverin_KD57>.wav <Output>.wav\n"
    "\n"
    "This program converts Kelvane KD57 WAV files from various codecs into a\n"
    "variant suitable for playback on the M770. Note that the M770 cannot\n"
    "properly play back files larger than 64k (~3.5 min).";

outcome_entry entry_of(morventa_outcome outcome)
{
    switch (outcome) {
    case morventa_converted:
        return {"converted", "", 0};
    case morventa_usage:
        return {"usage", usage_text, 255};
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
    }
    // A value from outside the enumeration: the caller's fault, never a success.
    return {"unknown", "Unknown outcome.", 2};
}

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
