#pragma once

#include <cstdint>
#include <cstdio>

// What tells the file behind a stream from another: its volume and its index
// there, and whether it is a regular file, by the stream's descriptor. False
// where the stream cannot tell (no descriptor; on Windows, anything but a
// disk file). A matter of the platform.
struct stream_identity {
    std::uint64_t volume = 0, index = 0;
    bool regular = false;
};
bool identify_stream(std::FILE* stream, stream_identity& identity);

inline bool same_identity(const stream_identity& one, const stream_identity& other)
{
    return one.volume == other.volume && one.index == other.index;
}

// Whether the stream's file can be sought at all. POSIX systems and Windows
// answer yes and let each seek tell; the Node build asks Node, as its file
// layer takes a seek on a pipe, a socket or a terminal that the system
// refuses. The stdio door refuses every seek of a stream that cannot be
// sought, as the system would.
bool stream_seeks(std::FILE* stream);
