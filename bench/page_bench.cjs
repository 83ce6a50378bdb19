// What the page benchmarks share: the backend they run against (argument 1, SORVEL_HEADLESS
// or build-bench's), its start on a data folder, headless Chromium and a median.
// CommonJS, so that scripts/bench, which runs every bench/*.mjs, does not take it for one.
const path = require('node:path');
const { spawn } = require('node:child_process');
const { createRequire } = require('node:module');

const { chromium } = createRequire(path.join(__dirname, '../tests/page/package.json'))('playwright-core');

const exe = process.argv[2] || process.env.SORVEL_HEADLESS || path.join(__dirname, '../build-bench/src/main/sorvel-headless');

// The backend on `dataDir`; resolves once it has printed its port.
function startBackend(dataDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(exe, [], { env: { ...process.env, SORVEL_DATA_DIR: dataDir }, stdio: ['pipe', 'pipe', 'inherit'] });
    child.stdout.once('data', (chunk) => {
      const m = /^PORT (\d+)/.exec(chunk.toString());
      if (!m) reject(new Error('no port from ' + exe));
      else resolve({ child, url: 'http://127.0.0.1:' + m[1] + '/' });
    });
    child.once('error', reject);
  });
}

function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

module.exports = { exe, startBackend, launchBrowser, median };
