// How fast the page shows the JSON views of a big response: the Send click to the first
// rows of the tree for a 5 MB body, then the first paint of the tree, table and graph views
// when switched to (the body already parsed), and one expression filter over 100,000 items
// (the evaluation alone, and the table's update from the filter's input to the next frame).
//
//   node bench/page_json_views.mjs [path/to/sorvel-headless]
//
// Needs tests/page/node_modules (npm ci there) and /usr/bin/chromium. Loopback only.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const { startBackend, launchBrowser, median } = createRequire(import.meta.url)('./page_bench.cjs');

const RUNS = 5;

function makeBodies() {
  const rec = (i) => ({ id: i, name: 'user-' + i, email: 'user' + i + '@example.test', active: i % 3 === 0, score: i * 1.5,
    address: { city: 'City ' + (i % 97), zip: String(10000 + i) }, tags: ['a', 'b'] });
  const items = [];
  let size = 2;
  for (let i = 0; size < 5 * 1024 * 1024; i++) {
    const r = rec(i);
    items.push(r);
    size += JSON.stringify(r).length + 1;
  }
  const rows = [];
  for (let i = 0; i < 100000; i++) rows.push({ id: i, name: 'n' + i, score: i % 1000, active: i % 2 === 0 });
  return {
    '/json5mb': JSON.stringify({ total: items.length, page: 1, data: items }),
    '/rows100k': JSON.stringify(rows),
  };
}

function startServer(bodies) {
  const server = http.createServer((req, res) => {
    const b = bodies[req.url];
    if (!b) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(b) });
    res.end(b);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function send(page, url) {
  await page.evaluate(() => TabActions.addNewTab());
  await page.fill('#urlInput', url);
  const t0 = Date.now();
  await page.click('#btnSend');
  await page.waitForFunction(() => !Core.activeTab().inFlightId && document.querySelector('#respContent .jt-row'), null, { timeout: 120000, polling: 10 });
  const ms = Date.now() - t0;
  // A big body's first rows are a preview of its start: the views below are timed on the
  // whole body, parsed and drawn.
  await page.waitForFunction(() => ResponsePane.previewedResponse === null, null, { timeout: 120000, polling: 10 });
  return ms;
}

// Switches to a view and waits for the frame after it was drawn.
function viewPaint(page, key, selector) {
  return page.evaluate(async ([k, sel]) => {
    const t = performance.now();
    document.querySelector('#respContent .seg-opt[data-key="' + k + '"]').click();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (!document.querySelector(sel)) throw new Error('nothing drawn for ' + k);
    return performance.now() - t;
  }, [key, selector]);
}

async function main() {
  const bodies = makeBodies();
  const server = await startServer(bodies);
  const base = 'http://127.0.0.1:' + server.address().port;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bench-views-'));
  const backend = await startBackend(dataDir);
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1320, height: 820 } })).newPage();
    await page.goto(backend.url);
    await page.waitForFunction(() => typeof Core !== 'undefined' && Core.state.tabs.length > 0);

    const sendMs = [];
    const paint = { tree: [], table: [], graph: [] };
    for (let run = 0; run < RUNS; run++) {
      sendMs.push(await send(page, base + '/json5mb'));
      paint.table.push(await viewPaint(page, 'table', '#jsonTable tbody tr'));
      paint.graph.push(await viewPaint(page, 'graph', '.g-card'));
      paint.tree.push(await viewPaint(page, 'tree', '.jt-row'));
    }
    console.log('5 MB JSON (' + (Buffer.byteLength(bodies['/json5mb']) / 1048576).toFixed(1) + ' MB), median of ' + RUNS + ' runs:');
    console.log('  Send click to first tree rows   ' + median(sendMs).toFixed(0).padStart(6) + ' ms');
    console.log('  first paint of the tree view    ' + median(paint.tree).toFixed(1).padStart(6) + ' ms');
    console.log('  first paint of the table view   ' + median(paint.table).toFixed(1).padStart(6) + ' ms');
    console.log('  first paint of the graph view   ' + median(paint.graph).toFixed(1).padStart(6) + ' ms');

    await send(page, base + '/rows100k');
    const query = 'active == true && score >= 500 sort -score limit 50';
    const evalMs = await page.evaluate((q) => {
      const arr = SorvelLogic.getParsedJson(Core.activeTab().response).value;
      const out = [];
      for (let i = 0; i < 7; i++) {
        const t = performance.now();
        const parsed = SorvelLogic.parseSmartJsonQuery(q);
        const rows = SorvelLogic.applyQueryToArray(arr, parsed);
        out.push(performance.now() - t);
        if (rows.length !== 50) throw new Error('unexpected result ' + rows.length);
      }
      return out;
    }, query);
    const tableUpdate = [];
    const treeUpdate = [];
    for (const [key, sel, list] of [['table', '#jsonTable tbody tr', tableUpdate], ['tree', '.jt-row', treeUpdate]]) {
      await viewPaint(page, key, sel);
      for (let i = 0; i < RUNS; i++) {
        list.push(await page.evaluate(async (q) => {
          const input = document.getElementById('respFilter');
          input.value = i_toggle(q);
          const t = performance.now();
          input.dispatchEvent(new Event('input'));
          // Bodies over 64 KB wait 160 ms after the last keystroke; that wait is left out.
          await new Promise((r) => setTimeout(r, 160));
          const t1 = performance.now();
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          return performance.now() - t1 + Math.max(0, t1 - t - 160);
          function i_toggle(s) { return input.value === s ? s + ' ' : s; }
        }, query));
      }
    }
    console.log('100,000 items (' + (Buffer.byteLength(bodies['/rows100k']) / 1048576).toFixed(1) + ' MB), query "' + query + '":');
    console.log('  one filter evaluation           ' + median(evalMs).toFixed(1).padStart(6) + ' ms');
    console.log('  table update to the next frame  ' + median(tableUpdate).toFixed(1).padStart(6) + ' ms');
    console.log('  tree update to the next frame   ' + median(treeUpdate).toFixed(1).padStart(6) + ' ms');
  } finally {
    await browser.close();
    backend.child.stdin.end();
    server.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
