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
// How long a wait lasts before it fails: long, because CI runs these tests beside a build
// and a save's fsync can then take seconds.
const WAIT_LIMIT_MS = 30000;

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
      // Later lines are the backend's announcements ("DIALOG ..." for each file dialog),
      // and the answers to the pings that follow each command.
      const lines = [];
      const pongs = new Map();
      let pings = 0;
      let rest = buf.slice(nl + 1);
      child.stdout.on('data', (more) => {
        rest += more.toString('utf8');
        let at;
        while ((at = rest.indexOf('\n')) >= 0) {
          const line = rest.slice(0, at);
          rest = rest.slice(at + 1);
          if (line.startsWith('PONG ') && pongs.has(line.slice(5))) {
            pongs.get(line.slice(5))();
            pongs.delete(line.slice(5));
          } else {
            lines.push(line);
          }
        }
      });
      resolve({
        kind: 'headless',
        url: 'http://127.0.0.1:' + m[1] + '/',
        lines: lines,
        // Scripts the in-memory dialogs and clipboard ("dialog <path>", "clipboard <text>");
        // resolves once the backend has taken the command, which it reads on a thread of its own.
        command: (line) => new Promise((taken) => {
          const word = String(++pings);
          pongs.set(word, taken);
          child.stdin.write(line + '\nping ' + word + '\n');
        }),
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

// The real test backend on a data folder of its own. A route it answers with "Not
// implemented" fails the test that needs it: nothing is skipped.
async function startBackend(dataDir, extraRoutes) {
  const exe = process.env.SORVEL_HEADLESS;
  if (!exe || !fs.existsSync(exe)) {
    throw new Error('SORVEL_HEADLESS must name the sorvel-headless executable (build it first)');
  }
  const real = await startHeadless(exe, dataDir);
  const missing = await missingRoutes(real, NEEDED_ROUTES.concat(extraRoutes || []));
  if (missing.length) {
    await real.stop();
    throw new Error('sorvel-headless does not answer ' + missing.join(', '));
  }
  if (!announced) console.log('# backend: ' + exe);
  announced = true;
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
// a page. When the session cannot open, what it made so far and the servers named in
// `closeOnFailure` are closed before the error reaches the test, so that no open handle keeps
// the test file running.
async function openSession(options) {
  const opts = options || {};
  const made = [];
  try {
    return await openSessionParts(opts, made);
  } catch (err) {
    for (const close of made.reverse()) await close().catch(() => {});
    for (const srv of opts.closeOnFailure || []) await srv.close();
    throw err;
  }
}

async function openSessionParts(opts, made) {
  const dataDir = tempDir('sorvel-page-data-');
  made.push(async () => fs.rmSync(dataDir, { recursive: true, force: true }));
  if (opts.prepare) opts.prepare(dataDir);
  let backend = await startBackend(dataDir, opts.realRoutes);
  made.push(() => backend.stop());
  const context = await (await browser()).newContext({
    viewport: opts.viewport || { width: 1320, height: 820 },
    userAgent: opts.userAgent,
  });
  made.push(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  const start = new Date('2025-03-01T09:00:00Z');
  await page.clock.install({ time: start });
  const rpcLog = [];
  const logged = new WeakMap();
  page.on('request', (req) => {
    const u = new URL(req.url());
    if (u.pathname.startsWith('/rpc/')) {
      let body = null;
      try {
        body = req.postData() ? JSON.parse(req.postData()) : null;
      } catch (e) {
        body = req.postData();
      }
      const entry = { method: req.method(), path: u.pathname, body: body, headers: req.headers(), answered: false };
      rpcLog.push(entry);
      logged.set(req, entry);
    }
  });
  // A call is heard of when the page makes it; its answer says the backend has done it.
  page.on('requestfinished', (req) => {
    const entry = logged.get(req);
    if (entry) entry.answered = true;
  });
  page.on('requestfailed', (req) => {
    const entry = logged.get(req);
    if (entry) entry.failed = true;
  });
  // A route the page calls that the backend lacks fails the test when the session closes.
  const unanswered = [];
  page.on('response', async (res) => {
    const u = new URL(res.url());
    if (!u.pathname.startsWith('/rpc/') || res.status() < 500) return;
    let text = '';
    try {
      text = await res.text();
    } catch (e) {
      return;
    }
    if (/Not implemented/.test(text)) unanswered.push(res.request().method() + ' ' + u.pathname);
  });
  const booted = () => typeof Core !== 'undefined' && Core.state.tabs.length > 0 && document.querySelector('#tabsScroll .req-tab');
  await page.goto(backend.url);
  await waitUntil(page, booted);
  // From here on the page's timers move only when a test advances the clock. It stops where
  // it is first, and moves on a minute only once no call is on its way: the page gives up a
  // save not answered within its bound, and the minute would pass while the backend answers.
  await pauseNow(page);
  await pollUntil(() => rpcLog.every((c) => c.answered || c.failed));
  await page.clock.pauseAt(new Date(start.getTime() + 60000));
  return {
    page: page,
    backend: backend,
    dataDir: dataDir,
    errors: errors,
    rpcLog: rpcLog,
    // Ends the backend as the app ends, starts a new one on the same data folder and opens
    // the page on it: what a restart shows is what was written to disk.
    async restart() {
      await backend.stop();
      backend = await startBackend(dataDir, opts.realRoutes);
      this.backend = backend;
      await page.goto(backend.url);
      await waitUntil(page, booted);
    },
    async close() {
      await context.close();
      await backend.stop();
      fs.rmSync(dataDir, { recursive: true, force: true });
      if (unanswered.length) throw new Error('sorvel-headless does not answer ' + unanswered.join(', '));
    },
  };
}

// Stops the page's clock at about the time it shows: a moment on, so as not to be behind it
// by the time the stop is made.
async function pauseNow(page) {
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 100);
      return;
    } catch (err) {
      if (!/past/.test(String(err))) throw err;
    }
  }
}

// Polls a condition in the page; the page's own timers are under the fake clock, so this
// waits only for network replies to arrive.
async function waitUntil(page, fn, arg, timeoutMs) {
  const limit = Date.now() + (timeoutMs || WAIT_LIMIT_MS);
  let last;
  for (;;) {
    last = await page.evaluate(fn, arg);
    if (last) return last;
    if (Date.now() > limit) throw new Error('condition not met: ' + fn.toString());
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits in real time for a condition checked outside the page (the backend, a fixture
// server, the call log); stops at the limit and lets the caller's assertion say what failed.
async function pollUntil(check, timeoutMs) {
  const limit = Date.now() + (timeoutMs || WAIT_LIMIT_MS);
  while (!(await check()) && Date.now() < limit) await new Promise((r) => setTimeout(r, 20));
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
    const init = { method: b === undefined ? 'GET' : 'POST', headers: { 'Content-Type': 'application/json', 'X-Zembralion-Token': EarlyBoot.SESSION_TOKEN } };
    if (b !== undefined) init.body = JSON.stringify(b);
    const res = await fetch(p, init);
    return res.json();
  }, [routePath, body]);
}

module.exports = { openSession, closeBrowser, waitUntil, pollUntil, screenshot, backendCall, tempDir };
