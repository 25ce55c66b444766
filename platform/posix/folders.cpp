#include "run/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool is_folder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool path_exists(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

bool identity_of_path(const char* path, file_id& identity)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

struct folder_walk {
    DIR* folder;
};

struct input_folder {
    int descriptor;
};

namespace {

folder_opening failure_of(int error)
{
    switch (error) {
    case ENOENT:
        return folder_opening::missing;
    case ENOTDIR:
        return folder_opening::not_folder;
    case EMFILE:
    case ENFILE:
        return folder_opening::no_descriptors;
    case ENOMEM:
        return folder_opening::no_memory;
    default:
        return folder_opening::failed;
    }
}

// The walk of an open folder's descriptor; closed and nullptr when it cannot
// be made.
folder_opening walk_of(int descriptor, folder_walk*& walk)
{
    walk = nullptr;
    if (descriptor < 0)
        return failure_of(errno);
    auto* made = static_cast<folder_walk*>(std::malloc(sizeof(folder_walk)));
    DIR* folder = made ? fdopendir(descriptor) : nullptr;
    if (!folder) {
        int error = made ? errno : ENOMEM;
        std::free(made);
        close(descriptor);
        return failure_of(error);
    }
    made->folder = folder;
    walk = made;
    return folder_opening::opened;
}

const int folder_flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The kind as the entry tells it where it can, so that a folder of many
// files costs no stat for each; a symlink is followed, but never walked.
entry_kind kind_of_mode(mode_t mode)
{
    if (S_ISREG(mode))
        return entry_kind::file;
    return S_ISDIR(mode) ? entry_kind::folder : entry_kind::not_regular;
}

entry_kind kind_of(DIR* folder, const dirent& entry)
{
    if (entry.d_type == DT_REG)
        return entry_kind::file;
    if (entry.d_type == DT_DIR)
        return entry_kind::folder;
    struct stat info;
    if (entry.d_type == DT_UNKNOWN) {
        if (fstatat(dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return entry_kind::other;
        if (!S_ISLNK(info.st_mode))
            return kind_of_mode(info.st_mode);
    } else if (entry.d_type != DT_LNK) {
        return entry_kind::not_regular;
    }
    if (fstatat(dirfd(folder), entry.d_name, &info, 0) != 0)
        return errno == ENOENT || errno == ELOOP ? entry_kind::broken_link : entry_kind::other;
    entry_kind kind = kind_of_mode(info.st_mode);
    return kind == entry_kind::folder ? entry_kind::folder_link : kind;
}

} // namespace

folder_opening open_folder(const char* path, folder_walk*& walk)
{
    return walk_of(open(path, folder_flags), walk);
}

folder_opening open_subfolder(folder_walk* parent, const char* name, const char*, folder_walk*& walk)
{
    return walk_of(openat(dirfd(parent->folder), name, folder_flags | O_NOFOLLOW), walk);
}

folder_opening open_parent_folder(folder_walk* child, const char*, folder_walk*& walk)
{
    return walk_of(openat(dirfd(child->folder), "..", folder_flags), walk);
}

bool identity_of_folder(folder_walk* walk, file_id& identity)
{
    struct stat info;
    if (fstat(dirfd(walk->folder), &info) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

bool next_entry(folder_walk* walk, folder_entry& entry)
{
    while (dirent* found = readdir(walk->folder)) {
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        entry = {name, std::strlen(name), kind_of(walk->folder, *found)};
        return true;
    }
    return false;
}

void close_folder(folder_walk* walk)
{
    closedir(walk->folder);
    std::free(walk);
}

input_folder* share_folder(folder_walk* walk)
{
    auto* shared = static_cast<input_folder*>(std::malloc(sizeof(input_folder)));
    if (!shared)
        return nullptr;
    shared->descriptor = fcntl(dirfd(walk->folder), F_DUPFD_CLOEXEC, 0);
    if (shared->descriptor < 0) {
        std::free(shared);
        return nullptr;
    }
    return shared;
}

void free_input_folder(input_folder* folder)
{
    if (!folder)
        return;
    close(folder->descriptor);
    std::free(folder);
}

int input_folder_descriptor(const input_folder* folder)
{
    return folder->descriptor;
}

bool output_could_be_opened(const char* path)
{
    struct stat info;
    if (stat(path, &info) == 0)
        return !S_ISDIR(info.st_mode) && access(path, W_OK) == 0;
    const char* cut = std::strrchr(path, '/');
    if (!cut)
        return stat(".", &info) == 0 && S_ISDIR(info.st_mode) && access(".", W_OK | X_OK) == 0;
    // The folder's name alone; without memory for it nothing can be told.
    owned_path folder;
    if (cut == path ? !copy_path(folder, "/", 1) : !copy_path(folder, path, static_cast<std::size_t>(cut - path)))
        return false;
    bool writable = stat(folder.chars, &info) == 0 && S_ISDIR(info.st_mode) && access(folder.chars, W_OK | X_OK) == 0;
    free_path(folder);
    return writable;
}
