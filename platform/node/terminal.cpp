// Whether a stream is a terminal, asked of Node: Emscripten's own console
// counts every standard stream as a terminal, a pipe or a file included.
// Where there is no Node (the page's worker), nothing is a terminal.

#include <emscripten/emscripten.h>

#include "platform/node/node_descriptor.h"
#include "wave/listing.h"

namespace {

EM_JS(int, node_is_terminal, (int nodeDescriptor), {
    try {
        return require('tty').isatty(nodeDescriptor) ? 1 : 0;
    } catch (error) {
        return 0;
    }
});

} // namespace

bool is_terminal(std::FILE* stream)
{
    int descriptor = node_descriptor_of(stream);
    return descriptor >= 0 && node_is_terminal(descriptor) == 1;
}
