'use strict';
// Everyday editing as a person does it, in headless Chromium against the real backend and a
// local fixture server: edits that must reach the workspace save, typed versus pasted cURL,
// URL fragments, the header count after a failure, closing a busy tab, the menus from the
// keyboard, formatting from the keyboard, a refused clipboard and the unresolved warning.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/cancel'], ['POST', '/rpc/preview'], ['POST', '/rpc/curl/parse'],
  ['POST', '/rpc/curl/export'], ['POST', '/rpc/clipboard/write'], ['POST', '/rpc/workspace/save']];

function request(fields) {
  return Object.assign({
    id: crypto.randomUUID(), name: 'Request', method: 'GET', url: '', params: [], headers: [],
    auth: { type: 'none' }, body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
  }, fields);
}

function prepareData(fixture, requests) {
  return (dir) => {
    const envId = crypto.randomUUID();
    fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'collections'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'environments', 'test.json'), JSON.stringify({
      id: envId, name: 'Test Env', variables: [{ enabled: true, key: 'base', value: fixture.base, secret: false }] }));
    fs.writeFileSync(path.join(dir, 'collections', 'api.json'), JSON.stringify({
      id: crypto.randomUUID(), name: 'API', description: '', requests: requests || [] }));
    fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({ active_env_id: envId, open_tabs: [], active_tab_idx: 0 }));
  };
}

// One session with a fixture server; `body` gets the page, the session and the fixture.
async function withSession(t, requests, body) {
  const fixture = await startFixtureServer();
  const s = await openSession({ realRoutes: ROUTES, prepare: prepareData(fixture, requests) });
  if (s.skipped) {
    t.skip('waits for the backend: ' + s.skipped);
    await fixture.close();
    return;
  }
  try {
    await body(s.page, s, fixture);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
}

async function newBlankTab(page) {
  await page.click('#btnNewTab');
  await waitUntil(page, () => activeTab().request.url === '' && document.activeElement.id === 'urlInput');
}

async function sendAndWait(page) {
  await page.click('#btnSend');
  await waitUntil(page, () => !activeTab().inFlightId && (activeTab().response || activeTab().lastError));
}

function saveCount(s) {
  return s.rpcLog.filter((c) => c.path === '/rpc/workspace/save').length;
}

// Lets the debounced save run and waits for its call.
async function expectSaveAfter(page, s, before, what) {
  await page.clock.runFor(600);
  for (let i = 0; i < 100 && saveCount(s) === before; i++) await new Promise((r) => setTimeout(r, 20));
  assert.ok(saveCount(s) > before, what + ' schedules the workspace save');
  return s.rpcLog.filter((c) => c.path === '/rpc/workspace/save').pop().body;
}

test('Capture grid and Auto-Refresh edits reach the workspace save', async (t) => {
  const login = request({ name: 'Login', method: 'POST', url: '{{base}}/login' });
  await withSession(t, [login], async (page, s) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/json');
    await page.clock.runFor(600);
    await page.click('#reqSubTabs [data-key="capture"]');

    let before = saveCount(s);
    await page.fill('.cap-row .cap-path', '$.data.token');
    let saved = await expectSaveAfter(page, s, before, 'a Capture path');
    assert.match(JSON.stringify(saved), /\$\.data\.token/);

    before = saveCount(s);
    await page.fill('.cap-row .cap-var', 'tok');
    saved = await expectSaveAfter(page, s, before, 'a Capture variable');
    assert.match(JSON.stringify(saved), /"tok"/);

    before = saveCount(s);
    await page.click('.cap-row .cap-secret');
    await expectSaveAfter(page, s, before, 'the Secret checkbox');

    before = saveCount(s);
    await page.click('#reqSubTabs [data-key="auth"]');
    await page.selectOption('#refreshRequestSelect', login.id);
    saved = await expectSaveAfter(page, s, before, 'the Auto-Refresh choice');
    assert.match(JSON.stringify(saved), new RegExp(login.id));
  });
});

test('cURL: typing never imports, paste and Enter do', async (t) => {
  await withSession(t, [], async (page, s) => {
    await newBlankTab(page);
    const tabsBefore = await page.evaluate(() => state.tabs.length);
    await page.type('#urlInput', 'curl http://127.0.0.1:9/typed');
    await page.clock.runFor(300);
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/curl/parse').length, 0, 'no import while typing');
    assert.equal(await page.evaluate(() => state.tabs.length), tabsBefore);

    // Enter imports the typed command instead of sending it.
    await page.press('#urlInput', 'Enter');
    await waitUntil(page, () => activeTab().request.url === 'http://127.0.0.1:9/typed');
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/send').length, 0);

    // A paste imports at once.
    await newBlankTab(page);
    await page.evaluate(() => {
      const field = document.getElementById('urlInput');
      field.value = "curl -X PUT 'http://127.0.0.1:9/pasted'";
      field.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
    });
    await waitUntil(page, () => activeTab().request.url === 'http://127.0.0.1:9/pasted' && activeTab().request.method === 'PUT');
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/curl/parse').length, 2);
  });
});

test('a URL fragment is neither a parameter nor sent', async (t) => {
  await withSession(t, [], async (page, s, fixture) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/echo?a=1#part');
    const params = await page.evaluate(() => activeTab().request.params.filter((r) => r.key !== '').map((r) => [r.key, r.value]));
    assert.deepEqual(params, [['a', '1']]);
    assert.equal(await page.$eval('#urlInput', (e) => e.value), '{{base}}/echo?a=1#part');
    await sendAndWait(page);
    const seen = fixture.seen.filter((r) => r.path === '/echo').pop();
    assert.equal(seen.query, '?a=1');
    // Without a query the fragment is not sent either.
    await page.fill('#urlInput', '{{base}}/echo#only');
    await sendAndWait(page);
    assert.equal(fixture.seen.filter((r) => r.path === '/echo').pop().query, '');
  });
});

test('the Header count clears after a failed send; closing a busy tab cancels its send', async (t) => {
  await withSession(t, [], async (page, s, fixture) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/json');
    await sendAndWait(page);
    assert.notEqual(await page.$eval('#respHeaderCount', (e) => e.textContent), '');
    await page.fill('#urlInput', 'http://127.0.0.1:9/refused');
    await sendAndWait(page);
    assert.ok(await page.evaluate(() => activeTab().lastError));
    assert.equal(await page.$eval('#respHeaderCount', (e) => e.textContent), '');

    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/hold?id=closing');
    await page.click('#btnSend');
    for (let i = 0; i < 150 && !fixture.isHeld('closing'); i++) await new Promise((r) => setTimeout(r, 20));
    assert.ok(fixture.isHeld('closing'), 'the request reached the server');
    const callId = await page.evaluate(() => activeTab().inFlightId);
    assert.ok(callId);
    await page.evaluate(() => closeTab(state.activeTabIdx));
    for (let i = 0; i < 150 && !s.rpcLog.some((c) => c.path === '/rpc/cancel'); i++) await new Promise((r) => setTimeout(r, 20));
    const cancel = s.rpcLog.filter((c) => c.path === '/rpc/cancel').pop();
    assert.ok(cancel, 'closing the tab called /rpc/cancel');
    assert.equal(cancel.body.call_id, callId);
    for (let i = 0; i < 150 && fixture.isHeld('closing'); i++) await new Promise((r) => setTimeout(r, 20));
    assert.equal(fixture.isHeld('closing'), false, 'the backend dropped the exchange');
  });
});

test('menus from the keyboard: arrows move in the method menu, Escape closes both', async (t) => {
  await withSession(t, [], async (page) => {
    await newBlankTab(page);
    await page.click('#methodTrigger');
    assert.equal(await page.$eval('#methodMenu', (e) => e.classList.contains('open')), true);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-method')), 'GET');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-method')), 'POST');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    const last = await page.evaluate(() => METHODS[METHODS.length - 1]);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-method')), last);
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => activeTab().request.method === 'POST' && !document.getElementById('methodMenu').classList.contains('open'));

    await page.click('#methodTrigger');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#methodMenu', (e) => e.classList.contains('open')), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'methodTrigger');

    await page.click('#envTrigger');
    assert.equal(await page.$eval('#envMenu', (e) => e.classList.contains('open')), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#envMenu', (e) => e.classList.contains('open')), false);
  });
});

test('Ctrl+Shift+F formats in one edit that one undo reverts', async (t) => {
  await withSession(t, [], async (page, s) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/echo');
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    const doc = [];
    for (let i = 0; i < 60; i++) doc.push({ id: i, name: 'n<&>' + i, tags: ['a', 'b'], nested: { ok: i % 2 === 0 } });
    const compact = JSON.stringify(doc);
    await page.fill('#reqContent textarea.code-input', compact);
    const before = saveCount(s);
    await page.focus('#reqContent textarea.code-input');
    await page.keyboard.press('Control+Shift+F');
    const pretty = JSON.stringify(doc, null, 2);
    assert.equal(await page.$eval('#reqContent textarea.code-input', (e) => e.value), pretty);
    assert.equal(await page.evaluate(() => activeTab().request.body.raw), pretty);
    await expectSaveAfter(page, s, before, 'formatting');
    await page.keyboard.press('Control+Z');
    assert.equal(await page.$eval('#reqContent textarea.code-input', (e) => e.value), compact);
    assert.equal(await page.evaluate(() => activeTab().request.body.raw), compact);
  });
});

test('Copy cURL reports a refused clipboard; the warning counts only what is sent', async (t) => {
  const noBody = request({ name: 'No body', method: 'POST', url: '{{base}}/json',
    body: { body_type: 'none', raw: '{"t":"{{left_over}}"}', url_encoded: [{ enabled: true, key: '{{form_left}}', value: '', description: '' }], multipart: [] } });
  await withSession(t, [noBody], async (page, s) => {
    await page.evaluate(() => openRequestInTab(JSON.parse(JSON.stringify(state.collections[0].requests[0])), state.collections[0].id));
    await page.clock.runFor(300);
    await waitUntil(page, () => !document.getElementById('envPreviewLine').hidden);
    assert.doesNotMatch(await page.$eval('#envPreviewLine', (e) => e.textContent), /Unresolved/);
    // The same text in a JSON body is sent, so it is reported.
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    await page.clock.runFor(300);
    await waitUntil(page, () => /Unresolved/.test(document.getElementById('envPreviewLine').textContent));
    assert.match(await page.$eval('#envPreviewLine', (e) => e.textContent), /\{\{left_over\}\}/);
    assert.doesNotMatch(await page.$eval('#envPreviewLine', (e) => e.textContent), /form_left/);

    await page.route('**/rpc/clipboard/write', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'the clipboard is busy' }) }));
    await page.click('#btnCopyCurl');
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Copy failed: the clipboard is busy');
    await page.unroute('**/rpc/clipboard/write');
  });
});
