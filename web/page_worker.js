// The page's worker: converts one file per message with the core library
// (createConverter, the library compiled to WebAssembly with
// worker_streams.js, comes before this in worker.js), and makes the zip of
// converted files for "Save all". Nothing here touches the page; everything
// long runs here, so the page stays responsive whatever the size of a file
// or of a batch.
//
// How it is made, and why it works from file://: the build puts the
// converter and this file into the body of one function, morventaWorker, in worker.js, a plain script the
// page loads like its own. The page starts each worker from a Blob URL of
// that function's text, so no worker script is fetched (a page opened from
// the disk may fetch none), and the WebAssembly is inside the converter's
// script, so nothing else is either.
//
// Messages in:  {type: 'start'}, answered by {type: 'ready'} or {type: 'failed', error}
//               {type: 'convert', id, file, outputLimit}, answered in order by
//               {type: 'converted', id, outcome, message, console, consoleDropped,
//                output (Blob or null), readError, outputTooLarge}
//               {type: 'cancel', after}: the files after that one are dropped
//               {type: 'zip', entries: [{path, blob, input}]}
//               answered by {type: 'zipping', done} now and then, and
//               {type: 'zipped', blob} or {type: 'zip-failed', error}
(() => {
  'use strict';

  const ZIP_SLICE = 8 * 1024 * 1024;   // read from a converted file at a time, for its checksum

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

  // A file larger than the page's limit for a converted file is refused from
  // its size, never read.
  function convert(job) {
    let result;
    if (job.file.size > job.outputLimit) {
      result = {outcome: 'too_large_for_browser', console: '', consoleDropped: 0, output: null, readError: null,
                outputTooLarge: true};
    } else if (job.readError) {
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

  // The zip of the converted files, written here rather than by the zip
  // library: its streaming zip leaves the checksum and the sizes out of each
  // entry's local header and puts them in a descriptor after the data, which
  // some unzippers refuse for a stored entry. Each entry is stored as it is
  // (the audio does not compress), its checksum taken first, so that its
  // local header and the central directory say the same. The zip is a Blob
  // of the headers and of the converted files themselves: the browser copies
  // nothing, so even the zip of one large file needs little more memory.
  //
  // Each entry declares a Unix host and a UTF-8 name (so that no unzipper
  // translates the name from an old code page), its input's (the picked
  // file's) modification time (as an MS-DOS time and, to the second, as an extended timestamp),
  // and Zip64 fields where a size or an offset passes 4 GiB.
  async function zip(job) {
    let encoder = new TextEncoder();
    let parts = [], central = [], offset = 0;
    try {
      for (let index = 0; index < job.entries.length; ++index) {
        let entry = job.entries[index];
        // The input's date is read here, not on the page, where each costs a
        // call to the browser.
        let e = {name: encoder.encode(entry.path), crc: await checksum(entry.blob), size: entry.blob.size,
                 offset: offset, modified: entry.input ? entry.input.lastModified : Date.now()};
        let local = entryHeader(e, false);
        parts.push(local, entry.blob);
        central.push(entryHeader(e, true));
        offset += local.length + e.size;
        if ((index + 1) % 100 === 0) self.postMessage({type: 'zipping', done: index + 1});
      }
    } catch (error) {
      self.postMessage({type: 'zip-failed', error: String(error && error.message || error)});
      return;
    }
    let centralSize = central.reduce((sum, header) => sum + header.length, 0);
    parts.push(...central);
    parts.push(directoryEnd(job.entries.length, offset, centralSize));
    self.postMessage({type: 'zipped', blob: new Blob(parts, {type: 'application/zip'})});
  }

  async function checksum(blob) {
    let crc = 0;
    for (let at = 0; at < blob.size; at += ZIP_SLICE) {
      crc = crc32(crc, new Uint8Array(await blob.slice(at, at + ZIP_SLICE).arrayBuffer()));
    }
    return crc;
  }

  const ZIP64 = 0xFFFFFFFF;

  // A local header (30 bytes) or a central directory one (46 bytes), with
  // its name and extra fields.
  function entryHeader(e, isCentral) {
    let big = e.size >= ZIP64, farOffset = isCentral && e.offset >= ZIP64;
    let zip64 = (big ? 16 : 0) + (farOffset ? 8 : 0);
    let extra = 9 + (zip64 ? 4 + zip64 : 0);
    let fixed = isCentral ? 46 : 30;
    let bytes = new Uint8Array(fixed + e.name.length + extra);
    let view = new DataView(bytes.buffer);
    let at = 0;
    const u16 = (value) => { view.setUint16(at, value, true); at += 2; };
    const u32 = (value) => { view.setUint32(at, value, true); at += 4; };
    const u64 = (value) => { u32(value % 0x100000000); u32(Math.floor(value / 0x100000000)); };
    let version = zip64 ? 45 : 20;
    u32(isCentral ? 0x02014B50 : 0x04034B50);
    if (isCentral) u16(0x0300 | version);  // made on Unix
    u16(version);
    u16(0x0800);                            // the name is UTF-8
    u16(0);                                 // stored
    u32(dosTime(new Date(e.modified)));
    u32(e.crc);
    u32(big ? ZIP64 : e.size);
    u32(big ? ZIP64 : e.size);
    u16(e.name.length);
    u16(extra);
    if (isCentral) {
      u16(0);                               // no comment
      u16(0);                               // disk 0
      u16(0);                               // internal attributes
      u32(0o100644 * 0x10000);              // a regular file, rw-r--r--
      u32(farOffset ? ZIP64 : e.offset);
    }
    bytes.set(e.name, at);
    at += e.name.length;
    if (zip64) {
      u16(0x0001);
      u16(zip64);
      if (big) {
        u64(e.size);
        u64(e.size);
      }
      if (farOffset) u64(e.offset);
    }
    u16(0x5455);                            // extended timestamp: the modification time
    u16(5);
    bytes[at++] = 1;
    u32(Math.max(0, Math.min(ZIP64, Math.floor(e.modified / 1000))));
    return bytes;
  }

  // The end of the central directory, after a Zip64 one when there are too
  // many entries or bytes for its own fields.
  function directoryEnd(count, centralOffset, centralSize) {
    let zip64 = count >= 0xFFFF || centralOffset >= ZIP64 || centralSize >= ZIP64;
    let bytes = new Uint8Array((zip64 ? 56 + 20 : 0) + 22);
    let view = new DataView(bytes.buffer);
    let at = 0;
    const u16 = (value) => { view.setUint16(at, value, true); at += 2; };
    const u32 = (value) => { view.setUint32(at, value, true); at += 4; };
    const u64 = (value) => { u32(value % 0x100000000); u32(Math.floor(value / 0x100000000)); };
    if (zip64) {
      u32(0x06064B50);
      u64(44);
      u16(0x032D);
      u16(45);
      u32(0);
      u32(0);
      u64(count);
      u64(count);
      u64(centralSize);
      u64(centralOffset);
      u32(0x07064B50);                      // its locator
      u32(0);
      u64(centralOffset + centralSize);
      u32(1);
    }
    u32(0x06054B50);
    u16(0);
    u16(0);
    u16(zip64 ? 0xFFFF : count);
    u16(zip64 ? 0xFFFF : count);
    u32(zip64 ? ZIP64 : centralSize);
    u32(zip64 ? ZIP64 : centralOffset);
    u16(0);
    return bytes;
  }

  // MS-DOS date and time, in local time, to two seconds; a date outside the
  // years it can hold becomes the nearest it can.
  function dosTime(date) {
    if (isNaN(date) || date.getFullYear() < 1980) date = new Date(1980, 0, 1);
    if (date.getFullYear() > 2107) date = new Date(2107, 11, 31, 23, 59, 58);
    let year = date.getFullYear();
    return (((year - 1980) << 25) | ((date.getMonth() + 1) << 21) | (date.getDate() << 16) |
            (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1)) >>> 0;
  }

  // CRC-32 eight bytes at a time (the tables of the classic byte-wise
  // method, one per byte position).
  const CRC_TABLES = (() => {
    let t = new Int32Array(8 * 256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c;
    }
    for (let n = 0; n < 256; ++n) {
      for (let k = 256; k < 8 * 256; k += 256) t[k + n] = (t[k - 256 + n] >>> 8) ^ t[t[k - 256 + n] & 255];
    }
    return t;
  })();

  function crc32(crc, bytes) {
    let t = CRC_TABLES, c = ~crc, i = 0;
    for (let last = bytes.length - 8; i <= last; i += 8) {
      let low = c ^ (bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24);
      c = t[1792 + (low & 255)] ^ t[1536 + (low >>> 8 & 255)] ^ t[1280 + (low >>> 16 & 255)] ^
          t[1024 + (low >>> 24)] ^ t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^
          t[bytes[i + 7]];
    }
    for (; i < bytes.length; ++i) c = t[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return ~c >>> 0;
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
