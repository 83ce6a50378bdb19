// What the page and backend benchmarks share: the backend they run against (argument 1,
// SORVEL_HEADLESS or build-bench's), its start on a data folder, headless Chromium and a
// median.
// CommonJS, so that scripts/bench, which runs every bench/*.mjs, does not take it for one.
const path = require('node:path');
const { spawn } = require('node:child_process');
const { createRequire } = require('node:module');

const exe = process.argv[2] || process.env.SORVEL_HEADLESS || path.join(__dirname, '../build-bench/src/main/sorvel-headless');

// The backend (`options.exe`, else the one above) on `dataDir`, with `options.env` added to
// its environment; resolves once it has printed its port, with its origin (`base`) and page.
function startBackend(dataDir, options) {
  const o = options || {};
  const program = o.exe || exe;
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { env: { ...process.env, ...o.env, SORVEL_DATA_DIR: dataDir }, stdio: ['pipe', 'pipe', 'inherit'] });
    child.stdout.once('data', (chunk) => {
      const m = /^PORT (\d+)/.exec(chunk.toString());
      if (!m) reject(new Error('no port from ' + program));
      else resolve({ child, base: 'http://127.0.0.1:' + m[1], url: 'http://127.0.0.1:' + m[1] + '/' });
    });
    child.once('error', reject);
  });
}

// playwright-core is loaded only here: the benchmarks without a browser do not need it.
function launchBrowser() {
  const { chromium } = createRequire(path.join(__dirname, '../tests/page/package.json'))('playwright-core');
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

module.exports = { exe, startBackend, launchBrowser, median };
