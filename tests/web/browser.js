// What the page test and bench/web share: a static server for the built page
// on loopback, and the system's Chromium or Firefox, headless, through
// puppeteer-core (Chromium over its DevTools protocol, Firefox over WebDriver
// BiDi; neither is downloaded). CHROMIUM and FIREFOX name the browsers when
// they are not `chromium` and `firefox-esr` (or `firefox`) on PATH.
'use strict';

const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.txt': 'text/plain',
               '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json'};

async function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'});
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // Closing also ends the connections kept open, as a network that went away.
  return {url: 'http://127.0.0.1:' + server.address().port + '/', close: () => {
    server.close();
    server.closeAllConnections();
  }};
}

const found = (command) => execFileSync('sh', ['-c', command]).toString().trim();

// `which` is 'chromium' (the default) or 'firefox'.
function launch(profile, which = 'chromium') {
  if (which === 'firefox') {
    const executablePath = process.env.FIREFOX || found('command -v firefox-esr || command -v firefox');
    return puppeteer.launch({browser: 'firefox', executablePath, headless: true, userDataDir: profile});
  }
  const executablePath = process.env.CHROMIUM || found('command -v chromium');
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  // Chromium will not start as root with its sandbox; users never run it so.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath, headless: true, args, userDataDir: profile});
}

module.exports = {serve, launch};
