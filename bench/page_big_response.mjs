// How long the page takes to show big responses, end to end: the Send click, the backend's
// exchange with a local server, the reply reaching the page, and the first rows of the
// body's default view on screen (the tree for JSON, the code viewer otherwise), timed on the
// page's clock from the click event to the frame that shows them. Also the
// cost of one filter update and of scroll steps once the body is shown, and where the time
// of each send went.
//
//   node bench/page_big_response.mjs [path/to/sorvel-headless]
//
// Needs tests/page/node_modules (npm ci there) and /usr/bin/chromium. Loopback only.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const { startBackend, launchBrowser, median } = createRequire(import.meta.url)('./page_bench.cjs');

function makeBodies() {
  // About 20 MB of JSON: an array of records.
  const rec = (i) => ({ id: i, name: 'user-' + i, email: 'user' + i + '@example.test', active: i % 3 === 0, score: i * 1.5, tags: ['a', 'b'] });
  const items = [];
  let size = 2;
  for (let i = 0; size < 20 * 1024 * 1024; i++) {
    const r = rec(i);
    items.push(r);
    size += JSON.stringify(r).length + 1;
  }
  const big = JSON.stringify(items);
  // 5 MB on one line, not JSON.
  const single = 'lorem-ipsum-'.repeat(Math.ceil(5 * 1024 * 1024 / 12)).slice(0, 5 * 1024 * 1024);
  // JSON written as 200,000 lines.
  const lines = ['['];
  for (let i = 0; i < 199998; i++) lines.push('  ' + i + (i < 199997 ? ',' : ''));
  lines.push(']');
  const tall = lines.join('\n');
  const out = {
    '/json20mb': { type: 'application/json', body: big },
    '/single5mb': { type: 'text/plain', body: single },
    '/lines200k': { type: 'application/json', body: tall },
  };
  for (const b of Object.values(out)) b.bytes = Buffer.from(b.body);
  return out;
}

// Wraps the page's reading of replies so that the steps of a send can be timed on the
// page's clock: the reply's text read, then parsed.
function timeReplyReading() {
  const read = Response.prototype.json;
  Response.prototype.json = async function () {
    if (!this.url.endsWith('/rpc/send')) return read.call(this);
    const text = await this.text();
    const textEnd = performance.now();
    const value = JSON.parse(text);
    window.__benchReply = { textEnd: textEnd, parseEnd: performance.now(), bodyParse: 0, bodyParseEnd: 0 };
    return value;
  };
  // The body's own parse, done once per response on its first use.
  const parsed = SorvelLogic.getParsedJson;
  SorvelLogic.getParsedJson = function (resp) {
    const t = performance.now();
    const out = parsed(resp);
    const r = window.__benchReply;
    if (r && performance.now() - t > r.bodyParse) {
      r.bodyParse = performance.now() - t;
      r.bodyParseEnd = performance.now();
    }
    return out;
  };
}

// Notes, on the page's clock, the Send click and the frame that first shows rows of the
// body (a preview of a big body's start counts: those rows are on screen).
function watchFirstRows() {
  window.__benchShown = 0;
  document.getElementById('btnSend').addEventListener('click', () => { window.__benchClick = performance.now(); },
    { capture: true, once: true });
  const content = document.getElementById('respContent');
  const seen = new MutationObserver(() => {
    if (window.__benchShown || Core.activeTab().inFlightId || !content.querySelector('.code-row, .jt-row')) return;
    window.__benchShown = -1;
    seen.disconnect();
    requestAnimationFrame(() => { window.__benchShown = performance.now(); });
  });
  seen.observe(content, { childList: true, subtree: true });
}

// How long the local server took for the last body it sent, from the request to the
// last byte handed to the socket: the engine's fetch, seen from the server.
const served = { ms: 0 };

function startServer(bodies) {
  const server = http.createServer((req, res) => {
    const b = bodies[req.url];
    if (!b) {
      res.writeHead(404);
      res.end();
      return;
    }
    const t = performance.now();
    res.on('finish', () => { served.ms = performance.now() - t; });
    res.writeHead(200, { 'Content-Type': b.type, 'Content-Length': b.bytes.length });
    res.end(b.bytes);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  const bodies = makeBodies();
  const server = await startServer(bodies);
  const base = 'http://127.0.0.1:' + server.address().port;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bench-page-'));
  const backend = await startBackend(dataDir);
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1320, height: 820 } })).newPage();
    await page.goto(backend.url);
    await page.waitForFunction(() => typeof Core !== 'undefined' && Core.state.tabs.length > 0);
    await page.evaluate(timeReplyReading);
    console.log('case            body MB  send→rows ms  filter ms  scroll step ms (median of 20)');
    const steps = [];
    for (const [route, b] of Object.entries(bodies)) {
      await page.evaluate(() => TabActions.addNewTab());
      await page.fill('#urlInput', base + route);
      await page.evaluate(() => performance.clearResourceTimings());
      await page.evaluate(watchFirstRows);
      await page.click('#btnSend');
      await page.waitForFunction(() => window.__benchShown > 0, null, { timeout: 120000, polling: 10 });
      // The full view (after a preview) before the filter and scroll steps.
      await page.waitForFunction(() => ResponsePane.previewedResponse === null && document.querySelector('#respContent .code-row, #respContent .jt-row'),
        null, { timeout: 120000, polling: 10 });
      const shown = await page.evaluate(() => window.__benchShown - window.__benchClick);
      steps.push([route, served.ms, await page.evaluate(() => {
        const send = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/rpc/send'));
        const r = window.__benchReply;
        // A body parsed after the first rows (a preview) is not in their time.
        const body = r.bodyParseEnd <= window.__benchShown ? r.bodyParse : 0;
        return [send.responseStart - send.startTime, send.responseEnd - send.responseStart, r.textEnd - send.responseEnd,
          r.parseEnd - r.textEnd, body, window.__benchShown - r.parseEnd - body, send.encodedBodySize, r.bodyParse];
      })]);
      // One filter update (the 160 ms wait for big bodies is left out of the figure).
      const filterMs = await page.evaluate(() => {
        const input = document.getElementById('respFilter');
        input.value = '99';
        const t = performance.now();
        input.dispatchEvent(new Event('input'));
        return new Promise((resolve) => setTimeout(() => {
          resolve(performance.now() - t - 160);
        }, 160));
      });
      await page.evaluate(() => {
        const input = document.getElementById('respFilter');
        input.value = '';
        input.dispatchEvent(new Event('input'));
      });
      const scrollSteps = await page.evaluate(async () => {
        const vp = document.querySelector('#respContent .code-viewport, #respContent .jt-viewport');
        const out = [];
        for (let i = 0; i < 20; i++) {
          const t = performance.now();
          vp.scrollTop = (vp.scrollHeight - vp.clientHeight) * (i + 1) / 20;
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          out.push(performance.now() - t);
        }
        return out;
      });
      console.log(route.padEnd(16) + (Buffer.byteLength(b.body) / 1048576).toFixed(1).padStart(7) + shown.toFixed(0).padStart(14) +
        Math.max(0, filterMs).toFixed(1).padStart(11) + median(scrollSteps).toFixed(1).padStart(16));
    }
    // Where the time of each send went, on the page's clock except the first column.
    // server: the local server sending the body (the engine's fetch); reply first byte:
    // from the page's fetch to the reply's first byte; reply last byte: to its last byte;
    // text: until the page has the reply's text; parse: the reply's JSON.parse; body parse:
    // the body's own JSON.parse (JSON bodies) before the first rows; render: the rest until
    // rows are on screen; later parse: the body's parse after a preview's rows.
    console.log('\ncase            server  reply 1st byte  reply last byte  text  parse  body parse  render  later parse  reply MB');
    for (const [route, server, [first, transfer, text, parse, body, rows, size, bodyAll]] of steps) {
      console.log(route.padEnd(16) + server.toFixed(0).padStart(6) + first.toFixed(0).padStart(16) + transfer.toFixed(0).padStart(17) +
        text.toFixed(0).padStart(6) + parse.toFixed(0).padStart(7) + body.toFixed(0).padStart(12) + rows.toFixed(0).padStart(8) +
        (body ? 0 : bodyAll).toFixed(0).padStart(13) + (size / 1048576).toFixed(1).padStart(10));
    }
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
