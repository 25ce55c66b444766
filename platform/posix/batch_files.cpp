/*
 * Gives a run of many inputs its POSIX ground: walking and making folders, testing paths,
 * capturing text in memory, and running threads that wait on one another. A walk goes from
 * open_folder through next_entry until false, then close_folder; a capture from open_capture to
 * close_capture. Threads share one body and context, are started as a group and joined as one, and
 * coordinate through a batch_sync, whose lock must be held around a wait.
 */
#include "run/batch_files.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

const char folder_separator = '/';

bool is_separator(char c)
{
    return c == '/';
}

bool is_absolute_path(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

bool is_folder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

struct folder_walk {
    DIR* folder;
};

folder_walk* open_folder(const std::string& path)
{
    DIR* folder = opendir(path.c_str());
    if (!folder)
        return nullptr;
    return new folder_walk{folder};
}

namespace {

// The kind as the entry tells it where it can, so that a folder of many
// files costs no stat for each; a symlink is followed, but never walked.
entry_kind kind_of(DIR* folder, const dirent& entry)
{
    if (entry.d_type == DT_REG)
        return entry_kind::file;
    if (entry.d_type == DT_DIR)
        return entry_kind::folder;
    struct stat info;
    // Some file systems leave the type unset. The link itself is examined first, so that a symlink
    // to a folder is not taken for a folder to walk.
    if (entry.d_type == DT_UNKNOWN) {
        if (fstatat(dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return entry_kind::other;
        if (S_ISDIR(info.st_mode))
            return entry_kind::folder;
        if (!S_ISLNK(info.st_mode))
            return S_ISREG(info.st_mode) ? entry_kind::file : entry_kind::other;
    } else if (entry.d_type != DT_LNK) {
        return entry_kind::other;
    }
    // Reached by symlinks alone: one that leads to a regular file counts as a file, while one to a
    // folder, or to nothing, is other.
    return fstatat(dirfd(folder), entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode) ? entry_kind::file
                                                                                          : entry_kind::other;
}

} // namespace

bool next_entry(folder_walk* walk, folder_entry& entry)
{
    while (dirent* found = readdir(walk->folder)) {
        std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        entry = {name, kind_of(walk->folder, *found)};
        return true;
    }
    return false;
}

void close_folder(folder_walk* walk)
{
    closedir(walk->folder);
    delete walk;
}

bool make_folder(const std::string& path)
{
    // A folder that is already there, perhaps just made by another thread, counts as success; a
    // plain file of that name does not. Parents are not created.
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path.c_str()));
}

bool copy_file_time(std::FILE* input, std::FILE* output)
{
#ifdef __EMSCRIPTEN__
    // The Node build's futimens sets a time far from the one given: better
    // none, which the run then reports.
    (void)input;
    (void)output;
    return false;
#else
    struct stat info;
    if (fstat(fileno(input), &info) != 0)
        return false;
    // futimens takes the access time first, then the modification time. The output must have been
    // flushed by now, since a later write would renew its modification time.
    timespec times[2] = {info.st_atim, info.st_mtim};
    return futimens(fileno(output), times) == 0;
#endif
}

bool regular_file_size(const char* path, std::uint64_t& size)
{
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Answers without creating anything. For a missing path it climbs to the nearest existing
// ancestor: with just "a" present, "a/b/out.wav" tries "a/b", then judges "a".
bool output_could_be_opened(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return !S_ISDIR(info.st_mode) && access(path.c_str(), W_OK) == 0;
    std::string folder = path;
    for (;;) {
        std::string::size_type cut = folder.find_last_of('/');
        // "out.wav" gives "." and "/out.wav" gives "/", the two places where the climb ends.
        folder = cut == std::string::npos ? "." : cut == 0 ? "/" : folder.substr(0, cut);
        // Making an entry in a folder needs both write and search permission.
        if (stat(folder.c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
        if (folder == "." || folder == "/")
            return false;
    }
}

std::FILE* open_null_output()
{
    return std::fopen("/dev/null", "wb");
}

bool open_capture(text_capture& capture)
{
    capture.buffer = nullptr;
    capture.size = 0;
    capture.stream = open_memstream(&capture.buffer, &capture.size);
    return capture.stream != nullptr;
}

std::string close_capture(text_capture& capture)
{
    std::string text;
    // The stream must be closed before buffer and size are read, as open_memstream settles them on
    // a flush or close. The buffer is then ours to free, even when closing failed.
    if (std::fclose(capture.stream) == 0 && capture.buffer)
        text.assign(capture.buffer, capture.size);
    std::free(capture.buffer);
    return text;
}

std::string name_bytes(const std::string& name)
{
    return name;
}

std::string name_from_list(const std::string& bytes)
{
    return bytes;
}

std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments)
{
    return arguments;  // the shell has done it
}

int processor_count()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// The Node build has no threads: it converts one file after another.
bool threads_available()
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return false;
#else
    return true;
#endif
}

// One lock guards both conditions; the `which` of the calls below is 0 or 1.
struct batch_sync {
    pthread_mutex_t lock;
    pthread_cond_t conditions[2];
};

batch_sync* make_sync()
{
    batch_sync* sync = static_cast<batch_sync*>(std::malloc(sizeof(batch_sync)));
    if (!sync)
        return nullptr;
    pthread_mutex_init(&sync->lock, nullptr);
    for (pthread_cond_t& condition : sync->conditions) {
        pthread_condattr_t monotonic;
        pthread_condattr_init(&monotonic);
        // Timed waits compute their deadline on this same clock, so setting the wall clock neither
        // stretches nor shortens them.
        pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
        pthread_cond_init(&condition, &monotonic);
        pthread_condattr_destroy(&monotonic);
    }
    return sync;
}

void free_sync(batch_sync* sync)
{
    for (pthread_cond_t& condition : sync->conditions)
        pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&sync->lock);
    std::free(sync);
}

void lock_sync(batch_sync* sync)
{
    pthread_mutex_lock(&sync->lock);
}

void unlock_sync(batch_sync* sync)
{
    pthread_mutex_unlock(&sync->lock);
}

// The caller holds the lock, which is released during the wait and held again on return. A
// negative time waits without limit. A wake, a timeout and a spurious return look alike, so the
// caller must test its own condition again.
void wait_sync(batch_sync* sync, int which, int milliseconds)
{
    if (milliseconds < 0) {
        pthread_cond_wait(&sync->conditions[which], &sync->lock);
        return;
    }
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += (milliseconds % 1000) * 1000000L;
    // Nanoseconds must stay below one second or the timed wait is refused. With 700000000 on the
    // clock, 1500 ms gives 1200000000, carried to one more second and 200000000.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&sync->conditions[which], &sync->lock, &until);
}

void wake_sync(batch_sync* sync, int which)
{
    pthread_cond_signal(&sync->conditions[which]);
}

void wake_all_sync(batch_sync* sync, int which)
{
    pthread_cond_broadcast(&sync->conditions[which]);
}

struct thread_group {
    int count;
    void (*body)(void*);
    void* context;
    pthread_t* threads;
};

namespace {

// Reads just body and context, which are set before the first thread starts; count is still
// changing while threads are being created.
extern "C" void* run_thread(void* group)
{
    thread_group& started = *static_cast<thread_group*>(group);
    started.body(started.context);
    return nullptr;
}

} // namespace

thread_group* start_threads(int count, void (*body)(void*), void* context)
{
    thread_group* group = static_cast<thread_group*>(std::malloc(sizeof(thread_group)));
    pthread_t* threads = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t) * static_cast<std::size_t>(count)));
    if (!group || !threads) {
        std::free(group);
        std::free(threads);
        return nullptr;
    }
    *group = {0, body, context, threads};
    // Stops at the first thread refused, so the first count entries are exactly those to join. The
    // group may hold fewer than asked for, even none; null means that memory ran out.
    while (group->count < count && pthread_create(&threads[group->count], nullptr, run_thread, group) == 0)
        ++group->count;
    return group;
}

int started_threads(const thread_group* group)
{
    return group ? group->count : 0;
}

void join_threads(thread_group* group)
{
    if (!group)
        return;
    for (int i = 0; i < group->count; ++i)
        pthread_join(group->threads[i], nullptr);
    // Freed after the joins, because a thread may read the group as late as its start.
    std::free(group->threads);
    std::free(group);
}

// Counts from an arbitrary point, so that only differences between two calls mean anything.
double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
