// What a long stream costs the page: a local WebSocket server sends frames in bursts while
// the page polls the backend; the page's main thread is sampled for its longest task. Then,
// with 100,000 frames held on the tab, the cost of drawing the stream view afresh, of one
// poll that appends 50 frames, and of a scroll step of the windowed list.
//
//   node bench/page_stream_view.mjs [path/to/sorvel-headless]
//
// Needs tests/page/node_modules (npm ci there) and /usr/bin/chromium. Loopback only.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../tests/page/package.json'));
const { startBackend, launchBrowser, median } = createRequire(import.meta.url)('./page_bench.cjs');
const { WebSocketServer } = require('ws');

// Sends `count` frames of about 200 bytes, `perMs` frames every millisecond-ish tick.
function startWsServer() {
  return new Promise((resolve) => {
    const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    wss.on('connection', (ws) => {
      ws.on('message', (data) => {
        const [count, perTick] = data.toString().split(' ').map(Number);
        let sent = 0;
        const tick = () => {
          for (let i = 0; i < perTick && sent < count; i++, sent++) {
            ws.send(JSON.stringify({ seq: sent, text: 'token-' + sent, pad: 'x'.repeat(150) }));
          }
          if (sent < count) setTimeout(tick, 1);
          else ws.send('done');
        };
        tick();
      });
    });
    wss.on('listening', () => resolve(wss));
  });
}

async function main() {
  const wss = await startWsServer();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bench-stream-'));
  const backend = await startBackend(dataDir);
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1320, height: 820 } })).newPage();
    await page.goto(backend.url);
    await page.waitForFunction(() => typeof Core !== 'undefined' && Core.state.tabs.length > 0);

    // A live stream: 20,000 frames at about 10 per millisecond.
    await page.evaluate((url) => {
      TabActions.addNewTab();
      Core.activeTab().request.method = 'WS';
      Core.activeTab().request.url = url;
      Boot.renderAll();
      window.__longest = 0;
      new PerformanceObserver((list) => {
        list.getEntries().forEach((e) => { window.__longest = Math.max(window.__longest, e.duration); });
      }).observe({ entryTypes: ['longtask'] });
    }, 'ws://127.0.0.1:' + wss.address().port + '/');
    await page.click('#btnSend');
    await page.waitForFunction(() => Core.activeTab().streamSession.connected && Core.activeTab().streamSession.frames.length > 0);
    const t0 = Date.now();
    await page.evaluate(() => {
      window.__longest = 0;
      window.__redrawMax = 0;
      // A poll redraws right after it applies the frames, in the same task: the time from
      // there to the next microtask is the redraw's.
      const apply = SorvelLogic.applyStreamPoll;
      window.__applyStreamPoll = apply;
      SorvelLogic.applyStreamPoll = function (session, reply) {
        const change = apply(session, reply);
        const t = performance.now();
        queueMicrotask(() => { window.__redrawMax = Math.max(window.__redrawMax, performance.now() - t); });
        return change;
      };
      Core.activeTab().wsDraft = '20000 10';
      RequestPane.renderRequestPane();
      document.getElementById('btnWsSendMsg').click();
    });
    await page.waitForFunction(() => Core.activeTab().streamSession.frames.some((f) => f.data === 'done'), null, { timeout: 120000, polling: 50 });
    const live = await page.evaluate(() => ({ frames: Core.activeTab().streamSession.frames.length, longest: window.__longest, redraw: window.__redrawMax }));
    console.log('live stream: 20,000 frames sent in ' + (Date.now() - t0) + ' ms; page holds ' + live.frames +
      ' frames (the backend keeps the newest 1,000 between polls); longest page task ' + live.longest.toFixed(0) +
      ' ms, longest redraw after a poll ' + live.redraw.toFixed(1) + ' ms');
    await page.click('#btnSend');

    // 100,000 frames held on the tab.
    const held = await page.evaluate(async () => {
      SorvelLogic.applyStreamPoll = window.__applyStreamPoll;
      const session = Core.activeTab().streamSession;
      session.frames = [];
      for (let i = 0; i < 100000; i++) {
        session.frames.push({ seq: i + 1, direction: i % 3 ? 'in' : 'out', event_type: 'text', timestamp: '12:00:00.000000',
          elapsed_ms: i, size_bytes: 180, data: JSON.stringify({ seq: i, text: 'token-' + i, pad: 'x'.repeat(150) }) });
      }
      session.afterSeq = 100000;
      const fresh = [];
      for (let k = 0; k < 20; k++) {
        const t = performance.now();
        ResponsePane.renderResponsePane();
        fresh.push(performance.now() - t);
      }
      const appends = [];
      let seq = 100000;
      for (let k = 0; k < 50; k++) {
        const batch = [];
        for (let i = 0; i < 50; i++) {
          seq += 1;
          batch.push({ seq: seq, direction: 'in', event_type: 'text', timestamp: '12:00:01.000000', elapsed_ms: seq, size_bytes: 20, data: 'appended ' + seq });
        }
        const t = performance.now();
        const change = SorvelLogic.applyStreamPoll(session, { exists: true, connected: false, status_label: 'Closed', elapsed_ms: seq, merged_text: '', new_frames: batch });
        Realtime.redrawStreamTab(Core.activeTab(), change);
        appends.push(performance.now() - t);
      }
      const list = document.querySelector('#respContent .rt-frames');
      const scrolls = [];
      for (let i = 0; i < 20; i++) {
        const t = performance.now();
        list.scrollTop = (list.scrollHeight - list.clientHeight) * (i + 1) / 20;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        scrolls.push(performance.now() - t);
      }
      return { fresh, appends, scrolls, rows: document.querySelectorAll('#respContent .rt-frame-row').length, total: session.frames.length };
    });
    console.log('held ' + held.total + ' frames, ' + held.rows + ' rows drawn: fresh stream view ' + median(held.fresh).toFixed(2) +
      ' ms, poll appending 50 frames ' + median(held.appends).toFixed(2) + ' ms, scroll step ' + median(held.scrolls).toFixed(1) +
      ' ms (medians)');
  } finally {
    await browser.close();
    backend.child.stdin.end();
    wss.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
