/* A C program on the core library: converts the recordings listed in LIST,
 * one path a line, on THREADS threads at once, and leaves in FOLDER what the
 * tool's own run leaves for each, in the drivers' one format (see
 * scripts/compare-conversions): the console being the listing, then the
 * outcome's message (after an empty line for a refused format, as the
 * tool's single run prints it).
 *
 * Each conversion also fills a report, which must agree with the outcome,
 * the output's length and where the stream was left; a report that does not
 * adds a line to the console, so that the comparison fails. Before any of
 * it, the program checks the version and values that are no outcome, as a
 * C caller passes them; it exits with status 3 where they are wrong.
 *
 *   convert_list LIST FOLDER THREADS
 */
#include <morventa.h>

#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct batch {
    char **inputs;
    int count;
    const char *folder;
    int *statuses;
    int next; /* the next input to take, under the lock */
    pthread_mutex_t lock;
};

static int take_next(struct batch *batch)
{
    pthread_mutex_lock(&batch->lock);
    int taken = batch->next < batch->count ? batch->next++ : -1;
    pthread_mutex_unlock(&batch->lock);
    return taken;
}

/* Where the report disagrees with what the call did, a line that the
 * tool never prints. */
static void check_report(const morventa_report *report, morventa_outcome outcome, FILE *output, FILE *console)
{
    int agrees = report->outcome == outcome && report->chunk_count <= MORVENTA_REPORT_CHUNKS &&
                 report->format_count <= MORVENTA_REPORT_FORMATS;
    if (outcome == morventa_converted) {
        long long position = (long long)ftell(output);
        agrees = agrees && report->output_bytes >= 54 && position >= 0 && (uint64_t)position == report->output_bytes &&
                 report->audio_bytes < report->output_bytes &&
                 (report->mend != morventa_intact || report->mended_bytes == 0);
    }
    if (!agrees)
        fprintf(console, "convert_list: the report disagrees with the call\n");
}

/* One conversion, with streams of its own. A failed conversion leaves no
 * output, as the tool removes it. */
static int convert_one(const struct batch *batch, int index, morventa_report *report)
{
    char output_path[4096], console_path[4096];
    snprintf(output_path, sizeof output_path, "%s/%d.wav", batch->folder, index);
    snprintf(console_path, sizeof console_path, "%s/%d.txt", batch->folder, index);
    FILE *console = fopen(console_path, "wb");
    if (!console)
        return -1;
    morventa_outcome outcome = morventa_input_not_opened;
    FILE *input = fopen(batch->inputs[index], "rb");
    if (input) {
        FILE *output = fopen(output_path, "wb");
        outcome = output ? morventa_convert_report(input, output, console, report) : morventa_output_not_opened;
        if (output)
            check_report(report, outcome, output, console);
        if (output && fclose(output) != 0 && outcome == morventa_converted)
            outcome = morventa_output_unwritable;
        fclose(input);
        if (outcome != morventa_converted)
            remove(output_path);
    }
    /* The tool's single run puts an empty line before a refused format. */
    const char *message = morventa_outcome_message(outcome);
    if (outcome == morventa_unsupported_format)
        fputc('\n', console);
    if (*message)
        fprintf(console, "%s\n", message);
    if (fclose(console) != 0)
        return -1;
    return morventa_exit_status(outcome);
}

static void *convert_taken(void *argument)
{
    struct batch *batch = argument;
    morventa_report *report = malloc(sizeof *report); /* one a thread: too large for some stacks */
    for (int index; (index = take_next(batch)) >= 0;)
        batch->statuses[index] = report ? convert_one(batch, index, report) : -1;
    free(report);
    return NULL;
}

/* Values that are no outcome, as a C caller may pass them: defined, named
 * "unknown", never a success. The version agrees with its macros. */
static int outcomes_hold_from_c(void)
{
    const int values[] = {14, 99, -1, INT_MIN, INT_MAX};
    for (size_t i = 0; i < sizeof values / sizeof *values; ++i) {
        if (strcmp(morventa_outcome_name(values[i]), "unknown") != 0 || morventa_exit_status(values[i]) != 2 ||
            *morventa_outcome_message(values[i]) == '\0')
            return 0;
    }
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d", MORVENTA_VERSION_MAJOR, MORVENTA_VERSION_MINOR,
             MORVENTA_VERSION_PATCH);
    return strcmp(morventa_version(), version) == 0 &&
           strcmp(morventa_outcome_name(morventa_too_large), "too_large") == 0;
}

static char **read_lines(const char *path, int *count)
{
    FILE *list = fopen(path, "r");
    if (!list)
        return NULL;
    char **lines = NULL, line[4096];
    *count = 0;
    while (fgets(line, sizeof line, list)) {
        size_t length = strcspn(line, "\n");
        char **more = realloc(lines, (size_t)(*count + 1) * sizeof *lines);
        if (more)
            lines = more;
        if (!more || !(lines[*count] = malloc(length + 1))) {
            fclose(list);
            return NULL;
        }
        memcpy(lines[*count], line, length);
        lines[*count][length] = '\0';
        ++*count;
    }
    fclose(list);
    return lines ? lines : calloc(1, sizeof *lines);
}

int main(int argc, char **argv)
{
    if (argc != 4 || atoi(argv[3]) < 1) {
        fputs("usage: convert_list LIST FOLDER THREADS\n", stderr);
        return 2;
    }
    if (!outcomes_hold_from_c()) {
        fputs("convert_list: an outcome that is none, or the version, is wrong from C\n", stderr);
        return 3;
    }
    struct batch batch = {0};
    batch.folder = argv[2];
    batch.inputs = read_lines(argv[1], &batch.count);
    batch.statuses = calloc((size_t)batch.count + 1, sizeof *batch.statuses);
    if (!batch.inputs || !batch.statuses || pthread_mutex_init(&batch.lock, NULL) != 0) {
        fputs("convert_list: cannot read the list\n", stderr);
        return 2;
    }
    int thread_count = atoi(argv[3]);
    pthread_t *threads = calloc((size_t)thread_count, sizeof *threads);
    if (!threads)
        return 2;
    for (int t = 0; t < thread_count; ++t)
        if (pthread_create(&threads[t], NULL, convert_taken, &batch) != 0)
            return 2;
    for (int t = 0; t < thread_count; ++t)
        pthread_join(threads[t], NULL);

    char statuses_path[4096];
    snprintf(statuses_path, sizeof statuses_path, "%s/statuses.txt", batch.folder);
    FILE *statuses = fopen(statuses_path, "w");
    if (!statuses)
        return 2;
    for (int index = 0; index < batch.count; ++index) {
        fprintf(statuses, "%d %d\n", index, batch.statuses[index]);
        free(batch.inputs[index]);
    }
    free(batch.inputs);
    free(batch.statuses);
    free(threads);
    return fclose(statuses) == 0 ? 0 : 2;
}
