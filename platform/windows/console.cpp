#include "run/console.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// the process was started without their handles, so no file takes them.
void open_standard_streams() {}

// Windows' C runtime takes line buffering for full buffering, so each print
// goes out unbuffered, whole: a line reaches the console as it is printed.
void print_lines_at_once()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The console's control handler runs on a thread of its own, beside the
// thread that prints: the lines go out as they are printed.
bool console_lines_gathered()
{
    return false;
}

bool write_console_part(const char* block, std::size_t size, std::atomic<std::size_t>& sent)
{
    std::size_t from = sent.load();
    if (from < size && std::fwrite(block + from, 1, size - from, stdout) != size - from)
        return false;
    sent.store(size);
    return std::fflush(stdout) == 0;
}

void write_console_now(const char* bytes, std::size_t size)
{
    std::fwrite(bytes, 1, size, stdout);
}

namespace {

// Whether the handle may only append (FILE_APPEND_DATA without
// FILE_WRITE_DATA), as the system's FileAccessInformation (class 8) tells;
// one that cannot be told is taken as appending.
bool only_appends(HANDLE file)
{
    struct io_status {
        union {
            LONG status;
            void* pointer;
        };
        ULONG_PTR information;
    };
    using query_file = LONG(WINAPI*)(HANDLE, io_status*, void*, ULONG, int);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "NtQueryInformationFile") : nullptr;
    if (!found)
        return true;
    query_file query = nullptr;
    std::memcpy(&query, &found, sizeof query);
    ACCESS_MASK access = 0;
    io_status status{};
    if (query(file, &status, &access, sizeof access, 8) < 0)
        return true;
    return (access & FILE_APPEND_DATA) && !(access & FILE_WRITE_DATA);
}

} // namespace

std::int64_t console_file_offset()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    LARGE_INTEGER zero{}, at{};
    if (out == INVALID_HANDLE_VALUE || !out || GetFileType(out) != FILE_TYPE_DISK || only_appends(out) ||
        !SetFilePointerEx(out, zero, &at, FILE_CURRENT))
        return -1;
    return at.QuadPart;
}

bool cut_console_back(std::int64_t whole_end, std::int64_t tried_end)
{
    std::int64_t at = console_file_offset();
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    LARGE_INTEGER size{}, to{};
    if (at < whole_end || at > tried_end || !GetFileSizeEx(out, &size) || size.QuadPart != at)
        return false;
    to.QuadPart = whole_end;
    return SetFilePointerEx(out, to, nullptr, FILE_BEGIN) && SetEndOfFile(out);
}
