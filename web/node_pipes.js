// Node's file calls read and write at a position on every file they opened,
// which a pipe, a FIFO or a terminal refuses. Marked unseekable, such a file
// is read and written in order instead, and a seek on it fails as it does
// natively, so that the tool passes over its chunks by reading.
Module['preRun'] = [function () {
  var nodeFs = require('fs');
  var open = FS.open;
  var llseek = FS.llseek;
  FS.open = function () {
    var stream = open.apply(this, arguments);
    if (stream.nfd !== undefined && !nodeFs.fstatSync(stream.nfd).isFile()) {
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
}];
