// Drives the converter page in the system's Chromium, headless: from a local
// web server and from the disk, it gives the page recordings and other
// files, reads what the page shows for each, downloads a converted file and
// compares everything with what the native tool makes of the same input.
//
//   MORVENTA_WEB=build-web/web MORVENTA_NATIVE=build/morventa node --test page.test.js
//
// CHROMIUM names the browser when it is not `chromium` on PATH.

'use strict';

const assert = require('node:assert/strict');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {test, before, after} = require('node:test');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '..', '..');
const webDir = path.resolve(process.env.MORVENTA_WEB || path.join(root, 'build-web', 'web'));
const nativeTool = path.resolve(process.env.MORVENTA_NATIVE || path.join(root, 'build', 'morventa'));
const screenshot = path.resolve(process.env.MORVENTA_SCREENSHOT || path.join(webDir, '..', 'page.png'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morventa-page-'));

// Test inputs, made here: little-endian RIFF chunks.
function le(value, size) {
  const bytes = Buffer.alloc(size);
  bytes.writeUIntLE(value, 0, size);
  return bytes;
}
function chunk(id, body) {
  const pad = body.length % 2 ? Buffer.alloc(1) : Buffer.alloc(0);
  return Buffer.concat([Buffer.from(id, 'latin1'), le(body.length, 4), body, pad]);
}
function riff(chunks) {
  const body = Buffer.concat(chunks);
  return Buffer.concat([Buffer.from('RIFF'), le(4 + body.length, 4), Buffer.from('WAVE'), body]);
}
function fmt(tag, channels, rate, byteRate) {
  return chunk('fmt ', Buffer.concat([le(tag, 2), le(channels, 2), le(rate, 4), le(byteRate, 4),
                                      le(27, 2), le(16, 2), le(0, 2)]));
}
function audio(size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i * 131 + 7) % 251;
  return bytes;
}

const inputs = {
  sample: {file: path.join(root, 'samples', 'kd57-181c.wav'), name: 'memo.wav'},
  long: {bytes: riff([fmt(0x0074, 1, 8000, 300), chunk('data', audio(70000))]), name: 'Ηχογράφηση 2.wav'},
  notWav: {bytes: Buffer.from('shopping list: milk, bread\n'), name: 'notes.txt'},
  refused: {bytes: riff([fmt(0x0001, 2, 44100, 176400), chunk('data', audio(400))]), name: 'music.wav'},
};

// What the native tool makes of an input: status, console and output.
function native(input) {
  const output = path.join(scratch, 'native-out.wav');
  fs.rmSync(output, {force: true});
  const run = spawnSync(nativeTool, [input, output]);
  return {status: run.status, console: run.stdout.toString('utf8'),
          output: fs.existsSync(output) ? fs.readFileSync(output) : null};
}

let server, browser, baseUrl;

before(async () => {
  for (const [key, input] of Object.entries(inputs)) {
    if (!input.file) {
      input.file = path.join(scratch, key + '-' + input.name.replace(/[^A-Za-z.]/g, '_'));
      fs.writeFileSync(input.file, input.bytes);
    }
    // The page must see the user's name, whatever its script.
    const named = path.join(scratch, 'named-' + key);
    fs.mkdirSync(named);
    fs.copyFileSync(input.file, path.join(named, input.name));
    input.expected = native(input.file);
    input.upload = path.join(named, input.name);
  }
  server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(webDir, path.normalize(name));
    if (!file.startsWith(webDir) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  baseUrl = 'http://127.0.0.1:' + server.address().port + '/';

  const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  // Chromium will not start as root with its sandbox; users never run it so.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({executablePath, headless: true, args,
                                    userDataDir: fs.mkdtempSync(path.join(scratch, 'profile-'))});
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

async function openPage(url) {
  const page = await browser.newPage();
  await page.setViewport({width: 420, height: 900});  // phone width
  page.on('pageerror', (error) => { throw error; });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');
  return page;
}

// What the page shows for each file, in order.
async function results(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#results li').length >= n, {}, count);
  return page.$$eval('#results li', (items) => items.map((item) => ({
    name: item.querySelector('h2').textContent,
    console: item.querySelector('pre') ? item.querySelector('pre').textContent : '',
    outcome: item.querySelector('.outcome').textContent,
    download: item.querySelector('a.download') ? item.querySelector('a.download').download : null,
    note: item.querySelector('.note') ? item.querySelector('.note').textContent : null,
  })));
}

async function downloaded(page, index, folder) {
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  const links = await page.$$('#results li');
  const link = await links[index].$('a.download');
  const name = await link.evaluate((a) => a.download);
  await link.click();
  const file = path.join(folder, name);
  for (let waited = 0; !fs.existsSync(file) && waited < 10000; waited += 50) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return fs.readFileSync(file);
}

for (const [where, url] of [['from a web server', () => baseUrl],
                            ['from the disk', () => 'file://' + path.join(webDir, 'index.html')]]) {
  test('converts, refuses and explains each file, ' + where, async () => {
    const page = await openPage(url());
    const picker = await page.$('#files');
    const order = ['sample', 'notWav', 'refused', 'long'];
    await picker.uploadFile(...order.map((key) => inputs[key].upload));
    const shown = await results(page, order.length);

    order.forEach((key, i) => {
      const input = inputs[key], result = shown[i];
      assert.equal(result.name, input.name);
      assert.equal(result.console, input.expected.console, key + ': the tool\'s own lines');
      assert.equal(result.download !== null, input.expected.output !== null, key + ': a download only when converted');
    });
    const [sample, notWav, refused, long] = shown;
    assert.equal(sample.outcome, 'Converted.');
    assert.equal(sample.download, 'memo-m770.wav');
    assert.equal(long.download, 'Ηχογράφηση 2-m770.wav');
    assert.equal(sample.note, null);
    assert.match(notWav.outcome, /^Not a WAV file/);
    assert.match(refused.outcome, /^Unsupported format: the format this file declares is shown above/);
    assert.equal(long.outcome, 'Converted.');
    assert.match(long.note, /larger than 64 KB/);

    const folder = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    assert.deepEqual(await downloaded(page, 0, folder), inputs.sample.expected.output);
    assert.deepEqual(await downloaded(page, 3, folder), inputs.long.expected.output);
    if (where === 'from a web server') await page.screenshot({path: screenshot, fullPage: true});
    await page.close();
  });
}

test('a file the browser cannot read is told apart and stops no other', async () => {
  const page = await openPage(baseUrl);
  const bytes = [...fs.readFileSync(inputs.sample.file)];
  await page.evaluate((sampleBytes) => convertFiles([
    {name: 'gone.wav', arrayBuffer: () => Promise.reject(new DOMException('The file is gone', 'NotReadableError'))},
    new File([new Uint8Array(sampleBytes)], 'after.wav'),
  ]), bytes);
  const [gone, afterIt] = await results(page, 2);
  assert.match(gone.outcome, /^The browser could not read this file \(NotReadableError\)/);
  assert.equal(gone.download, null);
  assert.equal(afterIt.outcome, 'Converted.');
  assert.equal(afterIt.console, inputs.sample.expected.console);
  await page.close();
});

test('the file picker is reached by keyboard', async () => {
  const page = await openPage(baseUrl);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  await page.close();
});
