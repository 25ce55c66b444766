/* morventa: converts a KD57 RIFF WAVE recording into the WAVE variant that
 * the M770 player accepts: the fixed 54-byte header, then the input's "fact"
 * and "data" chunks copied byte for byte. The audio is never decoded.
 *
 * The caller owns every stream: the library opens, closes and removes
 * nothing, prints only to the listing stream it is given, never exits, and
 * keeps no state between calls, so that many conversions may run at once on
 * different threads, each on streams of its own. */
#ifndef MORVENTA_H
#define MORVENTA_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a conversion, or a run of the command-line tool, came to. */
typedef enum morventa_outcome {
    morventa_converted,          /* the output is complete */
    morventa_usage,              /* the tool was given fewer than two paths */
    morventa_input_not_opened,   /* the input could not be opened */
    morventa_input_unreadable,   /* the input could not be read or sought */
    morventa_same_file,          /* the input and the output are one file */
    morventa_output_not_opened,  /* the output could not be opened, or another run writes it */
    morventa_output_unwritable,  /* the output could not be written or sought */
    morventa_not_wav,            /* the input is not RIFF/WAVE */
    morventa_unsupported_format, /* a "fmt " chunk declares another format than KD57 */
    morventa_too_large           /* the output would be too long for the RIFF size field */
} morventa_outcome;

/* Reads one recording from `input`, from its position to its end (a pipe
 * works), and writes the converted recording to `output`, which must stand at
 * its start and be seekable for the size patch (otherwise the outcome is
 * morventa_output_unwritable). Prints the chunk listing and the format report
 * to `listing` as the tool prints them, nothing when it is NULL; on a
 * terminal each chunk-ID byte that is not printable ASCII shows as '?'.
 * The outcome's message is not printed. */
morventa_outcome morventa_convert(FILE *input, FILE *output, FILE *listing);

/* The outcome's name, as in "converted" or "not_wav": stable, for programs. */
const char *morventa_outcome_name(morventa_outcome outcome);

/* The message the tool prints for the outcome, without its newline; "" for
 * a conversion. */
const char *morventa_outcome_message(morventa_outcome outcome);

/* The tool's exit status for the outcome: 0, 1, 2, 3 or 255. */
int morventa_exit_status(morventa_outcome outcome);

#ifdef __cplusplus
}
#endif

#endif
