'use strict';
// Keys typed while something happens behind the user land in the field being typed in, in
// headless Chromium against the real backend: a send's reply, a cancel, a failed send and a
// stream starting, sending events and ending leave the focused field focused, its caret at
// the end of what was typed and its whole text in the tab and in the workspace save.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, pollUntil } = require('../support/harness.js');
const { WebSocketServer } = require('ws');
const { startFixtureServer } = require('../support/fixture_server.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/cancel'], ['POST', '/rpc/stream/start'], ['POST', '/rpc/stream/poll'],
  ['POST', '/rpc/stream/stop'], ['POST', '/rpc/stream/send'], ['POST', '/rpc/stream/stop-all'], ['POST', '/rpc/workspace/save']];

// An SSE server that sends an event every 50 ms until its client goes away.
function startSseServer() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    let n = 0;
    const timer = setInterval(() => res.write('data: event ' + (n++) + '\n\n'), 50);
    res.on('close', () => clearInterval(timer));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: 'http://127.0.0.1:' + server.address().port,
    close: () => new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    }),
  })));
}

// A WebSocket server that greets and echoes each text.
function startWsServer() {
  return new Promise((resolve) => {
    const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    wss.on('connection', (ws) => {
      ws.send('hello');
      ws.on('message', (data) => ws.send('echo ' + data.toString()));
    });
    wss.on('listening', () => resolve({
      base: 'ws://127.0.0.1:' + wss.address().port,
      close: () => new Promise((done) => {
        wss.clients.forEach((c) => c.terminate());
        wss.close(() => done());
      }),
    }));
  });
}

function prepareData(fixture, sse, ws) {
  return (dir) => {
    const envId = crypto.randomUUID();
    fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'environments', 'test.json'), JSON.stringify({
      id: envId, name: 'Test Env', variables: [
        { enabled: true, key: 'base', value: fixture.base, secret: false },
        { enabled: true, key: 'sse', value: sse.base, secret: false },
        { enabled: true, key: 'ws', value: ws.base, secret: false }] }));
    fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({ active_env_id: envId, open_tabs: [], active_tab_idx: 0 }));
  };
}

// The fields, each with how it is reached and started ("v1" typed), the element that must
// keep focus, and what the tab holds. A grid field is the value of a row typed into its
// blank last line.
const FIELDS = {
  header: {
    sub: 'headers',
    grid: true,
  },
  param: {
    sub: 'params',
    grid: true,
  },
  body: {
    sub: 'body',
    start: async (page) => {
      await page.click('#reqContent .seg-opt[data-key="json"]');
      await page.click('#reqContent .code-input');
    },
    selector: '#reqContent .code-input',
    held: () => [Core.activeTab().request.body.raw],
  },
  token: {
    sub: 'auth',
    start: async (page) => {
      await page.click('#reqContent .seg-opt[data-key="bearer"]');
      await page.click('#reqContent input[data-field="token"]');
    },
    selector: '#reqContent input[data-field="token"]',
    held: () => [Core.activeTab().request.auth.token],
  },
  // The WebSocket message box, its default text replaced.
  message: {
    sub: 'body',
    start: async (page) => {
      await page.click('#reqContent .code-input');
      await page.keyboard.press('Control+a');
    },
    selector: '#reqContent .code-input',
    held: () => [Core.activeTab().wsDraft],
  },
  capture: {
    sub: 'capture',
    start: (page) => page.click('#reqContent .cap-row:nth-child(1) .cap-path'),
    selector: '#reqContent .cap-row:nth-child(1) .cap-path',
    held: () => Core.activeTab().request.extractors.map((e) => e.path),
  },
};

// A grid field: the value of a row typed into the blank last line.
async function startGridRow(page) {
  const line = await page.$$eval('#reqContent .kv-row', (els) => els.length);
  await page.click('#reqContent .kv-row:last-child .kv-key');
  await page.keyboard.type('X-Note');
  const selector = '#reqContent .kv-row:nth-child(' + line + ') .kv-value';
  await page.click(selector);
  return selector;
}

const heldAtServer = (page, fx) => pollUntil(() => fx.fixture.isHeld('default'));

// Waits for a state that the page's timers bring about: the test drives them.
async function runTimersUntil(page, fn) {
  const limit = Date.now() + 30000;
  while (!(await page.evaluate(fn))) {
    if (Date.now() > limit) throw new Error('condition not met: ' + fn.toString());
    await page.clock.runFor(100);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// What happens behind the user: started by Ctrl+Enter, then (after "ab" was typed while it
// runs) brought to its end; each step is followed by keys typed into the field.
const EVENTS = {
  reply: {
    url: '{{base}}/hold',
    begin: heldAtServer,
    steps: [async (page, fx) => {
      assert.ok(fx.fixture.release('default'), 'the request reached the server');
      await waitUntil(page, () => !Core.activeTab().inFlightId &&
        document.getElementById('respContent').textContent.includes('released'));
    }],
  },
  cancel: {
    url: '{{base}}/hold',
    begin: heldAtServer,
    steps: [async (page) => {
      await page.keyboard.press('Control+Enter');
      await waitUntil(page, () => !Core.activeTab().inFlightId && !document.querySelector('#respContent .sending'));
    }],
  },
  error: {
    url: '{{base}}/hold',
    begin: heldAtServer,
    steps: [async (page, fx) => {
      assert.ok(fx.fixture.drop('default'), 'the request reached the server');
      await waitUntil(page, () => !Core.activeTab().inFlightId && !!document.querySelector('#respContent .error-banner'));
    }],
  },
  // The whole page drawn again (as after a list changed behind the user), then the reply.
  redraw: {
    url: '{{base}}/hold',
    begin: heldAtServer,
    steps: [(page) => page.evaluate(() => Boot.renderAll()), async (page, fx) => {
      assert.ok(fx.fixture.release('default'), 'the request reached the server');
      await waitUntil(page, () => !Core.activeTab().inFlightId && !!Core.activeTab().response);
    }],
  },
  // A WebSocket connects and greets; Ctrl+Enter then sends the message and its echo arrives.
  socket: {
    method: 'WS',
    url: '{{ws}}/socket',
    begin: async () => {},
    steps: [async (page) => {
      await runTimersUntil(page, () => {
        const session = Core.activeTab().streamSession;
        return !!(session && session.connected && session.frames.length > 0);
      });
    }, async (page) => {
      await page.keyboard.press('Control+Enter');
      await runTimersUntil(page, () => Core.activeTab().streamSession.frames.length > 2);
    }],
  },
  stream: {
    method: 'SSE',
    url: '{{sse}}/events',
    begin: async () => {},
    steps: [async (page) => {
      await runTimersUntil(page, () => {
        const session = Core.activeTab().streamSession;
        return !!(session && session.connected && session.frames.length > 1);
      });
    }, async (page) => {
      await page.keyboard.press('Control+Enter');
      await waitUntil(page, () => !Core.activeTab().streamSession.connected);
    }],
  },
};

// Field, event, and whether the field's element itself stays: an event that changes nothing
// the request pane shows leaves it untouched, and the body editor stays through a redraw.
const CASES = [
  ['header', 'reply', true], ['param', 'reply', true], ['body', 'reply', true], ['token', 'reply', true],
  ['body', 'cancel', true], ['token', 'error', true], ['header', 'stream', true], ['message', 'socket', true],
  // The Capture pane shows whether there is a response: the reply draws it again.
  ['capture', 'reply', false],
  ['header', 'redraw', false], ['param', 'redraw', false], ['body', 'redraw', true], ['token', 'redraw', false],
];

// The field's text, whether it has focus, where its caret is and whether it is the element
// first typed into.
function fieldState(selector) {
  const el = document.querySelector(selector);
  if (!el) return null;
  const box = el.closest('.code-box');
  const text = box ? box.codeEditor.text() : el.value;
  const sel = box ? box.codeEditor.selection() : { start: el.selectionStart, end: el.selectionEnd };
  return { text: text, focused: document.activeElement === el, start: sel.start, end: sel.end, stays: !!el.typedInFirst };
}

for (const [fieldName, eventName, stays] of CASES) {
  test('typing in the ' + fieldName + ' field goes on through a ' + eventName, async () => {
    const field = FIELDS[fieldName];
    const event = EVENTS[eventName];
    const fixture = await startFixtureServer();
    const sse = await startSseServer();
    const ws = await startWsServer();
    const s = await openSession({ realRoutes: ROUTES, prepare: prepareData(fixture, sse, ws), closeOnFailure: [fixture, sse, ws] });
    try {
      const { page } = s;
      await page.click('#btnNewTab');
      await waitUntil(page, () => document.activeElement.id === 'urlInput');
      if (event.method) {
        await page.click('#methodTrigger');
        await page.click('#methodMenu [data-method="' + event.method + '"]');
      }
      await page.fill('#urlInput', event.url);
      await page.click('#reqSubTabs [data-key="' + field.sub + '"]');
      const selector = field.grid ? await startGridRow(page) : (await field.start(page), field.selector);
      await page.keyboard.type('v1');

      await page.evaluate(() => { document.activeElement.typedInFirst = true; });
      let expected = 'v1';
      await page.keyboard.press('Control+Enter');
      await event.begin(page, { fixture });
      await page.keyboard.type('ab');
      expected += 'ab';
      const more = ['cd', 'ef', 'gh'];
      for (const step of event.steps) {
        await step(page, { fixture });
        const keys = more.shift();
        await page.keyboard.type(keys);
        expected += keys;
      }

      const state = await page.evaluate(fieldState, selector);
      assert.deepEqual(state, { text: expected, focused: true, start: expected.length, end: expected.length, stays: stays });
      const held = field.grid
        ? await page.evaluate((sub) => Core.activeTab().request[sub].map((r) => r.value), field.sub)
        : await page.evaluate(field.held);
      assert.ok(held.includes(expected), 'the tab holds ' + expected + ', not ' + JSON.stringify(held));

      // The workspace save carries the whole text.
      const saves = () => s.rpcLog.filter((c) => c.path === '/rpc/workspace/save');
      const holds = (c) => JSON.stringify(c.body).includes(JSON.stringify(expected));
      await page.clock.runFor(600);
      await pollUntil(() => saves().some(holds));
      assert.ok(saves().some(holds), 'a workspace save holds ' + expected);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
      await fixture.close();
      await sse.close();
      await ws.close();
    }
  });
}
