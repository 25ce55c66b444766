/*
 * Looks at paths, walks folders and prepares outputs through the Windows file calls. A walk is
 * owned by its caller: open_folder allocates it, next_entry overwrites its one `found` record at
 * each step, and close_folder ends the search and frees it. The path checks read attributes only,
 * so they create nothing, and their answers can be outdated by the time a file is opened.
 */
#include "run/folders.h"

#include <io.h>
#include <windows.h>

#include <io.h>

#include <cstdint>

bool is_folder(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

named_path look_at_path(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? named_path::folder : named_path::other;
    DWORD error = GetLastError();
    // Only these two errors prove that nothing is there. Others, such as refused access, leave it
    // open, so the path counts as `other`.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? named_path::missing : named_path::other;
}

bool path_exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

struct folder_walk {
    HANDLE find;
    WIN32_FIND_DATAW found;
    bool pending;  // `found` holds an entry not yet handed out
};

folder_walk* open_folder(const std::wstring& path)
{
    folder_walk* walk = new folder_walk{};
    std::wstring pattern = path;
    if (pattern.empty() || !is_separator(pattern.back()))
        pattern += L'\\';
    pattern += L'*';
    walk->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &walk->found, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    // Null is returned with nothing left to free, so close_folder is only for a walk that opened.
    if (walk->find == INVALID_HANDLE_VALUE) {
        delete walk;
        return nullptr;
    }
    walk->pending = true;
    return walk;
}

namespace {

// A junction or a symlink to a folder is never walked; a symlink to a file
// is opened as the file it names.
entry_kind kind_of(const WIN32_FIND_DATAW& found)
{
    bool folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return folder ? entry_kind::other : entry_kind::file;
    return folder ? entry_kind::folder : entry_kind::file;
}

} // namespace

bool next_entry(folder_walk* walk, folder_entry& entry)
{
    for (;;) {
        // The order of the test matters: a pending entry must skip FindNextFileW, which would
        // overwrite it unseen.
        if (!walk->pending && !FindNextFileW(walk->find, &walk->found))
            return false;
        walk->pending = false;
        std::wstring name = walk->found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        entry = {name, kind_of(walk->found)};
        return true;
    }
}

void close_folder(folder_walk* walk)
{
    FindClose(walk->find);
    delete walk;
}

bool make_folder(const std::wstring& path)
{
    // GetLastError has to be read straight after the failed call, before is_folder makes its own
    // and can change it.
    return CreateDirectoryW(path.c_str(), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && is_folder(path.c_str()));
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

// Only the direct parent is considered for a missing path: `out\a.wav` needs `out` to be a folder
// already, and a bare `a.wav` needs the current one. An existing path passes unless it is a folder
// or read-only.
bool output_could_be_opened(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    std::size_t end = path.size();
    while (end > 0 && !is_separator(path[end - 1]))
        --end;
    if (end == 0)
        return is_folder(L".");
    std::wstring folder = path.substr(0, end - 1);
    // `C:\a.wav` is cut to `C:`, which would mean that drive's current folder, so the separator is
    // put back to name the root.
    if (folder.empty() || (folder.size() == 2 && folder[1] == L':'))
        folder += L'\\';
    attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::FILE* open_null_output()
{
    // NUL is the device that discards what is written to it.
    return _wfopen(L"NUL", L"wb");
}
