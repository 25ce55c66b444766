#include "run/file_names.h"

#include <windows.h>

#include "platform/windows/file_identity.h"

std::FILE* open_input(const wchar_t* path)
{
    return _wfopen(path, L"rb");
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
