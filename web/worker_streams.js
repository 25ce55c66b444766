// The converter's streams inside the page's worker (added to the converter
// with --pre-js, so it sees the module). One conversion reads the user's file
// where it lies and writes the converted file in pieces, so that a recording
// is never copied whole into memory on its way in, and its output is never
// copied again as it grows:
//
//   input (stream 0)   the picked File, read in slices with FileReaderSync, a
//                      few MiB ahead of the library's reads (a small file is
//                      read whole beforehand, see page_worker.js)
//   output (stream 1)  a list of 1 MiB pieces; a converted file leaves as one
//                      Blob made of them. Cut into parts for the M770, each
//                      output the library asks for is a list of its own, and
//                      leaves as a Blob of its own
//   listing (stream 2) what the tool prints, kept up to 1 MiB for the page
//
// Module.convertBlob(blob, outputLimit, bytes, partBytes) converts one file
// and tells what came of it: the outcome's name, the library's result and
// its words; with partBytes, the output is cut into parts of at most that.
// A small file may come with its bytes already read (an ArrayBuffer), which
// then serve every read of it.

// The converter's WebAssembly is inside its script, as a data: URL. Where it
// sees fetch, the module fetches that URL first, which the page's policy
// refuses (connect-src), and the browser logs it before the module decodes
// the URL itself. It never needs fetch, so it does not see one: this
// declaration hides the browser's within the module's scope (this script's).
var fetch;

// In a scope of its own: the module's code shares this script's.
(() => {
  'use strict';

  const READ_AHEAD = 4 * 1024 * 1024;
  const PIECE_SIZE = 1024 * 1024;
  const CONSOLE_LIMIT = 1024 * 1024;  // what the tool prints for one file, at most

  // The listing, as bytes (stream 2): the page decodes it once the
  // conversion is over.
  let consoleBytes = new Uint8Array(4096);
  let consoleLength = 0;
  let consoleDropped = 0;
  function writeListing(bytes) {
    const kept = Math.min(bytes.length, CONSOLE_LIMIT - consoleLength);
    consoleDropped += bytes.length - kept;
    if (consoleLength + kept > consoleBytes.length) {
      const grown = new Uint8Array(Math.min(CONSOLE_LIMIT, Math.max(consoleBytes.length * 2, consoleLength + kept)));
      grown.set(consoleBytes.subarray(0, consoleLength));
      consoleBytes = grown;
    }
    consoleBytes.set(bytes.subarray(0, kept), consoleLength);
    consoleLength += kept;
    return bytes.length;
  }

  // The current conversion: its input, its output, and what went wrong outside
  // the library: the browser's error on a read, or an output too large to keep.
  let input = null;   // {blob, size, position, start, bytes}: bytes hold the slice read from start
  let output = null;  // {pieces, size, position, limit, number}: the one written now
  let outputs = [];   // every output of the file, in order
  let outputLimit = Infinity;  // the most each may hold
  let readFailure = null;
  let fileReader = null;
  let outputTooLarge = false;

  function positionAfter(stream, offset, whence, size) {
    return offset + (whence === 1 ? stream.position : whence === 2 ? size : 0);  // SEEK_CUR, SEEK_END
  }

  // Each FileReaderSync call is a trip to the browser, so a slice is read ahead
  // of the library's reads. A read the browser refuses (the file changed or
  // vanished since it was picked) is a failed read, and its reason is kept.
  function readInput(into) {
    let position = input.position, end = Math.min(position + into.length, input.size);
    if (end <= position) return 0;
    if (position < input.start || end > input.start + input.bytes.length) {
      try {
        let slice = input.blob.slice(position, Math.min(input.size, Math.max(end, position + READ_AHEAD)));
        fileReader = fileReader || new FileReaderSync();
        input.bytes = new Uint8Array(fileReader.readAsArrayBuffer(slice));
      } catch (error) {
        readFailure = error;
        return -1;
      }
      input.start = position;
      end = Math.min(end, position + input.bytes.length);  // the file is shorter than it said
      if (end <= position) return 0;
    }
    into.set(input.bytes.subarray(position - input.start, end - input.start));
    input.position = end;
    return end - position;
  }

  function newOutput(number) {
    output = {pieces: [], size: 0, position: 0, limit: outputLimit, number: number};
    outputs.push(output);
    return 0;
  }

  function writeOutput(bytes) {
    if (!output) return -1;
    let position = output.position, length = bytes.length;
    if (position + length > output.limit) {
      outputTooLarge = true;
      return -1;
    }
    for (let done = 0; done < length;) {
      let at = position + done, index = Math.floor(at / PIECE_SIZE);
      let from = at % PIECE_SIZE, count = Math.min(PIECE_SIZE - from, length - done);
      if (!output.pieces[index]) {
        try {
          output.pieces[index] = new Uint8Array(PIECE_SIZE);
        } catch (error) {  // the browser has no more memory to give
          outputTooLarge = true;
          return -1;
        }
      }
      output.pieces[index].set(bytes.subarray(done, done + count), from);
      done += count;
    }
    output.position += length;
    output.size = Math.max(output.size, output.position);
    return length;
  }

  Module['morventaStreams'] = {
    read: (stream, into) => { return stream === 0 ? readInput(into) : -1; },
    write: (stream, bytes) => {
      return stream === 1 ? writeOutput(bytes) : stream === 2 ? writeListing(bytes) : -1;
    },
    nextPart: (number) => newOutput(number),
    seek: (stream, offset, whence) => {
      let file = stream === 0 ? input : output;
      if (!file) return -1;
      let position = positionAfter(file, offset, whence, file.size);
      if (position < 0) return -1;
      file.position = position;
      return position;
    },
  };

  // An output as one Blob (each Blob made costs a trip to the browser).
  function outputBlob(output) {
    let parts = [];
    for (let at = 0; at < output.size; at += PIECE_SIZE) {
      let piece = output.pieces[at / PIECE_SIZE] || new Uint8Array(PIECE_SIZE);
      parts.push(piece.subarray(0, Math.min(PIECE_SIZE, output.size - at)));
    }
    return new Blob(parts, {type: 'audio/wav'});
  }

  // The result's values by their places in stream_entry.cpp's report_value_place.
  const REPORT_VALUES = ['outputBytes', 'audioBytes', 'mend', 'mendedBytes', 'chunks', 'formats', 'systemError',
                         'formatRead', 'formatTag', 'channels', 'rate', 'bytesPerSecond', 'formatAccepted',
                         'seconds', 'fitsM770', 'parts', 'uncutBytes'];

  function report() {
    const values = {};
    REPORT_VALUES.forEach((name, index) => { values[name] = Module._report_value(index); });
    return {
      outputBytes: values.outputBytes, audioBytes: values.audioBytes, mend: values.mend,
      mendedBytes: values.mendedBytes, chunks: values.chunks, formats: values.formats,
      systemError: values.systemError,
      // The playing time, whether the M770 plays every output to its end,
      // the parts made (0 for an output under its own name) and the length
      // of the output uncut.
      seconds: values.seconds, fitsM770: Boolean(values.fitsM770), parts: values.parts,
      uncutBytes: values.uncutBytes,
      // The last "fmt " chunk read: the refused one where a format was refused.
      format: values.formatRead ? {tag: values.formatTag, channels: values.channels, rate: values.rate,
                                   bytesPerSecond: values.bytesPerSecond, accepted: Boolean(values.formatAccepted)}
                                : null,
    };
  }

  // One file through the library. The result is plain data and a Blob, for
  // postMessage: the outcome's name, the library's result and its words for
  // it (the outcome's message, the note of a mend, the lines of the last
  // format read), what the tool printed, the converted file when there is
  // one, and what the browser said when it could not read the input or keep
  // the output.
  Module['convertBlob'] = (blob, limit, bytes, partBytes) => {
    consoleLength = 0;
    consoleDropped = 0;
    readFailure = null;
    outputTooLarge = false;
    const whole = bytes && bytes.byteLength === blob.size;
    input = {blob: blob, size: blob.size, position: 0, start: 0,
             bytes: whole ? new Uint8Array(bytes) : new Uint8Array(0)};
    outputs = [];
    output = null;
    outputLimit = limit || Infinity;
    // Cut into parts, the library asks for each output; else it writes one.
    if (!partBytes) newOutput(0);
    let outcome;
    try {
      outcome = Module._convert_streams(0, partBytes || 0);
    } finally {
      input = null;
    }
    const name = UTF8ToString(Module._outcome_name(outcome));
    const message = UTF8ToString(Module._outcome_message(outcome));
    const made = name === 'converted' ? outputs.map((one) => ({number: one.number, blob: outputBlob(one)})) : [];
    output = null;
    outputs = [];
    const words = {message: message, mend: UTF8ToString(Module._mend_note()),
                   format: UTF8ToString(Module._format_lines())};
    // The console as the command line's single run leaves it: the listing,
    // then the message, a refused format's after an empty line.
    const printed = new TextDecoder('utf-8').decode(consoleBytes.subarray(0, consoleLength)) +
                    (message ? (name === 'unsupported_format' ? '\n' : '') + message + '\n' : '');
    return {
      outcome: name,
      report: report(),
      words: words,
      console: printed,
      consoleDropped: consoleDropped,
      // The converted file under its own name, or its parts.
      output: made.length === 1 && made[0].number === 0 ? made[0].blob : null,
      parts: made.length && made[0].number > 0 ? made : null,
      readError: readFailure ? String(readFailure.name || readFailure) : null,
      outputTooLarge: outputTooLarge,
    };
  };
})();
