#include "run/output_file.h"
#include "run/owned_files.h"
#include "run/progress_line.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>

#include "platform/windows/file_identity.h"

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Set once the run has decided its outcome: a console event ends the tool
// with the run's own status from then on.
std::atomic<bool> holding{false};

std::uint64_t index_of(const file_identity& identity)
{
    return static_cast<std::uint64_t>(identity.index_high) << 32 | identity.index_low;
}

// The name goes only while it still is the file the run opened, looked at
// without following a link; the file is emptied first. False when the name
// of the opened file could not be removed, or a file that stays could not be
// emptied.
bool discard_file(const wchar_t* path, HANDLE handle, std::uint64_t volume, std::uint64_t index)
{
    FILE_END_OF_FILE_INFO empty = {};
    bool emptied = SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty);
    HANDLE named = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool name_gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return name_gone && emptied;
    }
    file_identity identity;
    unsigned long attributes = 0;
    bool still_the_opened_file = identity_of_handle(named, identity, &attributes) &&
                                 identity.volume == volume && index_of(identity) == index &&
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

// Ctrl-C, Ctrl-Break, a closed console window: every owned output is
// discarded and the tool ends at once with the status the console's default
// gives, before a run can write another byte. Once the run has decided its
// outcome, the event is taken as handled and the run ends with its own.
BOOL WINAPI discard_outputs_and_end(DWORD)
{
    if (holding.load())
        return TRUE;
    discard_every_owned();
    erase_progress_line_now();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// Takes charge of the file in its claimed slot, and empties it: false when
// no handle is left or it cannot be emptied.
bool take_charge(int slot, HANDLE file)
{
    file_identity identity;
    HANDLE own_handle = nullptr;
    if (!identity_of_handle(file, identity) ||
        !DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own_handle, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    hold_owned(slot, {reinterpret_cast<std::intptr_t>(own_handle), identity.volume, index_of(identity)});
    return SetEndOfFile(file);
}

} // namespace

// Windows does not call the handler for Ctrl-C when the tool was started with
// Ctrl-C ignored, so that setting is kept as it is.
void catch_ending_signals()
{
    SetConsoleCtrlHandler(discard_outputs_and_end, TRUE);
}

void hold_ending_signals()
{
    holding.store(true);
}

// Opened for writing and shared for reading and deletion but not for
// writing: a second run that tries to write the same file is refused while
// this one holds it. The file is created or opened as it is, taken charge
// of, and only then emptied, so that an interruption never leaves a file
// emptied and not owned.
bool open_output(const wchar_t* path, output_file& output)
{
    output = {nullptr, -1};
    int slot = claim_owned(path);
    if (slot < 0)
        return false;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        drop_claimed(slot);
        return false;
    }
    bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    // Only a file on disk is owned: a device or a pipe holds nothing that a
    // failed run could leave behind.
    bool on_disk = GetFileType(file) == FILE_TYPE_DISK;
    if (on_disk && !take_charge(slot, file)) {
        drop_claimed(slot);
        CloseHandle(file);
        if (created)
            DeleteFileW(path);  // made just now by this run, and not to be left
        return false;
    }
    if (on_disk) {
        arm_owned(slot);
        output.owned_slot = slot;
    } else {
        drop_claimed(slot);
    }
    int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(file);
        end_ownership(output, true);
        return false;
    }
    output.stream = _wfdopen(descriptor, L"wb");
    if (!output.stream) {
        _close(descriptor);
        end_ownership(output, true);
        return false;
    }
    return true;
}

bool end_ownership(output_file& output, bool discard)
{
    if (output.owned_slot < 0)
        return true;
    int slot = output.owned_slot;
    output.owned_slot = -1;
    return end_owned(slot, discard);
}

bool discard_held_file(const wchar_t* path, const file_hold& hold)
{
    return discard_file(path, reinterpret_cast<HANDLE>(hold.handle), hold.volume, hold.index);
}

void release_hold(const file_hold& hold)
{
    CloseHandle(reinterpret_cast<HANDLE>(hold.handle));
}

// Async-signal-safe as the POSIX one: WriteFile alone, from the handler's
// thread.
void erase_progress_line_now()
{
    long width = progress_width;
    if (width <= 0)
        return;
    const char spaces[] = "                                ";
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(console, "\r", 1, &written, nullptr);
    for (; width > 0; width -= 32)
        WriteFile(console, spaces, static_cast<DWORD>(width < 32 ? width : 32), &written, nullptr);
    WriteFile(console, "\r", 1, &written, nullptr);
}
