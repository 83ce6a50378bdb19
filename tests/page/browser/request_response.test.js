'use strict';
// Editing, sending and reading requests in headless Chromium against the real backend and
// a local fixture server: URL and parameter grid, body modes with the code editor,
// multipart files, auth, sending and cancelling, the response views, 401 refresh chaining
// and captured variables.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, pollUntil, screenshot } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');

test.after(closeBrowser);

// Routes these tests drive on the real backend.
const SEND_ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/cancel'], ['POST', '/rpc/preview'], ['POST', '/rpc/pick-file'],
  ['POST', '/rpc/env/upsert-var'], ['POST', '/rpc/clipboard/write'], ['POST', '/rpc/workspace/save']];

const blankKv = () => ({ enabled: true, key: '', value: '', description: '' });

function request(fields) {
  return Object.assign({
    id: crypto.randomUUID(), name: 'Request', method: 'GET', url: '', params: [], headers: [],
    auth: { type: 'none' }, body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
  }, fields);
}

// A data folder with one environment (active) holding `base` and the given variables, and
// one collection with the given requests.
function prepareData(fixture, requests, vars) {
  return (dir) => {
    const envId = crypto.randomUUID();
    fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'collections'), { recursive: true });
    const variables = [{ enabled: true, key: 'base', value: fixture.base, secret: false }].concat(vars || []);
    fs.writeFileSync(path.join(dir, 'environments', 'test.json'), JSON.stringify({ id: envId, name: 'Test Env', variables: variables }));
    fs.writeFileSync(path.join(dir, 'collections', 'api.json'), JSON.stringify({
      id: crypto.randomUUID(), name: 'API', description: '', requests: requests || [],
    }));
    fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({ active_env_id: envId, open_tabs: [], active_tab_idx: 0 }));
  };
}

async function session(t, fixture, requests, vars) {
  return openSession({ realRoutes: SEND_ROUTES, prepare: prepareData(fixture, requests, vars), closeOnFailure: [fixture] });
}

async function newBlankTab(page) {
  await page.click('#btnNewTab');
  await waitUntil(page, () => Core.activeTab().request.url === '' && document.activeElement.id === 'urlInput');
}

async function typeUrl(page, text) {
  await page.focus('#urlInput');
  await page.fill('#urlInput', text);
}

async function send(page) {
  await page.click('#btnSend');
}

async function waitResponse(page) {
  await waitUntil(page, () => !Core.activeTab().inFlightId && (Core.activeTab().response || Core.activeTab().lastError));
}

// Past the pause in typing after which the page draws what keys changed outside their field.
const TYPING_PAUSE_MS = 400;

function paramRows(page) {
  return page.evaluate(() => Core.activeTab().request.params.map((r) => [r.enabled, r.key, r.value, r.description]));
}

function toastText(page) {
  return page.$eval('#toast', (e) => ({ text: e.textContent, cls: e.className }));
}

test('URL and parameter grid stay in step; descriptions survive retyping', async (t) => {
  const fixture = await startFixtureServer();
  const s = await session(t, fixture);
  try {
    const { page } = s;
    await newBlankTab(page);
    await typeUrl(page, '{{base}}/json?a=1&b&q=x+y');
    assert.deepEqual(await paramRows(page), [[true, 'a', '1', ''], [true, 'b', '', ''], [true, 'q', 'x y', ''], [true, '', '', '']]);
    await page.clock.runFor(TYPING_PAUSE_MS);
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '3');
    assert.equal(await page.$$eval('#reqContent .kv-row', (els) => els.map((e) => e.classList.contains('ghost')).join()), 'false,false,false,true');

    // A description typed in the grid, then the URL retyped: the description stays with its key.
    await page.fill('#reqContent .kv-row:nth-child(1) .kv-desc', 'first param');
    await typeUrl(page, '{{base}}/json?b&a=2&q=x+y');
    assert.deepEqual(await paramRows(page), [[true, 'b', '', ''], [true, 'a', '2', 'first param'], [true, 'q', 'x y', ''], [true, '', '', '']]);

    // Editing the grid rewrites the URL: a value with a space is encoded, a placeholder is not.
    await page.fill('#reqContent .kv-row:nth-child(3) .kv-value', 'a b');
    await page.fill('#reqContent .kv-row:nth-child(4) .kv-key', 'tok');
    await page.fill('#reqContent .kv-row:nth-child(4) .kv-value', '{{token}}');
    assert.equal(await page.$eval('#urlInput', (e) => e.value), '{{base}}/json?b&a=2&q=a%20b&tok={{token}}');
    assert.equal(await page.$$eval('#reqContent .kv-row', (els) => els.length), 5, 'typing in the ghost row adds a new one');
    // Disabling a row takes it out of the URL; retyping keeps it after the parsed rows.
    await page.click('#reqContent .kv-row:nth-child(1) .row-check');
    assert.equal(await page.$eval('#urlInput', (e) => e.value), '{{base}}/json?a=2&q=a%20b&tok={{token}}');
    await typeUrl(page, '{{base}}/json?a=3');
    assert.deepEqual(await paramRows(page), [[true, 'a', '3', 'first param'], [false, 'b', '', ''], [true, '', '', '']]);
    // Removing the last real row leaves exactly one blank row (clicked once the grid shows
    // the rows: a click acts on the row it is pressed on).
    await page.clock.runFor(TYPING_PAUSE_MS);
    await page.click('#reqContent .kv-row:nth-child(2) .row-remove');
    await page.click('#reqContent .kv-row:nth-child(1) .row-remove');
    assert.deepEqual(await paramRows(page), [[true, '', '', '']]);
    assert.equal(await page.$eval('#urlInput', (e) => e.value), '{{base}}/json');

    // A WebSocket address switches the method.
    await typeUrl(page, 'wss://127.0.0.1:1/socket');
    assert.equal(await page.$eval('#currentMethodLabel', (e) => e.textContent), 'WS');
    assert.equal(await page.$eval('#btnSend', (e) => e.textContent), 'Connect');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

test('GET: metrics, headers, pretty view with folding and filter, raw view, status colours', async (t) => {
  const fixture = await startFixtureServer();
  const s = await session(t, fixture);
  try {
    const { page } = s;
    await newBlankTab(page);
    await typeUrl(page, '{{base}}/json');
    await page.keyboard.press('Enter');
    await waitResponse(page);
    assert.equal(await page.$eval('#mStatus', (e) => e.textContent), '200 OK');
    assert.equal(await page.$eval('#mStatus', (e) => e.className), 'status-ok');
    assert.match(await page.$eval('#mTime', (e) => e.textContent), /^\d+ ms$/);
    assert.match(await page.$eval('#mSize', (e) => e.textContent), /\d/);
    assert.equal(await page.$eval('#respMetrics', (e) => e.hidden), false);
    assert.equal(await page.$eval('#btnSend', (e) => e.textContent), 'Send');
    const headerCount = await page.$eval('#respHeaderCount', (e) => e.textContent);
    assert.ok(Number(headerCount) >= 2, headerCount);

    // A JSON body opens in the tree; the pretty view of parsed JSON shows the outside text as text.
    assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'tree');
    await page.click('#respContent .seg-opt[data-key="pretty"]');
    const rowTexts = () => page.$$eval('#respContent .code-row .code-text', (els) => els.map((e) => e.textContent));
    const texts = await rowTexts();
    assert.equal(texts[0], '{');
    assert.ok(texts.some((x) => x.includes('"name": "Ann & <b>Bob</b>"')), texts.join('\n'));
    assert.equal(await page.$$eval('#respContent b', (els) => els.length), 0, 'no markup from the body');
    await screenshot(page, 'response-pretty');

    // Fold the "data" block, then filter: folds give way to matching lines, then return.
    const before = (await rowTexts()).length;
    await page.click('#respContent .code-row:nth-child(2) .fold-chev');
    const folded = await rowTexts();
    assert.ok(folded.length < before);
    assert.match(folded[1], /"data": \{ … 8 lines\},$/);
    await page.fill('#respFilter', 'amp');
    assert.deepEqual(await rowTexts(), []);
    assert.equal(await page.$eval('#respContent .code-empty', (e) => e.textContent), 'No matching lines');
    await page.fill('#respFilter', '&');
    assert.deepEqual(await rowTexts(), ['    "name": "Ann & <b>Bob</b>",']);
    assert.equal(await page.$eval('#respContent mark.j-hl', (e) => e.textContent), '&');
    assert.equal(await page.$$eval('#respContent .fold-chev', (els) => els.length), 0);
    await page.click('#respFilterSlot .q-clear');
    assert.deepEqual(await rowTexts(), folded);

    // Pin and unpin the response as the diff baseline.
    await page.click('#btnPinResponse');
    assert.equal(await page.$eval('#btnPinResponse', (e) => e.textContent), 'Pinned');
    assert.equal(await page.$eval('#respDiffBadge', (e) => e.textContent), '•');
    assert.equal((await toastText(page)).text, 'Pinned baseline — send again & open Diff tab');
    await page.click('#btnPinResponse');
    assert.equal(await page.$eval('#btnPinResponse', (e) => e.textContent), 'Pin');
    assert.equal(await page.$eval('#respDiffBadge', (e) => e.textContent), '');
    assert.equal((await toastText(page)).text, 'Cleared pinned baseline');

    // Headers sub-tab.
    await page.click('#respSubTabs [data-key="headers"]');
    const headers = await page.$$eval('#respContent .r-table tr', (rows) => rows.map((r) => Array.from(r.cells).map((c) => c.textContent)));
    assert.ok(headers.some((r) => r[0].toLowerCase() === 'x-fixture' && r[1] === 'yes'), JSON.stringify(headers));
    await page.click('#respSubTabs [data-key="body"]');

    // Raw view: the body as received; Copy takes it.
    await page.click('#respContent .seg-opt[data-key="raw"]');
    const raw = await rowTexts();
    assert.equal(raw.length, 1);
    assert.ok(raw[0].startsWith('{"data":{"id":42'));
    await page.click('#btnCopyResponse');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Copied response');
    const clip = s.rpcLog.filter((c) => c.path === '/rpc/clipboard/write').pop();
    assert.equal(clip.body.text, await page.evaluate(() => Core.activeTab().response.body_raw));

    // Status colours: 404 amber, 503 red.
    for (const [code, cls] of [[404, 'status-warn'], [503, 'status-err']]) {
      await typeUrl(page, '{{base}}/status?code=' + code);
      await send(page);
      await waitUntil(page, (c) => !Core.activeTab().inFlightId && Core.activeTab().response && Core.activeTab().response.status === c, code);
      assert.equal(await page.$eval('#mStatus', (e) => e.className), cls);
    }
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

test('POST with JSON, URL-encoded and multipart bodies, a picked file and API-key auth', async (t) => {
  const fixture = await startFixtureServer();
  const s = await session(t, fixture);
  const upload = path.join(s.dataDir, 'upload.txt');
  fs.writeFileSync(upload, 'file-content-123');
  try {
    const { page } = s;
    await newBlankTab(page);
    await page.click('#methodTrigger');
    await page.click('#methodMenu [data-method="POST"]');
    await typeUrl(page, '{{base}}/echo');
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    assert.equal(await page.$eval('#bodyCount', (e) => e.textContent), '•');

    // Typed through the editor: "{" pairs, Enter indents, quotes pair and step over.
    await page.focus('#reqContent .code-input');
    await page.keyboard.type('{');
    await page.keyboard.press('Enter');
    await page.keyboard.type('"id": {{num}},');
    await page.keyboard.press('Enter');
    await page.keyboard.type('"name": "Ann"');
    const typed = await page.$eval('#reqContent .code-input', (e) => e.value);
    assert.equal(typed, '{\n  "id": {{num}},\n  "name": "Ann"\n}');
    await page.clock.runFor(TYPING_PAUSE_MS);
    assert.equal(await page.$eval('#reqContent .code-status-left', (e) => e.textContent), 'Valid JSON');
    assert.equal(await page.$eval('#reqContent .code-status-right', (e) => e.textContent), 'Ln 3, Col 16');
    assert.equal(await page.$eval('#reqContent .code-gutter', (e) => e.textContent.trim()), '1\n2\n3\n4');
    assert.equal(await page.$eval('#reqContent .code-layer .j-var', (e) => e.textContent), '{{num}}');
    // Undo takes an automatic pair back in one step.
    await page.keyboard.type(',');
    await page.keyboard.press('Enter');
    await page.keyboard.type('[');
    assert.match(await page.$eval('#reqContent .code-input', (e) => e.value), /\[\]\n\}$/);
    await page.keyboard.press('Control+z');
    assert.match(await page.$eval('#reqContent .code-input', (e) => e.value), /,\n  \n\}$/);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    assert.equal(await page.evaluate(() => Core.activeTab().request.body.raw), typed);
    await screenshot(page, 'body-json-editor');

    // The variable "num" is set, so the body goes out valid.
    await page.evaluate(() => {
      const env = Core.state.environments[0];
      return Core.rpc('/rpc/env/upsert-var', { key: 'num', value: '7', secret: false }).then((r) => { Core.state.environments = r.environments; return env; });
    });
    await send(page);
    await waitResponse(page);
    let echo = await page.evaluate(() => JSON.parse(Core.activeTab().response.body_raw));
    assert.equal(echo.method, 'POST');
    assert.deepEqual(JSON.parse(echo.body), { id: 7, name: 'Ann' });
    assert.match(echo.content_type, /application\/json/);

    // URL-encoded: the grid rows go out as a form.
    await page.click('#reqContent .seg-opt[data-key="form_url_encoded"]');
    await page.fill('#reqContent .kv-row:nth-child(1) .kv-key', 'user');
    await page.fill('#reqContent .kv-row:nth-child(1) .kv-value', 'a b&c');
    await send(page);
    await waitUntil(page, () => !Core.activeTab().inFlightId && JSON.parse(Core.activeTab().response.body_raw).body.startsWith('user'));
    echo = await page.evaluate(() => JSON.parse(Core.activeTab().response.body_raw));
    assert.match(echo.content_type, /application\/x-www-form-urlencoded/);
    assert.equal(new URLSearchParams(echo.body).get('user'), 'a b&c');

    // Multipart: a text field and a file chosen in the native dialog.
    await page.click('#reqContent .seg-opt[data-key="multipart"]');
    await page.fill('#reqContent .mp-row:nth-child(1) .mp-key', 'note');
    await page.fill('#reqContent .mp-row:nth-child(1) .mp-value', 'hello');
    await page.fill('#reqContent .mp-row:nth-child(2) .mp-key', 'doc');
    assert.equal(await page.$$eval('#reqContent .mp-row', (els) => els.map((e) => e.classList.contains('ghost')).join()), 'false,false,true');
    await page.click('#reqContent .mp-row:nth-child(2) .mp-type');
    assert.equal(await page.$eval('#reqContent .mp-row:nth-child(2) .mp-type', (e) => e.textContent), 'File');
    assert.equal(await page.$eval('#reqContent .mp-row:nth-child(2) .mp-value', (e) => e.placeholder), 'File path');
    // A cancelled dialog changes nothing; a chosen file fills the row.
    await s.backend.command('dialog-cancel');
    await page.click('#reqContent .mp-row:nth-child(2) .mp-choose');
    await waitUntil(page, () => true);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await page.$eval('#reqContent .mp-row:nth-child(2) .mp-value', (e) => e.value), '');
    await s.backend.command('dialog ' + upload);
    await page.click('#reqContent .mp-row:nth-child(2) .mp-choose');
    await waitUntil(page, (p) => document.querySelector('#reqContent .mp-row:nth-child(2) .mp-value').value === p, upload);
    assert.ok(s.backend.lines.some((l) => l.startsWith('DIALOG ')));
    await screenshot(page, 'body-multipart');
    await send(page);
    await waitUntil(page, () => !Core.activeTab().inFlightId && /multipart/.test(JSON.parse(Core.activeTab().response.body_raw).content_type || ''));
    echo = await page.evaluate(() => JSON.parse(Core.activeTab().response.body_raw));
    assert.match(echo.body, /name="note"\r\n\r\nhello\r\n/);
    assert.match(echo.body, /name="doc"; filename="upload.txt"[\s\S]*file-content-123/);

    // Switching the body off and back keeps the text.
    await page.click('#reqContent .seg-opt[data-key="none"]');
    assert.equal(await page.$eval('#bodyCount', (e) => e.textContent), '');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    assert.equal(await page.$eval('#reqContent .code-input', (e) => e.value), typed);

    // API key auth in the query.
    await page.click('#reqSubTabs [data-key="auth"]');
    await page.click('#reqContent .seg-opt[data-key="api_key"]');
    assert.equal(await page.$eval('#reqContent [data-field="key"]', (e) => e.value), 'X-API-Key');
    assert.equal(await page.$eval('#reqContent [data-field="add_to"]', (e) => e.value), 'header');
    await page.fill('#reqContent [data-field="value"]', 'k-123');
    await page.selectOption('#reqContent [data-field="add_to"]', 'query');
    assert.equal(await page.$eval('#authCount', (e) => e.textContent), '•');
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="none"]');
    await send(page);
    await waitUntil(page, () => !Core.activeTab().inFlightId && (JSON.parse(Core.activeTab().response.body_raw).query || '').includes('X-API-Key'));
    echo = await page.evaluate(() => JSON.parse(Core.activeTab().response.body_raw));
    assert.match(echo.query, /X-API-Key=k-123/);
    // Bearer chosen twice starts empty each time.
    await page.click('#reqSubTabs [data-key="auth"]');
    await page.click('#reqContent .seg-opt[data-key="bearer"]');
    await page.fill('#reqContent [data-field="token"]', 'abc');
    await page.click('#reqContent .seg-opt[data-key="bearer"]');
    assert.equal(await page.$eval('#reqContent [data-field="token"]', (e) => e.value), '');
    assert.equal(await page.evaluate(() => Core.activeTab().request.auth.token), '');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

// What the body editor's layer shows against a layer drawn whole from the text: for each
// character but the line breaks (which show no colour), the classes it is coloured by; and
// each line at its own height.
function layerAgainstWhole(page) {
  return page.evaluate(() => {
    const box = document.querySelector('#reqContent .code-box');
    const layer = box.querySelector('.code-layer');
    const text = box.textarea.value;
    const colours = (root) => {
      const out = [];
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        let cls = '';
        for (let e = n.parentElement; e && e !== root; e = e.parentElement) cls = e.className + ' ' + cls;
        for (const c of n.data) if (c !== '\n') out.push(c + ':' + cls.trim());
      }
      return out;
    };
    const whole = document.createElement('pre');
    whole.innerHTML = SorvelLogic.tokenizeHighlightJsonEditor(text);
    const shown = colours(layer);
    // An empty last line holds a space for its height.
    if (text.endsWith('\n') || text === '') shown.pop();
    const lines = Array.from(layer.children);
    const pad = parseFloat(getComputedStyle(layer).paddingTop);
    return {
      same: JSON.stringify(shown) === JSON.stringify(colours(whole)),
      lines: lines.length === text.split('\n').length && lines.every((l, i) => l.offsetTop === pad + 20 * i),
      raw: Core.activeTab().request.body.raw === text,
    };
  });
}

test('the body editor colours each line as a whole redraw would, after edits in the middle, paste, undo and deleted lines', async (t) => {
  const fixture = await startFixtureServer();
  const s = await session(t, fixture);
  try {
    const { page } = s;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await newBlankTab(page);
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    const ta = '#reqContent .code-input';
    const select = (a, b) => page.evaluate(([x, y]) => document.querySelector('#reqContent .code-box').codeEditor.select(x, y), [a, b]);
    const text = () => page.$eval(ta, (e) => e.value);
    const expectSame = async (step) => assert.deepEqual(await layerAgainstWhole(page), { same: true, lines: true, raw: true }, step);
    // A string left open runs over the lines after it.
    await page.fill(ta, '{\n  "a": 1,\n  "b": "two\n  "c": [true, null],\n  "d": {{v}}\n}\n');
    await expectSame('filled');
    // A quote typed in the middle closes the open string: the lines after it change colour.
    await page.focus(ta);
    await select(19, 19);
    await page.keyboard.type('x",');
    await expectSame('typed in the middle');
    await page.keyboard.press('Enter');
    await page.keyboard.type('"e": 5');
    await expectSame('a line put in');
    await page.evaluate(() => navigator.clipboard.writeText('"p": "q\nr",\n"s": 0,\n'));
    await select(2, 2);
    await page.keyboard.press('Control+V');
    await expectSame('pasted lines');
    await page.keyboard.press('Control+z');
    await expectSame('paste undone');
    const now = await text();
    const from = now.indexOf('  "b"');
    await select(from, now.indexOf('  "d"'));
    await page.keyboard.press('Backspace');
    await expectSame('lines deleted');
    await page.keyboard.press('Control+z');
    await expectSame('deletion undone');
    assert.equal(await text(), now);
    await select(0, now.length);
    await page.keyboard.press('Backspace');
    await expectSame('emptied');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

test('cancel a held request; a failed call returns the tab to idle', async (t) => {
  const fixture = await startFixtureServer();
  const s = await session(t, fixture);
  try {
    const { page } = s;
    await newBlankTab(page);
    await typeUrl(page, '{{base}}/json');
    await send(page);
    await waitResponse(page);

    await typeUrl(page, '{{base}}/hold?id=h1');
    await send(page);
    await waitUntil(page, () => document.getElementById('btnSend').textContent === 'Cancel');
    assert.equal(await page.$eval('#btnSend .spinner', (e) => !!e), true);
    assert.equal(await page.$eval('#respContent', (e) => e.textContent), 'Sending...');
    await waitUntil(page, () => true);
    await pollUntil(() => fixture.isHeld('h1'));
    assert.ok(fixture.isHeld('h1'), 'the request reached the server');
    await screenshot(page, 'send-in-flight');

    const sendCallsBefore = s.rpcLog.filter((c) => c.path === '/rpc/send').length;
    await send(page);
    await waitUntil(page, () => document.getElementById('btnSend').textContent === 'Send');
    const cancel = s.rpcLog.filter((c) => c.path === '/rpc/cancel').pop();
    const sent = s.rpcLog.filter((c) => c.path === '/rpc/send').pop();
    assert.equal(cancel.body.call_id, sent.body.call_id);
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/send').length, sendCallsBefore, 'pressing again cancels, it does not send');
    // The backend dropped the exchange.
    await pollUntil(() => !fixture.isHeld('h1'));
    assert.equal(fixture.isHeld('h1'), false);
    // The earlier response shows again; the cancelled reply changes nothing.
    await waitUntil(page, () => Core.activeTab().response && Core.activeTab().response.status === 200 && !Core.activeTab().lastError);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.evaluate(() => Core.activeTab().lastError), null);
    assert.equal(await page.$eval('#mStatus', (e) => e.textContent), '200 OK');

    // A call that fails outright: idle again, with an error toast.
    await page.route('**/rpc/send', (route) => route.abort());
    await typeUrl(page, '{{base}}/json');
    await send(page);
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    const toast = await toastText(page);
    assert.match(toast.text, /^Send failed: /);
    assert.equal(await page.evaluate(() => Core.activeTab().inFlightId), null);
    assert.equal(await page.$eval('#btnSend', (e) => e.textContent), 'Send');
    await page.unroute('**/rpc/send');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

test('401 refresh chaining, captured variables, Apply and the bind dialog', async (t) => {
  const fixture = await startFixtureServer();
  const loginId = crypto.randomUUID();
  const login = request({
    id: loginId, name: 'Login', method: 'POST', url: '{{base}}/login',
    extractors: [{ enabled: true, source: 'body', path: '$.token', variable: 'token', secret: true }],
  });
  const secure = request({
    name: 'Secure', url: '{{base}}/secure', auth: { type: 'bearer', token: '{{token}}' }, on_401_refresh_request_id: loginId,
  });
  const s = await session(t, fixture, [secure, login], [{ enabled: true, key: 'token', value: 'stale', secret: true }]);
  try {
    const { page } = s;
    await page.evaluate((req) => TabActions.openRequestInTab(JSON.parse(JSON.stringify(Core.state.collections[0].requests.find((r) => r.name === req))), Core.state.collections[0].id), 'Secure');
    assert.equal(await page.$eval('#authCount', (e) => e.textContent), '•');
    await page.click('#reqSubTabs [data-key="auth"]');
    const options = await page.$$eval('#refreshRequestSelect option', (els) => els.map((e) => [e.value, e.textContent, e.selected]));
    assert.deepEqual(options.map((o) => o[1]), ['Disabled', '[POST] API / Login  → {{token}}']);
    assert.equal(options[1][2], true);
    await screenshot(page, 'auth-refresh');

    await send(page);
    await waitResponse(page);
    assert.equal(await page.$eval('#mStatus', (e) => e.textContent), '200 OK');
    const toast = await toastText(page);
    assert.equal(toast.text, 'Refreshed via POST Login • Updated {{token}}');
    assert.equal(await page.$eval('#mChainInfo', (e) => Array.from(e.children).map((c) => c.textContent + '|' + c.title).join(';')),
      '401 Refreshed|Token automatically refreshed via POST Login;Captured 1|Captured into Environment: {{token}}');
    const token = await page.evaluate(() => Core.state.environments[0].variables.find((v) => v.key === 'token').value);
    assert.equal(token, 'tok-1');
    assert.equal(await page.evaluate(() => Core.state.history.length >= 2), true);
    await screenshot(page, 'refresh-chained');

    // Capture rules: one body path into a variable, applied to the response at hand.
    await page.click('#reqSubTabs [data-key="capture"]');
    await page.fill('#reqContent .cap-row:nth-child(1) .cap-path', '$.secret');
    assert.equal(await page.$eval('#reqContent .cap-row:nth-child(1) .cap-var', (e) => e.placeholder), 'secret');
    await page.fill('#reqContent .cap-row:nth-child(1) .cap-var', '{{granted_as}}');
    assert.equal(await page.evaluate(() => Core.activeTab().request.extractors[0].variable), 'granted_as');
    await page.clock.runFor(TYPING_PAUSE_MS);
    assert.equal(await page.$eval('#captureCount', (e) => e.textContent), '1');
    const ghosts = () => page.$$eval('#reqContent .cap-row', (els) => els.map((e) => e.classList.contains('ghost')).join());
    assert.equal(await ghosts(), 'false,true', 'the appended line is the ghost');
    await page.selectOption('#reqContent .cap-row:nth-child(2) .cap-source', 'status');
    assert.equal(await page.$eval('#reqContent .cap-row:nth-child(2) .cap-path', (e) => e.disabled && e.value), 'HTTP Status Code');
    await page.fill('#reqContent .cap-row:nth-child(2) .cap-var', 'last_status');
    assert.equal(await ghosts(), 'false,false,true');
    await page.click('#btnApplyCapture');
    await waitUntil(page, () => /^Updated/.test(document.getElementById('toast').textContent));
    assert.equal((await toastText(page)).text, 'Updated 2 variables');
    const vars = await page.evaluate(() => Object.fromEntries(Core.state.environments[0].variables.map((v) => [v.key, v.value])));
    assert.equal(vars.granted_as, 'granted');
    assert.equal(vars.last_status, '200');

    // The bind dialog sets a value and adds a capture rule for it.
    await page.evaluate(() => AuthCapture.openBindVariableModal('$.token_used', 'tok-1'));
    await page.clock.runFor(20);
    assert.equal(await page.$eval('#bindNameInput', (e) => e.value), 'token_used');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'bindNameInput');
    assert.equal(await page.$eval('#bindSecret', (e) => e.checked), true);
    assert.equal(await page.$eval('#bindVarBody .bind-value', (e) => e.textContent), 'Value: tok-1');
    await screenshot(page, 'bind-dialog');
    await page.fill('#bindNameInput', '{{used_token}}');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => !document.getElementById('bindVarBackdrop').classList.contains('open'));
    assert.equal((await toastText(page)).text, 'Bound $.token_used → {{used_token}}');
    const bound = await page.evaluate(() => ({
      value: Core.state.environments[0].variables.find((v) => v.key === 'used_token'),
      rules: Core.activeTab().request.extractors.map((e) => [e.source, e.path, e.variable, e.secret]),
    }));
    assert.equal(bound.value.value, 'tok-1');
    assert.equal(bound.value.secret, true);
    assert.deepEqual(bound.rules, [['body', '$.secret', 'granted_as', false], ['status', '', 'last_status', false],
      ['body', '$.token_used', 'used_token', true], ['body', '', '', false]]);

    // Sending again captures through the backend; no refresh is needed now.
    await send(page);
    await waitResponse(page);
    assert.equal((await toastText(page)).text, 'Updated {{granted_as}}, {{last_status}}, {{used_token}}');

    // An environment file that cannot be written: its error stays shown in the lasting notice,
    // and no success is told over it.
    const envFolder = path.join(s.dataDir, 'environments');
    fs.rmSync(envFolder, { recursive: true });
    fs.writeFileSync(envFolder, 'not a folder');
    const envName = await page.evaluate(() => Core.state.environments[0].name);
    const unwritten = 'Not saved to disk yet (1): environment "' + envName + '" — File exists (os error 17). ' +
      'Sorvel saves it as soon as it can; quitting now loses it.\n' +
      'environment "' + envName + '": Không thể tạo thư mục ' + envFolder + ': File exists (os error 17)';
    // The notice, and its detail: the saver's own message.
    const notice = () => page.$eval('#unwrittenNotice', (e) => (e.hidden ? '' : e.textContent + '\n' + e.title));
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await page.evaluate(() => AuthCapture.applyExtractorsToCurrentResponse(Core.activeTab()));
    assert.equal(await notice(), unwritten);
    assert.equal((await toastText(page)).text, '');
    await page.evaluate(() => AuthCapture.openBindVariableModal('$.token_used', 'tok-2'));
    await page.fill('#bindNameInput', 'again');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => !document.getElementById('bindVarBackdrop').classList.contains('open'));
    assert.equal(await notice(), unwritten);
    assert.equal((await toastText(page)).text, '');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

test('big responses stay in a virtual list; outside markup never becomes elements', async (t) => {
  const fixture = await startFixtureServer();
  const s = await session(t, fixture);
  try {
    const { page } = s;
    // Responses are put on the tab directly: the views, not the transfer, are under test.
    const drawn = await page.evaluate(() => {
      const lines = [];
      for (let i = 0; i < 200000; i++) lines.push('{"i":' + i + '}');
      const raw = '[' + lines.join(',') + ']';
      const tab = Core.activeTab();
      tab.response = { status: 200, status_text: 'OK', duration_ms: 1, human_size: '1 MB', size_bytes: raw.length, headers: [],
        body_raw: raw, body_pretty: '', is_json: true, timing: null };
      tab.respViewMode = 'pretty';
      tab.respSubTab = 'body';
      ResponsePane.renderResponsePane();
      const vp = document.querySelector('#respContent .code-viewport');
      return { rows: document.querySelectorAll('#respContent .code-row').length, height: vp.scrollHeight };
    });
    assert.ok(drawn.rows > 0 && drawn.rows < 120, String(drawn.rows));
    // 600,002 rows of 20 px pass the browser's height limit: the list keeps the capped height.
    assert.equal(drawn.height, await page.evaluate(() => SorvelLogic.MAX_LIST_PX));
    await page.$eval('#respContent .code-viewport', (e) => { e.scrollTop = e.scrollHeight; e.dispatchEvent(new Event('scroll')); });
    await page.clock.runFor(50);
    const last = await page.$$eval('#respContent .code-row .code-gutter-cell', (els) => els.map((e) => e.textContent));
    assert.equal(last[last.length - 1], '600002');
    assert.ok(last.length < 120);

    // One 5 MB line is cut into 420-character rows.
    const single = await page.evaluate(() => {
      const raw = 'x'.repeat(5 * 1024 * 1024);
      const tab = Core.activeTab();
      tab.response = { status: 200, status_text: 'OK', duration_ms: 1, human_size: '5 MB', size_bytes: raw.length, headers: [],
        body_raw: raw, body_pretty: '', is_json: false, timing: null };
      tab.respViewMode = null;
      ResponsePane.renderResponsePane();
      const rows = Array.from(document.querySelectorAll('#respContent .code-row'));
      return { mode: tab.respViewMode, rows: rows.length, first: rows[0].textContent, second: rows[1].querySelector('.code-gutter-cell').textContent,
        width: Math.max.apply(null, rows.map((r) => r.querySelector('.code-text').textContent.length)) };
    });
    assert.equal(single.mode, 'pretty');
    assert.ok(single.rows < 120);
    assert.equal(single.second, '·');
    assert.equal(single.width, 420);

    // A body full of markup, sent for real: shown as text in every view.
    await newBlankTab(page);
    const evil = '<img src=x onerror="window.__owned=1"><script>window.__owned=2</script>&amp; {{x}}';
    await typeUrl(page, '{{base}}/text?body=' + encodeURIComponent(evil));
    await send(page);
    await waitResponse(page);
    assert.equal(await page.$eval('#respContent .code-text', (e) => e.textContent), evil);
    await page.fill('#respFilter', 'amp');
    assert.equal(await page.$eval('#respContent .code-text', (e) => e.textContent), evil);
    assert.equal(await page.$eval('#respContent mark.j-hl', (e) => e.textContent), 'amp');
    await page.click('#respContent .seg-opt[data-key="raw"]');
    assert.equal(await page.$eval('#respContent .code-text', (e) => e.textContent), evil);
    assert.equal(await page.$$eval('#respContent img, #respContent script', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});
