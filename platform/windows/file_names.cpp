#include "run/file_names.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/file_identity.h"

std::FILE* open_input(const wchar_t* path)
{
    return _wfopen(path, L"rb");
}

// Windows has no FIFOs in its folders: opened as any input.
std::FILE* open_input_without_waiting(const wchar_t* path, bool& no_writer)
{
    no_writer = false;
    return open_input(path);
}

bool identity_of_handle(void* handle, file_identity& identity, unsigned long* attributes)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    if (attributes)
        *attributes = information.dwFileAttributes;
    return true;
}

bool same_identity(const file_identity& first, const file_identity& second)
{
    return first.volume == second.volume && first.index_high == second.index_high &&
           first.index_low == second.index_low;
}

namespace {

// Windows' stat has no file index; the file is asked for it, opened for no
// access at all, so that neither file is changed or locked.
bool identity_of_name(const wchar_t* path, file_identity& identity)
{
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = identity_of_handle(file, identity);
    CloseHandle(file);
    return known;
}

} // namespace

bool names_same_file(const wchar_t* first_path, const wchar_t* second_path)
{
    file_identity first, second;
    return identity_of_name(first_path, first) && identity_of_name(second_path, second) &&
           same_identity(first, second);
}

const wchar_t folder_separator = L'\\';

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool is_absolute_path(const std::wstring& path)
{
    return (!path.empty() && is_separator(path[0])) || (path.size() >= 2 && path[1] == L':');
}

// UTF-8, an unpaired surrogate encoded as if it were a character, so that
// every name the file system holds can be told from every other.
std::string name_bytes(const std::wstring& name)
{
    std::string bytes;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint32_t c = name[i];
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
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring name(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &name[0], length);
    return name;
}

namespace {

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
    if (matches.empty()) {
        expanded.push_back(argument);
        return;
    }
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
