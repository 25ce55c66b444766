/*
 * Carries the Windows side of a batch: it expands wildcards, walks and makes folders, checks
 * outputs, captures text in a temporary file and runs worker threads. A walk goes from open_folder
 * through next_entry until that gives false, then to close_folder; a capture goes from
 * open_capture to close_capture. Workers started by start_threads share one body and context,
 * coordinate through a batch_sync, and are gathered by join_threads, which also frees their group.
 * Names stay UTF-16 inside; name_bytes and name_from_list convert to and from UTF-8.
 */
#include "run/batch_files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

const wchar_t folder_separator = L'\\';

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A colon in second place is enough, so `C:\a` and `C:a` both count, as does `\a` with no drive.
bool is_absolute_path(const std::wstring& path)
{
    return (!path.empty() && is_separator(path[0])) || (path.size() >= 2 && path[1] == L':');
}

bool is_folder(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
    // The search already returns the first entry here, which is why `pending` is set below:
    // next_entry must hand that one out before it asks for another. FindExInfoBasic leaves out the
    // short 8.3 names, which nothing here reads.
    walk->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &walk->found, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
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
    // A junction carries the directory bit too, so this bit has to be tested before the entry may
    // be called a folder; otherwise a link back to a parent could make a walk go round without
    // end.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return folder ? entry_kind::other : entry_kind::file;
    return folder ? entry_kind::folder : entry_kind::file;
}

} // namespace

bool next_entry(folder_walk* walk, folder_entry& entry)
{
    for (;;) {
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
    // ERROR_ALREADY_EXISTS also comes when a file has the name, hence the second look. The parent
    // folder must exist, as one level is made at a time.
    return CreateDirectoryW(path.c_str(), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && is_folder(path.c_str()));
}

namespace {

// The handle still belongs to the stream: closing it here would pull it from under the C runtime.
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

bool regular_file_size(const wchar_t* path, std::uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // The cast comes before the shift because a DWORD has 32 bits and can't be shifted by 32. High
    // 1 and low 5 give 4294967301.
    size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

// Judges without creating anything. An existing path must be neither a folder nor read-only; for a
// missing one the nearest existing ancestor must be a folder. With `out\a\b.wav` and only `out`
// present, `out\a` is missing, then `out` is found and the answer is true. A relative path that
// runs out of separators is judged by the current folder.
bool output_could_be_opened(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    std::wstring folder = path;
    for (;;) {
        std::size_t end = folder.size();
        while (end > 0 && !is_separator(folder[end - 1]))
            --end;
        if (end == 0)
            return is_folder(L".");
        folder.resize(end - 1);
        // Cutting at the separator turns `\a` into nothing and `C:\a` into `C:`, which means the
        // drive's current folder; the separator put back makes each the root again.
        if (folder.empty() || (folder.size() == 2 && folder[1] == L':'))
            folder += L'\\';
        attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return attributes & FILE_ATTRIBUTE_DIRECTORY;
        // A root has no parent. Without this stop, `C:\` on an absent drive would be cut and
        // rebuilt for ever.
        if (is_separator(folder.back()))
            return false;
    }
}

std::FILE* open_null_output()
{
    return _wfopen(L"NUL", L"wb");
}

// A temporary file that goes when it is closed: Windows has no stream in
// memory.
bool open_capture(text_capture& capture)
{
    capture = {nullptr, nullptr, 0};
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    // Given 0 as its number, GetTempFileNameW picks an unused name and creates the empty file, so
    // CREATE_ALWAYS below opens one that exists.
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"mvl", 0, name))
        return false;
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Delete-on-close takes effect only through an open handle, so the empty file has to be
        // removed by name.
        DeleteFileW(name);
        return false;
    }
    // Ownership moves up step by step: the descriptor takes over the handle, then the stream takes
    // over the descriptor. On failure just the topmost owner is closed, since closing it closes
    // what lies below.
    int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(file);
        return false;
    }
    capture.stream = _fdopen(descriptor, "w+b");
    if (!capture.stream)
        _close(descriptor);
    return capture.stream != nullptr;
}

std::string close_capture(text_capture& capture)
{
    std::string text;
    // C requires a flush or a seek between writing and reading one stream. If either fails the
    // text comes back empty, but the stream is still closed and the file goes with it.
    if (std::fflush(capture.stream) == 0 && std::fseek(capture.stream, 0, SEEK_SET) == 0) {
        char block[4096];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, capture.stream)) > 0;)
            text.append(block, got);
    }
    std::fclose(capture.stream);
    return text;
}

// UTF-8, an unpaired surrogate encoded as if it were a character, so that
// every name the file system holds can be told from every other.
std::string name_bytes(const std::wstring& name)
{
    std::string bytes;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint32_t c = name[i];
        // A surrogate pair is joined and `++i` steps over its second half: D83D DE00 gives 10000 +
        // F400 + 200 = 1F600 in hex. A half without its partner falls through to the three-byte
        // case.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | c >> 6);
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | c >> 12);
            bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | c >> 18);
            bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

std::wstring name_from_list(const std::string& bytes)
{
    // The first call measures, the second fills. Empty input gives length 0 and so an empty name.
    // With flags 0, malformed UTF-8 becomes replacement characters instead of an error.
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring name(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &name[0], length);
    return name;
}

namespace {

// Wildcards count only in the last part of the path. For `in\*.wav` name_start is 3, and a found
// `a.wav` becomes `in\a.wav`, since the search returns names without their folder. The colon also
// ends the prefix, for `C:*.wav`.
void add_matches(const std::wstring& argument, std::vector<std::wstring>& expanded)
{
    std::size_t name_start = argument.size();
    while (name_start > 0 && !is_separator(argument[name_start - 1]) && argument[name_start - 1] != L':')
        --name_start;
    if (argument.find_first_of(L"*?", name_start) == std::wstring::npos) {
        expanded.push_back(argument);
        return;
    }
    std::vector<std::wstring> matches;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW(argument.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                matches.push_back(argument.substr(0, name_start) + name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // A pattern that matches nothing is kept as typed, so the argument doesn't vanish from the
    // list.
    if (matches.empty()) {
        expanded.push_back(argument);
        return;
    }
    // The search order depends on the file system. Sorting is within one argument; the arguments
    // keep their own order, and a file matched by two of them is listed twice.
    std::sort(matches.begin(), matches.end());
    expanded.insert(expanded.end(), matches.begin(), matches.end());
}

} // namespace

// cmd.exe hands `*.wav` over as it is typed.
std::vector<std::wstring> expand_wildcards(const std::vector<std::wstring>& arguments)
{
    std::vector<std::wstring> expanded;
    for (const std::wstring& argument : arguments)
        add_matches(argument, expanded);
    return expanded;
}

int processor_count()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? static_cast<int>(system.dwNumberOfProcessors) : 1;
}

bool threads_available()
{
    return true;
}

struct batch_sync {
    SRWLOCK lock;
    CONDITION_VARIABLE conditions[2];
};

batch_sync* make_sync()
{
    batch_sync* sync = static_cast<batch_sync*>(std::malloc(sizeof(batch_sync)));
    if (!sync)
        return nullptr;
    InitializeSRWLock(&sync->lock);
    for (CONDITION_VARIABLE& condition : sync->conditions)
        InitializeConditionVariable(&condition);
    return sync;
}

void free_sync(batch_sync* sync)
{
    // Slim locks and condition variables have no destroy call, so freeing the memory is enough
    // once no thread holds or waits on them.
    std::free(sync);
}

void lock_sync(batch_sync* sync)
{
    AcquireSRWLockExclusive(&sync->lock);
}

void unlock_sync(batch_sync* sync)
{
    ReleaseSRWLockExclusive(&sync->lock);
}

// Call with the lock held exclusively, as lock_sync takes it; the final 0 says so. The result is
// dropped, so the caller checks its condition again after a wake or a timeout.
void wait_sync(batch_sync* sync, int which, int milliseconds)
{
    SleepConditionVariableSRW(&sync->conditions[which], &sync->lock,
                              milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds), 0);
}

void wake_sync(batch_sync* sync, int which)
{
    WakeConditionVariable(&sync->conditions[which]);
}

void wake_all_sync(batch_sync* sync, int which)
{
    WakeAllConditionVariable(&sync->conditions[which]);
}

struct thread_group {
    int count;
    void (*body)(void*);
    void* context;
    HANDLE* threads;
};

namespace {

DWORD WINAPI run_thread(void* group)
{
    thread_group& started = *static_cast<thread_group*>(group);
    started.body(started.context);
    return 0;
}

} // namespace

// Null means no memory, and then no thread runs. Otherwise the group may hold fewer threads than
// asked for, even none: ask started_threads. Body and context are set before the first thread
// starts, because run_thread reads them from the group.
thread_group* start_threads(int count, void (*body)(void*), void* context)
{
    thread_group* group = static_cast<thread_group*>(std::malloc(sizeof(thread_group)));
    HANDLE* threads = static_cast<HANDLE*>(std::malloc(sizeof(HANDLE) * static_cast<std::size_t>(count)));
    if (!group || !threads) {
        std::free(group);
        std::free(threads);
        return nullptr;
    }
    *group = {0, body, context, threads};
    // `count` rises only after a thread has started, so it marks how many handles are valid. The
    // first failure ends the attempt.
    while (group->count < count && (threads[group->count] = CreateThread(nullptr, 0, run_thread, group, 0, nullptr)))
        ++group->count;
    return group;
}

int started_threads(const thread_group* group)
{
    return group ? group->count : 0;
}

// Frees the group only when each thread has ended, as they read it. Waiting one by one avoids the
// limit of 64 handles in a single multiple wait.
void join_threads(thread_group* group)
{
    if (!group)
        return;
    for (int i = 0; i < group->count; ++i) {
        WaitForSingleObject(group->threads[i], INFINITE);
        CloseHandle(group->threads[i]);
    }
    std::free(group->threads);
    std::free(group);
}

double monotonic_seconds()
{
    // Milliseconds since the system started, so 1500 gives 1.5; only differences between two
    // readings mean anything. The 64-bit count doesn't wrap after 49.7 days as the 32-bit one
    // does.
    return static_cast<double>(GetTickCount64()) / 1000.0;
}
