#pragma once

// What a run asks of the file system beyond opening its two files: folders
// to walk, sizes, dates, and whether an output could be written. POSIX
// systems and Windows each have their own.

#include <cstdint>
#include <cstdio>

#include "run/file_names.h"

// An existing folder, or a symlink to one.
bool is_folder(const path_char* path);
// Anything at all at the path, a broken symlink included.
bool path_exists(const path_char* path);

// A file's identity: device and inode, or volume and file index.
struct file_id {
    std::uint64_t volume = 0, index = 0;
};
inline bool same_file_id(const file_id& first, const file_id& second)
{
    return first.volume == second.volume && first.index == second.index;
}
// The identity of what the path names (following a symlink); false when it
// cannot be told.
bool identity_of_path(const path_char* path, file_id& identity);

// Why a folder could not be opened for a walk, or that it was.
enum class folder_opening { opened, missing, not_folder, no_descriptors, no_memory, failed };

// An entry met while walking a folder. A symlink to a file is a file; a
// symlink to a folder (or a junction) is `folder_link` and never walked; a
// FIFO, a socket or a device (or a symlink to one) is `not_regular`, a
// symlink that leads to no file (or a loop of them) `broken_link`: never
// opened; `other` could not be told. The name is the walk's own, until the
// next entry is read or the folder closed.
enum class entry_kind { file, folder, other, not_regular, broken_link, folder_link };
struct folder_entry {
    const path_char* name;
    std::size_t size;
    entry_kind kind;
};

// An open folder, the platform's own. On POSIX systems it is a descriptor,
// and a walk holds one at a time whatever the depth: a subfolder is opened
// in its folder, and the folder again from the subfolder ("..", its
// identity checked by the walk), so that a tree whose paths pass PATH_MAX is
// walked whole. On Windows it is the folder's path, and each is opened by
// its whole name.
struct folder_walk;
// A folder named by the user, by its path (a symlink to a folder followed).
folder_opening open_folder(const path_char* path, folder_walk*& walk);
// The subfolder `name` of an open folder (`path` the whole of its path),
// never through a symlink.
folder_opening open_subfolder(folder_walk* parent, const path_char* name, const path_char* path,
                              folder_walk*& walk);
// The folder that holds `child` (`path` the whole of its path).
folder_opening open_parent_folder(folder_walk* child, const path_char* path, folder_walk*& walk);
// The open folder's identity; false when it cannot be told.
bool identity_of_folder(folder_walk* walk, file_id& identity);
// The next entry but "." and ".."; false at the end.
bool next_entry(folder_walk* walk, folder_entry& entry);
void close_folder(folder_walk* walk);

// A folder that the inputs of a walk are opened in when their whole path is
// too long for the system (see longest_opened_path in run/file_names.h): a
// descriptor of its own, which outlives the walk's. nullptr without a
// descriptor or memory, and on Windows, where inputs are opened by name.
input_folder* share_folder(folder_walk* walk);
void free_input_folder(input_folder* folder);
// The POSIX descriptor that such a folder holds.
int input_folder_descriptor(const input_folder* folder);

// Gives the output the input's modification time (and on Windows its
// creation time as well). The output's buffered bytes are all written.
bool copy_file_time(std::FILE* input, std::FILE* output);

// Whether an output could be opened for writing at the path, judged without
// creating or changing anything: an existing file may be written, or its
// folder exists and may be written into (an output is opened in a folder
// that stands; folders a run of many would make are judged as it enters them).
bool output_could_be_opened(const path_char* path);
