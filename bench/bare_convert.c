/* The yardstick of bench/run for the run of many inputs: the least a
 * converter on threads can do for each input, with none of the tool's
 * checks, messages or safety. Each thread takes the next name, opens and
 * reads the input whole, finds its "fact" and "data" chunks, creates
 * OUTDIR/NAME and writes a 54-byte header and the two chunks in one writev,
 * and closes it. With --streams, each descriptor is also wrapped in a stdio
 * stream and closed through it (the input read by fread, the output still
 * written by writev), as the tool's streams are: what stdio's opening and
 * closing cost on their own.
 *
 *   bare_convert [--streams] THREADS OUTDIR NAME...
 *
 * Exits 1 if an input cannot be read or an output written. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

enum { capacity = 1 << 20 };

static char** names;
static int name_count;
static const char* out_folder;
static atomic_int next_name;
static atomic_int failures;
static int with_streams;

static uint32_t little32(const unsigned char* at)
{
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static int convert(const char* name, unsigned char* buffer)
{
    int in = open(name, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    ssize_t got;
    if (with_streams) {
        FILE* stream = fdopen(in, "rb");
        if (!stream) {
            close(in);
            return 0;
        }
        got = (ssize_t)fread(buffer, 1, capacity, stream);
        fclose(stream);
    } else {
        got = read(in, buffer, capacity);
        close(in);
    }
    if (got < 12)
        return 0;
    struct iovec pieces[3] = {{0}};
    static const unsigned char header[54] = "RIFF\0\0\0\0WAVEfmt ";
    pieces[0].iov_base = (void*)header;
    pieces[0].iov_len = sizeof header;
    for (size_t at = 12; at + 8 <= (size_t)got;) {
        size_t size = little32(buffer + at + 4);
        size_t whole = 8 + size + (size & 1);
        if (at + 8 + size > (size_t)got)
            return 0;
        if (memcmp(buffer + at, "fact", 4) == 0 || memcmp(buffer + at, "data", 4) == 0) {
            struct iovec* piece = &pieces[memcmp(buffer + at, "fact", 4) == 0 ? 1 : 2];
            piece->iov_base = buffer + at;
            piece->iov_len = whole <= (size_t)got - at ? whole : 8 + size;
        }
        at += whole;
    }
    char path[4096];
    if (snprintf(path, sizeof path, "%s/%s", out_folder, name) >= (int)sizeof path)
        return 0;
    int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return 0;
    ssize_t total = (ssize_t)(pieces[0].iov_len + pieces[1].iov_len + pieces[2].iov_len);
    FILE* stream = with_streams ? fdopen(out, "wb") : NULL;
    if (with_streams && !stream) {
        close(out);
        return 0;
    }
    int written = writev(out, pieces, 3) == total;
    return (stream ? fclose(stream) : close(out)) == 0 && written;
}

static void* work(void* unused)
{
    (void)unused;
    unsigned char* buffer = malloc(capacity);
    if (!buffer)
        exit(1);
    for (int at; (at = atomic_fetch_add(&next_name, 1)) < name_count;)
        if (!convert(names[at], buffer))
            atomic_fetch_add(&failures, 1);
    free(buffer);
    return NULL;
}

int main(int argc, char** argv)
{
    with_streams = argc > 1 && strcmp(argv[1], "--streams") == 0;
    argc -= with_streams;
    argv += with_streams;
    if (argc < 3) {
        fputs("usage: bare_convert [--streams] THREADS OUTDIR NAME...\n", stderr);
        return 2;
    }
    int threads = atoi(argv[1]);
    if (threads < 1)
        threads = 1;
    out_folder = argv[2];
    names = argv + 3;
    name_count = argc - 3;
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    if (!ids)
        return 1;
    for (int i = 0; i < threads; i++)
        if (pthread_create(&ids[i], NULL, work, NULL) != 0)
            return 1;
    for (int i = 0; i < threads; i++)
        pthread_join(ids[i], NULL);
    if (failures)
        fprintf(stderr, "bare_convert: %d inputs not converted\n", (int)failures);
    return failures ? 1 : 0;
}
