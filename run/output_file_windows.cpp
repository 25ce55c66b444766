#include "run/output_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The regular file that the run opened, while it owns it: the name it was
// opened by, a handle of its own that outlives the stream, and its identity.
// The console's control handler runs on a thread of its own, so the lock
// keeps it and the run from ending the ownership at the same time.
struct owned_file {
    const wchar_t* path;
    HANDLE handle;
    file_identity identity;
};
owned_file owned;
bool owning = false;
SRWLOCK owner_lock = SRWLOCK_INIT;

// The name goes only while it still is the file the run opened, looked at
// without following a link; the file is emptied first. False when the name
// of the opened file could not be removed, or a file that stays could not be
// emptied.
bool discard_owned_file()
{
    FILE_END_OF_FILE_INFO empty = {};
    bool emptied = SetFileInformationByHandle(owned.handle, FileEndOfFileInfo, &empty, sizeof empty);
    HANDLE named = CreateFileW(owned.path, DELETE | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool name_gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return name_gone && emptied;
    }
    file_identity identity;
    unsigned long attributes = 0;
    bool still_the_opened_file = identity_of_handle(named, identity, &attributes) &&
                                 same_identity(identity, owned.identity) &&
                                 !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    bool discarded = emptied;
    if (still_the_opened_file) {
        // Removed through the handle that was checked, so no other file can
        // take the name's place in between.
        FILE_DISPOSITION_INFO disposition = {TRUE};
        discarded = SetFileInformationByHandle(named, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(named);
    return discarded;
}

// Ctrl-C, Ctrl-Break, a closed console window: the output is discarded and
// the tool ends at once with the status the console's default gives, before
// the run can write another byte.
BOOL WINAPI discard_output_and_end(DWORD)
{
    AcquireSRWLockExclusive(&owner_lock);
    if (owning)
        discard_owned_file();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// Only a regular file is ever owned: a device or a pipe holds nothing that a
// failed run could leave behind.
void take_charge(const wchar_t* path, HANDLE file)
{
    file_identity identity;
    HANDLE own_handle = nullptr;
    if (GetFileType(file) != FILE_TYPE_DISK || !identity_of_handle(file, identity) ||
        !DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own_handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    AcquireSRWLockExclusive(&owner_lock);
    owned = {path, own_handle, identity};
    owning = true;
    ReleaseSRWLockExclusive(&owner_lock);
}

bool end_ownership(bool discard)
{
    AcquireSRWLockExclusive(&owner_lock);
    bool removed = true;
    if (owning) {
        if (discard)
            removed = discard_owned_file();
        CloseHandle(owned.handle);
        owning = false;
    }
    ReleaseSRWLockExclusive(&owner_lock);
    return removed;
}

} // namespace

// Windows does not call the handler for Ctrl-C when the tool was started with
// Ctrl-C ignored, so that setting is kept as it is.
void catch_ending_signals()
{
    SetConsoleCtrlHandler(discard_output_and_end, TRUE);
}

// Opened as the C runtime opens "wb" (created or truncated, shared for
// reading and writing), and shared for deletion as well, so that the file
// can be removed by its name while the stream still holds it.
std::FILE* open_output(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    take_charge(path, file);
    int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(file);
        end_ownership(true);
        return nullptr;
    }
    std::FILE* output = _wfdopen(descriptor, L"wb");
    if (!output) {
        _close(descriptor);
        end_ownership(true);
    }
    return output;
}

void keep_output()
{
    end_ownership(false);
}

bool discard_output()
{
    return end_ownership(true);
}
