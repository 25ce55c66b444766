/* morventa: converts a KD57 RIFF WAVE recording into the WAVE variant that
 * the M770 player accepts: the fixed 54-byte header, then the input's "fact"
 * and "data" chunks copied byte for byte. The audio is never decoded.
 *
 * The caller owns every stream: the library opens, closes, truncates and
 * removes nothing, prints only to the listing stream it is given, never
 * exits, and keeps no state between calls, so that many conversions may run
 * at once on different threads, each on streams of its own. */
#ifndef MORVENTA_H
#define MORVENTA_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, the same as the command-line tool's --version. */
#define MORVENTA_VERSION_MAJOR 1
#define MORVENTA_VERSION_MINOR 1
#define MORVENTA_VERSION_PATCH 0

/* The version of the library linked, as "1.1.0". */
const char *morventa_version(void);

/* What a conversion, or a run of the command-line tool, came to. The values
 * are fixed: programs may store them.
 *
 * morventa_convert and morventa_convert_report return these:
 *   converted, input_not_opened (the input stream is NULL),
 *   output_not_opened (the output stream is NULL), input_unreadable,
 *   output_unwritable, not_wav, unsupported_format, too_large.
 * usage and same_file come only from the tool, which opens the files
 * itself; they are here with their names, messages and statuses so that
 * programs can tell every result of the tool by name.
 *
 * Any int at all is a value of this type (the two last enumerators stretch
 * it across the whole range): a value that is no outcome, from a caller's
 * fault or a newer library, is named "unknown", has a message and exit
 * status 2, and is never a success. */
typedef enum morventa_outcome {
    morventa_converted = 0,          /* the output is complete */
    morventa_usage = 1,              /* the tool was given fewer than two paths */
    morventa_input_not_opened = 2,   /* the input could not be opened */
    morventa_input_unreadable = 3,   /* the input could not be read or sought */
    morventa_same_file = 4,          /* the input and the output are one file */
    morventa_output_not_opened = 5,  /* the output could not be opened, or another run writes it */
    morventa_output_unwritable = 6,  /* the output could not be written or sought, or not where it was sought */
    morventa_not_wav = 7,            /* the input is not RIFF/WAVE */
    morventa_unsupported_format = 8, /* a "fmt " chunk declares another format than KD57 */
    morventa_too_large = 9,          /* the output would be too long for the RIFF size field */
    morventa_outcome_lowest_int = -0x7fffffff - 1, /* no outcome: only the range of the type */
    morventa_outcome_highest_int = 0x7fffffff      /* no outcome: only the range of the type */
} morventa_outcome;

/* A recording mended on the way: a "fact" or "data" chunk that the input
 * cuts short is copied as far as it goes, and the audio behind the empty
 * "data" chunk of an unfinished recording becomes its body. Either ends the
 * walk, and the output's chunk then declares the bytes it holds. */
typedef enum morventa_mend {
    morventa_intact = 0,
    morventa_cut_short = 1,
    morventa_unfinished = 2
} morventa_mend;

/* What became of a chunk of the input. */
typedef enum morventa_chunk_fate {
    morventa_chunk_copied = 0,    /* a "fact" or "data" chunk, copied whole */
    morventa_chunk_dropped = 1,   /* any other chunk, passed over */
    morventa_chunk_format = 2,    /* a "fmt " chunk, read as a format (see formats[]) */
    morventa_chunk_cut_short = 3, /* copied as far as the input goes (mend: cut_short) */
    morventa_chunk_unfinished = 4 /* the unfinished recording's "data" chunk (mend: unfinished) */
} morventa_chunk_fate;

/* A chunk as the listing shows it, in input order. */
typedef struct morventa_chunk {
    unsigned char id[4];    /* the four ID bytes as read, printable or not */
    uint32_t declared_size; /* the size its header declares */
    morventa_chunk_fate fate;
} morventa_chunk;

/* The fields of a "fmt " chunk's record as read (bytes the input does not
 * hold count as 0), and whether the format is KD57 as the output declares
 * it. A refused format ends the walk: it is the last entry. */
typedef struct morventa_format {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    int accepted; /* 1 or 0 */
} morventa_format;

/* Entries kept in a report; chunks and formats beyond them are only
 * counted, so that a report takes the same memory whatever the input. */
#define MORVENTA_REPORT_CHUNKS 1000
#define MORVENTA_REPORT_FORMATS 16

/* What one conversion did, as values: what the listing says in text, and
 * more. It describes the call up to its outcome: for a failure or a refusal
 * the chunks met and the bytes written until then (an output that the caller
 * discards). Members that do not apply are 0, and so are the entries past
 * the counts. It takes about 12 KiB, the same whatever the input. */
typedef struct morventa_report {
    morventa_outcome outcome;  /* as returned */
    uint64_t output_bytes;     /* the bytes written to the output: its length for a conversion */
    uint64_t audio_bytes;      /* body bytes of every "data" chunk copied, pad bytes excluded */
    morventa_mend mend;        /* intact, or how the recording was mended */
    uint64_t mended_bytes;     /* the mended chunk's body bytes as written, pad byte excluded */
    size_t chunk_count;        /* entries in chunks[], at most MORVENTA_REPORT_CHUNKS */
    uint64_t chunks_omitted;   /* chunks met beyond those */
    morventa_chunk chunks[MORVENTA_REPORT_CHUNKS];
    size_t format_count;       /* entries in formats[], at most MORVENTA_REPORT_FORMATS */
    uint64_t formats_omitted;  /* "fmt " chunks read beyond those */
    morventa_format formats[MORVENTA_REPORT_FORMATS];
} morventa_report;

/* Reads one recording from `input`, from its position to its end (a pipe
 * works), and writes the converted recording to `output`. Prints the chunk
 * listing and the format report to `listing` as the tool prints them,
 * nothing when it is NULL; on a terminal each chunk-ID byte that is not
 * printable ASCII shows as '?'. The outcome's message is not printed.
 *
 * The output must stand at its start (position 0) and be seekable for the
 * size patch, and must write where it is sought: a stream at another
 * position is morventa_output_unwritable before anything is written; a
 * stream that cannot seek (a pipe), or one in append mode (told from where
 * it stands after the size patch), is morventa_output_unwritable once the
 * rest is written. An existing file opened for update ("r+b") is written
 * over from its start and not truncated: where it was longer, its old bytes
 * remain past the output's end until the caller truncates the file at
 * report.output_bytes (or at the position below).
 *
 * After a conversion the output is flushed and stands at its end, position
 * report.output_bytes, so that a caller may write on or truncate there;
 * after any other outcome it is flushed and stands where the writing
 * stopped. NULL streams are outcomes (see above), with nothing read,
 * written or printed. */
morventa_outcome morventa_convert(FILE *input, FILE *output, FILE *listing);

/* As morventa_convert, and fills *report whatever the outcome, unless
 * `report` is NULL: then it converts exactly as morventa_convert. The
 * listing text is the same either way. */
morventa_outcome morventa_convert_report(FILE *input, FILE *output, FILE *listing, morventa_report *report);

/* The outcome's name, as in "converted" or "not_wav": stable, for programs.
 * "unknown" for a value that is no outcome. */
const char *morventa_outcome_name(morventa_outcome outcome);

/* The tool's message for the outcome, without its newline; "" for a
 * conversion. The usage outcome's message is a short one ("Wrong usage."):
 * the tool prints its own usage text instead. */
const char *morventa_outcome_message(morventa_outcome outcome);

/* The tool's exit status for the outcome: 0, 1, 2, 3 or 255; 2 for a value
 * that is no outcome. */
int morventa_exit_status(morventa_outcome outcome);

#ifdef __cplusplus
}
#endif

#endif
