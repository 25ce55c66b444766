// The page's zip writer (web/zip.js) alone, in Node: its checksum against
// zlib's, its dates at the ends of what an MS-DOS time holds, its Zip64
// fields where a size, an offset or a count passes what the plain fields
// hold, and a zip of 70,000 entries that 7-Zip, UnZip and Python each read
// whole and in order. The zips the page makes in a browser are checked by
// page.test.js.
//
//   node --test zip.test.js

'use strict';

const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const zlib = require('node:zlib');
const {test, after} = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morventa-zip-'));
after(() => fs.rmSync(scratch, {recursive: true, force: true}));

// zip.js's functions, as the worker sees them.
const zip = {Blob, TextEncoder};
vm.runInNewContext(fs.readFileSync(path.join(root, 'web', 'zip.js'), 'utf8'), zip);

test('the checksum is zlib\'s, whole and in pieces, at every length around its eight-byte steps', () => {
  const bytes = new Uint8Array(100003);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 2654435761) >>> 13 & 255;
  for (let length = 0; length <= 40; ++length) {
    assert.equal(zip.crc32(0, bytes.subarray(0, length)), zlib.crc32(bytes.subarray(0, length)), 'length ' + length);
  }
  assert.equal(zip.crc32(0, bytes), zlib.crc32(bytes));
  const pieces = [0, 7, 8, 9, 4096, 50001, bytes.length];
  let crc = 0;
  for (let i = 1; i < pieces.length; ++i) crc = zip.crc32(crc, bytes.subarray(pieces[i - 1], pieces[i]));
  assert.equal(crc, zlib.crc32(bytes));
});

test('a date becomes an MS-DOS time, the nearest one it holds outside its years', () => {
  const fields = (time) => [(time >>> 25) + 1980, time >>> 21 & 15, time >>> 16 & 31,
                            time >>> 11 & 31, time >>> 5 & 63, (time & 31) * 2];
  const rows = [
    [new Date(2021, 2, 4, 5, 6, 7), [2021, 3, 4, 5, 6, 6]],       // to two seconds, down
    [new Date(1980, 0, 1, 0, 0, 0), [1980, 1, 1, 0, 0, 0]],
    [new Date(1979, 11, 31, 23, 59, 59), [1980, 1, 1, 0, 0, 0]],
    [new Date(1970, 0, 1), [1980, 1, 1, 0, 0, 0]],
    [new Date(2107, 11, 31, 23, 59, 59), [2107, 12, 31, 23, 59, 58]],
    [new Date(2108, 0, 1), [2107, 12, 31, 23, 59, 58]],
    [new Date(NaN), [1980, 1, 1, 0, 0, 0]],
  ];
  for (const [date, expected] of rows) assert.deepEqual(fields(zip.dosTime(date)), expected, String(date));
});

// Each header read back: sizes in the plain fields, or 0xFFFFFFFF there
// and the true ones in the Zip64 extra field, which comes first.
test('a header takes Zip64 fields where a size or an offset passes 4 GiB, and only then', () => {
  const GiB4 = 0x100000000;
  const rows = [
    // size, offset, central: Zip64 sizes, Zip64 offset
    [1000, 0, false, false, false],
    [GiB4 - 2, GiB4 + 5, false, false, false],   // a local header has no offset
    [GiB4 - 2, GiB4 - 1, true, false, true],
    [GiB4 - 1, 0, false, true, false],
    [GiB4 + 123456789, 0, true, true, false],
    [7, 3 * GiB4 + 1, true, false, true],
    [5 * GiB4, 6 * GiB4, true, true, true],
  ];
  const name = new TextEncoder().encode('m770/\u0437\u0430\u043f\u0438\u0441\u044c.wav');
  for (const [size, offset, central, bigSize, farOffset] of rows) {
    const where = `size ${size}, offset ${offset}, ${central ? 'central' : 'local'}`;
    const header = Buffer.from(zip.zipEntryHeader({name, crc: 0x12345678, size, offset, modified: 1.6e12}, central));
    const fixed = central ? 46 : 30, at = central ? 2 : 0;
    assert.equal(header.readUInt32LE(0), central ? 0x02014b50 : 0x04034b50, where);
    assert.equal(header.readUInt16LE(4 + at), bigSize || farOffset ? 45 : 20, where + ': version needed');
    assert.equal(header.readUInt32LE(14 + at), 0x12345678, where);
    for (const field of [18, 22]) assert.equal(header.readUInt32LE(field + at), bigSize ? 0xFFFFFFFF : size, where);
    if (central) assert.equal(header.readUInt32LE(42), farOffset ? 0xFFFFFFFF : offset, where + ': offset');
    const nameLength = header.readUInt16LE(26 + at), extraLength = header.readUInt16LE(28 + at);
    assert.deepEqual(header.subarray(fixed, fixed + nameLength), Buffer.from(name), where);
    assert.equal(header.length, fixed + nameLength + extraLength, where);
    let extra = fixed + nameLength;
    if (bigSize || farOffset) {
      assert.equal(header.readUInt16LE(extra), 1, where + ': Zip64 first');
      const values = [];
      for (let i = 0; i < header.readUInt16LE(extra + 2) / 8; ++i) values.push(Number(header.readBigUInt64LE(extra + 4 + 8 * i)));
      assert.deepEqual(values, [...(bigSize ? [size, size] : []), ...(farOffset ? [offset] : [])], where);
      extra += 4 + header.readUInt16LE(extra + 2);
    }
    assert.equal(header.readUInt16LE(extra), 0x5455, where + ': the extended timestamp');
    assert.equal(header.readUInt32LE(extra + 5), 1.6e9, where + ': its time, to the second');
  }
});

test('the end records are Zip64 ones where the count, the offset or the size of the directory needs them', () => {
  const rows = [
    [65534, 1000, 500, false], [65535, 1000, 500, true],
    [3, 0xFFFFFFFE, 1, false], [3, 0xFFFFFFFF, 1, true], [3, 10, 0xFFFFFFFF, true],
  ];
  for (const [count, offset, size, zip64] of rows) {
    const where = `${count} entries, directory at ${offset}, ${size} bytes`;
    const end = Buffer.from(zip.zipDirectoryEnd(count, offset, size));
    assert.equal(end.length, zip64 ? 98 : 22, where);
    const plain = end.subarray(end.length - 22);
    assert.equal(plain.readUInt32LE(0), 0x06054b50, where);
    assert.equal(plain.readUInt16LE(10), zip64 ? 0xFFFF : count, where);
    assert.equal(plain.readUInt32LE(16), zip64 ? 0xFFFFFFFF : offset, where);
    if (zip64) {
      assert.equal(end.readUInt32LE(0), 0x06064b50, where);
      assert.deepEqual([32, 40, 48].map((at) => Number(end.readBigUInt64LE(at))), [count, size, offset], where);
      assert.equal(end.readUInt32LE(56), 0x07064b50, where + ': the locator');
      assert.equal(Number(end.readBigUInt64LE(64)), offset + size, where + ': where the Zip64 end record is');
    }
  }
});

// Past 65,535 entries a zip needs its Zip64 end records: 70,000 small
// Blobs are quick to make and read here.
test('a zip of 70,000 files opens everywhere', async () => {
  const count = 70000;
  let told = 0;
  const entries = Array.from({length: count}, (_, i) => ({path: 'm770/' + i + '.wav', blob: new Blob([String(i)])}));
  const zipped = await zip.zipFiles(entries, (done) => { told = done; });
  assert.equal(told, count, 'the progress reached the last entry');
  const where = fs.mkdtempSync(path.join(scratch, 'many-entries-'));
  const zipFile = path.join(where, 'many.zip');
  fs.writeFileSync(zipFile, Buffer.from(await zipped.arrayBuffer()));
  const sevenZip = spawnSync('sh', ['-c', 'command -v 7z || command -v 7zz']).stdout.toString().trim();
  const python = 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n' +
                 'n = z.infolist()\nassert [i.filename for i in n] == ["m770/%d.wav" % i for i in range(len(n))]\n' +
                 'assert z.read(n[-1]) == str(len(n) - 1).encode()\nprint(len(n))';
  const runs = {'7-Zip': [sevenZip, 'l', zipFile], 'UnZip': ['unzip', '-tq', zipFile],
                'Python': ['python3', '-c', python, zipFile]};
  const out = {};
  for (const [name, command] of Object.entries(runs)) {
    const ran = spawnSync(command[0], command.slice(1), {maxBuffer: 1 << 28});
    assert.equal(ran.status, 0, name + ':\n' + ran.stdout.toString().slice(-2000) + ran.stderr);
    out[name] = ran.stdout.toString();
  }
  assert.match(out['7-Zip'], new RegExp('\\b' + count + ' files'));
  assert.doesNotMatch(out['7-Zip'], /Warnings|Errors/);
  assert.equal(out.Python.trim(), String(count));
});
