#pragma once

// What a run of many recordings asks of the system beyond one conversion:
// folders, file dates, the names as the console and a list spell them, and
// the captured listing of each conversion. POSIX systems and Windows each
// have their own.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run/file_names.h"

using path_string = std::basic_string<path_char>;

// The separator that joins an output folder and a name.
extern const path_char folder_separator;
bool is_separator(path_char c);
// A path from the root (on Windows also one with a drive).
bool is_absolute_path(const path_string& path);

// An existing folder, or a symlink to one.
bool is_folder(const path_char* path);

// An entry met while walking a folder. A symlink to a file is a file; a
// symlink to a folder, a device or a pipe is `other` and never walked.
enum class entry_kind { file, folder, other };
struct folder_entry {
    path_string name;
    entry_kind kind;
};
struct folder_walk;  // an open folder, the platform's own
folder_walk* open_folder(const path_string& path);
bool next_entry(folder_walk* folder, folder_entry& entry);  // false at the end
void close_folder(folder_walk* folder);

// Makes the folder unless it exists; false when it cannot be made.
bool make_folder(const path_string& path);

// Gives the output the input's modification time (and on Windows its
// creation time as well). The output's buffered bytes are all written.
bool copy_file_time(std::FILE* input, std::FILE* output);

// The size of the file at the path, following a symlink; false when it is no
// regular file.
bool regular_file_size(const path_char* path, std::uint64_t& size);

// Whether an output could be opened for writing at the path, judged without
// creating or changing anything: an existing file may be written, or the
// nearest existing folder above it may be written into.
bool output_could_be_opened(const path_string& path);

// A seekable stream that takes every byte and keeps none.
std::FILE* open_null_output();

// A stream that collects what is printed to it, and the text it collected.
struct text_capture {
    std::FILE* stream;
    char* buffer;
    std::size_t size;
};
bool open_capture(text_capture& capture);
std::string close_capture(text_capture& capture);

// A name as bytes for the console and for JSON (UTF-8 on Windows), and a
// name read from a list file (UTF-8 on Windows).
std::string name_bytes(const path_string& name);
path_string name_from_list(const std::string& bytes);

// The arguments with `*` and `?` in their last component replaced by the
// names that match, sorted; an argument that matches nothing stays as it is.
// Only Windows does this, where no shell does it for the tool.
std::vector<path_string> expand_wildcards(const std::vector<path_string>& arguments);

// How many conversions run at once by default: one for each processor.
int processor_count();
// Whether this build can start threads at all (the Node build cannot).
bool threads_available();

// The threads of the run, on the system's own calls, so that the static
// builds need no C++ runtime: a lock with two conditions to wait on, and a
// group of threads each running `body(context)`.
struct batch_sync;  // the platform's own
batch_sync* make_sync();
void free_sync(batch_sync* sync);
void lock_sync(batch_sync* sync);
void unlock_sync(batch_sync* sync);
// With the lock held: waits until condition `which` (0 or 1) is woken, or at
// most `milliseconds` when that is not negative.
void wait_sync(batch_sync* sync, int which, int milliseconds);
void wake_sync(batch_sync* sync, int which);  // one waiting thread
void wake_all_sync(batch_sync* sync, int which);

struct thread_group;  // the platform's own
// Starts up to `count` threads; how many did is `started_threads`.
thread_group* start_threads(int count, void (*body)(void*), void* context);
int started_threads(const thread_group* group);
void join_threads(thread_group* group);  // waits for all, then frees the group

// Seconds from some fixed moment, never going back.
double monotonic_seconds();
