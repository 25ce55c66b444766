// The converter's files inside the page's worker (added to the converter with
// --pre-js, so it sees the module's own FS). One conversion reads the user's
// file where it lies and writes the converted file in pieces, so that a
// recording is never copied whole into memory on its way in, and its output is
// never copied again as it grows:
//
//   /in/recording   the picked File, through WORKERFS: read in slices with
//                   FileReaderSync, a few MiB ahead of the tool's reads (a
//                   small file is read whole beforehand, see page_worker.js)
//   /out/recording  the output, kept as a list of 1 MiB pieces; a converted
//                   file leaves as one Blob made of them
//
// Module.convertBlob(blob, outputLimit, bytes) runs the tool's conversion on
// one file and tells what came of it by the run's outcome name. A small file
// may come with its bytes already read (an ArrayBuffer), which then serve
// every read of it.

var INPUT_FOLDER = '/in';
var OUTPUT_FOLDER = '/out';
var INPUT_PATH = INPUT_FOLDER + '/recording';
var OUTPUT_PATH = OUTPUT_FOLDER + '/recording';
var READ_AHEAD = 4 * 1024 * 1024;
var PIECE_SIZE = 1024 * 1024;
var CONSOLE_LIMIT = 1024 * 1024;  // what the tool prints for one file, at most

// The C library's error numbers (WASI's), which this build does not carry
// as names.
var ERRNO = {EFBIG: 22, EINVAL: 28, EIO: 29, ENOENT: 44, ENOMEM: 48, EPERM: 63};

// The tool's listing, as bytes: the page decodes it once the run is over.
var consoleBytes = new Uint8Array(4096);
var consoleLength = 0;
var consoleDropped = 0;
Module['stdout'] = function (byte) {
  if (byte === null) return;
  if (consoleLength === CONSOLE_LIMIT) {
    ++consoleDropped;
    return;
  }
  if (consoleLength === consoleBytes.length) {
    var grown = new Uint8Array(Math.min(CONSOLE_LIMIT, consoleBytes.length * 2));
    grown.set(consoleBytes);
    consoleBytes = grown;
  }
  consoleBytes[consoleLength++] = byte;
};
Module['stderr'] = function () {};

// What went wrong outside the tool during the current run: the browser's
// error on a read, or an output too large to keep.
var readFailure = null;
var outputTooLarge = false;
var outputLimit = Infinity;

// The file system hands over the module's memory as signed bytes; copies
// between arrays of one type are plain copies.
function bytesOf(buffer, offset, length) {
  return new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);
}

// Reads of the input: the tool asks for 1 KiB and 64 KiB at a time; each
// FileReaderSync call is a trip to the browser, so the slice is read ahead. A
// read the browser refuses (the file changed or vanished since it was picked)
// is a failed read for the tool, and the browser's reason is kept.
var readAhead = {blob: null, start: 0, bytes: new Uint8Array(0)};
function readInput(stream, buffer, offset, length, position) {
  var blob = stream.node.contents;
  var size = stream.node.size;
  if (position >= size || length === 0) return 0;
  var end = Math.min(position + length, size);
  var cached = readAhead.blob === blob && position >= readAhead.start &&
               end <= readAhead.start + readAhead.bytes.length;
  if (!cached) {
    try {
      var slice = blob.slice(position, Math.min(size, Math.max(end, position + READ_AHEAD)));
      readAhead.bytes = new Uint8Array(WORKERFS.reader.readAsArrayBuffer(slice));
    } catch (error) {
      readAhead.blob = null;
      readFailure = error;
      throw new FS.ErrnoError(ERRNO.EIO);
    }
    readAhead.blob = blob;
    readAhead.start = position;
    end = Math.min(end, position + readAhead.bytes.length);
    if (end <= position) return 0;  // the file is shorter than it said
  }
  bytesOf(buffer, offset, end - position).set(readAhead.bytes.subarray(position - readAhead.start, end - readAhead.start));
  return end - position;
}

// The output folder: files of pieces. Only what a run does to its output is
// offered: create, write and seek, truncate, stat, unlink.
var PIECES = {
  mount: function () {
    return PIECES.createNode(null, '/', 16384 | 511, 0);  // S_IFDIR, 0777
  },
  createNode: function (parent, name, mode, dev) {
    var node = FS.createNode(parent, name, mode, dev);
    node.node_ops = PIECES.node_ops;
    node.stream_ops = PIECES.stream_ops;
    node.timestamp = Date.now();
    node.contents = FS.isDir(mode) ? {} : null;
    node.pieces = [];
    node.size = 0;
    if (parent) parent.contents[name] = node;
    return node;
  },
  node_ops: {
    getattr: function (node) {
      var time = new Date(node.timestamp);
      return {dev: 2, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0,
              size: FS.isDir(node.mode) ? 4096 : node.size, atime: time, mtime: time, ctime: time,
              blksize: PIECE_SIZE, blocks: Math.ceil(node.size / 512)};
    },
    setattr: function (node, attr) {
      if (attr.mode !== undefined) node.mode = attr.mode;
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
      if (attr.size !== undefined) PIECES.resize(node, attr.size);
    },
    lookup: function () {
      throw new FS.ErrnoError(ERRNO.ENOENT);
    },
    mknod: function (parent, name, mode, dev) {
      if (!FS.isFile(mode)) throw new FS.ErrnoError(ERRNO.EPERM);
      return PIECES.createNode(parent, name, mode, dev);
    },
    unlink: function (parent, name) {
      delete parent.contents[name];
    },
    readdir: function (node) {
      return ['.', '..'].concat(Object.keys(node.contents));
    },
  },
  stream_ops: {
    read: function (stream, buffer, offset, length, position) {
      var node = stream.node;
      var end = Math.min(position + length, node.size), done = 0;
      while (position + done < end) {
        var at = position + done, piece = node.pieces[Math.floor(at / PIECE_SIZE)];
        var from = at % PIECE_SIZE, count = Math.min(PIECE_SIZE - from, end - at);
        if (piece) bytesOf(buffer, offset + done, count).set(piece.subarray(from, from + count));
        else bytesOf(buffer, offset + done, count).fill(0);
        done += count;
      }
      return done;
    },
    write: function (stream, buffer, offset, length, position) {
      var node = stream.node;
      if (position + length > outputLimit) {
        outputTooLarge = true;
        throw new FS.ErrnoError(ERRNO.EFBIG);
      }
      var done = 0;
      while (done < length) {
        var at = position + done, index = Math.floor(at / PIECE_SIZE);
        var from = at % PIECE_SIZE, count = Math.min(PIECE_SIZE - from, length - done);
        if (!node.pieces[index]) {
          try {
            node.pieces[index] = new Uint8Array(PIECE_SIZE);
          } catch (error) {  // the browser has no more memory to give
            outputTooLarge = true;
            throw new FS.ErrnoError(ERRNO.ENOMEM);
          }
        }
        node.pieces[index].set(bytesOf(buffer, offset + done, count), from);
        done += count;
      }
      node.size = Math.max(node.size, position + length);
      node.timestamp = Date.now();
      return length;
    },
    llseek: function (stream, offset, whence) {
      var position = offset;
      if (whence === 1) position += stream.position;  // SEEK_CUR
      else if (whence === 2) position += stream.node.size;  // SEEK_END
      if (position < 0) throw new FS.ErrnoError(ERRNO.EINVAL);
      return position;
    },
  },
  resize: function (node, size) {
    var kept = Math.ceil(size / PIECE_SIZE);
    node.pieces.length = Math.min(node.pieces.length, kept);
    var last = node.pieces[kept - 1];
    if (last && size % PIECE_SIZE) last.fill(0, size % PIECE_SIZE);
    node.size = size;
  },
  // The file as one Blob (each Blob made costs a trip to the browser).
  take: function (node) {
    var parts = [];
    for (var at = 0; at < node.size; at += PIECE_SIZE) {
      var piece = node.pieces[at / PIECE_SIZE] || new Uint8Array(PIECE_SIZE);
      parts.push(piece.subarray(0, Math.min(PIECE_SIZE, node.size - at)));
    }
    node.pieces = [];
    return new Blob(parts, {type: 'audio/wav'});
  },
};

function existingNode(path) {
  try {
    return FS.lookupPath(path).node;
  } catch (error) {
    return null;
  }
}

Module['preRun'] = [function () {
  WORKERFS.stream_ops.read = readInput;
  FS.mkdir(INPUT_FOLDER);
  FS.mkdir(OUTPUT_FOLDER);
  FS.mount(PIECES, {}, OUTPUT_FOLDER);
}];

// One file through the tool's run. The result is plain data and a Blob, for
// postMessage: the outcome's name, what the tool printed, the converted file
// when there is one, and what the browser said when it could not read the
// input or keep the output.
Module['convertBlob'] = function (blob, limit, bytes) {
  consoleLength = 0;
  consoleDropped = 0;
  readFailure = null;
  outputTooLarge = false;
  outputLimit = limit || Infinity;
  if (bytes && bytes.byteLength === blob.size) readAhead = {blob: blob, start: 0, bytes: new Uint8Array(bytes)};
  FS.mount(WORKERFS, {blobs: [{name: 'recording', data: blob}]}, INPUT_FOLDER);
  var outcome;
  try {
    outcome = ccall('convert_recording', 'number', ['string', 'string'], [INPUT_PATH, OUTPUT_PATH]);
  } finally {
    FS.unmount(INPUT_FOLDER);
    readAhead.blob = null;
    readAhead.bytes = new Uint8Array(0);
  }
  var name = ccall('outcome_name', 'string', ['number'], [outcome]);
  var node = existingNode(OUTPUT_PATH);
  var output = null;
  if (node) {
    if (name === 'converted') output = PIECES.take(node);
    FS.unlink(OUTPUT_PATH);
  }
  return {
    outcome: name,
    console: new TextDecoder('utf-8').decode(consoleBytes.subarray(0, consoleLength)),
    consoleDropped: consoleDropped,
    output: output,
    readError: readFailure ? String(readFailure.name || readFailure) : null,
    outputTooLarge: outputTooLarge,
  };
};
