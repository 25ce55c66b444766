/* Preloaded into the tool by tests/limits_test.cpp: the Nth call of malloc,
 * calloc or realloc from the start of main's run (MORVENTA_FAIL_ALLOCATION=N)
 * finds no memory, as a system out of memory would answer it, and every other
 * call is the C library's own. With MORVENTA_COUNT_ALLOCATIONS=FILE the
 * number of calls is written there when the process exits, so that a test
 * can fail each of them in turn. glibc's allocator under it, by the names it
 * exports for that. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

static unsigned long failing; /* 0: none */
static unsigned long calls;
static const char* count_file;

static int fails_now(void)
{
    unsigned long call = __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
    if (failing == 0 || call != failing)
        return 0;
    errno = ENOMEM;
    return 1;
}

void* malloc(size_t size)
{
    return fails_now() ? NULL : __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    return fails_now() ? NULL : __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size)
{
    return fails_now() ? NULL : __libc_realloc(memory, size);
}

/* Counted from here: what the loader and the C library did before is the
 * same in every run and no matter of the tool's. */
__attribute__((constructor)) static void start_counting(void)
{
    const char* failing_call = getenv("MORVENTA_FAIL_ALLOCATION");
    failing = failing_call ? strtoul(failing_call, NULL, 10) : 0;
    count_file = getenv("MORVENTA_COUNT_ALLOCATIONS");
    __atomic_store_n(&calls, 0, __ATOMIC_RELAXED);
}

/* In decimal, by write alone: no allocation at the end. */
__attribute__((destructor)) static void write_count(void)
{
    if (!count_file)
        return;
    char digits[24];
    size_t at = sizeof digits;
    unsigned long left = __atomic_load_n(&calls, __ATOMIC_RELAXED);
    do {
        digits[--at] = (char)('0' + left % 10);
        left /= 10;
    } while (left);
    int file = open(count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    ssize_t written = write(file, digits + at, sizeof digits - at);
    (void)written;
    close(file);
}
