/* The door of callbacks from C, as a program of one's own uses it: memory
 * in and memory out, an input and an output that cannot seek, reads that
 * come in small pieces, a read and a write that fail with the system's
 * reason, an output that cannot seek held back within its bound and
 * refused past it, a copy call that copies all, part or none of a long body
 * or fails, and structs shorter than the library's (a program built
 * against an older header). Every conversion is compared with the stdio
 * call's on the same bytes: the outcome, the whole output and the whole
 * listing. Prints each case that fails and exits with 1 if any did.
 *
 *   door_from_c
 */
#include <morventa.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ROOM (512 * 1024)

/* The caller's streams, all in memory. */
struct memory {
    const unsigned char *input;
    size_t input_size, input_at;
    size_t piece;           /* a read gives at most this many bytes; 0: all it is asked */
    long long fail_read_at; /* a read that reaches this offset fails with EIO; -1: none */
    unsigned char output[ROOM];
    size_t output_size, output_at;
    long long fail_write_at; /* a write that reaches this offset fails with ENOSPC; -1: none */
    char listing[ROOM];
    size_t listing_size;
    unsigned long long events;
    int listing_called;
    int copy_way;              /* what the copy call does: one of the copy_* below */
    unsigned long long copied; /* the bytes it copied, over all calls */
};

/* The copy call's ways: all it is asked as far as the input goes, half of
 * it, nothing, a failure, one byte a call, or more than it was asked. */
enum { copy_all = 1, copy_half, copy_none, copy_fails, copy_one_byte, copy_too_much };

static int64_t read_memory(void *context, void *bytes, size_t count, int *error)
{
    struct memory *m = context;
    size_t left = m->input_size - m->input_at;
    if (m->piece && count > m->piece)
        count = m->piece;
    if (count > left)
        count = left;
    if (m->fail_read_at >= 0 && (long long)(m->input_at + count) > m->fail_read_at) {
        *error = EIO;
        return -1;
    }
    memcpy(bytes, m->input + m->input_at, count);
    m->input_at += count;
    return (int64_t)count;
}

static int64_t seek_at(size_t *at, size_t size, int64_t offset, int whence)
{
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)*at : (int64_t)size;
    if (base + offset < 0)
        return -1;
    *at = (size_t)(base + offset);
    return (int64_t)*at;
}

/* Passing beyond the end is allowed, as on a file. */
static int64_t seek_memory_input(void *context, int64_t offset, int whence, int *error)
{
    struct memory *m = context;
    (void)error;
    int64_t at = seek_at(&m->input_at, m->input_size, offset, whence);
    if (m->input_at > m->input_size)
        m->input_at = m->input_size;
    return at;
}

static int64_t write_memory(void *context, const void *bytes, size_t count, int *error)
{
    struct memory *m = context;
    if ((m->fail_write_at >= 0 && (long long)(m->output_at + count) > m->fail_write_at) ||
        m->output_at + count > ROOM) {
        *error = ENOSPC;
        return -1;
    }
    memcpy(m->output + m->output_at, bytes, count);
    m->output_at += count;
    if (m->output_at > m->output_size)
        m->output_size = m->output_at;
    return (int64_t)count;
}

static int64_t seek_memory_output(void *context, int64_t offset, int whence, int *error)
{
    struct memory *m = context;
    (void)error;
    return seek_at(&m->output_at, m->output_size, offset, whence);
}

/* A copy from input to output that the library cannot tell from one inside
 * the system: both move on by what it copied. */
static int64_t copy_memory(void *context, uint64_t count)
{
    struct memory *m = context;
    uint64_t n = m->copy_way == copy_half ? count / 2 : m->copy_way == copy_one_byte ? 1 : count;
    if (m->copy_way == copy_none)
        return 0;
    if (m->copy_way == copy_fails)
        return -1;
    if (m->copy_way == copy_too_much)
        return (int64_t)count + 1;
    if (n > m->input_size - m->input_at)
        n = m->input_size - m->input_at;
    if (n > ROOM - m->output_at)
        n = ROOM - m->output_at;
    memcpy(m->output + m->output_at, m->input + m->input_at, n);
    m->input_at += n;
    m->output_at += n;
    if (m->output_at > m->output_size)
        m->output_size = m->output_at;
    m->copied += n;
    return (int64_t)n;
}

static void listing_memory(void *context, const char *text, size_t length)
{
    struct memory *m = context;
    m->listing_called = 1;
    if (m->listing_size + length <= ROOM) {
        memcpy(m->listing + m->listing_size, text, length);
        m->listing_size += length;
    }
}

static void count_event(void *context, const morventa_event *event)
{
    struct memory *m = context;
    if (event->size >= sizeof *event && event->kind == morventa_event_chunk)
        ++m->events;
}

/* A switch over every outcome, as a C caller writes one: quiet under
 * -Wall -Wswitch (this program is built with -Werror), and every value
 * named and told apart. */
static int is_failure_of_a_stream(morventa_outcome outcome)
{
    switch (outcome) {
    case morventa_converted:
    case morventa_not_wav:
    case morventa_unsupported_format:
    case morventa_too_large:
    case morventa_too_many_parts:
    case morventa_fact_after_parts:
        return 0;
    case morventa_input_not_opened:
    case morventa_input_unreadable:
    case morventa_same_file:
    case morventa_output_not_opened:
    case morventa_output_unwritable:
    case morventa_output_unseekable:
    case morventa_out_of_memory:
        return 1;
    }
    return 1;
}

/* ---- Recordings, made here ---- */

struct recording {
    unsigned char bytes[ROOM];
    size_t size;
};

static void put(struct recording *r, const void *bytes, size_t count)
{
    memcpy(r->bytes + r->size, bytes, count);
    r->size += count;
}

static void put_le(struct recording *r, unsigned long value, int count)
{
    for (int i = 0; i < count; ++i) {
        unsigned char byte = (unsigned char)(value >> (8 * i));
        put(r, &byte, 1);
    }
}

/* A chunk whose header declares `declared` and whose body is `body` bytes of stand-in audio. */
static void put_chunk(struct recording *r, const char *id, unsigned long declared, size_t body)
{
    put(r, id, 4);
    put_le(r, declared, 4);
    for (size_t i = 0; i < body; ++i)
        put_le(r, (unsigned long)(i * 7 + 3), 1);
}

static void put_format(struct recording *r, unsigned tag, unsigned channels)
{
    put(r, "fmt ", 4);
    put_le(r, 20, 4);
    put_le(r, tag, 2);
    put_le(r, channels, 2);
    put_le(r, 8000, 4);
    put_le(r, 300, 4);
    put_le(r, 27, 2);
    put_le(r, 16, 2);
    put_le(r, 2, 2);
    put_le(r, 0x0140, 2);
}

static void start_riff(struct recording *r)
{
    r->size = 0;
    put(r, "RIFF\0\0\0\0WAVE", 12);
}

static void end_riff(struct recording *r)
{
    unsigned long size = (unsigned long)(r->size - 8);
    for (int i = 0; i < 4; ++i)
        r->bytes[4 + i] = (unsigned char)(size >> (8 * i));
}

/* ---- The stdio call's conversion, to compare with ---- */

struct reference {
    morventa_outcome outcome;
    unsigned char output[ROOM];
    size_t output_size;
    char listing[ROOM];
    size_t listing_size;
};

static int convert_with_stdio(const struct recording *r, struct reference *expected)
{
    FILE *input = tmpfile(), *output = tmpfile(), *listing = tmpfile();
    if (!input || !output || !listing || fwrite(r->bytes, 1, r->size, input) != r->size)
        return 0;
    rewind(input);
    expected->outcome = morventa_convert(input, output, listing);
    rewind(output);
    rewind(listing);
    expected->output_size = fread(expected->output, 1, ROOM, output);
    expected->listing_size = fread(expected->listing, 1, ROOM, listing);
    fclose(input);
    fclose(output);
    fclose(listing);
    return 1;
}

/* ---- The cases ---- */

static int failures = 0;

static void check(int holds, const char *name, const char *what)
{
    if (!holds) {
        printf("door_from_c: %s: %s\n", name, what);
        ++failures;
    }
}

static morventa_io door_of(struct memory *m, int seekable_input, int seekable_output, uint64_t hold_limit)
{
    morventa_io io;
    memset(&io, 0, sizeof io);
    io.size = sizeof io;
    io.context = m;
    io.read = read_memory;
    io.seek_input = seekable_input ? seek_memory_input : NULL;
    io.write = write_memory;
    io.seek_output = seekable_output ? seek_memory_output : NULL;
    io.listing = listing_memory;
    io.event = count_event;
    io.hold_limit = hold_limit;
    return io;
}

static struct memory *memory_for(const struct recording *r)
{
    struct memory *m = calloc(1, sizeof *m);
    if (m) {
        m->input = r->bytes;
        m->input_size = r->size;
        m->fail_read_at = -1;
        m->fail_write_at = -1;
    }
    return m;
}

/* The door's conversion of `r` in every way that must give the stdio call's outcome, bytes and listing. */
static void converts_as_the_stdio_call(const char *name, const struct recording *r, int long_body)
{
    struct reference *expected = malloc(sizeof *expected);
    if (!expected || !convert_with_stdio(r, expected)) {
        check(0, name, "no reference conversion");
        free(expected);
        return;
    }
    const struct {
        const char *way;
        int seekable_input, seekable_output;
        size_t piece;
        int copy_way;
    } ways[] = {
        {"memory that seeks", 1, 1, 0, 0},
        {"an input that cannot seek", 0, 1, 0, 0},
        {"reads of 1 byte", 1, 1, 1, 0},
        {"reads of 7 bytes from an input that cannot seek", 0, 1, 7, 0},
        {"an output that cannot seek, held back", 1, 0, 0, 0},
        {"neither seeking, in pieces of 5", 0, 0, 5, 0},
        {"a copy call that copies all it is asked", 1, 1, 0, copy_all},
        {"a copy call that copies half and leaves the rest", 1, 1, 0, copy_half},
        {"a copy call that copies one byte, reads of 3", 1, 1, 3, copy_one_byte},
        {"a copy call that copies nothing", 1, 1, 0, copy_none},
        {"a copy call that fails", 1, 1, 0, copy_fails},
        {"a copy call beside an output that cannot seek", 1, 0, 0, copy_all},
    };
    for (size_t w = 0; w < sizeof ways / sizeof *ways; ++w) {
        char label[256];
        snprintf(label, sizeof label, "%s through %s", name, ways[w].way);
        struct memory *m = memory_for(r);
        if (!m)
            return;
        m->piece = ways[w].piece;
        morventa_io io = door_of(m, ways[w].seekable_input, ways[w].seekable_output, ROOM);
        m->copy_way = ways[w].copy_way;
        io.copy = ways[w].copy_way ? copy_memory : NULL;
        morventa_result result = {.size = sizeof result};
        morventa_outcome outcome = morventa_convert_io(&io, &result);
        /* A long body goes to a copy call that copies, and only where the
         * output can seek: one held back is written whole. */
        int copies = ways[w].seekable_output && (ways[w].copy_way == copy_all || ways[w].copy_way == copy_half ||
                                                 ways[w].copy_way == copy_one_byte);
        check((m->copied > 0) == (copies && long_body), label,
              copies && long_body ? "the copy call copied nothing" : "a body went to the copy call");
        check(outcome == expected->outcome, label, "another outcome than the stdio call's");
        check(result.outcome == outcome, label, "the result's outcome is not the one returned");
        check(m->listing_size == expected->listing_size &&
                  memcmp(m->listing, expected->listing, m->listing_size) == 0,
              label, "another listing than the stdio call's");
        check(m->events == result.chunk_count, label, "the events are not the chunks counted");
        if (outcome == morventa_converted) {
            check(m->output_size == expected->output_size &&
                      memcmp(m->output, expected->output, m->output_size) == 0,
                  label, "another output than the stdio call's");
            check(result.output_bytes == m->output_size && m->output_at == m->output_size, label,
                  "the output's length is not the one reported, or not where it stands");
        }
        free(m);
    }
    free(expected);
}

/* An output that cannot seek, held back: within the bound it is written whole, past it nothing. */
static void holds_back_within_its_bound(const struct recording *r, size_t length)
{
    const struct {
        uint64_t bound;
        morventa_outcome outcome;
        size_t written;
    } bounds[] = {{length, morventa_converted, length}, {length - 1, morventa_output_unseekable, 0},
                  {0, morventa_output_unseekable, 0}};
    for (size_t b = 0; b < sizeof bounds / sizeof *bounds; ++b) {
        struct memory *m = memory_for(r);
        if (!m)
            return;
        morventa_io io = door_of(m, 1, 0, bounds[b].bound);
        morventa_result result = {.size = sizeof result};
        char label[64];
        snprintf(label, sizeof label, "a bound of %llu bytes", (unsigned long long)bounds[b].bound);
        check(morventa_convert_io(&io, &result) == bounds[b].outcome, label, "another outcome");
        check(m->output_size == bounds[b].written, label, "not written whole or not at all");
        free(m);
    }
}

/* A failing read or write is its outcome, with the callback's reason. */
static void failures_keep_their_reason(const struct recording *r)
{
    const struct {
        const char *name;
        long long fail_read_at, fail_write_at;
        int seekable_output;
        morventa_outcome outcome;
        int error;
    } faults[] = {
        {"a read failing in the data", 300, -1, 1, morventa_input_unreadable, EIO},
        {"a read failing in the signature", 5, -1, 1, morventa_input_unreadable, EIO},
        {"a write failing after the header", -1, 60, 1, morventa_output_unwritable, ENOSPC},
        {"a held-back output failing as it is written", -1, 100, 0, morventa_output_unwritable, ENOSPC},
    };
    for (size_t f = 0; f < sizeof faults / sizeof *faults; ++f) {
        struct memory *m = memory_for(r);
        if (!m)
            return;
        m->fail_read_at = faults[f].fail_read_at;
        m->fail_write_at = faults[f].fail_write_at;
        morventa_io io = door_of(m, 1, faults[f].seekable_output, ROOM);
        morventa_result result = {.size = sizeof result};
        check(morventa_convert_io(&io, &result) == faults[f].outcome && is_failure_of_a_stream(result.outcome),
              faults[f].name, "another outcome");
        check(result.system_error == faults[f].error, faults[f].name, "the system's reason is lost");
        free(m);
    }
}

/* A copy call that claims more than it was asked leaves streams that
 * nothing can be trusted of: the input fails there, nothing converted. */
static void a_copy_of_more_than_asked_fails(const struct recording *r)
{
    struct memory *m = memory_for(r);
    if (!m)
        return;
    morventa_io io = door_of(m, 1, 1, ROOM);
    m->copy_way = copy_too_much;
    io.copy = copy_memory;
    morventa_result result = {.size = sizeof result};
    check(morventa_convert_io(&io, &result) == morventa_input_unreadable, "a copy of more than asked",
          "not input_unreadable");
    free(m);
}

/* Structs as an older, shorter header has them: nothing past their size is read or written. */
static void shorter_structs_are_kept_to(const struct recording *r)
{
    struct memory *m = memory_for(r);
    if (!m)
        return;
    morventa_io io = door_of(m, 1, 1, 0);
    io.size = offsetof(morventa_io, listing);  /* no listing, event, hold_limit or flags */
    unsigned char space[sizeof(morventa_result) + 16];
    memset(space, 0xA5, sizeof space);
    morventa_result *result = (morventa_result *)(void *)space;
    result->size = offsetof(morventa_result, chunk_count);
    check(morventa_convert_io(&io, result) == morventa_converted, "shorter structs", "not converted");
    check(!m->listing_called && m->events == 0, "shorter structs", "a callback past the door's size was called");
    check(result->outcome == morventa_converted && result->audio_bytes == 5000, "shorter structs",
          "the members within the size are not filled");
    for (size_t i = offsetof(morventa_result, chunk_count); i < sizeof space; ++i)
        if (space[i] != 0xA5) {
            check(0, "shorter structs", "a byte past the result's size was written");
            break;
        }
    /* A result of this header's size, with a library whose result may be longer. */
    memset(space, 0xA5, sizeof space);
    m->input_at = 0;
    m->output_at = m->output_size = 0;
    result->size = sizeof(morventa_result);
    check(morventa_convert_io(&io, result) == morventa_converted, "a whole result", "not converted");
    for (size_t i = sizeof(morventa_result); i < sizeof space; ++i)
        if (space[i] != 0xA5) {
            check(0, "a whole result", "a byte past the result's size was written");
            break;
        }
    check(morventa_convert_io(NULL, NULL) == morventa_input_not_opened, "no door", "not input_not_opened");
    morventa_io no_write = door_of(m, 1, 1, 0);
    no_write.write = NULL;
    check(morventa_convert_io(&no_write, NULL) == morventa_output_not_opened, "no write call",
          "not output_not_opened");
    /* A door too short to hold its read call, or its write call: the calls
       past its size are none of the caller's, whatever bytes stand there. */
    morventa_io short_door = door_of(m, 1, 1, 0);
    short_door.size = offsetof(morventa_io, read);
    check(morventa_convert_io(&short_door, NULL) == morventa_input_not_opened, "a door without its read call",
          "not input_not_opened");
    short_door.size = offsetof(morventa_io, read) + sizeof short_door.read;
    check(morventa_convert_io(&short_door, NULL) == morventa_output_not_opened, "a door that ends at its read call",
          "not output_not_opened");
    short_door.size = offsetof(morventa_io, write);
    check(morventa_convert_io(&short_door, NULL) == morventa_output_not_opened, "a door without its write call",
          "not output_not_opened");
    free(m);
}

int main(void)
{
    static struct recording typical, cut_short, unfinished, refused, not_wav, long_data, long_cut_short,
        long_unfinished;
    start_riff(&typical);
    put_format(&typical, 0x181C, 1);
    put_chunk(&typical, "fact", 4, 4);
    put_chunk(&typical, "LIST", 26, 26);
    put_chunk(&typical, "data", 5000, 5000);
    put_chunk(&typical, "\x1b[2J", 3, 4);
    end_riff(&typical);

    start_riff(&cut_short);
    put_format(&cut_short, 0x0074, 1);
    put_chunk(&cut_short, "data", 5000, 1501);
    end_riff(&cut_short);

    start_riff(&unfinished);
    put_format(&unfinished, 0x0062, 1);
    put_chunk(&unfinished, "data", 0, 3001);
    memset(unfinished.bytes + 4, 0, 4);

    start_riff(&refused);
    put_chunk(&refused, "data", 700, 700);
    put_format(&refused, 0x0074, 2);
    end_riff(&refused);

    start_riff(&not_wav);
    not_wav.bytes[3] = 'X';
    put_chunk(&not_wav, "data", 10, 10);

    /* Bodies long enough to go to a copy call: an odd one with its pad
     * byte between chunks passed over, one cut short by the end of the
     * input, and an unfinished recording's. */
    start_riff(&long_data);
    put_format(&long_data, 0x181C, 1);
    put_chunk(&long_data, "fact", 4, 4);
    put_chunk(&long_data, "data", 150001, 150002);
    put_chunk(&long_data, "LIST", 26, 26);
    put_chunk(&long_data, "data", 70000, 70000);
    end_riff(&long_data);

    start_riff(&long_cut_short);
    put_format(&long_cut_short, 0x0074, 1);
    put_chunk(&long_cut_short, "data", 400000, 200001);
    end_riff(&long_cut_short);

    start_riff(&long_unfinished);
    put_format(&long_unfinished, 0x0062, 1);
    put_chunk(&long_unfinished, "data", 0, 300000);
    memset(long_unfinished.bytes + 4, 0, 4);

    converts_as_the_stdio_call("a typical recording", &typical, 0);
    converts_as_the_stdio_call("a recording cut short", &cut_short, 0);
    converts_as_the_stdio_call("an unfinished recording", &unfinished, 0);
    converts_as_the_stdio_call("a format refused after the data", &refused, 0);
    converts_as_the_stdio_call("no WAV file", &not_wav, 0);
    converts_as_the_stdio_call("long bodies", &long_data, 1);
    converts_as_the_stdio_call("a long body cut short", &long_cut_short, 1);
    converts_as_the_stdio_call("a long unfinished recording", &long_unfinished, 1);
    a_copy_of_more_than_asked_fails(&long_data);
    holds_back_within_its_bound(&typical, 54 + 12 + 5008);
    failures_keep_their_reason(&typical);
    shorter_structs_are_kept_to(&typical);
    if (failures)
        printf("door_from_c: %d checks failed\n", failures);
    return failures ? 1 : 0;
}
