'use strict';
// The page in headless Chromium against the backend: boot, tabs, environments, the
// resolved-URL line, cURL import and export, shortcuts and resizing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, pollUntil, screenshot, backendCall } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

const FIXED_IDS = [
  'btnToggleSidebar', 'btnOpenImport', 'tabsScroll', 'btnNewTab', 'btnCmdPalette', 'kbdCmdK', 'envTrigger',
  'envDot', 'envLabel', 'envMenu', 'btnOpenVars', 'btnUpdateApp', 'updateBadgeDot', 'updateBadgeTxt',
  'workspace', 'sidebar', 'sidebarResizer', 'paneResizer', 'panesContainer',
  'tabColBtn', 'tabHistBtn', 'btnSidebarTopAction', 'sidebarSearch', 'newFolderForm', 'newFolderInput',
  'btnCreateFolder', 'sidebarList',
  'colBreadcrumb', 'reqNameInput', 'btnCompareEnvs', 'btnOpenCodegen', 'btnCopyCurl', 'btnSaveReq', 'saveLabel',
  'kbdSaveReq', 'methodTrigger', 'currentMethodLabel', 'methodMenu', 'urlInput', 'btnSend', 'envPreviewLine',
  'paneReq', 'reqSubTabs', 'paramCount', 'headerCount', 'bodyCount', 'authCount', 'captureCount', 'reqContent',
  'respMetrics', 'mChainInfo', 'mStatus', 'mTime', 'mSize', 'respSubTabs', 'respHeaderCount', 'respDiffBadge',
  'respContent',
  'importBackdrop', 'btnCloseImport', 'importTabs', 'importBody',
  'envBackdrop', 'btnCloseEnv', 'envBody',
  'saveBackdrop', 'btnCloseSave', 'saveBody',
  'compareBackdrop', 'btnCloseCompare', 'compareBody',
  'bindVarBackdrop', 'btnCloseBindVar', 'bindVarBody',
  'updateBackdrop', 'btnCloseUpdate', 'updateModalBody',
  'codegenBackdrop', 'btnCloseCodegen', 'codegenTabs', 'codegenBody',
  'quickPromptBackdrop', 'quickPromptTitle', 'btnCloseQuickPrompt', 'quickPromptLabel', 'quickPromptInput',
  'btnCancelQuickPrompt', 'btnConfirmQuickPrompt',
  'ctxMenu', 'dndGhost', 'cmdkBackdrop', 'cmdkInput', 'cmdkList', 'toast',
];

// Fixed texts of the frame: [selector, property, expected].
const FIXED_TEXTS = [
  ['title', 'textContent', 'Sorvel'],
  ['#btnToggleSidebar', 'title', 'Toggle Sidebar'],
  ['#btnOpenImport', 'innerText', 'Import'],
  ['#btnOpenVars', 'title', 'Manage Environment Variables'],
  ['#btnUpdateApp', 'title', 'Check for App Updates'],
  ['#tabColBtn', 'textContent', 'Collections'],
  ['#tabHistBtn', 'textContent', 'History'],
  ['#sidebarSearch', 'placeholder', 'Search'],
  ['#newFolderInput', 'placeholder', 'Collection name...'],
  ['#btnCreateFolder', 'textContent', 'Add'],
  ['#reqNameInput', 'placeholder', 'Untitled Request'],
  ['#btnCompareEnvs', 'textContent', 'Compare Env'],
  ['#btnCompareEnvs', 'title', 'Run request concurrently on 2 Environments & diff'],
  ['#btnOpenCodegen', 'textContent', '</> Code'],
  ['#btnOpenCodegen', 'title', 'Generate Code Snippet (fetch, axios, Python, Go, Dart)'],
  ['#btnCopyCurl', 'textContent', 'Copy cURL'],
  ['#urlInput', 'placeholder', 'https://api.example.com/v1/users  or paste cURL'],
  ['#importTitle', 'textContent', 'Import'],
  ['#envTitle', 'textContent', 'Environments'],
  ['#saveTitle', 'textContent', 'Save Request'],
  ['#compareTitle', 'textContent', 'Compare Across Environments'],
  ['#bindVarTitle', 'textContent', 'Bind Response Value to Variable'],
  ['#updateTitle', 'textContent', 'Sorvel Software Update'],
  ['#codegenTitle', 'textContent', 'Code Snippet'],
  ['#quickPromptTitle', 'textContent', 'Rename'],
  ['#quickPromptLabel', 'textContent', 'Name'],
  ['#btnCancelQuickPrompt', 'textContent', 'Cancel'],
  ['#btnConfirmQuickPrompt', 'textContent', 'Save'],
  ['#btnCloseImport', 'title', 'Close (Esc)'],
  ['#btnCloseCodegen', 'title', 'Close (Esc)'],
  ['#cmdkInput', 'placeholder', 'Jump to request, switch environment, or run command...'],
];

const SUB_TABS = {
  reqSubTabs: ['params:URL Parameters', 'headers:Header', 'body:Body', 'auth:Auth', 'capture:Capture'],
  respSubTabs: ['body:Body', 'headers:Header', 'timing:Timing', 'diff:Diff'],
  importTabs: ['curl:cURL', 'openapi:OpenAPI / Swagger', 'postman:Postman JSON', 'dotenv:Environment (.env)'],
  codegenTabs: ['fetch:JS fetch', 'axios:Axios', 'python:Python', 'go:Go', 'dart:Dart', 'curl:cURL'],
};

function tabTexts(page) {
  return page.$$eval('#tabsScroll .req-tab .tab-title', (els) => els.map((e) => e.textContent));
}

function activeIndex(page) {
  return page.evaluate(() => Core.state.activeTabIdx);
}

function rpcCalls(s, p) {
  return s.rpcLog.filter((c) => c.path === p);
}

// Waits until the backend has answered the choice of environment `envId` (null: none).
async function selectAnswered(s, envId) {
  const answered = () => rpcCalls(s, '/rpc/env/select').some((c) => c.answered && c.body && c.body.env_id === envId);
  await pollUntil(answered);
  assert.ok(answered(), 'the choice of ' + envId + ' was answered');
}

async function settle(s, ms) {
  await s.page.clock.runFor(ms);
}

// Past the pause in typing after which the page draws what keys changed outside their field.
const TYPING_PAUSE_MS = 400;

function savedRequest(name, url, method) {
  return {
    id: crypto.randomUUID(), name: name, method: method || 'GET', url: url,
    params: [{ enabled: true, key: 'page', value: '2', description: '' }],
    headers: [],
    auth: { type: 'none' },
    body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
  };
}

test('boots with demo data into the full layout', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    const missing = await page.evaluate((ids) => ids.filter((id) => !document.getElementById(id)), FIXED_IDS);
    assert.deepEqual(missing, []);
    const dupes = await page.evaluate(() => {
      const seen = {};
      document.querySelectorAll('[id]').forEach((e) => { seen[e.id] = (seen[e.id] || 0) + 1; });
      return Object.keys(seen).filter((k) => seen[k] > 1);
    });
    assert.deepEqual(dupes, []);
    for (const [sel, prop, want] of FIXED_TEXTS) {
      const got = await page.$eval(sel, (e, p) => (p === 'innerText' ? e.innerText.trim() : e[p]), prop);
      assert.equal(got, want, sel + ' ' + prop);
    }
    for (const [strip, keys] of Object.entries(SUB_TABS)) {
      const got = await page.$$eval('#' + strip + ' [data-key]', (els) => els.map((e) => e.getAttribute('data-key') + ':' +
        Array.from(e.childNodes).filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim()));
      assert.deepEqual(got, keys, strip);
    }

    // The demo collection's first request opens, not dirty, in its collection.
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…']);
    const tab = await page.evaluate(() => ({ dirty: Core.activeTab().dirty, col: Core.activeTab().collectionId, sub: Core.activeTab().reqSubTab }));
    assert.equal(tab.dirty, false);
    assert.ok(tab.col);
    assert.equal(tab.sub, 'params');
    assert.equal(await page.$eval('#colBreadcrumb', (e) => e.textContent), 'Quick Start Examples /');
    assert.equal(await page.$eval('#reqNameInput', (e) => e.value), 'List Posts (GET + Params)');
    assert.equal(await page.$eval('#urlInput', (e) => e.value), '{{json_api}}/posts?_limit=5');
    assert.equal(await page.$eval('#saveLabel', (e) => e.textContent), 'Saved');
    assert.equal(await page.$eval('#currentMethodLabel', (e) => e.className), 'm-GET');
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '1');
    assert.equal(await page.$eval('#btnSend', (e) => e.textContent), 'Send');
    assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'Demo Public API');
    assert.equal(await page.$eval('#envDot', (e) => e.className), 'env-dot active');
    assert.equal(await page.$eval('#updateBadgeTxt', (e) => e.textContent), 'v0.5.0');
    // Not a Mac: the key caps and titles name Ctrl.
    assert.equal(await page.$eval('#kbdCmdK', (e) => e.textContent), 'Ctrl+K');
    assert.equal(await page.$eval('#kbdSaveReq', (e) => e.textContent), 'Ctrl+S');
    assert.equal(await page.$eval('#btnCmdPalette', (e) => e.title), 'Command Palette (Ctrl+K)');
    assert.equal(await page.$eval('#btnNewTab', (e) => e.title), 'New Request (Ctrl+T)');

    await settle(s, 300);
    await waitUntil(page, () => !document.getElementById('envPreviewLine').hidden);
    const line = await page.$eval('#envPreviewLine', (e) => ({ text: e.textContent, cls: e.className }));
    assert.equal(line.cls, 'resolved-line');
    assert.match(line.text, /^→ https?:\/\/\S+\/posts\?_limit=5$/);

    // Every call carried the token and none was refused.
    const token = await page.evaluate(() => EarlyBoot.SESSION_TOKEN);
    assert.match(token, /^[0-9a-f-]{36}$/);
    assert.ok(s.rpcLog.length >= 2);
    for (const c of s.rpcLog) assert.equal(c.headers['x-zembralion-token'], token, c.path);
    const refused = await page.evaluate(async () => (await fetch('/rpc/bootstrap')).status);
    assert.equal(refused, 403);
    assert.deepEqual(s.errors.map(String), []);
    await screenshot(page, 'boot-demo');
  } finally {
    await s.close();
  }
});

test('restores saved tabs and saves the workspace after changes', async () => {
  const reqs = [savedRequest('First', 'https://one.example.test/a'), savedRequest('Second', 'https://two.example.test/b', 'POST'),
    savedRequest('', 'https://three.example.test/c', 'DELETE')];
  reqs[1].body = { body_type: 'json', raw: '{"a":1}', url_encoded: [], multipart: [] };
  const s = await openSession({
    prepare: (dir) => fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({
      active_env_id: null,
      open_tabs: [
        { request: reqs[0], collection_id: null, dirty: false, req_sub_tab: 'headers', resp_sub_tab: 'timing' },
        { request: reqs[1], collection_id: null, dirty: true, req_sub_tab: 'body', resp_sub_tab: 'body' },
        { request: reqs[2], collection_id: null, dirty: false, req_sub_tab: 'params', resp_sub_tab: 'headers' },
      ],
      active_tab_idx: 7,
    }, null, 2)),
  });
  try {
    const { page } = s;
    assert.deepEqual(await tabTexts(page), ['First', 'Second', 'https://three.example.…']);
    assert.equal(await activeIndex(page), 2, 'an index past the end opens the last tab');
    assert.equal(await page.$$eval('#tabsScroll .req-tab', (els) => els.map((e) => !!e.querySelector('.tab-dirty')).join()), 'false,true,false');
    assert.equal(await page.$eval('#tabsScroll .tab-dirty', (e) => e.title), 'Unsaved changes');
    assert.equal(await page.$eval('#urlInput', (e) => e.value), 'https://three.example.test/c?page=2');
    assert.equal(await page.$eval('#respSubTabs .subtab.active', (e) => e.getAttribute('data-key')), 'headers');
    const rows = await page.evaluate(() => Core.state.tabs.map((t) => t.request.params.length + '/' + t.request.extractors.length));
    assert.deepEqual(rows, ['2/1', '2/1', '2/1'], 'rows normalised with a trailing blank row');
    await screenshot(page, 'restored-tabs');

    await page.click('#tabsScroll .req-tab[data-idx="0"]');
    assert.equal(await page.$eval('#reqSubTabs .subtab.active', (e) => e.getAttribute('data-key')), 'headers');
    assert.equal(await page.$eval('#respSubTabs .subtab.active', (e) => e.getAttribute('data-key')), 'timing');

    // Quick typing gives one save, 220 ms after the last change. Saves are told apart by the
    // name they carry: the test hears of a call some time after the page makes it, so a save
    // of the tab switch may be heard of only while the name is typed.
    await settle(s, 1000);
    const namedSaves = (prefix) => rpcCalls(s, '/rpc/workspace/save')
      .filter((c) => c.body.open_tabs[0].request.name.startsWith(prefix));
    await page.focus('#reqNameInput');
    for (const ch of ' renamed') {
      await page.keyboard.type(ch);
      await settle(s, 100);
    }
    await settle(s, 130);
    await pollUntil(() => namedSaves('First renamed').length > 0);
    await settle(s, 500);
    assert.equal(namedSaves('First ').length, 1, 'no save while typing, one after it');
    const body = namedSaves('First renamed')[0].body;
    assert.equal(body.active_tab_idx, 0);
    assert.equal(body.open_tabs.length, 3);
    assert.equal(body.open_tabs[0].request.name, 'First renamed');
    assert.equal(body.open_tabs[0].dirty, true);
    assert.equal(body.open_tabs[0].request.url, 'https://one.example.test/a', 'the query lives in params');
    assert.deepEqual(Object.keys(body.open_tabs[0]), ['request', 'collection_id', 'dirty', 'req_sub_tab', 'resp_sub_tab']);

    await pollUntil(() => namedSaves('First renamed')[0].answered);
    const snap = await backendCall(page, '/rpc/bootstrap');
    assert.equal(snap.open_tabs.length, 3);
    assert.equal(snap.open_tabs[0].request.name, 'First renamed');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

// Typing key by key: what each key changed is written into the nodes already on screen (the
// tab's title, the parameter rows, the body editor), the URL and the parameter grid follow each
// other, undo works, and the workspace saved after the pause holds what was typed.
test('typing patches the tab title, the parameter rows and the body editor in place', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await page.click('#btnNewTab');
    await page.fill('#reqNameInput', '');
    await page.focus('#urlInput');
    const mark = () => page.evaluate(() => {
      document.querySelector('#tabsScroll .req-tab.active').typingMark = 1;
      document.querySelector('#reqContent .kv-body').typingMark = 1;
    });
    const marked = () => page.evaluate(() => [
      document.querySelector('#tabsScroll .req-tab.active').typingMark,
      document.querySelector('#reqContent .kv-body').typingMark,
    ]);
    const grid = () => page.$$eval('#reqContent .kv-row', (rows) => rows.map((r) =>
      r.querySelector('.kv-key').value + '=' + r.querySelector('.kv-value').value));
    const model = () => page.evaluate(() => {
      const r = Core.activeTab().request;
      return [r.url].concat(r.params.map((p) => p.key + '=' + p.value));
    });
    await mark();
    await page.keyboard.type('http://x.test/a?b=1&c=');
    // The model follows every key; the tab and the grid follow once typing pauses.
    assert.deepEqual(await model(), ['http://x.test/a', 'b=1', 'c=', '=']);
    await settle(s, TYPING_PAUSE_MS);
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…', 'http://x.test/a']);
    assert.deepEqual(await grid(), ['b=1', 'c=', '=']);
    assert.deepEqual(await marked(), [1, 1], 'the tab and the grid are the ones drawn before typing');

    // The rows kept on screen edit the request's list: the URL follows a value typed there.
    await page.click('#reqContent .kv-row:nth-child(2) .kv-value');
    await page.keyboard.type('2');
    assert.equal(await page.$eval('#urlInput', (e) => e.value), 'http://x.test/a?b=1&c=2');
    assert.deepEqual(await model(), ['http://x.test/a', 'b=1', 'c=2', '=']);

    // Deleting in the URL takes rows away; undo brings them back, the grid following the field.
    await page.focus('#urlInput');
    await page.keyboard.press('End');
    for (let i = 0; i < 4; i++) await page.keyboard.press('Backspace');
    await settle(s, TYPING_PAUSE_MS);
    assert.deepEqual(await grid(), ['b=1', '=']);
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…', 'http://x.test/a']);
    await page.keyboard.press('Control+Z');
    const undone = await page.$eval('#urlInput', (e) => e.value);
    assert.notEqual(undone, 'http://x.test/a?b=1');
    const expected = undone.slice(undone.indexOf('?') + 1).split('&').map((p) => (p.includes('=') ? p : p + '=')).concat(['=']);
    await settle(s, TYPING_PAUSE_MS);
    assert.deepEqual(await grid(), expected);
    assert.deepEqual(await marked(), [1, 1]);

    // A header value and the body editor, typed key by key.
    await page.click('#reqSubTabs [data-key="headers"]');
    await page.click('#reqContent .kv-row:nth-child(1) .kv-value');
    await page.keyboard.press('End');
    await page.keyboard.type(', text/plain');
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    const box = await page.$('#reqContent .code-box');
    await page.click('#reqContent .code-input');
    await page.keyboard.type('12345');
    assert.equal(await box.evaluate((b) => b.isConnected), true, 'the editor is the one drawn before typing');
    await settle(s, TYPING_PAUSE_MS);
    assert.equal(await page.$eval('#reqContent .code-status-right', (e) => e.textContent), 'Ln 1, Col 6');
    await page.keyboard.press('Control+Z');
    const body = await page.evaluate(() => Core.activeTab().request.body.raw);
    assert.ok(body.length < 5, 'undo took typed digits away: ' + body);

    // A save went out at the pause before the undo; the one after it carries the undone text.
    await settle(s, 300);
    const lastSaved = () => {
      const calls = rpcCalls(s, '/rpc/workspace/save');
      return calls.length ? calls[calls.length - 1].body.open_tabs[1].request : null;
    };
    await pollUntil(() => { const r = lastSaved(); return r && r.body.raw === body; });
    const saved = lastSaved();
    assert.equal(saved.url, 'http://x.test/a');
    assert.deepEqual(saved.params.map((p) => p.key + '=' + p.value), expected);
    assert.equal(saved.headers[0].value, '*/*, text/plain');
    assert.equal(saved.body.raw, body);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('keys typed in a row leave the tab, the counters and the rows to the pause; a click draws them at once', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await page.click('#btnNewTab');
    await page.fill('#reqNameInput', '');
    await settle(s, TYPING_PAUSE_MS);
    await page.focus('#urlInput');
    // Each batch of changes the page made to the tab or the parameter counter in one go.
    await page.evaluate(() => {
      window.__writes = [];
      const watch = (name, el) => new MutationObserver(() => window.__writes.push(name))
        .observe(el, { subtree: true, childList: true, characterData: true, attributes: true });
      watch('title', document.querySelector('#tabsScroll .req-tab.active'));
      watch('count', document.getElementById('paramCount'));
      watch('rows', document.querySelector('#reqContent .kv-body'));
    });
    const writes = () => page.evaluate(() => window.__writes.splice(0));
    const grid = () => page.$$eval('#reqContent .kv-row', (rows) => rows.map((r) =>
      r.querySelector('.kv-key').value + '=' + r.querySelector('.kv-value').value));

    // The page's clock stands still while the keys come: no pause between them.
    await page.keyboard.type('http://x.test/items?page=2&size=50&q=abc');
    assert.deepEqual(await writes(), [], 'drawn with every key, the title changed with each of the address');
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…', 'Untitled']);
    await settle(s, TYPING_PAUSE_MS);
    assert.deepEqual((await writes()).sort(), ['count', 'rows', 'title']);
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…', 'http://x.test/items']);
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '3');
    assert.deepEqual(await grid(), ['page=2', 'size=50', 'q=abc', '=']);

    // A click while drawings wait draws them before it acts.
    await page.keyboard.type('&z=1');
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '3');
    await page.click('#reqSubTabs [data-key="headers"]');
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '4');
    await page.click('#reqSubTabs [data-key="params"]');
    assert.deepEqual(await grid(), ['page=2', 'size=50', 'q=abc', 'z=1', '=']);

    // So does the focus leaving the field, and a choice that is no key: drawn at once.
    await page.focus('#urlInput');
    await page.keyboard.press('End');
    await page.keyboard.type('&y=2');
    await page.focus('#reqNameInput');
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '5');
    await page.click('#reqContent .kv-row:nth-child(1) .row-check');
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '4');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('new, switch and close tabs', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await page.click('#btnNewTab');
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…', 'Untitled']);
    assert.equal(await activeIndex(page), 1);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'urlInput');
    const blank = await page.evaluate(() => ({ req: Core.activeTab().request, col: Core.activeTab().collectionId, sub: Core.activeTab().reqSubTab, resp: Core.activeTab().respSubTab }));
    assert.equal(blank.req.method, 'GET');
    assert.deepEqual(blank.req.headers[0], { enabled: true, key: 'Accept', value: '*/*', description: '' });
    assert.equal(blank.col, null);
    assert.deepEqual([blank.sub, blank.resp], ['params', 'body']);
    assert.equal(await page.$eval('#saveLabel', (e) => e.textContent), 'Save');
    assert.equal(await page.$eval('#colBreadcrumb', (e) => e.hidden), true);

    await page.fill('#urlInput', 'https://api.example.test/items?q=a+b');
    assert.equal(await page.evaluate(() => Core.activeTab().request.url), 'https://api.example.test/items');
    assert.deepEqual(await page.evaluate(() => Core.activeTab().request.params.map((p) => p.key + '=' + p.value)), ['q=a b', '=']);
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…', 'Untitled']);
    await page.fill('#reqNameInput', 'A request name that is long');
    assert.deepEqual(await tabTexts(page), ['List Posts (GET + Para…', 'A request name that is…']);
    assert.equal(await page.$$eval('.req-tab .tab-dirty', (els) => els.length), 1);

    await page.click('#btnNewTab');
    await page.click('#btnNewTab');
    assert.equal(await page.$$eval('.req-tab', (els) => els.length), 4);
    await page.click('.req-tab[data-idx="0"]');
    assert.equal(await activeIndex(page), 0);
    assert.equal(await page.$eval('#urlInput', (e) => e.value), '{{json_api}}/posts?_limit=5');
    await screenshot(page, 'four-tabs');

    // Closing a tab left of the active one keeps the number: the next tab becomes active.
    await page.click('.req-tab[data-idx="2"]');
    await page.hover('.req-tab[data-idx="0"]');
    await page.click('.req-tab[data-idx="0"] .tab-close');
    assert.equal(await page.$$eval('.req-tab', (els) => els.length), 3);
    assert.equal(await activeIndex(page), 2);
    // Closing the last tab while active makes the new last tab active.
    await page.click('.req-tab[data-idx="2"] .tab-close');
    assert.equal(await activeIndex(page), 1);
    await page.click('.req-tab[data-idx="1"] .tab-close');
    assert.deepEqual(await tabTexts(page), ['A request name that is…']);
    assert.equal(await page.$$eval('.req-tab .tab-close', (els) => els.length), 0, 'no close mark on the only tab');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('environment menu selects, clears and edits environments', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await page.click('#envTrigger');
    assert.equal(await page.$eval('#envMenu', (e) => e.classList.contains('open')), true);
    const items = await page.$$eval('#envMenu > *', (els) => els.map((e) => e.className.startsWith('menu-sep') ? '---'
      : e.querySelector('.menu-label').textContent + (e.querySelector('.menu-meta') ? ' (' + e.querySelector('.menu-meta').textContent + ')' : '') +
        (e.classList.contains('selected') ? ' *' : '')));
    assert.deepEqual(items, ['No Environment', 'Demo Public API (3) *', 'Localhost Dev (2)', '---', 'Edit Environments...']);
    await screenshot(page, 'environment-menu');

    // The method menu and the environment menu close each other.
    await page.click('#methodTrigger');
    assert.equal(await page.$eval('#envMenu', (e) => e.classList.contains('open')), false);
    assert.equal(await page.$eval('#methodMenu', (e) => e.classList.contains('open')), true);
    assert.deepEqual(await page.$$eval('#methodMenu .menu-item', (els) => els.map((e) => e.textContent)),
      ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'SSE', 'WS']);
    await page.click('#envTrigger');
    assert.equal(await page.$eval('#methodMenu', (e) => e.classList.contains('open')), false);

    const local = await page.evaluate(() => Core.state.environments.find((e) => e.name === 'Localhost Dev').id);
    await page.click('#envMenu .menu-item[data-env-id="' + local + '"]');
    await waitUntil(page, () => !document.getElementById('envMenu').classList.contains('open'));
    assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'Localhost Dev');
    // The label changes at once; the backend holds the choice once its call is answered.
    await selectAnswered(s, local);
    assert.deepEqual(rpcCalls(s, '/rpc/env/select').pop().body, { env_id: local });
    assert.equal((await backendCall(page, '/rpc/bootstrap')).active_env_id, local);

    // Localhost Dev lacks json_api: the line names it and offers Configure.
    await settle(s, 100);
    await waitUntil(page, () => document.getElementById('envPreviewLine').className === 'resolved-line missing');
    assert.equal(await page.$eval('#envPreviewLine', (e) => e.textContent), 'Unresolved: {{json_api}}Configure');
    assert.equal(await page.$eval('#envPreviewLine .var-names', (e) => e.textContent), '{{json_api}}');
    await screenshot(page, 'unresolved-line');
    await page.click('#envPreviewLine .configure-link');
    assert.equal(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')), true);
    await page.click('#btnCloseEnv');
    assert.equal(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')), false);

    await page.click('#envTrigger');
    await page.click('#envMenu .menu-item[data-kind="none"]');
    await waitUntil(page, () => document.getElementById('envLabel').textContent === 'No Environment');
    assert.equal(await page.$eval('#envDot', (e) => e.className), 'env-dot');
    await selectAnswered(s, null);
    assert.deepEqual(rpcCalls(s, '/rpc/env/select').pop().body, { env_id: null });
    assert.equal((await backendCall(page, '/rpc/bootstrap')).active_env_id, null);

    await page.click('#envTrigger');
    await page.click('#envMenu .menu-item[data-kind="edit"]');
    assert.equal(await page.$eval('#envMenu', (e) => e.classList.contains('open')), false);
    assert.equal(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')), true);
    // A click on the backdrop itself closes the dialog.
    await page.mouse.click(5, 400);
    assert.equal(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')), false);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('resolved-URL line stays hidden without placeholders and makes no call', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await settle(s, 300);
    await waitUntil(page, () => !document.getElementById('envPreviewLine').hidden);
    await page.click('#btnNewTab');
    await page.fill('#urlInput', 'https://plain.example.test/x');
    const calls = rpcCalls(s, '/rpc/preview').length;
    await settle(s, 300);
    assert.equal(await page.$eval('#envPreviewLine', (e) => e.hidden), true);
    assert.equal(rpcCalls(s, '/rpc/preview').length, calls);

    await page.fill('#urlInput', '{{base_url}}/get?x={{nope}}');
    await settle(s, 40);
    assert.equal(rpcCalls(s, '/rpc/preview').length, calls, 'not before 80 ms');
    await settle(s, 60);
    await waitUntil(page, () => document.getElementById('envPreviewLine').className === 'resolved-line missing');
    const sent = rpcCalls(s, '/rpc/preview').pop().body.request;
    assert.equal(sent.url, '{{base_url}}/get', 'the backend gets the URL without its query');
    assert.equal(await page.$eval('#envPreviewLine .var-names', (e) => e.textContent), '{{nope}}');
  } finally {
    await s.close();
  }
});

test('a pasted cURL command opens a tab; a rejected one stays in the field', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await page.click('#btnNewTab');
    assert.equal(await page.$$eval('.req-tab', (els) => els.length), 2);
    const cmd = "$ curl -X POST 'https://api.example.test/v1/items?limit=3' -H 'X-Trace: abc'";
    await page.focus('#urlInput');
    await page.fill('#urlInput', cmd);
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Imported cURL');
    assert.equal(await page.$$eval('.req-tab', (els) => els.length), 2, 'the pristine tab is replaced');
    const tab = await page.evaluate(() => ({ dirty: Core.activeTab().dirty, col: Core.activeTab().collectionId, method: Core.activeTab().request.method }));
    assert.deepEqual(tab, { dirty: true, col: null, method: 'POST' });
    assert.equal(await page.$eval('#urlInput', (e) => e.value), 'https://api.example.test/v1/items?limit=3');
    assert.equal(await page.$eval('#toast', (e) => e.className), 'toast show');
    assert.deepEqual(rpcCalls(s, '/rpc/curl/parse').pop().body, { curl: cmd });
    await screenshot(page, 'curl-imported');
    await settle(s, 2300);
    assert.equal(await page.$eval('#toast', (e) => e.className), 'toast');

    // The active tab is dirty now, so the next import is appended.
    await page.fill('#urlInput', 'curl https://second.example.test/');
    await waitUntil(page, () => Core.state.tabs.length === 3);
    assert.equal(await activeIndex(page), 2);

    await page.fill('#urlInput', 'curl -X');
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    assert.notEqual(await page.$eval('#toast', (e) => e.textContent), '');
    // The paste is not lost: the command goes back into the field.
    assert.equal(await page.$eval('#urlInput', (e) => e.value), 'curl -X');
    assert.equal(await page.$$eval('.req-tab', (els) => els.length), 3);
    await screenshot(page, 'curl-rejected');

    // A word that merely begins with curl is an address.
    await page.fill('#urlInput', 'curly.example.test');
    assert.equal(await page.evaluate(() => Core.activeTab().request.url), 'curly.example.test');

    // A method Sorvel does not send is named in the toast.
    await page.fill('#urlInput', 'curl -X PURGE https://cdn.example.test/app.js');
    await waitUntil(page, () => document.getElementById('toast').textContent ===
      'Imported cURL. Lệnh có method `PURGE` mà Sorvel không gửi được; request được nhập với method GET.');
    assert.equal(await page.evaluate(() => Core.activeTab().request.url), 'https://cdn.example.test/app.js');
    assert.equal(await page.evaluate(() => Core.activeTab().request.method), 'GET');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('Copy cURL puts the active request on the clipboard', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await page.click('#btnCopyCurl');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Copied cURL');
    const exported = rpcCalls(s, '/rpc/curl/export').pop().body.request;
    assert.equal(exported.url, '{{json_api}}/posts');
    const clip = await backendCall(page, '/rpc/clipboard/read');
    assert.match(clip.text, /^curl /);
    assert.match(clip.text, /posts\?_limit=5/);
    assert.deepEqual(rpcCalls(s, '/rpc/clipboard/write').pop().body, { text: clip.text });
  } finally {
    await s.close();
  }
});

test('keyboard shortcuts', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    const count = () => page.$$eval('.req-tab', (els) => els.length);
    const open = (id) => page.$eval('#' + id, (e) => e.classList.contains('open'));

    await page.keyboard.press('Control+w');
    assert.equal(await count(), 1, 'Cmd+W with one tab does nothing');
    await page.keyboard.press('Control+t');
    assert.equal(await count(), 2);
    await page.keyboard.press('Meta+T');
    assert.equal(await count(), 3);
    assert.equal(await activeIndex(page), 2);
    await page.keyboard.press('Control+W');
    assert.equal(await count(), 2);
    assert.equal(await activeIndex(page), 1);
    await page.click('.req-tab[data-idx="0"]');

    await page.keyboard.press('Control+k');
    assert.equal(await open('cmdkBackdrop'), true);
    await settle(s, 20);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cmdkInput');
    await screenshot(page, 'palette-open');
    await page.keyboard.press('Control+Shift+K');
    assert.equal(await open('cmdkBackdrop'), false);

    await page.keyboard.press('Control+l');
    const sel = await page.evaluate(() => {
      const f = document.getElementById('urlInput');
      return [document.activeElement.id, f.selectionStart, f.selectionEnd, f.value.length];
    });
    assert.deepEqual(sel, ['urlInput', 0, sel[3], sel[3]]);
    assert.ok(sel[3] > 0);

    // Escape closes every dialog that is open.
    await page.click('#btnOpenImport');
    assert.equal(await open('importBackdrop'), true);
    assert.equal(await page.$eval('#importTabs .dialog-tab.active', (e) => e.getAttribute('data-key')), 'curl');
    await page.click('#importTabs [data-key="postman"]');
    assert.equal(await page.evaluate(() => Core.state.importTab), 'postman');
    await page.keyboard.press('Escape');
    assert.equal(await open('importBackdrop'), false);
    await page.click('#btnOpenCodegen');
    assert.equal(await open('codegenBackdrop'), true);
    await page.click('#codegenTabs [data-key="python"]');
    assert.equal(await page.evaluate(() => Core.state.codegenLang), 'python');
    await page.click('#btnCloseCodegen');
    assert.equal(await open('codegenBackdrop'), false);
    await page.click('#btnCompareEnvs');
    await page.evaluate(() => document.getElementById('saveBackdrop').classList.add('open'));
    await page.keyboard.press('Escape');
    assert.equal(await open('compareBackdrop'), false);
    assert.equal(await open('saveBackdrop'), false);

    // The update dialog stays while a forced update is pending.
    await page.click('#btnUpdateApp');
    assert.equal(await open('updateBackdrop'), true);
    await page.evaluate(() => { Core.state.updateInfo = { force_update: true }; });
    await page.keyboard.press('Escape');
    assert.equal(await open('updateBackdrop'), true);
    await page.evaluate(() => { Core.state.updateInfo = null; });
    await page.keyboard.press('Escape');
    assert.equal(await open('updateBackdrop'), false);

    // Cmd+S saves a tab of a collection in place, and asks where for a tab of none.
    await page.click('.req-tab[data-idx="0"]');
    const colId = await page.evaluate(() => Core.activeTab().collectionId);
    assert.ok(colId);
    await page.fill('#reqNameInput', 'Saved by key');
    assert.equal(await page.evaluate(() => Core.activeTab().dirty), true);
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => !Core.activeTab().dirty);
    const saved = rpcCalls(s, '/rpc/collection/save-request').pop().body;
    assert.equal(saved.collection_id, colId);
    assert.equal(saved.request.name, 'Saved by key');
    assert.equal(await page.textContent('#toast'), 'Saved');
    assert.equal(await open('saveBackdrop'), false);
    await page.click('.req-tab[data-idx="1"]');
    assert.equal(await page.evaluate(() => Core.activeTab().collectionId), null);
    await page.keyboard.press('Meta+S');
    assert.equal(await open('saveBackdrop'), true);
    await page.keyboard.press('Escape');

    // Cmd+Enter sends the active request, from any focus.
    await page.fill('#urlInput', 'http://127.0.0.1:9/by-key');
    await page.focus('#reqNameInput');
    await page.keyboard.press('Control+Enter');
    await waitUntil(page, () => !Core.activeTab().inFlightId && !!(Core.activeTab().lastError || Core.activeTab().response));
    const sent = rpcCalls(s, '/rpc/send');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].body.request.url, 'http://127.0.0.1:9/by-key');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('resizers keep the panes within their bounds', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    const box = async (id) => page.$eval('#' + id, (e) => { const r = e.getBoundingClientRect(); return { x: r.x, w: r.width }; });
    async function drag(id, toX) {
      const r = await page.$eval('#' + id, (e) => { const b = e.getBoundingClientRect(); return { x: b.x, y: b.y + b.height / 2 }; });
      await page.mouse.move(r.x, r.y);
      await page.mouse.down();
      assert.equal(await page.$eval('#' + id, (e) => e.classList.contains('dragging')), true);
      await page.mouse.move(toX, r.y, { steps: 4 });
      await page.mouse.up();
      assert.equal(await page.$eval('#' + id, (e) => e.classList.contains('dragging')), false);
    }

    assert.equal((await box('sidebar')).w, 248);
    await drag('sidebarResizer', 1000);
    assert.equal((await box('sidebar')).w, 400);
    await drag('sidebarResizer', 3);
    assert.equal((await box('sidebar')).w, 190);
    await drag('sidebarResizer', 300);
    assert.equal((await box('sidebar')).w, 300);

    const panes = await box('panesContainer');
    await drag('paneResizer', 5);
    let req = await box('paneReq');
    assert.ok(Math.abs(req.w - panes.w * 0.28) < 1.5, 'request pane at 28 %: ' + req.w);
    await drag('paneResizer', 1319);
    req = await box('paneReq');
    assert.ok(Math.abs(req.w - panes.w * 0.72) < 1.5, 'request pane at 72 %: ' + req.w);
    assert.ok((await box('paneResp')).w >= 280);
    await drag('paneResizer', panes.x + panes.w / 2);
    req = await box('paneReq');
    assert.ok(Math.abs(req.w - panes.w / 2) < 1.5);
    await screenshot(page, 'resized');

    // Hiding the sidebar hides its resizer with it.
    await page.click('#btnToggleSidebar');
    assert.equal(await page.$eval('#sidebarResizer', (e) => getComputedStyle(e).display), 'none');
    assert.equal(await page.$eval('#sidebar', (e) => e.classList.contains('hidden')), true);
    await page.click('#btnToggleSidebar');
    assert.equal(await page.$eval('#sidebar', (e) => e.classList.contains('hidden')), false);
  } finally {
    await s.close();
  }
});

test('small window: panes and dialogs keep their limits', async () => {
  const s = await openSession({ viewport: { width: 900, height: 560 } });
  try {
    const { page } = s;
    await page.click('#btnOpenImport');
    const d = await page.$eval('#importBackdrop .dialog', (e) => { const r = e.getBoundingClientRect(); return { w: r.width, h: r.height }; });
    assert.ok(d.w <= 900 * 0.92 + 0.5 && d.h <= 560 * 0.82 + 0.5);
    await page.keyboard.press('Escape');
    const widths = await page.evaluate(() => ['paneReq', 'paneResp'].map((id) => document.getElementById(id).getBoundingClientRect().width));
    for (const w of widths) assert.ok(w >= 280, 'pane width ' + w);
    await screenshot(page, 'small-window');
  } finally {
    await s.close();
  }
});

test('replies: save_error shows an error toast; a missing version shows v0.4.0', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await page.route('**/rpc/env/select', (route) => route.fulfill({
      status: 200, contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ active_env_id: null, save_error: 'Không ghi được tệp workspace.json' }),
    }));
    await page.click('#envTrigger');
    await page.click('#envMenu .menu-item[data-kind="none"]');
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Không ghi được tệp workspace.json');
    await screenshot(page, 'save-error-toast');

    await page.route('**/rpc/bootstrap', async (route) => {
      const res = await route.fetch();
      const json = await res.json();
      delete json.app_version;
      await route.fulfill({ response: res, body: JSON.stringify(json) });
    });
    await page.reload();
    await waitUntil(page, () => typeof Core !== 'undefined' && Core.state.tabs.length > 0);
    assert.equal(await page.$eval('#updateBadgeTxt', (e) => e.textContent), 'v0.4.0');

    // A refused snapshot: the page says so and never overwrites the saved workspace.
    await page.unroute('**/rpc/bootstrap');
    await page.route('**/rpc/bootstrap', (route) => route.fulfill({
      status: 403, contentType: 'application/json; charset=utf-8', body: JSON.stringify({ error: 'Forbidden' }),
    }));
    await page.reload();
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Could not load the workspace: Forbidden');
    assert.equal(await page.$eval('#respContent .quiet-empty', (e) => e.textContent), 'Could not load the workspace: Forbidden');
    const saves = rpcCalls(s, '/rpc/workspace/save').length;
    await settle(s, 1000);
    assert.equal(rpcCalls(s, '/rpc/workspace/save').length, saves);
    await screenshot(page, 'boot-refused');

    // The snapshot's request failing outright (it is made from the page's head, before
    // the page's scripts are read) is told the same way, with no uncaught rejection.
    await page.unroute('**/rpc/bootstrap');
    await page.route('**/rpc/bootstrap', (route) => route.abort('connectionrefused'));
    await page.reload();
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    assert.match(await page.$eval('#toast', (e) => e.textContent), /^Could not load the workspace: \S/);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('data files that do not load are named in a note after boot and left as they are', async () => {
  const damaged = { collections: { 'cut.json': '{"id": "' }, environments: { 'wrong.json': '{"name": 7}' } };
  const s = await openSession({
    prepare: (dir) => {
      D.writeData(dir, { collections: [D.collection('Kept', [D.request('Ping')])] });
      for (const [folder, files] of Object.entries(damaged)) {
        fs.mkdirSync(path.join(dir, folder), { recursive: true, mode: 0o700 });
        for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, folder, name), text, { mode: 0o600 });
      }
    },
  });
  try {
    const { page, dataDir } = s;
    await waitUntil(page, () => document.getElementById('toast').textContent !== '');
    const toast = await page.$eval('#toast', (e) => ({ text: e.textContent, cls: e.className }));
    assert.match(toast.cls, /\berr\b/);
    const lines = toast.text.split('\n');
    assert.equal(lines.length, 2, toast.text);
    for (const [folder, files] of Object.entries(damaged)) {
      for (const [name, text] of Object.entries(files)) {
        const file = path.join(dataDir, folder, name);
        const naming = lines.filter((l) => l.startsWith(file + ' could not be read (') &&
          l.endsWith('); it is not loaded and is left as it is'));
        assert.equal(naming.length, 1, toast.text);
        assert.equal(fs.readFileSync(file, 'utf8'), text);
      }
    }
    assert.deepEqual(await page.evaluate(() => Core.state.collections.map((c) => c.name)), ['Kept']);
    await screenshot(page, 'load-notes');
  } finally {
    await s.close();
  }
});

test('outside text enters the page as text, never as markup', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const req = savedRequest(evil, 'https://x.example.test/' + evil);
  const s = await openSession({
    prepare: (dir) => fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({
      active_env_id: null,
      open_tabs: [{ request: req, collection_id: null, dirty: false, req_sub_tab: 'params', resp_sub_tab: 'body' }],
      active_tab_idx: 0,
    })),
  });
  try {
    const { page } = s;
    await page.route('**/rpc/preview', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: JSON.stringify({ resolved_url: null, unresolved_vars: [evil] }),
    }));
    await page.fill('#urlInput', 'https://x.example.test/{{a}}');
    await settle(s, 100);
    await waitUntil(page, () => document.getElementById('envPreviewLine').className === 'resolved-line missing');
    assert.equal(await page.$$eval('img', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$eval('#tabsScroll .tab-title', (e) => e.textContent), evil.slice(0, 22) + '…');
  } finally {
    await s.close();
  }
});
