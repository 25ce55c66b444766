// What Emscripten's file layer on Node (NODERAWFS) does otherwise than the
// system when a file is opened, which no call of the platform's reaches
// (platform/node/ asks Node itself for the rest):
// - Node's file calls read and write at a position on every file they
//   opened, which a pipe, a FIFO, a socket or a terminal refuses: such a
//   file is marked to be read and written in order instead. Its seeks, which
//   that layer would take, are refused by the stdio door as the system
//   refuses them, from what the platform asks Node (stream_seeks), so that
//   the tool passes over its chunks by reading. Devices that take a
//   position, such as /dev/null or a disk, stay seekable, as natively.
// - The system opens an output without waiting for a FIFO's reader, and
//   refuses one that has none; Node's open leaves O_NONBLOCK out and would
//   wait for ever. A FIFO is therefore tried for a reader first, without
//   waiting.
Module['preRun'] = [function () {
  var nodeFs = require('fs');
  var tty = require('tty');
  function inOrderOnly(nfd) {
    var stat = nodeFs.fstatSync(nfd);
    return stat.isFIFO() || stat.isSocket() || tty.isatty(nfd);
  }
  function refuseFifoWithoutReader(path) {
    var stat = null;
    try { stat = nodeFs.statSync(path); } catch (e) { return; }
    if (!stat.isFIFO()) return;
    try {
      nodeFs.closeSync(nodeFs.openSync(path, nodeFs.constants.O_WRONLY | nodeFs.constants.O_NONBLOCK));
    } catch (e) {
      if (e.code === 'ENXIO') throw new FS.ErrnoError(ERRNO_CODES.ENXIO);
      throw e;
    }
  }
  var open = FS.open;
  FS.open = function (path, flags) {
    if (typeof path === 'string' && typeof flags === 'number' && (flags & 3) !== 0) {
      refuseFifoWithoutReader(path);
    }
    var stream = open.apply(this, arguments);
    if (stream.nfd !== undefined && inOrderOnly(stream.nfd)) {
      stream.seekable = false;
    }
    return stream;
  };
}];
