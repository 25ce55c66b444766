/*
 * Collects printed text in a temporary file and hands it back as one string. open_capture supplies
 * the stream to write to; close_capture, called once after a successful open, rewinds it, reads it
 * all and closes it, which deletes the file.
 */
#include "run/capture.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

// A temporary file that goes when it is closed: Windows has no stream in
// memory.
bool open_capture(text_capture& capture)
{
    capture = {nullptr, nullptr, 0};
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"mvl", 0, name))
        return false;
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return false;
    }
    // From here the descriptor owns the handle, so a later failure closes the descriptor alone.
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
    // The rewind is also what allows reading after writing on one stream.
    if (std::fflush(capture.stream) == 0 && std::fseek(capture.stream, 0, SEEK_SET) == 0) {
        char block[4096];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, capture.stream)) > 0;)
            text.append(block, got);
    }
    std::fclose(capture.stream);
    return text;
}
