// Drives the converter page in the system's Chromium and Firefox, headless:
// from a local web server and from the disk, it gives the page a folder of
// recordings and other files (through the folder control and as a drop in
// Chromium, as the folder control hands them over in both), reads what the
// page shows for each, saves the converted files one by one and as a zip, and
// compares everything with what the native tool makes of the same input.
// The page must leave nothing in the console, of any level, in either. It
// also runs axe-core over the page at three widths in light and dark mode,
// and checks Cancel and Clear in both browsers.
//
//   MORVENTA_WEB=build-web/web MORVENTA_NATIVE=build/morventa node --test page.test.js
//
// CHROMIUM and FIREFOX name the browsers when they are not `chromium` and
// `firefox-esr` on PATH.

'use strict';

const assert = require('node:assert/strict');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {test, before, after} = require('node:test');
const vm = require('node:vm');
const {serve, launch} = require('./browser.js');

const root = path.resolve(__dirname, '..', '..');
const pageNames = {};
vm.runInNewContext(fs.readFileSync(path.join(root, 'web', 'page', 'names.js'), 'utf8'), pageNames);
const webDir = path.resolve(process.env.MORVENTA_WEB || path.join(root, 'build-web', 'web'));
const nativeTool = path.resolve(process.env.MORVENTA_NATIVE || path.join(root, 'build', 'morventa'));
const screenshot = path.resolve(process.env.MORVENTA_SCREENSHOT || path.join(webDir, '..', 'page.png'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morventa-page-'));

// The recordings come from the project's one maker of them, built beside the
// native tool.
const makeRecordings = path.join(path.dirname(nativeTool), 'make_recordings');
function recording(kind, ...sizes) {
  const made = path.join(scratch, 'made.wav');
  execFileSync(makeRecordings, [kind, made, ...sizes.map(String)]);
  return fs.readFileSync(made);
}

const sample = fs.readFileSync(path.join(root, 'samples', 'kd57-181c.wav'));
const typical = (audioBytes = 60000) => recording('typical', audioBytes);
const long = typical(70000);  // more than 64 KB, and more than the limit set below

// A recording whose "data" chunk the file cuts short `kept` bytes in.
function cutShort(bytes, kept) {
  const data = bytes.indexOf('data');
  return bytes.subarray(0, data + 8 + kept);
}

// The folder the user picks or drops: nested folders, one name in three
// places, names in other scripts and with a backslash (which some unzippers
// read as a folder, and Chromium's folder control gives as one), files
// that are not recordings and whose names do not end in .wav (left out, as
// the tool's walk leaves them), one that is not a recording but is named as
// one, a refused format and two mended recordings. Each file with what the
// page must say of it.
const FOLDER = 'Recordings';
const FILES = [
  {path: 'memo.wav', bytes: sample, kind: 'Converted.'},
  {path: 'notes.txt', bytes: Buffer.from('shopping list: milk, bread\n'), leftOut: true},
  {path: 'day 1/memo.wav.bak', bytes: sample, leftOut: true},
  {path: 'LOUD.WAV', bytes: typical(800), kind: 'Converted.'},
  {path: 'not really.wav', bytes: Buffer.from('RIFF? no\n'), kind: /^Not a WAV file/},
  // The library's message, then the format the file declares in the
  // listing's words.
  {path: 'music.wav', bytes: recording('refused'),
   kind: 'Unsupported format. This file\'s format, as the tool lists it: Format tag: 0001, 2 channels @ 44100 Hz ' +
         '(176400 Bytes/s). Only KD57 recordings convert.'},
  {path: 'back\\slash.wav', bytes: sample, kind: 'Converted.', saved: 'back_slash.wav'},
  {path: 'day 1/memo.wav', bytes: typical(), kind: 'Converted.'},
  {path: 'day 1/evening/memo.wav', bytes: long, kind: 'Converted.', note: /larger than 64 KB/},
  {path: 'day 2/Ηχογράφηση #2 & 50%.wav', bytes: typical(1000), kind: 'Converted.'},
  {path: 'запись.wav', bytes: typical(500), kind: 'Converted.'},
  {path: 'day 2/..\\..\\escape.wav', bytes: sample, kind: 'Converted.', saved: 'day 2/.._.._escape.wav'},
  // A recorder that stopped before it wrote the sizes, and a copy that
  // stopped part way: each converts, mended, and its item says how, as the
  // tool's line for it does.
  {path: 'day 2/unfinished.wav', bytes: recording('unfinished', 6001),
   kind: 'Converted; unfinished recording, 6001 bytes recovered.',
   listing: / Unfinished recording: 6001 bytes recovered\.\n$/},
  {path: 'day 2/cut short.wav', bytes: cutShort(typical(3000), 301), kind: 'Converted; cut short at 301 bytes.',
   listing: / Cut short at 301 bytes\.\n$/},
];
const byName = (name) => FILES.find((file) => file.path === name);

// What the native tool makes of an input: its console and its output.
function native(file) {
  const output = path.join(scratch, 'native-out.wav');
  fs.rmSync(output, {force: true});
  const run = spawnSync(nativeTool, [file, output]);
  assert.ok(run.status !== null, 'the native tool ran');
  return {console: run.stdout.toString('utf8'), output: fs.existsSync(output) ? fs.readFileSync(output) : null};
}

// What the native tool makes of an input with --split: its files, by their
// numbers (0 for the file under its own name), and its playing time.
function nativeParts(file) {
  const folder = fs.mkdtempSync(path.join(scratch, 'native-parts-'));
  const run = spawnSync(nativeTool, ['--split', '--json', file, path.join(folder, 'x.wav')]);
  assert.equal(run.status, 0, 'the native tool cut it');
  const parts = fs.readdirSync(folder).sort().map((name) => ({
    number: name === 'x.wav' ? 0 : Number(name.slice(2, 5)), bytes: fs.readFileSync(path.join(folder, name))}));
  fs.rmSync(folder, {recursive: true, force: true});
  return {parts: parts, seconds: JSON.parse(run.stdout.toString('utf8')).seconds};
}

// Each file with a date of its own, to the second, which its converted file
// must keep.
function writeFiles(folder, files) {
  files.forEach((file, index) => {
    const at = path.join(folder, file.path);
    fs.mkdirSync(path.dirname(at), {recursive: true});
    fs.writeFileSync(at, file.bytes);
    file.modified = new Date(Date.UTC(2021, 2, 4, 5, 6, 7) + index * 3661000);
    fs.utimesSync(at, file.modified, file.modified);
    file.expected = native(at);
  });
}

// The entries of a zip, read from its central directory, with the bytes each
// holds; every entry must be stored as it is, under the right checksum, its
// local header saying what the central directory says (no sizes after the
// data), made on Unix with a UTF-8 name.
function unzip(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 5, 6]));
  assert.ok(end >= 0, 'a zip ends with its central directory');
  const entries = new Map();
  for (let i = 0, at = bytes.readUInt32LE(end + 16); i < bytes.readUInt16LE(end + 10); ++i) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50);
    const flags = bytes.readUInt16LE(at + 8), nameLength = bytes.readUInt16LE(at + 28);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString(flags & 0x800 ? 'utf8' : 'latin1');
    const local = bytes.readUInt32LE(at + 42);
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + bytes.readUInt32LE(at + 20));
    assert.equal(bytes.readUInt16LE(at + 10), 0, name + ': stored, not compressed');
    assert.equal(bytes.readUInt8(at + 5), 3, name + ': made on Unix');
    assert.equal(flags, 0x800, name + ': a UTF-8 name, sizes in the local header');
    assert.deepEqual(bytes.subarray(local + 6, local + 26), bytes.subarray(at + 8, at + 28),
                     name + ': the local header agrees with the central directory');
    assert.equal(bytes.readUInt32LE(at + 24), data.length, name + ': its size');
    assert.equal(zlib.crc32(data), bytes.readUInt32LE(at + 16), name + ': its checksum');
    assert.ok(!entries.has(name), name + ': once');
    entries.set(name, data);
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return entries;
}

// The zip as other programs see it: each tests it, and 7-Zip, UnZip and
// libarchive unpack it, with every name, every file's bytes and its input's
// date exactly; Python and Java list the names and dates they read.
// `files` maps each entry's name to {bytes, modified}.
function unzippers(zipBytes, files) {
  const where = fs.mkdtempSync(path.join(scratch, 'unzip-'));
  const zipFile = path.join(where, 'saved.zip');
  fs.writeFileSync(zipFile, zipBytes);
  const run = (command, ...args) => {
    const ran = spawnSync(command, args, {cwd: where, env: Object.assign({}, process.env, {LC_ALL: 'C.UTF-8'})});
    assert.equal(ran.status, 0, command + ' ' + args.join(' ') + ':\n' + ran.stdout + ran.stderr);
    return ran.stdout.toString('utf8');
  };
  const second = (date) => Math.floor(date.getTime() / 1000);
  // Debian 12's 7-Zip is 7zz, later ones' 7z.
  const sevenZip = spawnSync('sh', ['-c', 'command -v 7z || command -v 7zz']).stdout.toString().trim();
  const expected = [...files].map(([name, file]) => [name, second(file.modified)]).sort();
  run(sevenZip, 't', zipFile);
  run('unzip', '-t', zipFile);
  for (const [name, unpack] of [['7z', [sevenZip, 'x', '-o7z', zipFile]], ['unzip', ['unzip', '-q', '-d', 'unzip', zipFile]],
                                ['bsdtar', ['sh', '-c', 'mkdir bsdtar && bsdtar -xf saved.zip -C bsdtar']]]) {
    run(...unpack);
    const found = [];
    const walk = (at, prefix) => {
      for (const entry of fs.readdirSync(at, {withFileTypes: true})) {
        const full = path.join(at, entry.name);
        if (entry.isDirectory()) walk(full, prefix + entry.name + '/');
        else found.push([prefix + entry.name, second(fs.statSync(full).mtime)]);
      }
    };
    walk(path.join(where, name), '');
    assert.deepEqual(found.sort(), expected, name + ': the names and dates unpacked');
    for (const [entry, file] of files) assert.deepEqual(fs.readFileSync(path.join(where, name, entry)), file.bytes);
  }
  const python = run('python3', '-c', 'import sys, zipfile, calendar, time\n' +
    'z = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n' +
    'for i in z.infolist(): print(i.filename, int(time.mktime(i.date_time + (0, 0, -1))), sep="\\t")', zipFile);
  const fromDos = python.trim().split('\n').map((line) => line.split('\t')).map(([n, t]) => [n, Number(t)]).sort();
  // An MS-DOS time holds even seconds only.
  assert.deepEqual(fromDos, expected.map(([n, t]) => [n, t - t % 2]), 'Python: names and dates');
  fs.writeFileSync(path.join(where, 'List.java'), `
    import java.util.zip.*; import java.io.*;
    public class List { public static void main(String[] a) throws Exception {
      try (ZipInputStream z = new ZipInputStream(new FileInputStream(a[0]))) {
        for (ZipEntry e; (e = z.getNextEntry()) != null; ) {
          long n = z.transferTo(OutputStream.nullOutputStream());
          if (n != e.getSize()) throw new Exception(e.getName() + ": " + n + " bytes, not " + e.getSize());
          System.out.println(e.getName() + "\t" + e.getLastModifiedTime().toMillis() / 1000);
        } } } }`);
  const java = run('java', '-Dstdout.encoding=UTF-8', 'List.java', zipFile);
  assert.deepEqual(java.trim().split('\n').map((line) => line.split('\t')).map(([n, t]) => [n, Number(t)]).sort(),
                   expected, 'Java: names and dates');
  fs.rmSync(where, {recursive: true, force: true});
}

const files = (n) => n.toLocaleString('en') + (n === 1 ? ' file' : ' files');

const BROWSERS = ['chromium', 'firefox'];
let server, picked, downloads = 0;
const browsers = {};
let browser;  // Chromium, for the tests that drive what only its protocol can

before(async () => {
  picked = path.join(scratch, FOLDER);
  writeFiles(picked, FILES);
  server = await serve(webDir);
  for (const which of BROWSERS) browsers[which] = await launch(fs.mkdtempSync(path.join(scratch, 'profile-')), which);
  browser = browsers.chromium;
});

after(async () => {
  for (const which of BROWSERS) if (browsers[which]) await browsers[which].close();
  if (server) server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

// `beforeLoad` runs in the page before any of its scripts. Whatever the
// page or its workers leave in the console, of any level, is one of
// page.errors, as are its uncaught errors, what it failed to load and what
// its policy refused (Firefox reports that as an error of the page,
// Chromium as a console message and an event); a page at ease says nothing.
async function openPage(url, width = 420, beforeLoad = null, which = 'chromium') {
  const page = await browsers[which].newPage();
  page.browserName = which;
  await page.setViewport({width, height: 900});
  const errors = [];
  const heard = (where) => (message) => errors.push(new Error(`${where} ${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => errors.push(error));
  page.on('requestfailed', (request) => errors.push(new Error('failed to load ' + request.url())));
  page.on('console', heard('console'));
  page.on('workercreated', (worker) => worker.on('console', heard('a worker\'s console')));
  page.errors = errors;
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error('refused by the policy: ' + event.violatedDirective + ' ' + event.blockedURI);
    });
  });
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');
  return page;
}

// A folder as a browser's folder control hands it to the page: each File
// with its path from the picked folder (webkitRelativePath), given to the
// page's own handler of the control. This stands in for the control where
// the test cannot pick a folder with it (WebDriver BiDi sets files only),
// and gives a name's backslash either as it is or, with `slashed`, as the
// "/" that Chromium's control makes of it.
async function pickFolder(page, folder, list, slashed = false) {
  const given = list.map((file) => ({name: file.path.split('/').pop(),
                                     relative: folder + '/' + (slashed ? file.path.replace(/\\/g, '/') : file.path),
                                     bytes: file.bytes.toString('base64'),
                                     modified: (file.modified || new Date(2022, 0, 1)).getTime()}));
  await page.evaluate((given) => {
    const made = given.map((one) => {
      const bytes = Uint8Array.from(atob(one.bytes), (c) => c.charCodeAt(0));
      const file = new File([bytes], one.name, {lastModified: one.modified});
      Object.defineProperty(file, 'webkitRelativePath', {value: one.relative});
      return file;
    });
    const input = document.getElementById('folder');
    Object.defineProperty(input, 'files', {configurable: true, get: () => made});
    input.dispatchEvent(new Event('change'));
    delete input.files;
  }, given);
}

// Every name of `list` that the page still holds anywhere: in its text, its
// attributes, its controls' values.
function namesLeft(page, list) {
  return page.evaluate((names) => {
    const html = document.documentElement.outerHTML + [...document.querySelectorAll('input, select')]
      .map((control) => control.value).join('\n');
    const escaped = (name) => name.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    return names.filter((name) => html.includes(name) || html.includes(escaped(name)));
  }, list.map((file) => file.path.split('/').pop()));
}

async function finished(page) {
  await page.waitForFunction(() => /^(Done|Stopped)/.test(document.getElementById('state').textContent));
  return page.$eval('#state', (state) => state.textContent);
}

// What the page shows for each file on the list, listings opened.
async function shown(page) {
  await page.$$eval('#results details', (all) => all.forEach((details) => { details.open = true; }));
  await page.waitForFunction(() => [...document.querySelectorAll('#results pre')].every((pre) => pre.textContent));
  return page.$$eval('#results li', (items) => items.map((item) => ({
    path: item.querySelector('.path').textContent,
    console: item.querySelector('pre') ? item.querySelector('pre').textContent : '',
    outcome: item.querySelector('.outcome').textContent,
    save: item.querySelector('a.download') ? item.querySelector('a.download').download : null,
    url: item.querySelector('a.download') ? item.querySelector('a.download').href : null,
    note: item.querySelector('.note') ? item.querySelector('.note').textContent : null,
  })));
}

// Clicks a control that downloads, and returns the file it saved. Firefox's
// protocol sets no download folder: there the link the page clicks is
// caught and its Blob read in the page.
async function download(page, element) {
  if (page.browserName === 'firefox') {
    await page.evaluate(() => {
      window.caught = new Promise((resolve) => {
        const listener = (event) => {
          const link = event.target.closest('a[download]');
          if (!link) return;
          document.removeEventListener('click', listener, true);
          event.preventDefault();
          fetch(link.href).then((response) => response.arrayBuffer()).then((bytes) => {
            let text = '';
            for (const byte of new Uint8Array(bytes)) text += String.fromCharCode(byte);
            resolve({name: link.download, bytes: btoa(text)});
          });
        };
        document.addEventListener('click', listener, true);
      });
    });
    await element.click();
    const got = await page.evaluate(() => window.caught);
    return {name: got.name, bytes: Buffer.from(got.bytes, 'base64')};
  }
  const folder = path.join(scratch, 'downloads-' + ++downloads);
  fs.mkdirSync(folder);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  await element.click();
  // The file may stand under its own name before all of it is written: it
  // is taken once its size holds for two looks.
  let size = -1;
  for (let waited = 0; waited < 20000; waited += 50) {
    const names = fs.readdirSync(folder).filter((name) => !name.endsWith('.crdownload'));
    if (names.length) {
      const now = fs.statSync(path.join(folder, names[0])).size;
      if (now > 0 && now === size) return {name: names[0], bytes: fs.readFileSync(path.join(folder, names[0]))};
      size = now;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('nothing was downloaded');
}

// Drops files and folders on the page, as a file manager does.
async function drop(page, paths) {
  const session = await page.createCDPSession();
  const data = {items: [], files: paths, dragOperationsMask: 1};
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', {type, x: 100, y: 200, data});
  }
}

// Every file of the folder listed under its path, in order, with the tool's
// own lines and outcome, the files left out only counted; each converted
// file saved alone and in the zip exactly as the native tool writes it, and
// nothing else in the zip. Then Clear: no name of any file stays in the
// page. However a browser gives a backslash in a name, the page shows it as
// it is and saves it as "_".
const TRIED = FILES.filter((file) => !file.leftOut);
const SAVED = TRIED.filter((file) => file.expected.output);
const MENDED = FILES.filter((file) => /^Converted; /.test(file.kind)).length;
const PICKED_LINE = `Done: ${SAVED.length} converted (${MENDED} mended), ${FILES.length - TRIED.length} left out, ` +
                    `${TRIED.length - SAVED.length} not converted (1 not a WAV file, 1 unsupported format).`;
// The summary's counts: those that apply, none of them 0, the mended among
// the converted, as in the tool's last line.
const PICKED_SUMMARY = `1 not a WAV file1 unsupported format${FILES.length - TRIED.length} left out` +
                       `${SAVED.length} converted (${MENDED} mended)`;

async function checkFolder(page, extra = []) {
  const shownPath = (file) => FOLDER + '/' + file.path;
  const savedPath = (file) => 'm770/' + FOLDER + '/' + (file.saved || file.path);
  assert.equal(await finished(page), PICKED_LINE);
  const rows = await shown(page);
  // The tool's walk order, as the page takes it from names.js.
  const byPath = pageNames.byWalkOrder;
  // Once the batch has ended, the files not converted come first.
  const failed = TRIED.filter((file) => !file.expected.output).map(shownPath);
  assert.deepEqual(rows.map((row) => row.path), [...extra, ...failed].sort(byPath).concat(SAVED.map(shownPath).sort(byPath)));
  TRIED.forEach((file) => {
    const row = rows.find((r) => r.path === shownPath(file));
    assert.equal(row.console, file.expected.console, file.path + ': the tool\'s own lines');
    if (file.listing) assert.match(row.console, file.listing, file.path);
    if (typeof file.kind === 'string') assert.equal(row.outcome, file.kind, file.path);
    else assert.match(row.outcome, file.kind, file.path);
    assert.equal(row.save !== null, file.expected.output !== null, file.path + ': a Save link only when converted');
    if (file.note) assert.match(row.note, file.note);
    else assert.equal(row.note, null, file.path + ': no note');
  });
  assert.equal(await page.$eval('#summary', (list) => list.textContent), PICKED_SUMMARY);
  // One name in three folders: three names to save under, none the same.
  const saves = rows.filter((row) => row.save).map((row) => row.save);
  assert.equal(new Set(saves).size, saves.length);
  assert.ok(saves.includes('memo-m770.wav') && saves.includes('memo-m770 (2).wav'), saves.join(', '));
  assert.ok(saves.includes('back_slash-m770.wav'), saves.join(', '));

  const items = await page.$$('#results li');
  const evening = rows.findIndex((row) => row.path.endsWith('evening/memo.wav'));
  const single = await download(page, await items[evening].$('a.download'));
  assert.equal(single.name, rows[evening].save);
  assert.deepEqual(single.bytes, byName('day 1/evening/memo.wav').expected.output);

  const zip = await download(page, await page.$('#save-all'));
  assert.equal(zip.name, 'm770.zip');
  const entries = unzip(zip.bytes);
  assert.deepEqual([...entries.keys()].sort(), SAVED.map(savedPath).sort());
  for (const file of SAVED) assert.deepEqual(entries.get(savedPath(file)), file.expected.output, file.path);
  assert.deepEqual(page.errors, []);
  return {zip: zip.bytes,
          files: new Map(SAVED.map((file) => [savedPath(file), {bytes: file.expected.output, modified: file.modified}]))};
}

// Clear, and no name of `list` left anywhere in the page.
async function clearAll(page, list) {
  await page.click('#clear');
  await page.waitForFunction(() => /^Cleared/.test(document.getElementById('state').textContent));
  assert.deepEqual(await namesLeft(page, list), [], 'names left in the page after Clear');
}

test('a folder given to the folder control, from a web server', async () => {
  const page = await openPage(server.url);
  await (await page.$('#folder')).uploadFile(picked);
  const made = await checkFolder(page);
  unzippers(made.zip, made.files);
  // The screenshot of docs/page.md: the batch as a user first sees it, its
  // listings closed.
  await page.$$eval('#results details', (all) => all.forEach((details) => { details.open = false; }));
  await page.setViewport({width: 800, height: 900});
  await page.screenshot({path: screenshot, fullPage: true});

  // "Save all into a folder", twice, into the page's private file system
  // standing in for the folder the user picks: a new folder each time, and
  // in it exactly the zip's entries.
  await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
  for (const line of [`Saved ${SAVED.length} files into the folder m770.`,
                      `Saved ${SAVED.length} files into the folder m770 (2).`]) {
    await page.click('#save-folder');
    await page.waitForFunction((line) => document.getElementById('state').textContent === line, {}, line);
  }
  const saved = await page.evaluate(async () => {
    const found = {};
    const walk = async (folder, at) => {
      for await (const [name, handle] of folder.entries()) {
        if (handle.kind === 'directory') await walk(handle, at + name + '/');
        else found[at + name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
      }
    };
    await walk(await navigator.storage.getDirectory(), '');
    return found;
  });
  const expected = {};
  for (const top of ['m770/', 'm770 (2)/']) {
    for (const file of SAVED) expected[top + FOLDER + '/' + (file.saved || file.path)] = [...file.expected.output];
  }
  assert.deepEqual(saved, expected);
  await clearAll(page, FILES);
  await page.close();
});

// In each browser, from a server and from the disk: the page loads and
// converts with nothing in the console, and a folder handed over as the
// folder control does, with a name's backslash as it is or as "/", comes
// out as in Chromium's own control above.
for (const which of BROWSERS) {
  test(`${which}: from a server and from the disk, a folder as its control gives it, whatever it makes of a backslash`,
       async () => {
    for (const [url, slashed] of [[server.url, false], ['file://' + path.join(webDir, 'index.html'), true]]) {
      const page = await openPage(url, 420, null, which);
      await pickFolder(page, FOLDER, FILES, slashed);
      await checkFolder(page);
      await clearAll(page, FILES);
      // A folder of nothing but files left out.
      await pickFolder(page, FOLDER, FILES.filter((file) => file.leftOut), slashed);
      assert.equal(await page.$eval('#state', (state) => state.textContent),
                   'Nothing to convert: 2 files left out, as their names do not end in .wav.');
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
}

test('a folder and an empty one dropped on the page', async () => {
  const empty = path.join(scratch, 'Empty');
  fs.mkdirSync(empty);
  const page = await openPage(server.url);
  await drop(page, [picked, empty]);
  // An empty folder adds nothing, as in the tool's walk.
  await checkFolder(page);
  await page.close();
});

// Opened from the disk, Chromium lets the page read a dropped file but not a
// dropped folder; the folder control works as from a server.
test('the page opened from the disk: the folder control, and a drop of a file and a folder', async () => {
  const page = await openPage('file://' + path.join(webDir, 'index.html'));
  await (await page.$('#folder')).uploadFile(picked);
  await checkFolder(page);
  await clearAll(page, FILES);
  const memo = path.join(picked, 'memo.wav');
  await drop(page, [memo, picked]);
  assert.equal(await finished(page), 'Done: 1 converted, 1 not converted (1 unreadable).');
  const rows = await shown(page);
  assert.deepEqual(rows.map((row) => [row.path, row.outcome.split(' (')[0]]),
                   [[FOLDER + '/', 'The browser could not read this'], ['memo.wav', 'Converted.']]);
  assert.match(rows[0].outcome, /use \u201cChoose a folder\u201d instead/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A batch with every kind of outcome, one of them a file that the browser can
// no longer read (it was removed after it was picked) and one too large for
// the limit the page sets on a converted file. Between the two, the page is
// checked at each width and in both colour schemes: before the batch and
// after it, with every listing open.
test('every outcome has its own words, and the page passes axe-core at any size', async () => {
  const mixed = path.join(scratch, 'mixed');
  const files = [
    {path: 'converted.wav', bytes: sample},
    {path: 'not-a-recording.txt', bytes: Buffer.from('not audio')},
    {path: 'refused.wav', bytes: byName('music.wav').bytes},
    {path: 'removed.wav', bytes: sample},
    {path: 'too-large.wav', bytes: long},
    {path: 'after.wav', bytes: typical()},
  ];
  writeFiles(mixed, files);
  const page = await openPage(server.url, 1280);
  // Evaluated, not added as a script tag, which the page's policy refuses.
  await page.evaluate(fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
  const check = async (when) => {
    for (const scheme of ['light', 'dark']) {
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
      for (const width of [1280, 375, 320]) {
        await page.setViewport({width, height: 800});
        const found = await page.evaluate(async () => {
          const result = await axe.run(document, {resultTypes: ['violations']});
          return {violations: result.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target).join(' ')),
                  overflow: document.documentElement.scrollWidth - window.innerWidth,
                  cut: [...document.querySelectorAll('pre, li, h3, p')].filter((e) => e.scrollWidth > e.clientWidth + 1)
                         .map((e) => e.textContent.slice(0, 40))};
        });
        const where = `${when}, ${width} px, ${scheme}`;
        assert.deepEqual(found.violations, [], where);
        assert.ok(found.overflow <= 0, where + ': nothing wider than the window');
        assert.deepEqual(found.cut, [], where + ': text wraps instead of being cut off');
      }
    }
  };
  await check('before a batch');

  // The page takes the files at the pick; the test removes one before the
  // page's own handler sees them, so that the browser can no longer read it.
  await page.evaluate(() => {
    morventaPage.settings.outputLimit = 70000;
    window.held = new Promise((resolve) => {
      window.addEventListener('change', (event) => { event.stopImmediatePropagation(); resolve(); },
                              {capture: true, once: true});
    });
  });
  await (await page.$('#files')).uploadFile(...files.map((file) => path.join(mixed, file.path)));
  await page.evaluate(() => window.held);
  fs.rmSync(path.join(mixed, 'removed.wav'));
  await page.$eval('#files', (input) => input.dispatchEvent(new Event('change')));

  assert.equal(await finished(page), 'Done: 2 converted, 4 not converted (1 not a WAV file, 1 unsupported format, ' +
                                     '1 unreadable, 1 too large for this browser).');
  const rows = await shown(page);
  assert.deepEqual(rows.map((row) => row.path), ['not-a-recording.txt', 'refused.wav', 'removed.wav', 'too-large.wav',
                                                 'after.wav', 'converted.wav']);
  const row = (name) => rows.find((r) => r.path === name);
  assert.match(row('removed.wav').outcome, /^The browser could not read this file \(NotFoundError\)/);
  assert.match(row('too-large.wav').outcome, /^Too large for this browser/);
  for (const name of ['removed.wav', 'too-large.wav', 'refused.wav', 'not-a-recording.txt']) {
    assert.equal(row(name).save, null, name + ': nothing to save');
  }
  assert.equal(row('after.wav').console, files[5].expected.console);
  assert.equal(row('converted.wav').console, files[0].expected.console);
  const summary = await page.$eval('#summary', (list) => list.textContent);
  assert.equal(summary, '1 not a WAV file1 unsupported format1 unreadable1 too large for this browser2 converted');

  const zip = unzip((await download(page, await page.$('#save-all'))).bytes);
  assert.deepEqual([...zip.keys()].sort(), ['m770/after.wav', 'm770/converted.wav']);
  await check('after a mixed batch');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The one rule for saved names, as a table: each name as picked, as saved in
// the zip or a folder, and as a single download.
const NAMES = [
  ['a:b.wav', 'a_b.wav', 'a_b-m770.wav'],
  ['what?.wav', 'what_.wav', 'what_-m770.wav'],
  ['<>"|*.wav', '_____.wav', '_____-m770.wav'],
  ['tab\there.wav', 'tab_here.wav', 'tab_here-m770.wav'],
  ['bell\x07\x7f.wav', 'bell__.wav', 'bell__-m770.wav'],
  ['back\\slash.wav', 'back_slash.wav', 'back_slash-m770.wav'],
  ['space.wav ', 'space.wav', 'space-m770.wav'],
  ['dots.wav..', 'dots.wav', 'dots-m770.wav'],
  ['folder. /x.wav', 'folder/x.wav', 'x-m770.wav'],
  ['CON.wav', 'CON_.wav', 'CON_-m770.wav'],
  ['nul', 'nul_', 'nul_-m770.wav'],
  ['Com1.old.wav', 'Com1_.old.wav', 'Com1_.old-m770.wav'],
  ['LPT9.wav', 'LPT9_.wav', 'LPT9_-m770.wav'],
  ['aux/memo.wav', 'aux_/memo.wav', 'memo-m770.wav'],
  ['COM10.wav', 'COM10.wav', 'COM10-m770.wav'],
  ['CONSOLE.wav', 'CONSOLE.wav', 'CONSOLE-m770.wav'],
  ['../../up.wav', 'up.wav', 'up-m770.wav'],
  ['...', '_', '_-m770.wav'],
  ['запись №1.wav', 'запись №1.wav', 'запись №1-m770.wav'],
];

// The rule, and a folder of such names picked and saved as a zip: no unsafe
// name in it, and two names made equal are numbered.
test('saved names are safe on every system, and stay apart', async () => {
  const page = await openPage(server.url);
  // The page's names.js, run by the browser itself: the page's scripts add
  // no name of theirs to the window.
  const namesScript = fs.readFileSync(path.join(root, 'web', 'page', 'names.js'), 'utf8');
  const got = await page.evaluate(`(() => {\n${namesScript}\nreturn ${JSON.stringify(NAMES)}` +
                                  '.map(([name]) => [name, cleanPath(name), convertedName(name)]); })()');
  assert.deepEqual(got, NAMES);
  // The page gives the window two names, both its own: worker.js's
  // morventaWorker and its settings, morventaPage (a document of the same
  // origin without the page's scripts has every other).
  const blank = await page.browser().newPage();
  await blank.goto(server.url + 'favicon.svg');
  const blanks = new Set(await blank.evaluate(() => Object.getOwnPropertyNames(window)));
  await blank.close();
  const added = (await page.evaluate(() => Object.getOwnPropertyNames(window))).filter((name) => !blanks.has(name));
  assert.deepEqual(added.sort(), ['morventaPage', 'morventaWorker']);

  const unsafe = path.join(scratch, 'unsafe');
  // A folder's file must end in .wav to be tried: the trailing spaces and
  // dots are in its folders' names.
  const files = ['a:b.wav', 'a_b.wav', 'what?.wav', 'CON.wav', 'trailing /t.wav', 'dot./d.wav', 'tab\t.wav', 'x|y/z.wav']
    .map((name) => ({path: name, bytes: sample}));
  writeFiles(unsafe, files);
  await (await page.$('#folder')).uploadFile(unsafe);
  assert.match(await finished(page), /^Done: 8 converted/);
  const zip = unzip((await download(page, await page.$('#save-all'))).bytes);
  assert.deepEqual([...zip.keys()].sort(), ['CON_.wav', 'a_b (2).wav', 'a_b.wav', 'dot/d.wav', 'tab_.wav',
                                            'trailing/t.wav', 'what_.wav', 'x_y/z.wav'].map((n) => 'm770/unsafe/' + n).sort());
  const saves = (await shown(page)).map((row) => row.save).sort();
  assert.deepEqual(saves, ['CON_-m770.wav', 'a_b-m770 (2).wav', 'a_b-m770.wav', 'd-m770.wav', 't-m770.wav',
                           'tab_-m770.wav', 'what_-m770.wav', 'z-m770.wav']);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Which control has the focus, and whether leaving would ask first.
const focusedId = (page) => page.evaluate(() => document.activeElement.id);
const leavingAsks = (page) => page.evaluate(() => {
  const event = new Event('beforeunload', {cancelable: true});
  window.dispatchEvent(event);
  return event.defaultPrevented;
});

// Cancel from the keyboard, Convert the rest, the keyboard's way past 100
// rows to Previous and Next, Save all and Clear: focus never falls to the
// page, and leaving asks while converted files are not saved. At the click
// the progress says at once how many are done and which file it stops
// after, and the batch ends with that one: not one more converts.
for (const which of BROWSERS) {
  test(`${which}: Cancel stops after the file in hand and says so, the rest converts later; focus stays; ` +
       'Clear lets every file go', async () => {
    const count = 2000;
    // Numbered with leading zeros: the pick order, by the names' bytes, is then the numbers' order.
    const memo = (i) => 'memo ' + String(i).padStart(4, '0') + '.wav';
    const many = Array.from({length: count}, (_, i) => ({path: memo(i), bytes: sample}));
    const page = await openPage(server.url, 420, null, which);
    assert.equal(await leavingAsks(page), false, 'nothing to lose yet');
    // Cancel is pressed once 50 files have come back.
    await page.evaluate(() => {
      const bar = document.getElementById('progress-bar');
      new MutationObserver((changes, observer) => {
        if (bar.value >= 50) {
          observer.disconnect();
          document.getElementById('cancel').focus();
          document.getElementById('cancel').click();
          window.atCancel = document.getElementById('progress-label').textContent;
        }
      }).observe(document.getElementById('progress'), {attributes: true, subtree: true, childList: true});
    });
    await pickFolder(page, 'many', many);
    const line = await finished(page);
    const label = await page.evaluate(() => window.atCancel);
    const at = /^Converted ([\d,]+) of 2,000 files; stopping after many\/memo (\d+)\.wav$/.exec(label);
    assert.ok(at, label);
    const before = Number(at[1].replace(/,/g, ''));
    assert.equal(Number(at[2]), before, 'the file in hand is the next in pick order');
    const done = before + 1, cancelled = count - done;
    assert.equal(line, `Stopped: ${done.toLocaleString('en')} converted, 0 not converted; ` +
                       `${files(cancelled)} cancelled.`);
    assert.equal(await page.$eval('#progress', (progress) => progress.hidden), true);
    assert.equal(await page.$eval('#progress-label', (label) => label.textContent), '', 'the label names no file');
    assert.equal(await focusedId(page), 'state', 'after Cancel');
    const rows = await shown(page);
    assert.deepEqual(rows.map((row) => row.path), Array.from({length: Math.min(done, 100)}, (_, i) => 'many/' + memo(i)));
    assert.equal(await leavingAsks(page), true, 'converted files not saved');

    assert.equal(await page.$eval('#rest', (button) => button.textContent), 'Convert the rest (' + files(cancelled) + ')');
    const csv = (await download(page, await page.$('#report'))).bytes.toString('utf8').split('\r\n');
    assert.equal(csv.length, 1 + count + 1);
    assert.equal(csv[done], `many/${memo(done - 1)},converted,Converted.,10.00,true,1`);
    assert.equal(csv[done + 1], `many/${memo(done)},,"Cancelled: not converted. ""Convert the rest"" converts it.",,,`);
    await page.click('#rest');
    assert.equal(await finished(page), 'Done: 2,000 converted, 0 not converted.');
    assert.equal(await page.$eval('#rest', (button) => button.hidden), true);
    const all = await page.$$eval('#results li .path', (paths) => paths.map((p) => p.textContent));
    assert.deepEqual(all, Array.from({length: 100}, (_, i) => 'many/' + memo(i)), 'in pick order, once each');

    // From the list's filter, the next tab stop is a page button, not a row;
    // at the last page, Next gives its focus to Previous.
    await page.focus('#show');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), 'next');
    for (let i = 0; i < 19; ++i) await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#page-range', (range) => range.textContent), 'Files 1,901\u20132,000 of 2,000');
    assert.equal(await focusedId(page), 'previous', 'after the last page');

    const url = rows[0].url;
    assert.ok(await page.evaluate((u) => fetch(u).then(() => true, () => false), url), 'a Save link works before Clear');
    for (const [control, after] of [['save-all', /^Saved m770\.zip/], ['clear', /^Cleared/]]) {
      if (control === 'save-all' && which === 'firefox') {
        await download(page, await page.$('#save-all'));
      } else {
        await page.focus('#' + control);
        await page.keyboard.press('Enter');
      }
      await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('state').textContent), {},
                                 after.source);
      assert.equal(await focusedId(page), 'state', 'after ' + control);
      assert.equal(await leavingAsks(page), false, 'after ' + control);
    }
    assert.equal(await page.$eval('#batch', (batch) => batch.hidden), true);
    assert.equal(await page.$$eval('#results li', (items) => items.length), 0);
    assert.deepEqual(await namesLeft(page, many), [], 'names left in the page after Clear');
    assert.deepEqual(page.errors, []);
    // The browser logs the failed fetch.
    assert.equal(await page.evaluate((u) => fetch(u).then(() => true, () => false), url), false,
                 'Clear revokes the converted files');
    await page.close();
  });
}

// The files handed to a worker are counted: a second pick of the same files
// is never sent, nor a file left out, which is counted once; a file past the
// limit is refused without a run of the tool (it prints nothing). Report
// lists the whole batch, each file under its outcome's name.
test('a file picked again is left as it is; one past the limit is refused before any work; Report', async () => {
  const again = path.join(scratch, 'again');
  const files = [{path: 'a.wav', bytes: sample}, {path: 'big.wav', bytes: long}, {path: 'b "quoted", too.wav',
                 bytes: Buffer.from('text')}, {path: 'notes.txt', bytes: Buffer.from('text')}];
  writeFiles(again, files);
  const page = await openPage(server.url);
  await page.evaluate(() => {
    morventaPage.settings.outputLimit = 70000;
    window.sent = [];
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (message && message.type === 'convert') sent.push(message.file.name);
      return post.call(this, message, ...rest);
    };
  });
  await (await page.$('#folder')).uploadFile(again);
  const line = (converted) => `Done: ${converted} converted, 1 left out, 2 not converted (1 not a WAV file, ` +
                              '1 too large for this browser).';
  assert.equal(await finished(page), line(1));
  assert.deepEqual(await page.evaluate(() => sent.sort()), ['a.wav', 'b "quoted", too.wav', 'big.wav']);
  const big = (await shown(page)).find((row) => row.path === 'again/big.wav');
  assert.match(big.outcome, /^Too large for this browser/);
  assert.equal(big.console, '');

  await (await page.$('#folder')).uploadFile(again);
  await page.waitForFunction(() => /^Nothing new/.test(document.getElementById('state').textContent));
  assert.equal(await page.$eval('#state', (state) => state.textContent),
               'Nothing new to convert: 3 files were already there and were left as they are.');
  fs.writeFileSync(path.join(again, 'c.wav'), sample);
  fs.utimesSync(path.join(again, 'a.wav'), new Date(2024, 0, 1), new Date(2024, 0, 1));  // changed since
  await (await page.$('#folder')).uploadFile(again);
  assert.equal(await finished(page), line(3));
  assert.deepEqual(await page.evaluate(() => sent.sort()), ['a.wav', 'a.wav', 'b "quoted", too.wav', 'big.wav', 'c.wav']);

  const csv = (await download(page, await page.$('#report'))).bytes.toString('utf8');
  const time = nativeParts(path.join(again, 'a.wav')).seconds.toFixed(2);
  assert.deepEqual(csv.split('\r\n'), [
    'path,outcome,message,seconds,fits_m770,parts',
    `again/a.wav,converted,Converted.,${time},true,1`,
    '"again/b ""quoted"", too.wav",not_wav,"Not a WAV file. It is not a RIFF WAVE recording, so nothing was converted."' +
    ',,,',
    'again/big.wav,output_unwritable,Too large for this browser: the converted file would need more than 0 MiB ' +
    'of its memory. Convert it with the command-line tool instead.,,,',
    `again/a.wav,converted,Converted.,${time},true,1`, `again/c.wav,converted,Converted.,${time},true,1`, '']);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// "Split for the M770", off at first and remembered: a recording longer than
// the M770 plays is saved as its parts, each row saying its playing time and
// its parts; each part saved alone, the zip and the folder save hold them
// exactly as the native tool's --split writes them, and the report gives each
// file's time, fit and parts. Without it, the long one is saved whole, with
// its note.
test('Split for the M770: the parts in the rows, alone, in the zip and the folder save, in the report', async () => {
  const folder = path.join(scratch, 'split');
  const list = [{path: 'long.wav', bytes: typical(200000)}, {path: 'day/short.wav', bytes: sample}];
  writeFiles(folder, list);
  for (const file of list) Object.assign(file, nativeParts(path.join(folder, file.path)));
  const long = list[0], short = list[1];
  assert.equal(long.parts.length, 4);

  const page = await openPage(server.url);
  assert.equal(await page.$eval('#split', (box) => box.checked), false, 'off at first');
  await page.click('#split');
  await page.reload();
  await page.waitForSelector('body[data-ready="yes"]');
  assert.equal(await page.$eval('#split', (box) => box.checked), true, 'remembered');
  await (await page.$('#folder')).uploadFile(folder);
  assert.equal(await finished(page), 'Done: 2 converted, 0 not converted.');
  const rows = await page.$$eval('#results li', (items) => items.map((item) => ({
    path: item.querySelector('.path').textContent,
    time: item.querySelector('.time').textContent,
    saves: [...item.querySelectorAll('a.download')].map((link) => link.download),
    note: item.querySelector('.note') ? item.querySelector('.note').textContent : null,
  })));
  assert.deepEqual(rows, [
    {path: 'split/day/short.wav', time: 'Plays 0:10.', saves: ['short-m770.wav'], note: null},
    {path: 'split/long.wav', time: 'Plays 11:06, in 4 parts.',
     saves: ['long-m770-001.wav', 'long-m770-002.wav', 'long-m770-003.wav', 'long-m770-004.wav'], note: null},
  ]);
  const links = await (await page.$$('#results li'))[1].$$('a.download');
  const second = await download(page, links[1]);
  assert.equal(second.name, 'long-m770-002.wav');
  assert.deepEqual(second.bytes, long.parts[1].bytes);

  const expected = new Map([[`m770/split/day/short.wav`, {bytes: short.parts[0].bytes, modified: short.modified}]]);
  for (const part of long.parts) {
    expected.set(`m770/split/long-${String(part.number).padStart(3, '0')}.wav`,
                 {bytes: part.bytes, modified: long.modified});
  }
  const zip = await download(page, await page.$('#save-all'));
  const entries = unzip(zip.bytes);
  assert.deepEqual([...entries.keys()].sort(), [...expected.keys()].sort());
  for (const [name, file] of expected) assert.deepEqual(entries.get(name), file.bytes, name);
  unzippers(zip.bytes, expected);

  await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
  await page.click('#save-folder');
  await page.waitForFunction(() => /^Saved 5 files into the folder /.test(document.getElementById('state').textContent));
  // A new folder, beside those that earlier saves made.
  const top = (await page.$eval('#state', (state) => state.textContent)).match(/the folder (.*)\.$/)[1];
  const saved = await page.evaluate(async () => {
    const found = {};
    const walk = async (folder, at) => {
      for await (const [name, handle] of folder.entries()) {
        if (handle.kind === 'directory') await walk(handle, at + name + '/');
        else found[at + name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
      }
    };
    await walk(await navigator.storage.getDirectory(), '');
    return found;
  });
  const inFolder = {};
  for (const [name, file] of expected) inFolder[name.replace(/^m770\//, top + '/')] = [...file.bytes];
  assert.deepEqual(Object.fromEntries(Object.entries(saved).filter(([name]) => name.startsWith(top + '/'))),
                   inFolder);

  const csv = (await download(page, await page.$('#report'))).bytes.toString('utf8');
  assert.deepEqual(csv.split('\r\n'), [
    'path,outcome,message,seconds,fits_m770,parts',
    `split/day/short.wav,converted,Converted.,${short.seconds.toFixed(2)},true,1`,
    `split/long.wav,converted,Converted.,${long.seconds.toFixed(2)},true,4`, '']);

  // Off again, and remembered so: the long one is saved whole, with its note.
  await page.click('#clear');
  await page.click('#split');
  await page.reload();
  await page.waitForSelector('body[data-ready="yes"]');
  assert.equal(await page.$eval('#split', (box) => box.checked), false);
  await (await page.$('#files')).uploadFile(path.join(folder, 'long.wav'));
  assert.equal(await finished(page), 'Done: 1 converted, 0 not converted.');
  const whole = await page.$eval('#results li', (item) => ({
    time: item.querySelector('.time').textContent,
    saves: [...item.querySelectorAll('a.download')].map((link) => link.download),
    note: item.querySelector('.note').textContent}));
  assert.deepEqual(whole.saves, ['long-m770.wav']);
  assert.equal(whole.time, 'Plays 11:06.');
  assert.match(whole.note, /larger than 64 KB .*Split for the M770/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a worker that dies mid-file takes only that file with it', async () => {
  const folder = path.join(scratch, 'crashing');
  fs.mkdirSync(folder);
  const names = Array.from({length: 60}, (_, i) => 'memo ' + i + '.wav');
  names[25] = 'memo 25 crash.wav';
  for (const name of names) fs.writeFileSync(path.join(folder, name), sample);
  // The workers' code is the text of morventaWorker: on the file named
  // "crash", a worker ends with an uncaught error instead of answering.
  const page = await openPage(server.url, 420, () => {
    const text = Function.prototype.toString;
    Function.prototype.toString = function () {
      const source = text.call(this);
      return this.name !== 'morventaWorker' ? source : source.replace('function convert(job) {',
        'function convert(job) { if (/crash/.test(job.file.name)) { setTimeout(() => { throw new Error("gone"); }); return; }');
    };
  });
  await (await page.$('#folder')).uploadFile(folder);
  assert.equal(await finished(page), 'Done: 59 converted, 1 not converted (1 failed).');
  const rows = await shown(page);
  // The file that failed first, then the others in pick order.
  const order = [names[25], ...names.filter((name, i) => i !== 25).sort(pageNames.byWalkOrder)];
  assert.deepEqual(rows.map((row) => row.path), order.map((name) => 'crashing/' + name));
  rows.forEach((row, i) => {
    if (i === 0) assert.match(row.outcome, /^The converter stopped on this file \(.*gone.*\)\. The other files go on\.$/);
    else assert.equal(row.outcome, 'Converted.', row.path);
  });
  await page.close();
});

// Served over http, the page keeps its files in its service worker: with the
// server gone, it opens again and converts. It loads with nothing in the
// console (no file missing, nothing its policy refuses) and, in Chromium,
// which says so, can be installed. In Firefox, and only there, it says what
// that browser's "upload" means.
for (const which of BROWSERS) {
  test(`${which}: after one visit the page opens and converts offline` +
       (which === 'chromium' ? ', and can be installed' : '') + '; the note for Firefox', async () => {
    const own = await serve(webDir);
    const page = await openPage(own.url, 420, null, which);
    await page.waitForFunction(() => navigator.serviceWorker.controller, {timeout: 10000});
    if (which === 'chromium') {
      const session = await page.createCDPSession();
      assert.deepEqual((await session.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    }
    assert.equal(await page.$eval('#firefox-note', (note) => note.hidden), which !== 'firefox');
    if (which === 'firefox') {
      assert.match(await page.$eval('#firefox-note', (note) => note.textContent), /stay on your\s+computer/);
    }
    own.close();
    await page.reload();
    await page.waitForSelector('body[data-ready="yes"]');
    await (await page.$('#files')).uploadFile(path.join(root, 'samples', 'kd57-181c.wav'));
    assert.equal(await finished(page), 'Done: 1 converted, 0 not converted.');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('the controls are reached by keyboard, and the page says what it needs without JavaScript', async () => {
  const page = await openPage(server.url);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'folder');
  await page.close();

  const off = await browser.newPage();
  await off.setJavaScriptEnabled(false);
  await off.goto(server.url);
  const text = await off.evaluate(() => document.body.innerText);
  assert.match(text, /turned off/);
  assert.doesNotMatch(text, /Loading|Choose recordings/);
  await off.close();
});
