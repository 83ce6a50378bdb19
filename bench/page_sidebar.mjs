// How fast the page's sidebar draws and filters a big data folder: the shape the storage
// benchmark loads (1,000 collections of 50 requests, a third of them in "Users / Admin N"
// folders, 20 environments, a full history), written as data files, served by the real
// backend and shown in headless Chromium.
//
// Figures: boot to the first sidebar rows (includes the bootstrap reply of the whole data
// folder), the first sidebar render of fresh records, one full sidebar render, one filter
// keystroke (handler, layout and the next frame), and one scroll step of the list.
//
//   node bench/page_sidebar.mjs [path/to/sorvel-headless]
//
// Needs tests/page/node_modules (npm ci there) and /usr/bin/chromium. Loopback only.
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const { startBackend, launchBrowser, median } = createRequire(import.meta.url)('./page_bench.cjs');

const COLLECTIONS = 1000;
const PER_COLLECTION = 50;
const RUNS = 15;

// The request the storage benchmark makes for number n.
function makeRequest(n) {
  const kv = (key, value) => ({ enabled: true, key, value });
  const r = {
    id: crypto.randomUUID(), name: 'Request ' + n, method: n % 2 ? 'POST' : 'GET',
    url: '{{base_url}}/api/v1/items/' + n + '?expand=owner',
    params: [kv('page', String(n % 10)), kv('limit', '50')],
    headers: [kv('Accept', 'application/json'), kv('X-Trace', 'trace-' + n)],
    auth: { type: 'bearer', token: '{{token}}' },
    body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
    extractors: [{ enabled: true, source: 'body', path: '$.data.id', variable: 'item_id', secret: false }],
  };
  if (n % 3 === 0) r.folder_path = ['Users', 'Admin ' + (n % 7)];
  if (n % 2) r.body = { body_type: 'json', raw: '{\n  "name": "item ' + n + '",\n  "count": ' + n + '\n}', url_encoded: [], multipart: [] };
  return r;
}

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  fs.writeFileSync(file, JSON.stringify(value), { mode: 0o600 });
}

function writeDataFolder(dir) {
  let n = 0;
  for (let c = 0; c < COLLECTIONS; c++) {
    const requests = [];
    for (let i = 0; i < PER_COLLECTION; i++) requests.push(makeRequest(n++));
    const col = { id: crypto.randomUUID(), name: 'Collection ' + c, description: 'Generated collection number ' + c, requests };
    writeJson(path.join(dir, 'collections', 'collection-' + c + '-' + col.id.slice(0, 8) + '.json'), col);
  }
  for (let e = 0; e < 20; e++) {
    const variables = [];
    for (let v = 0; v < 30; v++) variables.push({ enabled: true, key: 'var_' + v, value: 'value ' + v, secret: v % 5 === 0 });
    const env = { id: crypto.randomUUID(), name: 'Environment ' + e, variables };
    writeJson(path.join(dir, 'environments', 'environment-' + e + '-' + env.id.slice(0, 8) + '.json'), env);
  }
  const history = [];
  for (let h = 0; h < 100; h++) {
    history.push({ id: crypto.randomUUID(), timestamp: '2025-03-01T09:00:00+00:00', request: makeRequest(h), status: 200, duration_ms: 120 + h, size_bytes: 2048 });
  }
  writeJson(path.join(dir, 'history.json'), history);
  return n;
}

const fmt = (x) => x.toFixed(1).padStart(8);

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bench-sidebar-'));
  const made = writeDataFolder(dataDir);
  const backend = await startBackend(dataDir);
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1320, height: 820 } })).newPage();
    const t0 = Date.now();
    await page.goto(backend.url);
    await page.waitForFunction(() => document.querySelector('#sidebarList .s-item'), null, { timeout: 120000, polling: 5 });
    const boot = Date.now() - t0;
    const counts = await page.evaluate(() => ({
      cols: Core.state.collections.length,
      reqs: Core.state.collections.reduce((n, c) => n + c.requests.length, 0),
      shown: Sidebar.sidebarView.view.segments.length,
      height: Sidebar.sidebarView.view.total,
      drawn: document.querySelectorAll('#sidebarList .sidebar-rows > *').length,
    }));
    console.log('data: ' + counts.cols + ' collections, ' + counts.reqs + ' requests (' + made + ' written); ' +
      counts.shown + ' collections in the list, ' + counts.height + ' px tall, ' + counts.drawn + ' rows drawn');
    console.log('boot to first sidebar rows (bootstrap of the whole folder included): ' + boot + ' ms');

    const nextFrame = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';
    // A first render as at boot: fresh records, so nothing worked out before is reused.
    const cold = await page.evaluate(async ([runs, frame]) => {
      const out = [];
      for (let i = 0; i < Math.min(runs, 5); i++) {
        Core.state.collections = JSON.parse(JSON.stringify(Core.state.collections));
        await eval(frame);
        const t = performance.now();
        Sidebar.renderSidebar();
        await eval(frame);
        out.push(performance.now() - t);
      }
      return out;
    }, [RUNS, nextFrame]);
    console.log('first sidebar render of fresh records, to the next frame (median of ' + cold.length + '):' + fmt(median(cold)) + ' ms');
    const render = await page.evaluate(async ([runs, frame]) => {
      const out = [];
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        Sidebar.renderSidebar();
        await eval(frame);
        out.push(performance.now() - t);
      }
      return out;
    }, [RUNS, nextFrame]);
    console.log('full sidebar render, to the next frame (median of ' + RUNS + '):' + fmt(median(render)) + ' ms  (max' + fmt(Math.max(...render)) + ')');

    console.log('filter keystroke       collections  median ms   max ms');
    for (const q of ['r', 're', 'request 4', 'admin 3', 'collection 99', 'items/49999', 'no such text', '']) {
      const res = await page.evaluate(async ([query, runs, frame]) => {
        const input = document.getElementById('sidebarSearch');
        const out = [];
        for (let i = 0; i < runs; i++) {
          input.value = '';
          input.dispatchEvent(new Event('input'));
          await eval(frame);
          const t = performance.now();
          input.value = query;
          input.dispatchEvent(new Event('input'));
          await eval(frame);
          out.push(performance.now() - t);
        }
        return { out, rows: Sidebar.sidebarView.view.segments.length };
      }, [q, RUNS, nextFrame]);
      console.log(JSON.stringify(q).padEnd(24) + String(res.rows).padStart(10) + fmt(median(res.out)) + ' ' + fmt(Math.max(...res.out)));
    }

    const steps = await page.evaluate(async (frame) => {
      const list = document.getElementById('sidebarList');
      const out = [];
      for (let i = 0; i < 20; i++) {
        const t = performance.now();
        list.scrollTop = (list.scrollHeight - list.clientHeight) * (i + 1) / 20;
        await eval(frame);
        out.push(performance.now() - t);
      }
      return out;
    }, nextFrame);
    console.log('scroll step of the list (median of 20):' + fmt(median(steps)) + ' ms');
  } finally {
    await browser.close();
    backend.child.stdin.end();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
