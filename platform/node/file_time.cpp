// -p in the Node build: the output gets its input's dates through Node's own
// futimes on the files' Node descriptors, as the build's futimens sets a
// date far from the one given. Node takes a date as a double number of
// seconds, so it keeps it to about a microsecond, where the native tool
// keeps the nanosecond. Where there is no Node (the page), there is no date
// to set, which the run then reports.

#include <emscripten/emscripten.h>

#include "run/folders.h"

namespace {

// 1 when Node set the dates of `output` to those of `input` (both the
// build's descriptors, each carrying Node's own as nfd).
EM_JS(int, node_copy_file_time, (int input, int output), {
    try {
        if (typeof require !== 'function') return 0;
        var from = FS.getStream(input), to = FS.getStream(output);
        if (!from || !to || from.nfd === undefined || to.nfd === undefined) return 0;
        var nodeFs = require('fs');
        var status = nodeFs.fstatSync(from.nfd);
        nodeFs.futimesSync(to.nfd, status.atimeMs / 1000, status.mtimeMs / 1000);
        return 1;
    } catch (error) {
        return 0;
    }
});

} // namespace

// After the last byte is written, so that no later write moves the date.
bool copy_file_time(std::FILE* input, std::FILE* output)
{
    if (std::fflush(output) != 0)
        return false;
    return node_copy_file_time(fileno(input), fileno(output)) == 1;
}
