#include "run/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

// 1 when Node set the output's dates to the input's (web/node_streams.js).
EM_JS(int, node_copy_file_time, (int input, int output),
      { return Module['copyFileTime'] ? Module['copyFileTime'](input, output) : 0; });
#endif

bool is_folder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

named_path look_at_path(const char* path)
{
    struct stat info;
    if (stat(path, &info) == 0)
        return S_ISDIR(info.st_mode) ? named_path::folder : named_path::other;
    return errno == ENOENT || errno == ENOTDIR ? named_path::missing : named_path::other;
}

bool path_exists(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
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
    return kind == entry_kind::folder ? entry_kind::other : kind;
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
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path.c_str()));
}

bool copy_file_time(std::FILE* input, std::FILE* output)
{
#ifdef __EMSCRIPTEN__
    // The build's futimens sets a time far from the one given: Node's own
    // call sets it (web/node_streams.js), after the last byte is written so
    // that no later write moves it. Where there is no Node (the page), there
    // is no date to set, which the run then reports.
    if (std::fflush(output) != 0)
        return false;
    return node_copy_file_time(fileno(input), fileno(output)) == 1;
#else
    struct stat info;
    if (fstat(fileno(input), &info) != 0)
        return false;
    timespec times[2] = {info.st_atim, info.st_mtim};
    return futimens(fileno(output), times) == 0;
#endif
}

bool output_could_be_opened(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return !S_ISDIR(info.st_mode) && access(path.c_str(), W_OK) == 0;
    std::string::size_type cut = path.find_last_of('/');
    std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
}

std::FILE* open_null_output()
{
    return std::fopen("/dev/null", "wb");
}
