// The zip of converted files for "Save all", made in the page's worker
// (bundled before page_worker.js into worker.js) and, for its test, in Node
// alone: it needs only Blob and TextEncoder.
//
//   zipFiles(entries, progress)  entries: [{path, blob, modified}], modified
//                                in milliseconds since 1970 (now when
//                                missing); progress(done) is told every 100
//                                entries. Gives a promise of the zip, a Blob.
//
// Written here rather than by a zip library: a streaming zip leaves the
// checksum and the sizes out of each entry's local header and puts them in
// a descriptor after the data, which some unzippers refuse for a stored
// entry. Each entry is stored as it is (the audio does not compress), its
// checksum taken first, so that its local header and the central directory
// say the same. The zip is a Blob of the headers and of the converted files
// themselves: the browser copies nothing, so even the zip of one large file
// needs little more memory.
//
// Each entry declares a Unix host and a UTF-8 name (so that no unzipper
// translates the name from an old code page), its modification time (as an
// MS-DOS time and, to the second, as an extended timestamp), and Zip64
// fields where a size or an offset passes 4 GiB; past 65,534 entries, or a
// central directory past 4 GiB, the end records are Zip64 ones too.
'use strict';

const ZIP_SLICE = 8 * 1024 * 1024;   // read from a file at a time, for its checksum
const ZIP64 = 0xFFFFFFFF;

async function zipFiles(entries, progress) {
  const encoder = new TextEncoder();
  const parts = [], central = [];
  let offset = 0;
  for (let index = 0; index < entries.length; ++index) {
    const entry = entries[index];
    const e = {name: encoder.encode(entry.path), crc: await zipChecksum(entry.blob), size: entry.blob.size,
               offset: offset, modified: entry.modified === undefined ? Date.now() : entry.modified};
    const local = zipEntryHeader(e, false);
    parts.push(local, entry.blob);
    central.push(zipEntryHeader(e, true));
    offset += local.length + e.size;
    if (progress && (index + 1) % 100 === 0) progress(index + 1);
  }
  const centralSize = central.reduce((sum, header) => sum + header.length, 0);
  parts.push(...central);
  parts.push(zipDirectoryEnd(entries.length, offset, centralSize));
  return new Blob(parts, {type: 'application/zip'});
}

async function zipChecksum(blob) {
  let crc = 0;
  for (let at = 0; at < blob.size; at += ZIP_SLICE) {
    crc = crc32(crc, new Uint8Array(await blob.slice(at, at + ZIP_SLICE).arrayBuffer()));
  }
  return crc;
}

// Little-endian fields written one after the other into `bytes`.
function zipWriter(bytes) {
  const view = new DataView(bytes.buffer);
  const w = {at: 0};
  w.u16 = (value) => { view.setUint16(w.at, value, true); w.at += 2; };
  w.u32 = (value) => { view.setUint32(w.at, value, true); w.at += 4; };
  w.u64 = (value) => { w.u32(value % 0x100000000); w.u32(Math.floor(value / 0x100000000)); };
  w.bytes = (more) => { bytes.set(more, w.at); w.at += more.length; };
  return w;
}

// A local header (30 bytes) or a central directory one (46 bytes), with
// its name and extra fields.
function zipEntryHeader(e, isCentral) {
  const big = e.size >= ZIP64, farOffset = isCentral && e.offset >= ZIP64;
  const zip64 = (big ? 16 : 0) + (farOffset ? 8 : 0);
  const extra = 9 + (zip64 ? 4 + zip64 : 0);
  const bytes = new Uint8Array((isCentral ? 46 : 30) + e.name.length + extra);
  const w = zipWriter(bytes);
  const version = zip64 ? 45 : 20;
  w.u32(isCentral ? 0x02014B50 : 0x04034B50);
  if (isCentral) w.u16(0x0300 | version);  // made on Unix
  w.u16(version);
  w.u16(0x0800);                            // the name is UTF-8
  w.u16(0);                                 // stored
  w.u32(dosTime(new Date(e.modified)));
  w.u32(e.crc);
  w.u32(big ? ZIP64 : e.size);
  w.u32(big ? ZIP64 : e.size);
  w.u16(e.name.length);
  w.u16(extra);
  if (isCentral) {
    w.u16(0);                               // no comment
    w.u16(0);                               // disk 0
    w.u16(0);                               // internal attributes
    w.u32(0o100644 * 0x10000);              // a regular file, rw-r--r--
    w.u32(farOffset ? ZIP64 : e.offset);
  }
  w.bytes(e.name);
  if (zip64) {
    w.u16(0x0001);
    w.u16(zip64);
    if (big) {
      w.u64(e.size);
      w.u64(e.size);
    }
    if (farOffset) w.u64(e.offset);
  }
  w.u16(0x5455);                            // extended timestamp: the modification time
  w.u16(5);
  w.bytes([1]);
  w.u32(Math.max(0, Math.min(ZIP64, Math.floor(e.modified / 1000))));
  return bytes;
}

// The end of the central directory, after a Zip64 one when there are too
// many entries or bytes for its own fields.
function zipDirectoryEnd(count, centralOffset, centralSize) {
  const zip64 = count >= 0xFFFF || centralOffset >= ZIP64 || centralSize >= ZIP64;
  const bytes = new Uint8Array((zip64 ? 56 + 20 : 0) + 22);
  const w = zipWriter(bytes);
  if (zip64) {
    w.u32(0x06064B50);
    w.u64(44);
    w.u16(0x032D);
    w.u16(45);
    w.u32(0);
    w.u32(0);
    w.u64(count);
    w.u64(count);
    w.u64(centralSize);
    w.u64(centralOffset);
    w.u32(0x07064B50);                      // its locator
    w.u32(0);
    w.u64(centralOffset + centralSize);
    w.u32(1);
  }
  w.u32(0x06054B50);
  w.u16(0);
  w.u16(0);
  w.u16(zip64 ? 0xFFFF : count);
  w.u16(zip64 ? 0xFFFF : count);
  w.u32(zip64 ? ZIP64 : centralSize);
  w.u32(zip64 ? ZIP64 : centralOffset);
  w.u16(0);
  return bytes;
}

// MS-DOS date and time, in local time, to two seconds; a date outside the
// years it can hold becomes the nearest it can.
function dosTime(date) {
  if (isNaN(date) || date.getFullYear() < 1980) date = new Date(1980, 0, 1);
  if (date.getFullYear() > 2107) date = new Date(2107, 11, 31, 23, 59, 58);
  const year = date.getFullYear();
  return (((year - 1980) << 25) | ((date.getMonth() + 1) << 21) | (date.getDate() << 16) |
          (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1)) >>> 0;
}

// CRC-32 eight bytes at a time (the tables of the classic byte-wise
// method, one per byte position).
const CRC_TABLES = (() => {
  const t = new Int32Array(8 * 256);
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
  const t = CRC_TABLES;
  let c = ~crc, i = 0;
  for (let last = bytes.length - 8; i <= last; i += 8) {
    const low = c ^ (bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24);
    c = t[1792 + (low & 255)] ^ t[1536 + (low >>> 8 & 255)] ^ t[1280 + (low >>> 16 & 255)] ^
        t[1024 + (low >>> 24)] ^ t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^
        t[bytes[i + 7]];
  }
  for (; i < bytes.length; ++i) c = t[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return ~c >>> 0;
}
