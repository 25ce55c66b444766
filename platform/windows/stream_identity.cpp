#include <io.h>
#include <windows.h>

#include "wave/stream_identity.h"

// A disk file's volume and index, from the stream's handle: a console, a
// pipe or NUL tells none.
bool identify_stream(std::FILE* stream, stream_identity& identity)
{
    int descriptor = _fileno(stream);
    if (descriptor < 0)
        return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(handle, &information) == 0)
        return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    identity.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

// Each seek tells.
bool stream_seeks(std::FILE*)
{
    return true;
}
