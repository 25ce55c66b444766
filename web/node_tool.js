// The Node tool, `node morventa.js INPUT OUTPUT`: the command line's run
// for Node, around the same library call as the page's (stream_entry.cpp),
// on Node's own file descriptors. Added with --pre-js, so it sees the module.
//
// It does what the native run does with its files, with what Node offers:
// opens the input; refuses an output that is the input; opens the output
// without truncating it and without waiting for a FIFO's reader, then empties
// it if it is a regular file; converts; and on failure removes the output's
// name only while it is still the regular file that was opened, having
// emptied it first. A pipe, a FIFO, a socket or a terminal is read and
// written in order and refuses a seek, as natively. Node has no signal
// handlers that could run during a conversion, and no file locks.
// In a scope of its own: the module's code shares this script's.
(() => {
  'use strict';

  let nodeFs = require('fs');
  let nodeTty = require('tty');
  const O = nodeFs.constants;

  // The listing is the module's standard output: on a terminal Emscripten's own,
  // which the library sees as a terminal; elsewhere the bytes as they come.
  let consoleIsTerminal = nodeTty.isatty(1);
  let consoleLine = [];
  function writeConsole(bytes) {
    try {
      writeAll({fd: 1, seekable: false}, bytes);
    } catch (error) {
      if (error.code !== 'EPIPE') throw error;  // a reader that has gone reads nothing more
    }
  }
  function flushConsole() {
    if (consoleLine.length) writeConsole(Uint8Array.from(consoleLine));
    consoleLine = [];
  }
  Module['print'] = (line) => { writeConsole(Buffer.from(line + '\n')); };
  if (!consoleIsTerminal) {
    Module['stdout'] = (byte) => {
      if (byte === null) return;
      consoleLine.push(byte);
      if (byte === 10) flushConsole();  // each line as it is printed, as natively
    };
  }
  Module['noInitialRun'] = true;

  // Waits a moment without turning the event loop: a FIFO's reader that is
  // behind, since Node cannot clear O_NONBLOCK from a descriptor.
  let pause = new Int32Array(new SharedArrayBuffer(4));
  function writeAll(file, bytes) {
    for (let done = 0; done < bytes.length;) {
      try {
        let at = file.seekable ? file.position + done : null;
        done += nodeFs.writeSync(file.fd, bytes, done, bytes.length - done, at);
      } catch (error) {
        if (error.code !== 'EAGAIN') throw error;
        Atomics.wait(pause, 0, 0, 1);
      }
    }
  }

  // What a conversion reads and writes: {fd, seekable, position}.
  let files = [];
  function inOrderOnly(stat, fd) {
    return stat.isFIFO() || stat.isSocket() || nodeTty.isatty(fd);
  }
  function described(fd) {
    let stat = nodeFs.fstatSync(fd);
    return {fd: fd, seekable: !inOrderOnly(stat, fd), position: 0, stat: stat};
  }

  Module['morventaStreams'] = {
    read: (stream, bytes) => {
      let file = files[stream];
      try {
        let count = nodeFs.readSync(file.fd, bytes, 0, bytes.length, file.seekable ? file.position : null);
        file.position += count;
        return count;
      } catch (error) {
        return -1;
      }
    },
    write: (stream, bytes) => {
      let file = files[stream];
      try {
        writeAll(file, bytes);
      } catch (error) {
        return -1;
      }
      file.position += bytes.length;
      return bytes.length;
    },
    seek: (stream, offset, whence) => {
      let file = files[stream];
      if (!file.seekable) return -1;
      let position = offset + (whence === 1 ? file.position : whence === 2 ? nodeFs.fstatSync(file.fd).size : 0);
      if (position < 0) return -1;
      file.position = position;
      return position;
    },
  };

  function opened(path, flags) {
    try {
      return nodeFs.openSync(path, flags, 0o666);
    } catch (error) {
      return -1;
    }
  }

  function sameFile(first, second) {
    try {
      let a = nodeFs.statSync(first), b = nodeFs.statSync(second);
      return a.dev === b.dev && a.ino === b.ino;
    } catch (error) {
      return false;
    }
  }

  function stillTheOpenedFile(path, stat) {
    try {
      let named = nodeFs.lstatSync(path);
      return named.isFile() && named.dev === stat.dev && named.ino === stat.ino;
    } catch (error) {
      return false;
    }
  }

  // Opened without truncating and without waiting for a FIFO's reader (there
  // is none: ENXIO); a regular file is emptied only once it is open.
  function openOutput(path) {
    let flags = O.O_WRONLY | O.O_NONBLOCK | O.O_NOCTTY;
    let fd = opened(path, flags | O.O_CREAT | O.O_EXCL), created = fd >= 0;
    if (fd < 0) fd = opened(path, flags | O.O_CREAT);
    if (fd < 0) return null;
    let file = described(fd);
    file.path = path;
    if (file.stat.isFile()) {
      try {
        nodeFs.ftruncateSync(fd);
      } catch (error) {
        nodeFs.closeSync(fd);
        if (created && stillTheOpenedFile(path, file.stat)) nodeFs.unlinkSync(path);
        return null;
      }
    }
    return file;
  }

  // The opened file is emptied, and its name removed while it is still that
  // regular file; false when that name could not be removed, or a file that
  // stays could not be emptied. A device or a pipe is left as it is.
  function discard(file, fd) {
    if (!file.stat.isFile()) return true;
    let emptied = true;
    try {
      nodeFs.ftruncateSync(fd);
    } catch (error) {
      emptied = false;
    }
    return stillTheOpenedFile(file.path, file.stat) ? unlinked(file.path) : emptied;
  }

  function runTool(args) {
    let name = (outcome) => { return UTF8ToString(Module._outcome_name(outcome)); };
    let outcomes = {};
    for (let o = 0; name(o) !== 'unknown'; ++o) outcomes[name(o)] = o;
    let reported = (outcome) => {
      let message = UTF8ToString(Module._outcome_message(outcome));
      if (message) writeConsole(Buffer.from(message + '\n'));
      return outcome;
    };

    if (args.length < 2) return reported(outcomes.usage);
    let inputFd = opened(args[0], O.O_RDONLY);
    if (inputFd < 0) return reported(outcomes.input_not_opened);
    if (sameFile(args[0], args[1])) {
      nodeFs.closeSync(inputFd);
      return reported(outcomes.same_file);
    }
    let output = openOutput(args[1]);
    if (!output) {
      nodeFs.closeSync(inputFd);
      return reported(outcomes.output_not_opened);
    }
    files = [described(inputFd), output];
    let outcome = Module._convert_streams(1);
    flushConsole();
    // A file system may report a failed write only at the close. A failed run
    // keeps its descriptor for the discard, which empties the file first.
    let closed = outcome === outcomes.converted;
    if (closed) {
      try {
        nodeFs.closeSync(output.fd);
      } catch (error) {
        outcome = outcomes.output_unwritable;
      }
    }
    nodeFs.closeSync(inputFd);
    reported(outcome);
    if (outcome !== outcomes.converted) {
      let removed = closed ? !stillTheOpenedFile(output.path, output.stat) || unlinked(output.path)
                           : discard(output, output.fd);
      if (!closed) nodeFs.closeSync(output.fd);
      if (!removed) writeConsole(Buffer.from("Can't remove output file.\n"));
    }
    return outcome;
  }

  function unlinked(path) {
    try {
      nodeFs.unlinkSync(path);
      return true;
    } catch (error) {
      return false;
    }
  }

  Module['onRuntimeInitialized'] = () => {
    process.exitCode = Module._exit_status(runTool(process.argv.slice(2)));
  };
})();
