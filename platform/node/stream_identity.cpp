// The Node build's identity of a stream's file: the file system the
// program sees is Node's own (NODERAWFS), but Emscripten's fstat answers for
// the standard streams with a console device of its own. The file behind a
// descriptor is asked of Node itself: the standard streams are Node's
// descriptors 0 to 2, every other stream carries Node's descriptor (nfd).
// So is whether it can be sought: Node's layer takes a seek on any stream
// and then reads and writes at that position, which a pipe, a FIFO, a
// socket or a terminal refuses. Where there is no Node (the page's worker),
// nothing is told, and each seek tells.

#include <emscripten/emscripten.h>

#include "platform/node/node_descriptor.h"
#include "wave/stream_identity.h"

namespace {

EM_JS(int, node_descriptor, (int descriptor), {
    try {
        if (typeof require !== 'function') return -1;
        if (descriptor <= 2) return descriptor;
        var stream = FS.getStream(descriptor);
        return stream && stream.nfd !== undefined ? stream.nfd : -1;
    } catch (error) {
        return -1;
    }
});

// Positions and inode numbers below 2^53 are held exactly by a double.
EM_JS(int, node_identity, (int nodeDescriptor, double* volume, double* index, int* regular), {
    try {
        var status = require('fs').fstatSync(nodeDescriptor);
        HEAPF64[volume >> 3] = status.dev;
        HEAPF64[index >> 3] = status.ino;
        HEAP32[regular >> 2] = status.isFile() ? 1 : 0;
        return 1;
    } catch (error) {
        return 0;
    }
});

// 1 for a file that is read and written in order alone; 0 where it can be
// sought, or nothing is known.
EM_JS(int, node_in_order_only, (int nodeDescriptor), {
    try {
        var status = require('fs').fstatSync(nodeDescriptor);
        return status.isFIFO() || status.isSocket() || require('tty').isatty(nodeDescriptor) ? 1 : 0;
    } catch (error) {
        return 0;
    }
});

} // namespace

int node_descriptor_of(std::FILE* stream)
{
    int descriptor = fileno(stream);
    return descriptor < 0 ? -1 : node_descriptor(descriptor);
}

bool identify_stream(std::FILE* stream, stream_identity& identity)
{
    int descriptor = node_descriptor_of(stream);
    double volume = 0, index = 0;
    int regular = 0;
    if (descriptor < 0 || !node_identity(descriptor, &volume, &index, &regular))
        return false;
    identity.volume = static_cast<std::uint64_t>(volume);
    identity.index = static_cast<std::uint64_t>(index);
    identity.regular = regular != 0;
    return true;
}

bool stream_seeks(std::FILE* stream)
{
    int descriptor = node_descriptor_of(stream);
    return descriptor < 0 || node_in_order_only(descriptor) == 0;
}
