// Whether a stream is a terminal, asked of Node: Emscripten's own console
// counts every standard stream as a terminal, a pipe or a file included.
// The standard streams are Node's descriptors 0 to 2; every other stream
// carries Node's descriptor (nfd). Where there is no Node (the page's
// worker), nothing is a terminal.

#include <emscripten/emscripten.h>

#include "wave/listing.h"

namespace {

EM_JS(int, node_is_terminal, (int descriptor), {
    try {
        if (typeof require !== 'function') return 0;
        var nodeDescriptor = descriptor;
        if (descriptor > 2) {
            var stream = FS.getStream(descriptor);
            if (!stream || stream.nfd === undefined) return 0;
            nodeDescriptor = stream.nfd;
        }
        return require('tty').isatty(nodeDescriptor) ? 1 : 0;
    } catch (error) {
        return 0;
    }
});

} // namespace

bool is_terminal(std::FILE* stream)
{
    int descriptor = fileno(stream);
    return descriptor >= 0 && node_is_terminal(descriptor) == 1;
}
