/*
 * Opens, compares and removes files by narrow path, with one implementation for Windows and one
 * for other systems. On Windows each path is taken as UTF-8 and converted to a wide string just
 * before the system call, and wide arguments are converted to UTF-8 the opposite way. Nothing is
 * kept between calls.
 */
#include "run/file_names.h"

#include <sys/stat.h>

#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace {

std::wstring wide_name(const char* utf8)
{
    // With -1 as input length the count includes the terminating NUL: "a.wav" gives 6, and the
    // resize below trims the string to 5. Zero means the conversion failed, which yields an empty
    // name.
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

std::string utf8_name(const wchar_t* wide)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(length - 1));
    return utf8;
}

} // namespace

std::FILE* open_file(const char* path, const char* mode)
{
    return _wfopen(wide_name(path).c_str(), wide_name(mode).c_str());
}

// Windows' stat has no inode numbers; the library asks the system for the
// files' identities instead. Elsewhere stat serves, without the start-up cost
// of that library.
bool names_same_file(const char* first_path, const char* second_path)
{
    // With an error code, a failed lookup returns false instead of throwing.
    std::error_code no_such_file;
    return std::filesystem::equivalent(std::filesystem::path(wide_name(first_path)),
                                       std::filesystem::path(wide_name(second_path)), no_such_file);
}

void remove_regular_file(const char* path)
{
    std::wstring name = wide_name(path);
    struct _stat64 info;
    if (_wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG)
        _wremove(name.c_str());
}

// Keeps the order and count of argv, so indexes still match.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8_name(argv[i]));
    return arguments;
}

#else

std::FILE* open_file(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

bool names_same_file(const char* first_path, const char* second_path)
{
    struct stat first, second;
    // Inode numbers are unique only within one device, so both must match; a failed stat gives
    // false.
    return stat(first_path, &first) == 0 && stat(second_path, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void remove_regular_file(const char* path)
{
    struct stat info;
    // stat follows symlinks but remove does not: for a link to a regular file, the link goes and
    // its target stays.
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode))
        std::remove(path);
}

#endif
