// The file system's primitives of run/file_system.h on Windows' own calls.
// A folder that the run enters is its whole path, kept for it: Windows
// opens no name relative to a folder's handle, so the names in it are
// joined to that path.

#include "run/file_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

// Names in the working folder are whole paths.
const system_handle working_folder = 0;

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest path Windows takes, in UTF-16 units.
constexpr std::size_t longest_path = 32767;

struct entered_path {
    wchar_t* path;
};

HANDLE handle_of(system_handle file)
{
    return reinterpret_cast<HANDLE>(file);
}

const wchar_t* folder_path(system_handle folder)
{
    return folder == working_folder ? nullptr : reinterpret_cast<entered_path*>(folder)->path;
}

// The name joined to the folder's path into `buffer`; false when too long.
bool join(system_handle folder, const wchar_t* name, wchar_t* buffer, std::size_t room)
{
    const wchar_t* base = folder_path(folder);
    std::size_t base_length = base ? std::wcslen(base) : 0, name_length = std::wcslen(name);
    bool separator = base_length > 0 && base[base_length - 1] != L'\\' && base[base_length - 1] != L'/';
    if (base_length + separator + name_length + 1 > room)
        return false;
    if (base_length)
        std::wmemcpy(buffer, base, base_length);
    if (separator)
        buffer[base_length++] = L'\\';
    std::wmemcpy(buffer + base_length, name, name_length + 1);
    return true;
}

// The joined path, malloc'd; nullptr when it cannot be made.
wchar_t* joined(system_handle folder, const wchar_t* name)
{
    std::size_t room = (folder_path(folder) ? std::wcslen(folder_path(folder)) : 0) + std::wcslen(name) + 2;
    auto* path = static_cast<wchar_t*>(std::malloc(room * sizeof(wchar_t)));
    if (path && !join(folder, name, path, room)) {
        std::free(path);
        path = nullptr;
    }
    return path;
}

file_opening opening_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return file_opening::exists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return file_opening::missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
        return file_opening::denied;
    case ERROR_TOO_MANY_OPEN_FILES:
        return file_opening::no_descriptors;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return file_opening::no_memory;
    default:
        return file_opening::failed;
    }
}

// The C runtime's calls (its descriptors, its streams) tell by errno.
file_opening opening_of_errno(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
        return file_opening::no_descriptors;
    case ENOMEM:
        return file_opening::no_memory;
    default:
        return file_opening::failed;
    }
}

// The path joined on the stack: the run makes and opens files while a slot
// of its own is taken, when no memory may be taken.
HANDLE create(system_handle folder, const wchar_t* name, DWORD access, DWORD disposition, DWORD flags)
{
    wchar_t path[longest_path + 1];
    if (!join(folder, name, path, longest_path + 1)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path, access, share_all, nullptr, disposition, flags, nullptr);
}

file_opening opened(HANDLE file, system_handle& result)
{
    if (file == INVALID_HANDLE_VALUE)
        return opening_of(GetLastError());
    result = reinterpret_cast<system_handle>(file);
    return file_opening::opened;
}

std::int64_t nanoseconds_since_1970(const FILETIME& time)
{
    const std::int64_t since_1601 =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    return (since_1601 - 116444736000000000) * 100;
}

// The lock: one byte far past any end a file has, so that it holds off
// another run's lock and no one's reads or writes.
OVERLAPPED lock_place()
{
    OVERLAPPED place = {};
    place.Offset = 0xFFFFFFFE;
    place.OffsetHigh = 0x7FFFFFFF;
    return place;
}

bool fill(HANDLE file, file_facts& facts)
{
    facts = file_facts();
    if (GetFileType(file) != FILE_TYPE_DISK)
        return true;  // a device or a pipe: `other`, of no identity
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return false;
    DWORD attributes = information.dwFileAttributes;
    facts.kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? file_kind::link
                 : attributes & FILE_ATTRIBUTE_DIRECTORY   ? file_kind::folder
                                                           : file_kind::regular;
    facts.volume = information.dwVolumeSerialNumber;
    facts.index = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    facts.size = static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    facts.links = information.nNumberOfLinks;
    // A file whose name was replaced, or removed, while a handle of it is
    // open: no name is left it.
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending)
        facts.links = 0;
    facts.modified = nanoseconds_since_1970(information.ftLastWriteTime);
    return true;
}

} // namespace

file_opening make_file(system_handle folder, const wchar_t* name, std::uint32_t, system_handle& file)
{
    return opened(create(folder, name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL), file);
}

file_opening make_file_through_link(system_handle folder, const wchar_t* name, system_handle& file, wchar_t*& made)
{
    made = nullptr;
    HANDLE opened_file = create(folder, name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (opened_file == INVALID_HANDLE_VALUE)
        return opening_of(GetLastError());
    // A file that appeared where the link leads meanwhile is none of this run's.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(opened_file);
        return file_opening::exists;
    }
    DWORD length = GetFinalPathNameByHandleW(opened_file, nullptr, 0, FILE_NAME_NORMALIZED);
    made = length ? static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t))) : nullptr;
    bool no_memory = length && !made;
    if (!made || GetFinalPathNameByHandleW(opened_file, made, length + 1, FILE_NAME_NORMALIZED) == 0) {
        std::free(made);
        made = nullptr;
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(opened_file, FileDispositionInfo, &disposition, sizeof disposition);
        CloseHandle(opened_file);
        return no_memory ? file_opening::no_memory : file_opening::failed;
    }
    file = reinterpret_cast<system_handle>(opened_file);
    return file_opening::opened;
}

file_opening open_file(system_handle folder, const wchar_t* name, bool follow_link, system_handle& file,
                       bool& readable, bool& writable, file_facts& facts)
{
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    readable = writable = true;
    HANDLE opened_file = create(folder, name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, flags);
    DWORD refused = GetLastError();
    if (opened_file == INVALID_HANDLE_VALUE && refused == ERROR_ACCESS_DENIED) {
        readable = false;
        opened_file = create(folder, name, GENERIC_WRITE, OPEN_EXISTING, flags);
    }
    if (opened_file == INVALID_HANDLE_VALUE && refused == ERROR_ACCESS_DENIED) {
        // Opened to be judged alone (-n, the same file): it may not be written.
        readable = true;
        writable = false;
        opened_file = create(folder, name, GENERIC_READ, OPEN_EXISTING, flags);
    }
    if (opened_file == INVALID_HANDLE_VALUE) {
        readable = writable = false;
        return opening_of(refused);
    }
    if (!fill(opened_file, facts) || (!follow_link && facts.kind == file_kind::link)) {
        CloseHandle(opened_file);
        readable = writable = false;
        return facts.kind == file_kind::link ? file_opening::link : file_opening::failed;
    }
    return opened(opened_file, file);
}

bool try_lock(system_handle file)
{
    if (GetFileType(handle_of(file)) != FILE_TYPE_DISK)
        return true;
    OVERLAPPED place = lock_place();
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place))
        return true;
    DWORD error = GetLastError();
    return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
}

bool facts_of(system_handle file, file_facts& facts)
{
    return fill(handle_of(file), facts);
}

bool facts_of_name(system_handle folder, const wchar_t* name, file_facts& facts)
{
    wchar_t path[longest_path + 1];
    if (!join(folder, name, path, sizeof path / sizeof path[0]))
        return false;
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = fill(file, facts);
    CloseHandle(file);
    return known;
}

bool keeps_times_coarsely(system_handle file)
{
    wchar_t system[MAX_PATH + 1] = L"";
    if (!GetVolumeInformationByHandleW(handle_of(file), nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH + 1))
        return false;
    return std::wcscmp(system, L"FAT") == 0 || std::wcscmp(system, L"FAT32") == 0 || std::wcscmp(system, L"exFAT") == 0;
}

std::int64_t read_at(system_handle file, void* bytes, std::size_t count, std::uint64_t offset)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_of(file), bytes, static_cast<DWORD>(count), &got, &at) && GetLastError() != ERROR_HANDLE_EOF)
        return -1;
    return got;
}

file_opening stream_for_reading(system_handle file, std::FILE*& stream)
{
    stream = nullptr;
    HANDLE reader = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(file), GetCurrentProcess(), &reader, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return opening_of(GetLastError());
    int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(reader), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) {
        file_opening why = opening_of_errno(errno);
        CloseHandle(reader);
        return why;
    }
    stream = _wfdopen(descriptor, L"rb");
    if (!stream) {
        file_opening why = opening_of_errno(errno);
        _close(descriptor);
        return why;
    }
    std::rewind(stream);
    return file_opening::opened;
}

file_opening stream_for_writing(system_handle file, bool unbuffered, std::FILE*& stream)
{
    stream = nullptr;
    LARGE_INTEGER start = {};
    SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN);  // a device or a pipe stands where it is
    int descriptor = _open_osfhandle(file, _O_WRONLY | _O_BINARY);
    if (descriptor == -1)
        return opening_of_errno(errno);
    // Without memory for the stream the descriptor stays as it is (its
    // closing would close the handle, which is still the caller's).
    stream = _wfdopen(descriptor, L"wb");
    if (!stream)
        return opening_of_errno(errno);
    if (unbuffered)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    return file_opening::opened;
}

file_opening open_null_stream(std::FILE*& stream)
{
    stream = _wfopen(L"NUL", L"wb");
    return stream ? file_opening::opened : opening_of_errno(errno);
}

system_handle handle_of_stream(std::FILE* stream)
{
    std::intptr_t handle = _get_osfhandle(_fileno(stream));
    return handle == -1 || handle == -2 ? no_file : handle;
}

bool empty_file(system_handle file)
{
    FILE_END_OF_FILE_INFO empty = {};
    return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &empty, sizeof empty);
}

bool set_mode_like(system_handle, const file_facts&, const file_facts&)
{
    return true;  // the attributes of a file that may be written need nothing kept
}

// Without memory taken (the paths on the stack): the run calls it while a
// slot of its own is taken.
bool rename_over(system_handle folder, const wchar_t* from, const wchar_t* to, system_handle& held)
{
    if (held != no_file)
        CloseHandle(handle_of(held));
    held = no_file;
    wchar_t from_path[longest_path + 1], to_path[longest_path + 1];
    return join(folder, from, from_path, longest_path + 1) && join(folder, to, to_path, longest_path + 1) &&
           MoveFileExW(from_path, to_path, MOVEFILE_REPLACE_EXISTING);
}

// The name goes only while it still is the file of that identity, looked at
// without following a link, and removed through the handle that was checked,
// so that no other file can take the name's place in between.
bool remove_if_same(system_handle folder, const wchar_t* name, std::uint64_t volume, std::uint64_t index)
{
    wchar_t path[longest_path + 1];
    if (!join(folder, name, path, sizeof path / sizeof path[0]))
        return false;
    HANDLE named = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    file_facts facts;
    bool same = fill(named, facts) && facts.kind == file_kind::regular && facts.volume == volume && facts.index == index;
    bool removed = true;
    if (same) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        removed = SetFileInformationByHandle(named, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(named);
    return removed;
}

void close_file(system_handle file)
{
    CloseHandle(handle_of(file));
}

file_opening final_path(system_handle folder, const wchar_t* name, wchar_t*& path)
{
    path = nullptr;
    HANDLE file = create(folder, name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE)
        return opening_of(GetLastError());
    DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    path = length ? static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t))) : nullptr;
    file_opening result = path ? file_opening::opened : length ? file_opening::no_memory : file_opening::failed;
    if (path && GetFinalPathNameByHandleW(file, path, length + 1, FILE_NAME_NORMALIZED) == 0) {
        std::free(path);
        path = nullptr;
        result = file_opening::failed;
    }
    CloseHandle(file);
    return result;
}

file_opening enter_folder(system_handle folder, const wchar_t* name, bool follow_link, bool make,
                          system_handle& entered)
{
    wchar_t* path = joined(folder, name);
    auto* kept = static_cast<entered_path*>(std::malloc(sizeof(entered_path)));
    if (!path || !kept) {
        std::free(path);
        std::free(kept);
        return file_opening::no_memory;
    }
    if (make)
        CreateDirectoryW(path, nullptr);
    DWORD attributes = GetFileAttributesW(path);
    file_opening result = file_opening::opened;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        result = opening_of(GetLastError());
        if (result != file_opening::missing && result != file_opening::no_descriptors &&
            result != file_opening::no_memory)
            result = file_opening::failed;
    }
    else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow_link)
        result = file_opening::link;
    else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        result = file_opening::failed;
    if (result != file_opening::opened) {
        std::free(path);
        std::free(kept);
        return result;
    }
    kept->path = path;
    entered = reinterpret_cast<system_handle>(kept);
    return file_opening::opened;
}

void close_folder(system_handle folder)
{
    if (folder == working_folder)
        return;
    auto* kept = reinterpret_cast<entered_path*>(folder);
    std::free(kept->path);
    std::free(kept);
}

bool folder_takes_files(system_handle folder)
{
    const wchar_t* path = folder_path(folder);
    DWORD attributes = GetFileAttributesW(path ? path : L".");
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_READONLY);
}

void sleep_milliseconds(int milliseconds)
{
    Sleep(static_cast<DWORD>(milliseconds));
}
