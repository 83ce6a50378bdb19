'use strict';
// The realtime inspector in headless Chromium against the backend, with a local WebSocket
// server (the `ws` package) and a local SSE server: connect, send, watch and close; the
// assembled text of AI-style chunks; closing a tab or an HTTP send stops the session;
// failed starts and polls; a long stream stays windowed; frames listed from the top and the
// inspector whole in the smallest window.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { WebSocketServer } = require('ws');
const { openSession, closeBrowser, waitUntil, pollUntil, screenshot, backendCall } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

const STREAM_ROUTES = [['POST', '/rpc/stream/start'], ['POST', '/rpc/stream/poll'], ['POST', '/rpc/stream/send'],
  ['POST', '/rpc/stream/stop'], ['POST', '/rpc/stream/stop-all'], ['POST', '/rpc/send']];

// A WebSocket server that greets, echoes each text as {"echo": text}, and on "burst N"
// sends N numbered frames.
function startWsServer() {
  return new Promise((resolve) => {
    const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    const sockets = new Set();
    wss.on('connection', (ws) => {
      sockets.add(ws);
      ws.on('close', () => sockets.delete(ws));
      ws.send('hello <b>client</b>');
      ws.on('message', (data) => {
        const text = data.toString();
        const burst = /^burst (\d+)$/.exec(text);
        if (burst) {
          for (let i = 0; i < Number(burst[1]); i++) ws.send('frame ' + i);
          return;
        }
        ws.send(JSON.stringify({ echo: text, nested: { ok: true } }));
      });
    });
    wss.on('listening', () => resolve({
      url: 'ws://127.0.0.1:' + wss.address().port + '/socket',
      open: () => sockets.size,
      close: () => new Promise((done) => {
        sockets.forEach((s) => s.terminate());
        wss.close(() => done());
      }),
    }));
  });
}

// An SSE server: /openai and /anthropic send AI-style chunks and end; /forever sends a
// comment now and then and never ends, and reports when its client went away.
function startSseServer() {
  const live = new Set();
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/openai') {
      for (const piece of ['Hel', 'lo, ', '<i>world</i>']) {
        res.write('data: ' + JSON.stringify({ choices: [{ delta: { content: piece } }] }) + '\n\n');
      }
      res.end('data: [DONE]\n\n');
    } else if (path === '/anthropic') {
      res.write('event: message_start\ndata: {"type":"message_start"}\n\n');
      for (const piece of ['Line one\n', 'line two']) {
        res.write('event: content_block_delta\ndata: ' + JSON.stringify({ type: 'content_block_delta', delta: { type: 'text_delta', text: piece } }) + '\n\n');
      }
      res.end('event: message_stop\ndata: {"type":"message_stop"}\n\n');
    } else {
      live.add(res);
      res.write('data: first\n\n');
      const timer = setInterval(() => res.write(': keep-alive\n\n'), 50);
      res.on('close', () => {
        clearInterval(timer);
        live.delete(res);
      });
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: 'http://127.0.0.1:' + server.address().port,
    live: () => live.size,
    close: () => new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    }),
  })));
}

async function session(t, server, viewport) {
  return openSession({ realRoutes: STREAM_ROUTES, closeOnFailure: [server], viewport: viewport });
}

// The page polls on its own timers, which the test clock drives: advance it until the
// condition holds.
async function pumpUntil(page, fn, arg, timeoutMs) {
  const limit = Date.now() + (timeoutMs || 10000);
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > limit) throw new Error('condition not met: ' + fn.toString());
    await page.clock.runFor(100);
    await new Promise((r) => setTimeout(r, 15));
  }
}

// Waits in real time for a condition outside the page (the fixture servers' Core.state).
async function eventually(fn, timeoutMs) {
  const limit = Date.now() + (timeoutMs || 30000);
  while (!fn() && Date.now() < limit) await new Promise((r) => setTimeout(r, 50));
  return fn();
}

// Streams an SSE address to its end in a new tab; returns the assembled text.
async function streamToEnd(page, url) {
  await openStreamTab(page, 'SSE', url);
  await page.click('#btnSend');
  await pumpUntil(page, () => !Core.activeTab().streamSession.connected);
  return page.evaluate(() => Core.activeTab().streamSession.mergedText);
}

async function openStreamTab(page, method, url) {
  await page.click('#btnNewTab');
  await page.evaluate(([m, u]) => {
    Core.activeTab().request.method = m;
    Core.activeTab().request.url = u;
    Boot.renderAll();
  }, [method, url]);
}

// A test with a fresh fixture server (WebSocket or SSE) and page session, both closed after.
function streamTest(name, startServer, body, viewport) {
  test(name, async (t) => {
    const server = await startServer();
    const s = await session(t, server, viewport);
    try {
      await body(s, server);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
      await server.close();
    }
  });
}

function rowTexts(page) {
  return page.$$eval('#respContent .rt-frame-row', (rows) => rows.map((r) =>
    Array.from(r.children).map((c) => c.textContent)));
}

function pollBodies(s) {
  return s.rpcLog.filter((e) => e.path === '/rpc/stream/poll');
}

streamTest('WebSocket: connect, send frames, watch, select and disconnect', startWsServer, async (s, ws) => {
  const { page } = s;
  await openStreamTab(page, 'WS', ws.url);
  assert.equal(await page.$eval('#btnSend', (e) => e.textContent.trim()), 'Connect');
  await page.click('#btnSend');
  assert.equal(await page.evaluate(() => Core.activeTab().streamSession.statusLabel), 'Connecting WebSocket...');
  assert.equal(await page.evaluate(() => Core.activeTab().reqSubTab), 'body');
  const start = s.rpcLog.find((e) => e.path === '/rpc/stream/start');
  assert.equal(start.body.kind, 'ws');
  assert.equal(start.body.request.url, ws.url);

  // No poll before 70 ms.
  await page.clock.runFor(60);
  assert.equal(pollBodies(s).length, 0);
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data === 'hello <b>client</b>'));
  assert.equal(pollBodies(s)[0].body.after_seq, 0);
  assert.match(await page.$eval('#respContent .rt-status', (e) => e.textContent), /^Connected/);
  assert.equal(await page.$eval('#btnSend', (e) => e.textContent.trim()), 'Disconnect');
  assert.equal(await page.$eval('#respContent .rt-live-dot', (e) => e.className), 'rt-live-dot on');
  assert.equal(await page.$$eval('#respContent b', (els) => els.length), 0, 'frame data shows as text');

  // Send a frame from the message box; the echo arrives and the newest row leads.
  await page.evaluate(() => { Core.activeTab().wsDraft = 'ping <i>1</i>'; RequestPane.renderRequestPane(); });
  await page.click('#btnWsSendMsg');
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.direction === 'in' && f.data.includes('"echo"')));
  const rows = await rowTexts(page);
  assert.equal(rows[0][0], 'IN');
  assert.match(rows[0][2], /^\{"echo":"ping <i>1<\/i>","nested":\{"ok":true\}\}$/);
  assert.match(rows[0][3], /^\d+ B$/);
  assert.ok(rows.some((r) => r[0] === 'OUT' && r[2] === 'ping <i>1</i>'), JSON.stringify(rows));
  assert.ok(rows.some((r) => r[0] === 'SYS'), JSON.stringify(rows));
  // Later polls ask only for what is new.
  const lastPoll = pollBodies(s).at(-1).body.after_seq;
  assert.ok(lastPoll >= 1, String(lastPoll));

  // The newest frame is selected and shown indented and coloured.
  assert.match(await page.$eval('#respContent .rt-frame-row', (e) => e.className), /selected/);
  assert.equal(await page.$eval('#respContent .rt-detail', (e) => e.textContent), '{\n  "echo": "ping <i>1</i>",\n  "nested": {\n    "ok": true\n  }\n}');
  assert.ok(await page.$$eval('#respContent .rt-detail span', (els) => els.length) > 0);
  assert.equal(await page.$$eval('#respContent .rt-detail i', (els) => els.length), 0);

  // A click keeps the chosen frame while new ones arrive.
  const helloSeq = await page.evaluate(() => Core.activeTab().streamSession.frames.find((f) => f.data === 'hello <b>client</b>').seq);
  await page.click(`#respContent .rt-frame-row[data-seq="${helloSeq}"]`);
  assert.equal(await page.$eval('#respContent .rt-detail', (e) => e.textContent), 'hello <b>client</b>');
  await page.evaluate(() => { Core.activeTab().wsDraft = 'again'; RequestPane.renderRequestPane(); });
  await page.click('#btnWsSendMsg');
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data.includes('"again"')));
  assert.equal(await page.$eval('#respContent .rt-frame-row.selected', (e) => e.getAttribute('data-seq')), String(helloSeq));
  assert.equal(await page.$eval('#respContent .rt-detail', (e) => e.textContent), 'hello <b>client</b>');
  await screenshot(page, 'realtime-ws');

  // Clear empties the page's list only; the counter drops to 0.
  await page.click('#rtClearFrames');
  assert.match(await page.$eval('#respContent .rt-counter', (e) => e.textContent), /^0 frames • \d+\.\ds$/);
  assert.equal(await page.$eval('#respContent .rt-frames', (e) => e.textContent), 'Waiting for incoming frames...');
  assert.equal(await page.$eval('#respContent .rt-detail', (e) => e.textContent), 'Select a frame above to inspect payload');

  // Disconnect shows at once; the scheduled poll brings the backend's last frame.
  await page.click('#btnSend');
  assert.equal(await page.$eval('#respContent .rt-status', (e) => e.textContent), 'Disconnected');
  assert.equal(await page.$eval('#btnSend', (e) => e.textContent.trim()), 'Connect');
  // The page's call reaches the log after the click returns.
  assert.ok(await eventually(() => s.rpcLog.some((e) => e.path === '/rpc/stream/stop')));
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data === 'Disconnected by client'));
  const polls = pollBodies(s).length;
  await page.clock.runFor(1000);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(pollBodies(s).length, polls, 'no polls after the session ended');
  await waitUntil(page, () => true);
});

streamTest('SSE: OpenAI- and Anthropic-style chunks and their assembled text', startSseServer, async (s, sse) => {
  const { page } = s;
  assert.equal(await streamToEnd(page, sse.base + '/openai'), 'Hello, <i>world</i>');
  assert.equal(s.rpcLog.find((e) => e.path === '/rpc/stream/start').body.kind, 'sse');
  // The switch appears with assembled text; the frames view stays until it is chosen.
  assert.equal(await page.$eval('#rtViewFrames', (e) => e.className), 'seg-opt active');
  await page.click('#rtViewMerged');
  assert.equal(await page.$eval('#respContent .json-pre', (e) => e.textContent), 'Hello, <i>world</i>');
  assert.equal(await page.$$eval('#respContent i', (els) => els.length), 0);
  assert.equal(await page.$$eval('#respContent .rt-frames', (els) => els.length), 0);
  await screenshot(page, 'realtime-sse-assembled');

  assert.equal(await streamToEnd(page, sse.base + '/anthropic'), 'Line one\nline two');
  const rows = await rowTexts(page);
  assert.ok(rows.some((r) => r[1] === 'content_block_delta'), JSON.stringify(rows));
  await page.click('#rtViewMerged');
  assert.equal(await page.$eval('#respContent .json-pre', (e) => e.textContent), 'Line one\nline two');
});

// Starts the SSE server's endless stream in a new tab; returns its session id once the
// server holds it.
async function startEndlessStream(page, sse) {
  await openStreamTab(page, 'SSE', sse.base + '/forever');
  await page.click('#btnSend');
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data === 'first'));
  assert.equal(sse.live(), 1);
  return page.evaluate(() => Core.activeTab().streamSession.id);
}

streamTest('closing the tab or sending HTTP from it stops the backend session and its polling', startSseServer, async (s, sse) => {
  const { page } = s;
  const id = await startEndlessStream(page, sse);
  await page.click('#tabsScroll .req-tab.active .tab-close');
  await eventually(() => s.rpcLog.some((e) => e.path === '/rpc/stream/stop'));
  const stop = s.rpcLog.find((e) => e.path === '/rpc/stream/stop');
  assert.equal(stop && stop.body.session_id, id);
  const polls = pollBodies(s).length;
  await page.clock.runFor(1000);
  await new Promise((r) => setTimeout(r, 200));
  assert.ok(pollBodies(s).length <= polls + 1, 'polling ended');
  assert.ok(await eventually(() => sse.live() === 0), 'the backend closed the stream');

  // The same tab sent as HTTP: its session stops too.
  await openStreamTab(page, 'SSE', sse.base + '/forever');
  await page.click('#btnSend');
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data === 'first'));
  const id2 = await page.evaluate(() => Core.activeTab().streamSession.id);
  await page.evaluate((u) => { Core.activeTab().request.method = 'GET'; Core.activeTab().request.url = u; Boot.renderAll(); }, sse.base + '/openai');
  await page.click('#btnSend');
  assert.ok(await eventually(() => s.rpcLog.some((e) => e.path === '/rpc/stream/stop' && e.body.session_id === id2)));
  assert.equal(await page.evaluate(() => Core.activeTab().streamSession), null);
  assert.ok(await eventually(() => sse.live() === 0));

  // A tab closed while its start is still on the way: the stop follows the start.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/rpc/stream/start', async (route) => { await held; await route.continue(); });
  await openStreamTab(page, 'SSE', sse.base + '/forever');
  await page.click('#btnSend');
  const id3 = await page.evaluate(() => Core.activeTab().streamSession.id);
  await page.click('#tabsScroll .req-tab.active .tab-close');
  release();
  const stops = () => s.rpcLog.filter((e) => e.path === '/rpc/stream/stop' && e.body.session_id === id3).length;
  assert.ok(await eventually(() => stops() === 2), 'stops: ' + stops());
  await page.unroute('**/rpc/stream/start');
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(await eventually(() => sse.live() === 0), 'no stream left running');
});

// A reload, like the window's after its web process died, starts the page again: the stream
// the page before it left running stops, rather than running on unseen beside a new one.
streamTest('a page that starts stops the streams the page before it left running', startSseServer, async (s, sse) => {
  const { page } = s;
  const id = await startEndlessStream(page, sse);
  await page.reload();
  await waitUntil(page, () => typeof Core !== 'undefined' && document.querySelector('#tabsScroll .req-tab'));
  assert.ok(await eventually(() => sse.live() === 0), 'the backend closed the stream of the page before');
  assert.ok(s.rpcLog.some((e) => e.path === '/rpc/stream/stop-all'));
  const poll = await backendCall(page, '/rpc/stream/poll', { session_id: id, after_seq: 0 });
  assert.equal(poll.connected, false);
  assert.equal(poll.status_label, 'Disconnected');
});

streamTest('a refused start shows the banner; a failed or unknown poll ends the session', startSseServer, async (s, sse) => {
  const { page } = s;
  // The backend refuses a blank WebSocket address.
  await openStreamTab(page, 'WS', '');
  await page.click('#btnSend');
  await waitUntil(page, () => Core.activeTab().lastError !== null);
  assert.equal(await page.evaluate(() => Core.activeTab().streamSession), null);
  assert.equal(await page.$eval('#respContent .error-banner', (e) => e.textContent), 'WebSocket URL is empty.');

  // A start call that never gets a reply shows its failure the same way.
  await page.route('**/rpc/stream/start', (route) => route.abort());
  await openStreamTab(page, 'SSE', sse.base + '/forever');
  await page.click('#btnSend');
  await waitUntil(page, () => Core.activeTab().lastError !== null);
  assert.ok(await page.$eval('#respContent .error-banner', (e) => e.textContent.length > 0));
  await page.unroute('**/rpc/stream/start');

  // A poll call that fails: the session shows ended, not connected, and polling stops.
  await page.click('#btnSend');
  await pumpUntil(page, () => Core.activeTab().streamSession && Core.activeTab().streamSession.frames.length > 0);
  await page.route('**/rpc/stream/poll', (route) => route.abort());
  await pumpUntil(page, () => !Core.activeTab().streamSession.connected);
  assert.equal(await page.$eval('#respContent .rt-status', (e) => e.textContent), 'Disconnected');
  assert.equal(await page.$eval('#respContent .rt-live-dot', (e) => e.className), 'rt-live-dot');
  assert.equal(await page.$eval('#btnSend', (e) => e.textContent.trim()), 'Stream');
  await page.unroute('**/rpc/stream/poll');

  // A poll for a session the backend no longer has ends it as well.
  await page.click('#btnSend');
  await pumpUntil(page, () => Core.activeTab().streamSession.connected && Core.activeTab().streamSession.frames.length > 0);
  await page.route('**/rpc/stream/poll', (route) => route.fulfill({ status: 200, contentType: 'application/json',
    body: JSON.stringify({ exists: false, kind: '', connected: false, status_label: 'Idle', elapsed_ms: 0, total_frames: 0, merged_text: '', new_frames: [] }) }));
  await pumpUntil(page, () => !Core.activeTab().streamSession.connected);
  assert.equal(await page.$eval('#btnSend', (e) => e.textContent.trim()), 'Stream');
  await page.unroute('**/rpc/stream/poll');
});

streamTest('a long stream draws only the rows in view and appends without rebuilding', startWsServer, async (s, ws) => {
  const { page } = s;
  await openStreamTab(page, 'WS', ws.url);
  await page.click('#btnSend');
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.length >= 2);
  // Bursts below the backend's log bound, so the page ends up holding more than it.
  for (let i = 0; i < 6; i++) {
    await page.evaluate((n) => { Core.activeTab().wsDraft = 'burst 500'; RequestPane.renderRequestPane(); }, i);
    await page.click('#btnWsSendMsg');
    await pumpUntil(page, (n) => Core.activeTab().streamSession.frames.filter((f) => f.data === 'frame 499').length === n + 1, i, 30000);
  }
  const total = await page.evaluate(() => Core.activeTab().streamSession.frames.length);
  assert.ok(total >= 3000, String(total));
  const drawn = await page.$$eval('#respContent .rt-frame-row', (els) => els.length);
  assert.ok(drawn > 0 && drawn < 80, 'rows drawn: ' + drawn);
  assert.match(await page.$eval('#respContent .rt-counter', (e) => e.textContent), new RegExp('^' + total + ' frames'));
  assert.equal((await rowTexts(page))[0][2], 'frame 499');

  // The pane is not rebuilt by a poll: the list element stays the same node.
  await page.evaluate(() => {
    window.__rtList = document.querySelector('#respContent .rt-frames');
    window.__rtRow = document.querySelector('#respContent .rt-frame-row');
  });
  await page.evaluate(() => { Core.activeTab().wsDraft = 'tail'; RequestPane.renderRequestPane(); });
  await page.click('#btnWsSendMsg');
  await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data.includes('"tail"')));
  assert.match((await rowTexts(page))[0][2], /"echo":"tail"/);
  assert.equal(await page.evaluate(() => window.__rtList === document.querySelector('#respContent .rt-frames')), true);
  // Rows already drawn stay: the poll only added the two new ones above them.
  assert.equal(await page.evaluate(() => document.querySelectorAll('#respContent .rt-frame-row')[2] === window.__rtRow), true);
  assert.equal((await rowTexts(page))[2][2], 'frame 499');

  // Scrolling to the end shows the oldest frames.
  await page.$eval('#respContent .rt-frames', (e) => { e.scrollTop = e.scrollHeight; });
  await waitUntil(page, () => Array.from(document.querySelectorAll('#respContent .rt-frame-row .rt-preview')).some((e) => e.textContent.startsWith('hello')));
  assert.ok(await page.$$eval('#respContent .rt-frame-row', (els) => els.length) < 80);
  await page.click('#btnSend');
});

// Where the frame rows stand in their list and what of them is cut: each row's top within
// the list's content, the cells (other than the two that end in an ellipsis) whose text runs
// past their box, cells outside the list, the preview's width, and Clear within its bar.
function frameListLayout() {
  const list = document.querySelector('#respContent .rt-frames');
  const lb = list.getBoundingClientRect();
  const listRight = lb.left + list.clientLeft + list.clientWidth;
  const rows = Array.from(list.querySelectorAll('.rt-frame-row'))
    .map((r) => ({ row: r, top: r.getBoundingClientRect().top - lb.top - list.clientTop + list.scrollTop }))
    .sort((a, b) => a.top - b.top);
  const cut = [];
  for (const { row } of rows) {
    for (const cell of row.children) {
      if (getComputedStyle(cell).display === 'none') continue;
      const c = cell.getBoundingClientRect();
      if (c.left < lb.left - 0.5 || c.right > listRight + 0.5) cut.push(cell.className + ' outside the list: ' + cell.textContent);
      if (cell.classList.contains('rt-preview') || cell.classList.contains('rt-type')) continue;
      const range = document.createRange();
      range.selectNodeContents(cell);
      const t = range.getBoundingClientRect();
      if (t.left < c.left - 0.5 || t.right > c.right + 0.5) cut.push(cell.className + ' cut: ' + cell.textContent);
    }
  }
  const bar = document.querySelector('#respContent .rt-bar').getBoundingClientRect();
  const clear = document.getElementById('rtClearFrames').getBoundingClientRect();
  return {
    seqs: rows.map((r) => Number(r.row.getAttribute('data-seq'))),
    newest: Core.activeTab().streamSession.frames.map((f) => f.seq).reverse().slice(0, rows.length),
    tops: rows.map((r) => Math.round(r.top)),
    cut: cut,
    preview: Math.min(...rows.map((r) => r.row.querySelector('.rt-preview').getBoundingClientRect().width)),
    clearOut: [clear.left - bar.left, bar.right - clear.right, clear.top - bar.top, bar.bottom - clear.bottom].filter((d) => d < -0.5),
  };
}

// The smallest window and a roomy one: frames listed newest first from the list's top, every
// column readable (the preview keeps room for its text) and Clear inside its bar.
for (const size of [{ width: 900, height: 560 }, { width: 1280, height: 800 }]) {
  streamTest(size.width + 'x' + size.height + ': frames from the top, newest first, with every column and Clear whole', startWsServer, async (s, ws) => {
    const { page } = s;
    await openStreamTab(page, 'WS', ws.url);
    await page.click('#btnSend');
    await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data === 'hello <b>client</b>'));
    await page.evaluate(() => { Core.activeTab().wsDraft = 'burst 2'; RequestPane.renderRequestPane(); });
    await page.click('#btnWsSendMsg');
    await pumpUntil(page, () => Core.activeTab().streamSession.frames.some((f) => f.data === 'frame 1'));
    const m = await page.evaluate(frameListLayout);
    const what = JSON.stringify(m);
    assert.ok(m.seqs.length >= 3, what);
    assert.deepEqual(m.seqs, m.newest, what);
    assert.deepEqual(m.tops, m.seqs.map((x, i) => i * 29), what);
    assert.deepEqual(m.cut, [], what);
    assert.ok(m.preview >= 72, 'the preview column is ' + m.preview + ' px wide');
    assert.deepEqual(m.clearOut, [], what);
    await screenshot(page, 'realtime-' + size.width + 'x' + size.height);
    await page.click('#btnSend');
  }, size);
}

// With the Assembled switch too, the smallest window's bar keeps every control whole, inside
// it and clear of the others.
streamTest('900x560: the bar of an SSE stream keeps the switch, Clear and the counter whole and apart', startSseServer, async (s, sse) => {
  const { page } = s;
  await streamToEnd(page, sse.base + '/openai');
  await waitUntil(page, () => document.getElementById('rtViewMerged'));
  const faults = await page.evaluate(() => {
    const bar = document.querySelector('#respContent .rt-bar').getBoundingClientRect();
    const parts = ['.rt-live-dot', '.rt-counter', '#rtViewFrames', '#rtViewMerged', '#rtClearFrames']
      .map((sel) => ({ sel: sel, el: document.querySelector('#respContent ' + sel) }))
      .map((p) => ({ sel: p.sel, r: p.el.getBoundingClientRect(), cut: p.el.scrollWidth > p.el.clientWidth }));
    const out = [];
    for (const p of parts) {
      if (p.cut) out.push(p.sel + ' is cut');
      if (p.r.left < bar.left - 0.5 || p.r.right > bar.right + 0.5 || p.r.top < bar.top - 0.5 || p.r.bottom > bar.bottom + 0.5) out.push(p.sel + ' outside the bar');
      for (const q of parts) {
        if (q !== p && p.r.left < q.r.right && q.r.left < p.r.right && p.r.top < q.r.bottom && q.r.top < p.r.bottom) out.push(p.sel + ' over ' + q.sel);
      }
    }
    return out;
  });
  assert.deepEqual(faults, []);
  await screenshot(page, 'realtime-sse-900x560');
}, { width: 900, height: 560 });

// A saved WebSocket tab whose message box the user empties: each redraw of the request pane
// leaves it empty, and keys typed next are the whole message; so does a restart. A tab that
// never had a message shows the default one.
test('an emptied WebSocket message box stays empty through redraws and a restart', async () => {
  const saved = D.request('Socket', { method: 'WS', url: 'ws://127.0.0.1:9/socket',
    body: { body_type: 'none', raw: 'first', url_encoded: [], multipart: [] } });
  const col = D.collection('API', [saved]);
  const s = await openSession({
    prepare: (dir) => D.writeData(dir, {
      collections: [col],
      workspace: {
        active_env_id: null, active_tab_idx: 0,
        open_tabs: [{ request: saved, collection_id: col.id, dirty: false, req_sub_tab: 'body', resp_sub_tab: 'body' }],
      },
    }),
  });
  try {
    const { page } = s;
    const box = () => page.$eval('#reqContent .code-input', (e) => e.value);
    const empty = async () => {
      await page.click('#reqContent .code-input');
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Backspace');
      assert.equal(await box(), '');
    };
    assert.equal(await box(), 'first');
    const REDRAWS = [
      ['Ctrl+S', async () => {
        await page.keyboard.press('Control+s');
        await waitUntil(page, () => Core.state.collections[0].requests[0].body.raw === '');
      }],
      ['another sub-tab and back', async () => {
        await page.click('#reqSubTabs [data-key="headers"]');
        await page.click('#reqSubTabs [data-key="body"]');
      }],
      ['another tab and back', async () => {
        await page.click('#btnNewTab');
        await page.click('.req-tab[data-idx="0"]');
      }],
    ];
    for (const [what, redraw] of REDRAWS) {
      await empty();
      await redraw();
      assert.equal(await box(), '', what);
      await page.click('#reqContent .code-input');
      await page.keyboard.type('hello');
      assert.equal(await box(), 'hello', what);
      assert.equal(await page.evaluate(() => Core.activeTab().request.body.raw), 'hello', what);
    }

    await empty();
    await page.clock.runFor(400);
    await pollUntil(() => {
      const saves = s.rpcLog.filter((c) => c.path === '/rpc/workspace/save' && c.answered);
      return saves.length && saves[saves.length - 1].body.open_tabs[0].request.body.raw === '';
    });
    await s.restart();
    await waitUntil(page, () => document.querySelector('#reqContent .code-input'));
    assert.equal(await box(), '', 'after a restart');

    await page.click('#btnNewTab');
    await page.keyboard.type('ws://127.0.0.1:9/other');
    await page.click('#reqSubTabs [data-key="body"]');
    assert.equal(await box(), '{\n  "type": "ping"\n}', 'a new WebSocket tab');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
