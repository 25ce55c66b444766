#pragma once

// What the output's protocol (run/output_file.cpp) asks of the file system:
// the system's own primitives, one call each where the system has one, and
// nothing of the protocol's rules. POSIX systems and Windows each have their
// own (platform/*/file_system.cpp); neither calls back into run/.
//
// A name is taken in a folder: one that the run entered (a descriptor, or on
// Windows the folder's path kept for it), or `working_folder`, in which a
// name is a whole path. Every call that the signal handler makes is marked
// async-signal-safe.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "run/file_names.h"

// An open file or folder: a descriptor, or a HANDLE. `no_file` for none.
using system_handle = std::intptr_t;
constexpr system_handle no_file = -1;
extern const system_handle working_folder;

enum class file_kind { regular, folder, link, other };  // other: a device, a pipe, a socket

// What the system says of a file, from its handle or its name.
struct file_facts {
    file_kind kind = file_kind::other;
    std::uint64_t volume = 0, index = 0;  // its identity: device and inode, or volume and file index
    std::uint64_t size = 0;
    std::uint64_t links = 1;  // 0 once its last name is gone
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::uint32_t mode = 0;     // the permission bits (POSIX), 0 on Windows
    std::uint32_t owner = 0, group = 0;
};

inline bool same_file(const file_facts& first, const file_facts& second)
{
    return first.volume == second.volume && first.index == second.index;
}

// How an opening or a creation came out.
enum class file_opening {
    opened,   // `file` is open
    exists,   // a creation met a name that stands (a symlink that leads nowhere included)
    missing,  // no such name, or a folder on the way missing
    link,     // a symlink where none is followed, or a file with too many links to open so
    denied,   // the system refuses the access asked for (permissions, a read-only system)
    no_descriptors,  // the process or the system has no descriptor (no handle) left
    no_memory,       // the system, or the call itself, found no memory
    failed,   // anything else: an error of the device, a FIFO without a reader
};

// Creates the name exclusively, for reading and writing, with `mode` less
// the umask, never following a symlink and never waiting.
file_opening make_file(system_handle folder, const path_char* name, std::uint32_t mode, system_handle& file);

// A symlink at `name` that leads nowhere: the file it leads to is created
// exclusively as make_file does, and `made` gets its whole path (malloc'd;
// the caller frees it), by which the file goes again.
file_opening make_file_through_link(system_handle folder, const path_char* name, system_handle& file, path_char*& made);

// Opens the existing name as it is, never truncated and never waiting: a
// regular file for reading and writing, or for one of the two where the
// other is denied; a device or a pipe for writing alone (a FIFO is never
// opened for reading, which would make it its own reader), and refused at
// once where a FIFO has no reader. `follow_link`: a symlink at the name
// leads on; otherwise it is `link`. `facts`: the opened file's.
file_opening open_file(system_handle folder, const path_char* name, bool follow_link, system_handle& file,
                       bool& readable, bool& writable, file_facts& facts);

// Takes this run's lock of the file, without waiting: false while another
// run holds it. A file system without locks gives every run the lock.
bool try_lock(system_handle file);

bool facts_of(system_handle file, file_facts& facts);
// Of the name itself, a symlink not followed. Async-signal-safe.
bool facts_of_name(system_handle folder, const path_char* name, file_facts& facts);
// Whether the file's system keeps modification times in steps of 2 s (FAT, exFAT).
bool keeps_times_coarsely(system_handle file);

// Up to `count` bytes from `offset`; the number read, or -1.
std::int64_t read_at(system_handle file, void* bytes, std::size_t count, std::uint64_t offset);
// A stream of its own that reads the file from its start; the file stays open.
file_opening stream_for_reading(system_handle file, std::FILE*& stream);
// A stream that writes the file, at its start where it can seek, without a
// buffer of its own when `unbuffered`; it takes the handle over (closing
// the stream closes it). Where none can be made the handle is still the
// caller's.
file_opening stream_for_writing(system_handle file, bool unbuffered, std::FILE*& stream);
// A seekable stream that takes every byte and keeps none.
file_opening open_null_stream(std::FILE*& stream);
// The handle under a stream the run opened, or no_file.
system_handle handle_of_stream(std::FILE* stream);

// Empties the file. Async-signal-safe.
bool empty_file(system_handle file);
// Gives the file the mode of `like` and, where the system lets it, its
// owner and group; false when the mode could not be set.
bool set_mode_like(system_handle file, const file_facts& now, const file_facts& like);
// Renames `from` over `to`, both in the folder, and closes `held`, the
// run's handle of the file at `to`: after the rename on POSIX systems, so
// that its lock holds until the name is the new file's; before it on
// Windows, which replaces no file that is open.
bool rename_over(system_handle folder, const path_char* from, const path_char* to, system_handle& held);
// Removes the name while it still is the regular file of that identity:
// true once the name is gone (or was: it no longer is that file). Async-signal-safe.
bool remove_if_same(system_handle folder, const path_char* name, std::uint64_t volume, std::uint64_t index);
// Async-signal-safe.
void close_file(system_handle file);

// The whole path of the file that the name leads to, symlinks followed
// (malloc'd; the caller frees it).
file_opening final_path(system_handle folder, const path_char* name, path_char*& path);

// Enters the folder `name` in `folder`, made first when `make` (unless it
// stands), following a symlink only when `follow_link`: `entered` is then
// open until close_folder. `missing` when it does not exist; `link` when a
// symlink stands there and none is followed; `no_descriptors` and
// `no_memory` as they are; `failed` otherwise (a file where a folder should
// be, no permission).
file_opening enter_folder(system_handle folder, const path_char* name, bool follow_link, bool make,
                          system_handle& entered);
void close_folder(system_handle folder);
// Whether a file could be made in the entered folder (judged without
// making one).
bool folder_takes_files(system_handle folder);

// Sleeps a short while (a poll's step): a wait that a signal may end.
void sleep_milliseconds(int milliseconds);
