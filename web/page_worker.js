// The page's worker: converts one file per message with the core library
// (createConverter, the library compiled to WebAssembly with
// worker_streams.js, comes before this in worker.js), and makes the zip of
// converted files for "Save all" (fflate, also before this). Nothing here
// touches the page; everything long runs here, so the page stays responsive
// whatever the size of a file or of a batch.
//
// How it is made, and why it works from file://: the build puts fflate, the
// converter and this file into the body of one function, morventaWorker, in
// worker.js, a plain script the page loads like its own. The page starts
// each worker from a Blob URL of that function's text, so no worker script
// is fetched (a page opened from the disk may fetch none), and the
// WebAssembly is inside the converter's script, so nothing else is either.
//
// Messages in:  {type: 'start'}, answered by {type: 'ready'} or {type: 'failed', error}
//               {type: 'convert', id, file, outputLimit}, answered in order by
//               {type: 'converted', id, outcome, message, console, consoleDropped,
//                output (Blob or null), readError, outputTooLarge}
//               {type: 'cancel', after}: the files after that one are dropped
//               {type: 'zip', entries: [{path, blob}]}
//               answered by {type: 'zipping', done} now and then, and
//               {type: 'zipped', blob} or {type: 'zip-failed', error}
(() => {
  'use strict';

  const ZIP_SLICE = 8 * 1024 * 1024;   // read from a converted file at a time
  const ZIP_FLUSH = 16 * 1024 * 1024;  // zip bytes held before they become a Blob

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
    job.ready = job.file.size <= PREFETCH_LIMIT ?
      job.file.arrayBuffer().then((bytes) => { job.bytes = bytes; },
                                  (error) => { job.readError = error; }) : Promise.resolve();
    waiting.push(job);
    work();
  }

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
    }).then(() => {
      working = false;
      work();
    });
  }

  function convert(job) {
    let result;
    if (job.readError) {
      result = {outcome: 'input_unreadable', console: '', consoleDropped: 0, output: null,
                readError: String(job.readError.name || job.readError), outputTooLarge: false};
    } else {
      try {
        result = converter.convertBlob(job.file, job.outputLimit, job.bytes);
      } catch (error) {
        // The run itself broke off: a fresh module for the next file.
        converter = null;
        starting = null;
        result = {outcome: 'stopped', console: '', consoleDropped: 0, output: null, readError: null,
                  outputTooLarge: false, error: String(error)};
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

  // Every entry stored as it is (the audio is not compressed), under the path
  // the page gave it.
  function zip(job) {
    let reader = new FileReaderSync();
    let parts = [], held = [], heldBytes = 0, failure = null;
    let archive = new fflate.Zip((error, chunk, final) => {
      if (error) {
        failure = error;
        return;
      }
      held.push(chunk);
      heldBytes += chunk.length;
      if (heldBytes >= ZIP_FLUSH || final) {
        parts.push(new Blob(held));
        held = [];
        heldBytes = 0;
      }
    });
    let when = new Date();
    try {
      job.entries.forEach((entry, index) => {
        let file = new fflate.ZipPassThrough(entry.path);
        file.mtime = when;
        archive.add(file);
        let size = entry.blob.size, at = 0;
        do {
          let end = Math.min(size, at + ZIP_SLICE);
          file.push(new Uint8Array(reader.readAsArrayBuffer(entry.blob.slice(at, end))), end === size);
          at = end;
        } while (at < size);
        if (failure) throw failure;
        if ((index + 1) % 100 === 0) self.postMessage({type: 'zipping', done: index + 1});
      });
      archive.end();
      if (failure) throw failure;
    } catch (error) {
      self.postMessage({type: 'zip-failed', error: String(error && error.message || error)});
      return;
    }
    self.postMessage({type: 'zipped', blob: new Blob(parts, {type: 'application/zip'})});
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
