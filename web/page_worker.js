// The page's worker: converts one file per message with the core library
// (createConverter, the library compiled to WebAssembly with
// worker_streams.js, comes first in worker.js), and makes the zip of
// converted files for "Save all" (zip.js, next). Nothing here touches the
// page; everything long runs here, so the page stays responsive whatever the
// size of a file or of a batch.
//
// How it is made, and why it works from file://: the build puts the
// converter, zip.js and this file into the body of one function,
// morventaWorker, in worker.js, a plain script the page loads like its own.
// The page starts each worker from a Blob URL of that function's text, so no
// worker script is fetched (a page opened from the disk may fetch none), and
// the WebAssembly is inside the converter's script, so nothing else is either.
//
// Messages in:  {type: 'start'}, answered by {type: 'ready'} or {type: 'failed', error}
//               {type: 'convert', id, file, outputLimit, partBytes}, answered in order by
//               {type: 'converted', id, outcome, report, words, console, consoleDropped,
//                output (Blob or null), parts ([{number, blob}] or null), readError,
//                outputTooLarge, error}
//               {type: 'cancel', after}: the files after that one are dropped
//               {type: 'zip', entries: [{path, blob, input}]}
//               answered by {type: 'zipping', done} now and then, and
//               {type: 'zipped', blob} or {type: 'zip-failed', error}
//
// With partBytes (the page's "Split for the M770"), an output longer than
// that comes back as its parts, each a file the M770 plays, in `parts`;
// one that fits, or whose audio fits one part, as `output`.
//
// `outcome` is the library's name for what came of the file, `report` its
// result ({outputBytes, audioBytes, mend, mendedBytes, chunks, formats,
// systemError, format: the last "fmt " chunk read or null, seconds,
// fitsM770, parts, uncutBytes}) and `words` the
// library's own words on it ({message, mend: the note of a mend or '',
// format: the listing's lines of that format or ''}). `outcome` is null
// where the library never ran on the file; then one of the others says why:
// the browser could not read the file (readError), the converted file would
// not fit in the browser's memory (outputTooLarge, which may also come with
// the library's outcome of the write it refused), or the converter itself
// broke off (error). The page's words for each are in page/outcomes.js.
(() => {
  'use strict';

  const PREFETCH_LIMIT = 4 * 1024 * 1024;  // files read whole before their turn, at most

  let converter = null;
  let starting = null;
  let waiting = [];      // convert jobs in order, the first one next
  let working = false;

  function start() {
    if (!starting) {
      starting = createConverter().then((module) => {
        converter = module;
        return module;
      });
    }
    return starting;
  }

  // A small file is read while the ones before it convert: the browser reads
  // many files at once far faster than one after the other. A file the
  // browser cannot read is not given to the run: a file that vanished since
  // it was picked may even claim to be empty, and would look like one.
  function take(job) {
    job.ready = job.file.size <= Math.min(PREFETCH_LIMIT, job.outputLimit) ?
      job.file.arrayBuffer().then((bytes) => { job.bytes = bytes; },
                                  (error) => { job.readError = error; }) : Promise.resolve();
    waiting.push(job);
    work();
  }

  // Between two files the worker lets its messages in, so that a Cancel is
  // seen before the next file starts (a promise's callbacks would run on
  // with none in between).
  const pause = new MessageChannel();
  pause.port1.onmessage = () => {
    working = false;
    work();
  };

  function work() {
    if (working || !waiting.length) return;
    working = true;
    let job = waiting[0];
    Promise.all([start(), job.ready]).then(() => {
      if (waiting[0] === job) {
        waiting.shift();
        convert(job);
      }
    }, (error) => {
      waiting = [];
      failed(error);
    }).then(() => pause.port2.postMessage(null));
  }

  const nothing = {outcome: null, report: null, words: null, console: '', consoleDropped: 0, output: null,
                   parts: null, readError: null, outputTooLarge: false, error: null};

  // A file larger than the page's limit for a converted file is refused from
  // its size, never read.
  function convert(job) {
    let result;
    if (job.file.size > job.outputLimit) {
      result = Object.assign({}, nothing, {outputTooLarge: true});
    } else if (job.readError) {
      result = Object.assign({}, nothing, {readError: String(job.readError.name || job.readError)});
    } else {
      try {
        result = Object.assign({}, nothing,
                               converter.convertBlob(job.file, job.outputLimit, job.bytes, job.partBytes));
      } catch (error) {
        // The run itself broke off: a fresh module for the next file.
        converter = null;
        starting = null;
        result = Object.assign({}, nothing, {error: String(error)});
      }
    }
    result.type = 'converted';
    result.id = job.id;
    self.postMessage(result);
  }

  // Cancel: the files after the one the page shows as current are not
  // converted (the page has let them go).
  function cancel(after) {
    waiting = waiting.filter((job) => { return job.id <= after; });
  }

  // The zip (zip.js, bundled before this file): the input's (the picked
  // file's) date is read here, not on the page, where each costs a call to
  // the browser.
  function zip(job) {
    const entries = job.entries.map((entry) => ({path: entry.path, blob: entry.blob,
                                                 modified: entry.input ? entry.input.lastModified : undefined}));
    zipFiles(entries, (done) => self.postMessage({type: 'zipping', done: done})).then(
      (blob) => self.postMessage({type: 'zipped', blob: blob}),
      (error) => self.postMessage({type: 'zip-failed', error: String(error && error.message || error)}));
  }

  function failed(error) {
    self.postMessage({type: 'failed', error: String(error)});
  }

  self.onmessage = (event) => {
    let job = event.data;
    if (job.type === 'zip') {
      zip(job);
    } else if (job.type === 'start') {
      start().then(() => { self.postMessage({type: 'ready'}); }, failed);
    } else if (job.type === 'convert') {
      take(job);
    } else if (job.type === 'cancel') {
      cancel(job.after);
    }
  };
})();
