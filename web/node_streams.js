// Node's file calls read and write at a position on every file they opened,
// which a pipe, a FIFO, a socket or a terminal refuses. Marked unseekable,
// such a file is read and written in order instead, and a seek on it fails
// as it does natively, so that the tool passes over its chunks by reading.
// Devices that take a position, such as /dev/null or a disk, stay seekable,
// as they are natively.
//
// The standard streams count as terminals only where they are, so that the
// listing shows a chunk ID's raw bytes to a pipe or a file, as natively.
//
// -p: the output gets its input's dates through Node's own futimes on the
// files' Node descriptors (the build's futimens sets a date far from the one
// given). Node passes the date as a double number of seconds, so it keeps
// it to about a microsecond, not to the nanosecond as natively.
Module['copyFileTime'] = function (input, output) {
  try {
    var nodeFs = require('fs');
    var from = FS.getStream(input), to = FS.getStream(output);
    if (!from || !to || from.nfd === undefined || to.nfd === undefined) return 0;
    var stat = nodeFs.fstatSync(from.nfd);
    nodeFs.futimesSync(to.nfd, stat.atimeMs / 1000, stat.mtimeMs / 1000);
    return 1;
  } catch (e) {
    return 0;
  }
};
Module['preRun'] = [function () {
  var nodeFs = require('fs');
  var tty = require('tty');
  function inOrderOnly(nfd) {
    var stat = nodeFs.fstatSync(nfd);
    return stat.isFIFO() || stat.isSocket() || tty.isatty(nfd);
  }
  // Natively the output is opened without waiting for a FIFO's reader, and
  // refused when there is none; Node's open would wait for ever. A FIFO is
  // therefore tried for a reader first, without waiting.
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
  var llseek = FS.llseek;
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
  FS.llseek = function (stream) {
    if (stream.seekable === false) {
      throw new FS.ErrnoError(ERRNO_CODES.ESPIPE);
    }
    return llseek.apply(this, arguments);
  };
  var createStandardStreams = FS.createStandardStreams;
  FS.createStandardStreams = function () {
    createStandardStreams.apply(this, arguments);
    for (var fd = 0; fd <= 2; ++fd) FS.streams[fd].tty = tty.isatty(fd);
  };
}];
