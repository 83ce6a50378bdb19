// Starts the backend (the real test executable that SORVEL_HEADLESS names)
// and a headless Chromium page on it, with Playwright's clock driving the page's timers.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.SORVEL_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run',
];

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function startHeadless(exe, dataDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(exe, [], {
      env: Object.assign({}, process.env, { SORVEL_DATA_DIR: dataDir }),
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    let buf = '';
    const onData = (chunk) => {
      buf += chunk.toString('utf8');
      const nl = buf.indexOf('\n');
      if (nl < 0) return;
      child.stdout.off('data', onData);
      const m = /^PORT (\d+)/.exec(buf.slice(0, nl));
      if (!m) {
        child.kill();
        reject(new Error('sorvel-headless printed no port: ' + buf.slice(0, nl)));
        return;
      }
      // Later lines are the backend's announcements ("DIALOG ..." for each file dialog).
      const lines = [];
      let rest = buf.slice(nl + 1);
      child.stdout.on('data', (more) => {
        rest += more.toString('utf8');
        let at;
        while ((at = rest.indexOf('\n')) >= 0) {
          lines.push(rest.slice(0, at));
          rest = rest.slice(at + 1);
        }
      });
      resolve({
        kind: 'headless',
        url: 'http://127.0.0.1:' + m[1] + '/',
        lines: lines,
        // Scripts the in-memory dialogs and clipboard ("dialog <path>", "clipboard <text>").
        command: (line) => child.stdin.write(line + '\n'),
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', () => done());
          child.stdin.end();
        }),
      });
    };
    child.stdout.on('data', onData);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error('sorvel-headless ended early with ' + code)));
  });
}

// Routes every page test drives.
const NEEDED_ROUTES = [
  ['GET', '/rpc/bootstrap'], ['GET', '/rpc/clipboard/read'], ['POST', '/rpc/workspace/save'],
  ['POST', '/rpc/env/select'], ['POST', '/rpc/preview'], ['POST', '/rpc/curl/parse'],
  ['POST', '/rpc/curl/export'], ['POST', '/rpc/clipboard/write'],
];

let announced = false;

// The real test backend on a data folder of its own.
async function startBackend(dataDir) {
  const exe = process.env.SORVEL_HEADLESS;
  if (!exe || !fs.existsSync(exe)) {
    throw new Error('SORVEL_HEADLESS must name the sorvel-headless executable (build it first)');
  }
  const real = await startHeadless(exe, dataDir);
  const missing = await missingRoutes(real, NEEDED_ROUTES);
  if (missing.length) {
    await real.stop();
    throw new Error('sorvel-headless does not answer ' + missing.join(', '));
  }
  if (!announced) console.log('# backend: ' + exe);
  announced = true;
  return real;
}

// The real backend alone, for tests that need routes the stand-in does not have. Returns
// null, with the reason in `why`, when the executable is missing or lacks one of the routes.
async function startRealBackend(dataDir, routes, why) {
  const exe = process.env.SORVEL_HEADLESS;
  if (!exe || !fs.existsSync(exe)) {
    why.reason = 'SORVEL_HEADLESS does not name the sorvel-headless executable';
    return null;
  }
  const real = await startHeadless(exe, dataDir);
  const missing = await missingRoutes(real, routes);
  if (missing.length) {
    await real.stop();
    why.reason = 'the backend does not answer ' + missing.join(', ') + ' yet';
    return null;
  }
  return real;
}

async function missingRoutes(backend, routes) {
  const page = await (await fetch(backend.url)).text();
  const m = /SESSION_TOKEN = '([0-9a-f-]{36})'/.exec(page);
  if (!m) return ['the page token'];
  const missing = [];
  for (const [method, route] of routes) {
    const res = await fetch(new URL(route, backend.url), {
      method: method,
      headers: { 'X-Zembralion-Token': m[1], 'Content-Type': 'application/json' },
      body: method === 'POST' ? 'not json' : undefined,
    });
    const text = await res.text();
    if (res.status >= 500 && /Not implemented/.test(text)) missing.push(method + ' ' + route);
  }
  return missing;
}

// One browser per test file, on a fresh temporary profile that Playwright removes when it
// closes; every session gets its own isolated context.
let browserPromise = null;

function browser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  }
  return browserPromise;
}

async function closeBrowser() {
  if (!browserPromise) return;
  const b = await browserPromise;
  browserPromise = null;
  await b.close();
}

// One test session: a data folder (optionally prepared), a backend, a browser context and
// a page.
async function openSession(options) {
  const opts = options || {};
  const dataDir = tempDir('sorvel-page-data-');
  if (opts.prepare) opts.prepare(dataDir);
  let backend;
  if (opts.realRoutes) {
    const why = {};
    backend = await startRealBackend(dataDir, opts.realRoutes, why);
    if (!backend) {
      fs.rmSync(dataDir, { recursive: true, force: true });
      return { skipped: why.reason };
    }
  } else {
    backend = await startBackend(dataDir);
  }
  const context = await (await browser()).newContext({
    viewport: opts.viewport || { width: 1320, height: 820 },
    userAgent: opts.userAgent,
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  const start = new Date('2025-03-01T09:00:00Z');
  await page.clock.install({ time: start });
  const rpcLog = [];
  page.on('request', (req) => {
    const u = new URL(req.url());
    if (u.pathname.startsWith('/rpc/')) {
      let body = null;
      try {
        body = req.postData() ? JSON.parse(req.postData()) : null;
      } catch (e) {
        body = req.postData();
      }
      rpcLog.push({ method: req.method(), path: u.pathname, body: body, headers: req.headers() });
    }
  });
  await page.goto(backend.url);
  await waitUntil(page, () => typeof state !== 'undefined' && state.tabs.length > 0 && document.querySelector('#tabsScroll .req-tab'));
  // From here on the page's timers move only when a test advances the clock.
  await page.clock.pauseAt(new Date(start.getTime() + 60000));
  return {
    page: page,
    backend: backend,
    dataDir: dataDir,
    errors: errors,
    rpcLog: rpcLog,
    async close() {
      await context.close();
      await backend.stop();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Polls a condition in the page; the page's own timers are under the fake clock, so this
// waits only for network replies to arrive.
async function waitUntil(page, fn, arg, timeoutMs) {
  const limit = Date.now() + (timeoutMs || 10000);
  let last;
  for (;;) {
    last = await page.evaluate(fn, arg);
    if (last) return last;
    if (Date.now() > limit) throw new Error('condition not met: ' + fn.toString());
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function screenshot(page, name) {
  const dir = process.env.SORVEL_PAGE_SHOTS;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name + '.png') });
}

// Calls the backend the way the page does, with the token the page was given.
async function backendCall(page, routePath, body) {
  return page.evaluate(async ([p, b]) => {
    const init = { method: b === undefined ? 'GET' : 'POST', headers: { 'Content-Type': 'application/json', 'X-Zembralion-Token': SESSION_TOKEN } };
    if (b !== undefined) init.body = JSON.stringify(b);
    const res = await fetch(p, init);
    return res.json();
  }, [routePath, body]);
}

module.exports = { openSession, closeBrowser, waitUntil, screenshot, backendCall, tempDir };
