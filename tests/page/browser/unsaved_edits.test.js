'use strict';
// Edits are never lost nor shown as saved, in headless Chromium against the backend:
// closing a tab with unsaved edits asks first, tabs of deleted requests turn unsaved, a
// typed cURL import leaves the tab it was typed in as it was, query values holding a
// placeholder and "&" survive the URL field, the resolved-URL line of a WebSocket names
// its ws:// address, and a preview without a backend says so.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, backendCall, screenshot } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

function data() {
  const api = D.collection('API', [
    D.request('Alpha'),
    D.request('Beta'),
    D.request('Gamma', { folder_path: ['Grp'] }),
  ], [['Grp']]);
  const zoo = D.collection('Zoo', [D.request('Zed')]);
  const env = { id: crypto.randomUUID(), name: 'Dev', variables: [{ enabled: true, key: 'room', value: 'a', secret: false }] };
  return {
    collections: [api, zoo], environments: [env], api, zoo,
    workspace: { active_env_id: env.id, open_tabs: [], active_tab_idx: 0 },
  };
}

async function open() {
  const d = data();
  const s = await openSession({ prepare: (dir) => D.writeData(dir, d) });
  s.d = d;
  return s;
}

const calls = (s, p) => s.rpcLog.filter((c) => c.path === p);
const isOpen = (page, id) => page.$eval('#' + id, (e) => e.classList.contains('open'));
const tabCount = (page) => page.$$eval('#tabsScroll .req-tab', (els) => els.length);
const reqRow = (name) => '#sidebarList .s-item:has(.s-label:text-is("' + name + '"))';
const colRow = (name) => '#sidebarList .group-row:has(.group-name:text-is("' + name + '"))';
const folderRow = (name) => '#sidebarList .folder-row:has(.folder-name:text-is("' + name + '"))';

async function runMenu(page, rowSel, label) {
  await page.click(rowSel, { button: 'right' });
  await page.click('#ctxMenu .ctx-item:text-is("' + label + '")');
}

async function backendRequest(page, colName, reqName) {
  const col = (await backendCall(page, '/rpc/bootstrap')).collections.find((c) => c.name === colName);
  return col ? col.requests.find((r) => r.name === reqName) || null : null;
}

// Types into the URL field key by key, as a user does.
async function typeUrl(page, text) {
  await page.click('#urlInput');
  await page.keyboard.press('Control+a');
  await page.keyboard.type(text);
}

test('closing a tab with unsaved edits asks: Cancel and Escape keep it, Save and Enter save, Don\'t Save drops', async () => {
  const s = await open();
  try {
    const { page } = s;
    await typeUrl(page, 'https://api.test/alpha-2');
    assert.equal(await page.evaluate(() => Core.activeTab().dirty), true);
    await page.keyboard.press('Control+t');
    // A clean tab closes at once.
    await page.keyboard.press('Control+w');
    assert.equal(await isOpen(page, 'closeTabBackdrop'), false);
    assert.equal(await tabCount(page), 1);
    await page.keyboard.press('Control+t');
    await page.click('#tabsScroll .req-tab[data-idx="0"]');

    await page.keyboard.press('Control+w');
    assert.equal(await isOpen(page, 'closeTabBackdrop'), true);
    assert.equal(await tabCount(page), 2);
    assert.equal(await page.$eval('#closeTabTitle', (e) => e.textContent), 'Unsaved Changes');
    assert.match(await page.$eval('#closeTabText', (e) => e.textContent), /"Alpha"/);
    assert.deepEqual(await page.$$eval('#closeTabBackdrop .dialog-foot button', (els) => els.map((e) => e.textContent)),
      ['Don\'t Save', 'Cancel', 'Save']);
    await screenshot(page, 'close-tab-dialog');
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'closeTabBackdrop'), false);
    assert.equal(await tabCount(page), 2);

    await page.hover('#tabsScroll .req-tab[data-idx="0"]');
    await page.click('#tabsScroll .req-tab[data-idx="0"] .tab-close');
    assert.equal(await isOpen(page, 'closeTabBackdrop'), true);
    await page.click('#btnCloseTabCancel');
    assert.equal(await tabCount(page), 2);
    assert.equal(await page.evaluate(() => Core.state.tabs[0].dirty), true);
    assert.equal(calls(s, '/rpc/collection/save-request').length, 0);

    // Enter saves into the tab's collection, then the tab closes.
    await page.keyboard.press('Control+w');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => Core.state.tabs.length === 1);
    assert.equal(await isOpen(page, 'closeTabBackdrop'), false);
    assert.equal((await backendRequest(page, 'API', 'Alpha')).url, 'https://api.test/alpha-2');

    // A request never saved goes through the save dialog; dismissing it keeps the tab.
    await page.keyboard.press('Control+t');
    await typeUrl(page, 'https://api.test/fresh');
    await page.keyboard.press('Control+w');
    await page.click('#btnCloseTabSave');
    assert.equal(await isOpen(page, 'saveBackdrop'), true);
    await page.keyboard.press('Escape');
    assert.equal(await tabCount(page), 2);
    await page.keyboard.press('Control+w');
    await page.click('#btnCloseTabSave');
    await page.click('#saveBody .save-col-btn:has(.save-col-name:text-is("Zoo"))');
    await waitUntil(page, () => Core.state.tabs.length === 1);
    assert.equal((await backendRequest(page, 'Zoo', 'Untitled')).url, 'https://api.test/fresh');

    // Don't Save drops the edits without a call.
    await page.keyboard.press('Control+t');
    await typeUrl(page, 'https://api.test/scratch');
    const saves = calls(s, '/rpc/collection/save-request').length;
    await page.keyboard.press('Control+w');
    await page.click('#btnCloseTabDiscard');
    assert.equal(await tabCount(page), 1);
    assert.equal(calls(s, '/rpc/collection/save-request').length, saves);

    // Quitting keeps dirty tabs: the workspace holds them, marked dirty.
    await page.keyboard.press('Control+t');
    await typeUrl(page, 'https://api.test/kept');
    await page.clock.runFor(300);
    let last = null;
    for (let i = 0; i < 100; i++) {
      last = (await backendCall(page, '/rpc/bootstrap')).open_tabs.map((t) => [t.request.url, t.dirty]).pop();
      if (last && last[0] === 'https://api.test/kept') break;
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.deepEqual(last, ['https://api.test/kept', true]);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('tabs of a deleted request, folder or collection turn unsaved and save only through the dialog', async () => {
  const s = await open();
  try {
    const { page } = s;
    for (const name of ['Beta', 'Gamma', 'Zed']) await runMenu(page, reqRow(name), 'Open in New Tab');
    await page.click('#tabsScroll .req-tab[data-idx="0"]');
    assert.equal(await page.$eval('#saveLabel', (e) => e.textContent), 'Saved');

    await runMenu(page, reqRow('Alpha'), 'Delete Request');
    await waitUntil(page, () => !Core.state.collections[0].requests.some((r) => r.name === 'Alpha'));
    await runMenu(page, folderRow('Grp'), 'Delete Folder');
    await waitUntil(page, () => !Core.state.collections[0].requests.some((r) => r.name === 'Gamma'));
    await runMenu(page, colRow('Zoo'), 'Delete Collection');
    await waitUntil(page, () => Core.state.collections.length === 1);

    const tabs = await page.evaluate(() => Core.state.tabs.map((t) => [t.request.name, t.dirty, t.collectionId !== null]));
    assert.deepEqual(tabs, [['Alpha', true, false], ['Beta', false, true], ['Gamma', true, false], ['Zed', true, false]]);
    assert.equal(await page.$eval('#saveLabel', (e) => e.textContent), 'Save');
    assert.equal(await page.$$eval('#tabsScroll .tab-dirty', (els) => els.length), 3);

    // Cmd+S no longer re-creates the request quietly: it asks where.
    await page.keyboard.press('Control+s');
    assert.equal(await isOpen(page, 'saveBackdrop'), true);
    assert.equal(calls(s, '/rpc/collection/save-request').length, 0);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a typed cURL command imported with Enter leaves its tab as it was', async () => {
  const s = await open();
  try {
    const { page } = s;
    await typeUrl(page, 'curl -X POST https://api.test/typed -H "X-A: 1"');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Imported cURL');
    const tabs = await page.evaluate(() => Core.state.tabs.map((t) => [t.request.method, t.request.url, t.dirty]));
    assert.deepEqual(tabs, [['GET', 'https://api.test/Alpha', false], ['POST', 'https://api.test/typed', true]]);
    assert.equal(await page.evaluate(() => Core.state.activeTabIdx), 1);

    // Typed into a fresh tab, the command takes that tab's place.
    await page.keyboard.press('Control+t');
    await typeUrl(page, 'curl https://api.test/second');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => Core.activeTab().request.url === 'https://api.test/second');
    assert.equal(await tabCount(page), 3);
    assert.equal(await page.evaluate(() => Core.state.tabs.some((t) => /^curl/.test(t.request.url))), false);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a query value holding a placeholder and "&" stays one row through the URL field', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.keyboard.press('Control+t');
    await typeUrl(page, 'https://api.test/q');
    await page.fill('#reqContent .kv-row >> nth=0 >> .kv-key', 'token');
    await page.fill('#reqContent .kv-row >> nth=0 >> .kv-value', '{{tok}}&x=1#y');
    const shown = await page.$eval('#urlInput', (e) => e.value);
    assert.equal(shown, 'https://api.test/q?token={{tok}}%26x=1%23y');
    // The next edit of the URL reads the field back: the same row, plus the new one.
    await page.click('#urlInput');
    await page.keyboard.press('End');
    await page.keyboard.type('&b=2');
    const rows = await page.evaluate(() => Core.activeTab().request.params.map((r) => [r.key, r.value]));
    assert.deepEqual(rows, [['token', '{{tok}}&x=1#y'], ['b', '2'], ['', '']]);
    assert.equal(await page.evaluate(() => Core.activeTab().request.url), 'https://api.test/q');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('the resolved-URL line of a WebSocket request shows the address it connects to', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.keyboard.press('Control+t');
    await typeUrl(page, 'ws://127.0.0.1:18082/chat?room={{room}}');
    assert.equal(await page.evaluate(() => Core.activeTab().request.method), 'WS');
    await page.clock.runFor(100);
    await waitUntil(page, () => !document.getElementById('envPreviewLine').hidden);
    assert.equal(await page.$eval('#envPreviewLine', (e) => e.textContent), '→ ws://127.0.0.1:18082/chat?room=a');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a preview with the backend gone reports the lost connection, with no uncaught error', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.keyboard.press('Control+t');
    await typeUrl(page, 'https://{{host}}/a');
    await page.clock.runFor(100);
    await waitUntil(page, () => !document.getElementById('envPreviewLine').hidden);
    const line = await page.$eval('#envPreviewLine', (e) => e.textContent);
    await s.backend.stop();
    await page.keyboard.type('b');
    await page.clock.runFor(100);
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    await new Promise((r) => setTimeout(r, 100));
    assert.match(await page.$eval('#toast', (e) => e.textContent), /^Request to the backend failed: /);
    assert.equal(await page.$eval('#envPreviewLine', (e) => e.textContent), line, 'the line keeps its last content');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

// What the desktop window asks before it closes: the URL still waiting on the save timer, and
// an environment name typed but not yet committed (its field commits on change), both saved
// at once; the answer comes once the backend has both.
test('the save before the window closes sends what waits on the timer and the field being typed in', async () => {
  const s = await open();
  try {
    const { page } = s;
    await typeUrl(page, 'https://api.test/typed-before-close');
    await page.click('#btnOpenVars');
    await page.click('#envNameInput');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Renamed');
    // No clock moves: only the call itself sends the saves.
    assert.equal(await page.evaluate(() => ShellCalls.saveBeforeExit()), true);
    const snap = await backendCall(page, '/rpc/bootstrap');
    assert.equal(snap.open_tabs[snap.active_tab_idx].request.url, 'https://api.test/typed-before-close');
    assert.deepEqual(snap.environments.map((e) => e.name), ['Renamed']);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

// What a restart shows comes from disk: the app ends (its exit save first), a new backend
// starts on the same data folder and the page boots from it.
test('a WebSocket message typed last is saved by the exit save and shown after a restart', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.keyboard.press('Control+t');
    await page.click('#methodTrigger');
    await page.click('#methodMenu [data-method="WS"]');
    await typeUrl(page, 'ws://127.0.0.1:1/socket');
    await page.click('#reqSubTabs [data-key="body"]');
    // The saves of the edits before have gone out.
    await page.clock.runFor(300);
    await page.evaluate(() => Preview.flushWorkspaceSave());
    await page.click('#reqContent .code-box textarea');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('{"hello":"world"');
    const typed = await page.evaluate(() => Core.activeTab().request.body.raw);
    assert.match(typed, /^\{"hello":"world"\}?$/);
    // No clock moves: only the exit save sends it.
    assert.equal(await page.evaluate(() => ShellCalls.saveBeforeExit()), true);
    await s.restart();
    const shown = await page.evaluate(() => ({
      method: Core.activeTab().request.method,
      box: document.querySelector('#reqContent .code-box textarea').value,
    }));
    assert.deepEqual(shown, { method: 'WS', box: typed });
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('the chosen request and response sub-tabs are saved and shown after a restart', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.click(reqRow('Beta'));
    await page.clock.runFor(300);
    await page.click('#reqSubTabs [data-key="auth"]');
    await page.click('#respSubTabs [data-key="timing"]');
    await page.clock.runFor(300);
    await page.evaluate(() => ShellCalls.saveBeforeExit());
    await s.restart();
    const active = (id) => page.$eval('#' + id + ' .subtab.active', (e) => e.getAttribute('data-key'));
    assert.equal(await page.evaluate(() => Core.activeTab().request.name), 'Beta');
    assert.deepEqual([await active('reqSubTabs'), await active('respSubTabs')], ['auth', 'timing']);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
