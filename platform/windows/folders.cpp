#include "run/folders.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "platform/windows/file_identity.h"

bool is_folder(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool path_exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool identity_of_path(const wchar_t* path, file_id& identity)
{
    // Opened for no access at all, so that the folder is neither changed nor
    // locked; a folder needs the backup semantics.
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    file_identity found;
    bool known = identity_of_handle(file, found);
    CloseHandle(file);
    if (known)
        identity = {found.volume, static_cast<std::uint64_t>(found.index_high) << 32 | found.index_low};
    return known;
}

// Windows walks by name: an open folder is its search and its path.
struct folder_walk {
    HANDLE find;
    WIN32_FIND_DATAW found;
    bool pending;  // `found` holds an entry not yet handed out
    owned_path path;
};

folder_opening open_folder(const wchar_t* path, folder_walk*& walk)
{
    walk = nullptr;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? folder_opening::missing
                                                                               : folder_opening::failed;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return folder_opening::not_folder;
    auto* made = static_cast<folder_walk*>(std::calloc(1, sizeof(folder_walk)));
    if (!made)
        return folder_opening::no_memory;
    std::size_t size = path_length(path);
    owned_path pattern;
    if (!copy_path(made->path, path, size) || !join_path(pattern, path, size, L"*", 1)) {
        free_path(made->path);
        std::free(made);
        return folder_opening::no_memory;
    }
    made->find = FindFirstFileExW(pattern.chars, FindExInfoBasic, &made->found, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    free_path(pattern);
    if (made->find == INVALID_HANDLE_VALUE) {
        free_path(made->path);
        std::free(made);
        return folder_opening::failed;
    }
    made->pending = true;
    walk = made;
    return folder_opening::opened;
}

folder_opening open_subfolder(folder_walk*, const wchar_t*, const wchar_t* path, folder_walk*& walk)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        walk = nullptr;
        return folder_opening::failed;  // a junction or a symlink put there meanwhile
    }
    return open_folder(path, walk);
}

folder_opening open_parent_folder(folder_walk*, const wchar_t* path, folder_walk*& walk)
{
    return open_folder(path, walk);
}

bool identity_of_folder(folder_walk* walk, file_id& identity)
{
    return identity_of_path(walk->path.chars, identity);
}

namespace {

// A junction or a symlink to a folder is never walked; a symlink to a file
// is opened as the file it names.
entry_kind kind_of(const WIN32_FIND_DATAW& found)
{
    bool folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return folder ? entry_kind::folder_link : entry_kind::file;
    return folder ? entry_kind::folder : entry_kind::file;
}

} // namespace

bool next_entry(folder_walk* walk, folder_entry& entry)
{
    for (;;) {
        if (!walk->pending && !FindNextFileW(walk->find, &walk->found))
            return false;
        walk->pending = false;
        const wchar_t* name = walk->found.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0)
            continue;
        entry = {name, path_length(name), kind_of(walk->found)};
        return true;
    }
}

void close_folder(folder_walk* walk)
{
    FindClose(walk->find);
    free_path(walk->path);
    std::free(walk);
}

input_folder* share_folder(folder_walk*)
{
    return nullptr;
}

void free_input_folder(input_folder*) {}

int input_folder_descriptor(const input_folder*)
{
    return -1;
}

namespace {

HANDLE handle_of(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

} // namespace

bool copy_file_time(std::FILE* input, std::FILE* output)
{
    FILETIME created, accessed, written;
    return GetFileTime(handle_of(input), &created, &accessed, &written) &&
           SetFileTime(handle_of(output), &created, nullptr, &written);
}

bool output_could_be_opened(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    std::size_t end = path_length(path);
    while (end > 0 && !is_separator(path[end - 1]))
        --end;
    if (end == 0)
        return is_folder(L".");
    // The folder's name, with a separator after a drive alone ("C:" is the
    // drive's current folder, "C:\\" its root).
    owned_path folder;
    std::size_t size = end - 1;
    bool drive_alone = size == 0 || (size == 2 && path[1] == L':');
    if (!copy_path(folder, path, drive_alone ? size + 1 : size))
        return false;
    attributes = GetFileAttributesW(folder.chars);
    free_path(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
