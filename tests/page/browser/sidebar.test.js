'use strict';
// The sidebar in headless Chromium against the backend: the collection tree, the filter,
// the history list, and saving the active request.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, closeBrowser, waitUntil, screenshot, backendCall } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

// The drawn rows as short texts: "C name", "F<depth> name count +|-", "R<depth> METHOD leaf [*]".
function sidebarRows(page) {
  return page.$$eval('#sidebarList .sidebar-rows > *', (els) => els.map((e) => {
    if (e.classList.contains('group-row')) return 'C ' + e.querySelector('.group-name').textContent;
    const depth = (px, base) => Math.round((parseFloat(px) - base) / 14);
    if (e.classList.contains('folder-row')) {
      return 'F' + depth(e.style.paddingLeft, 12) + ' ' + e.querySelector('.folder-name').textContent + ' ' +
        e.querySelector('.folder-count').textContent + ' ' + (e.getAttribute('aria-expanded') === 'true' ? '+' : '-');
    }
    const label = e.querySelector('.s-method').textContent + ' ' + e.querySelector('.s-label').textContent;
    if (e.classList.contains('hist-item')) return 'H ' + label;
    return 'R' + depth(e.style.paddingLeft, 18) + ' ' + label + (e.classList.contains('active') ? ' *' : '');
  }));
}

const HOSTILE = 'Zed <img src=x onerror="window.__pwned=1">';

function treeData() {
  const api = D.collection('API', [
    D.request('List users', { folder_path: ['Users'] }),
    D.request('Get admin', { folder_path: ['Users', 'Admin'] }),
    D.request('Open orders', { folder_path: ['Orders'] }),
    D.request('Health', { method: 'POST' }),
  ], [['Empty']]);
  const billing = D.collection('Billing', [D.request('Pay', { url: 'https://pay.test/now' })]);
  const hostile = D.collection(HOSTILE, [D.request('<b>bold</b>', { url: 'https://x.test/"><script>' })]);
  return { collections: [api, billing, hostile], api, billing, hostile };
}

async function openTree() {
  const data = treeData();
  const s = await openSession({ prepare: (dir) => D.writeData(dir, data) });
  s.data = data;
  return s;
}

test('collection tree: folders from paths, legacy names, counts, the active folder open', async () => {
  const s = await openTree();
  try {
    const { page } = s;
    // A name of the older form ("Legacy / Deep / Leaf") as a route stores it.
    const legacy = D.request('Legacy / Deep / Leaf');
    await backendCall(page, '/rpc/collection/save-request', { collection_id: s.data.api.id, new_collection_name: null, request: legacy });
    await page.reload();
    await waitUntil(page, () => typeof Core !== 'undefined' && Core.state.tabs.length > 0 && document.querySelector('#sidebarList .group-row'));
    // The first request (in Users) is open, so Users is open; the other top folders start closed.
    assert.deepEqual(await sidebarRows(page), [
      'C API',
      'F0 Empty 0 -',
      'F0 Users 2 +',
      'F1 Admin 1 -',
      'R1 GET List users *',
      'F0 Orders 1 -',
      'F0 Legacy 1 -',
      'R0 POST Health',
      'C Billing',
      'R0 GET Pay',
      'C ' + HOSTILE,
      'R0 GET <b>bold</b>',
    ]);
    // Outside text stays text.
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$$eval('#sidebarList img, #sidebarList b, #sidebarList script', (els) => els.length), 0);
    assert.equal(await page.getAttribute('#sidebarList .s-item:has-text("Pay") .s-label', 'title'), 'https://pay.test/now');

    await page.click('#sidebarList .folder-row:has-text("Legacy")');
    await page.click('#sidebarList .folder-row:has-text("Deep")');
    const rows = await sidebarRows(page);
    assert.deepEqual(rows.slice(6, 10), ['F0 Legacy 1 +', 'F1 Deep 1 +', 'R2 GET Leaf', 'R0 POST Health']);
    assert.equal(await page.evaluate((id) => Core.state.folderOpenState[id + '::Legacy/Deep'], s.data.api.id), true);
    await screenshot(page, 'sidebar-tree');

    // A click on a request opens it in a tab of its collection.
    await page.click('#sidebarList .s-item:has-text("Leaf")');
    const tab = await page.evaluate(() => ({ col: Core.activeTab().collectionId, name: Core.activeTab().request.name, n: Core.state.tabs.length }));
    assert.deepEqual(tab, { col: s.data.api.id, name: 'Legacy / Deep / Leaf', n: 2 });
    // The active request moved: Users, no longer on its path and never toggled, closes.
    assert.deepEqual((await sidebarRows(page)).slice(1, 7),
      ['F0 Empty 0 -', 'F0 Users 2 -', 'F0 Orders 1 -', 'F0 Legacy 1 +', 'F1 Deep 1 +', 'R2 GET Leaf *']);

    // The collection row folds and unfolds.
    await page.click('#sidebarList .group-row:has-text("API")');
    assert.deepEqual((await sidebarRows(page)).slice(0, 2), ['C API', 'C Billing']);
    await page.click('#sidebarList .group-row:has-text("API")');
    assert.equal((await sidebarRows(page))[1], 'F0 Empty 0 -');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('sidebar filter: paths, URLs and collection names; nothing found shows nothing', async () => {
  const s = await openTree();
  try {
    const { page } = s;
    const cases = [
      ['admin', ['C API', 'F0 Users 1 +', 'F1 Admin 1 +', 'R2 GET Get admin']],
      ['PAY.TEST', ['C Billing', 'R0 GET Pay']],
      ['api', ['C API', 'F0 Empty 0 +', 'F0 Users 2 +', 'F1 Admin 1 +', 'R2 GET Get admin', 'R1 GET List users *',
        'F0 Orders 1 +', 'R1 GET Open orders', 'R0 POST Health']],
      ['empty', ['C API', 'F0 Empty 0 +']],
      ['no such thing', []],
    ];
    for (const [q, want] of cases) {
      await page.fill('#sidebarSearch', q);
      assert.deepEqual(await sidebarRows(page), want, q);
    }
    assert.equal(await page.$eval('#sidebarList', (e) => e.textContent), '');
    await page.fill('#sidebarSearch', '');
    assert.equal((await sidebarRows(page)).length, 11);
  } finally {
    await s.close();
  }
});

// The history keeps only the start of a big body (a file of an earlier run is cut when
// loaded); opening such an entry says so, and so does its body until it is edited.
test('history: an entry that keeps only the start of its body says so when opened', async () => {
  const upload = D.request('Upload', { method: 'POST', url: 'https://api.test/up',
    body: { body_type: 'raw_text', raw: 'x'.repeat(300 * 1024), url_encoded: [], multipart: [] } });
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], history: [D.historyEntry(upload)] }) });
  try {
    const { page } = s;
    const note = 'History keeps only the first 256.00 KB of this request\'s body, header and parameter text; ' +
      'the request sent had 300.00 KB.';
    await page.click('#tabHistBtn');
    await page.click('#sidebarList .s-item:has-text("api.test/up")');
    await waitUntil(page, (want) => {
      const e = document.getElementById('toast');
      return e.classList.contains('show') && e.textContent === want;
    }, note);
    assert.equal(await page.evaluate(() => Core.activeTab().request.body.raw.length), 256 * 1024);
    await page.click('#reqSubTabs [data-key="body"]');
    assert.equal(await page.textContent('#bodyCutNote'), note);
    await page.evaluate(() => {
      Core.activeTab().request.body.raw += 'y';
      RequestPane.renderRequestPane();
    });
    assert.equal(await page.$('#bodyCutNote'), null);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('history: list, filter, open as a copy, delete an entry, clear', async () => {
  const users = D.request('Users', { url: 'https://api.test/users', params: [
    { enabled: true, key: 'page', value: '2', description: '' }, { enabled: false, key: 'x', value: '1', description: '' }] });
  const create = D.request('Create <thing>', { method: 'POST', url: '' });
  const history = [D.historyEntry(users), D.historyEntry(create, 201)];
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], history }) });
  try {
    const { page } = s;
    await page.click('#tabHistBtn');
    assert.deepEqual(await sidebarRows(page), ['H GET https://api.test/users?page=2', 'H POST Create <thing>']);
    assert.equal(await page.getAttribute('#btnSidebarTopAction', 'title'), 'Clear History');
    await page.fill('#sidebarSearch', 'create');
    assert.deepEqual(await sidebarRows(page), ['H POST Create <thing>']);
    await page.fill('#sidebarSearch', '');

    await page.click('#sidebarList .s-item:has-text("api.test/users")');
    const opened = await page.evaluate(() => ({ id: Core.activeTab().request.id, col: Core.activeTab().collectionId, url: Core.activeTab().request.url, n: Core.state.tabs.length }));
    assert.notEqual(opened.id, users.id);
    assert.equal(opened.col, null);
    assert.equal(opened.n, 2);
    // A tab of no collection saves through the dialog.
    await page.keyboard.press('Control+s');
    assert.equal(await page.$eval('#saveBackdrop', (e) => e.classList.contains('open')), true);
    await page.click('#btnCloseSave');

    await page.hover('#sidebarList .s-item:has-text("Create")');
    await page.click('#sidebarList .s-item:has-text("Create") .s-del');
    await waitUntil(page, () => Core.state.history.length === 1);
    assert.deepEqual(await sidebarRows(page), ['H GET https://api.test/users?page=2']);
    assert.equal((await backendCall(page, '/rpc/bootstrap')).history.length, 1);

    await page.click('#btnSidebarTopAction');
    await waitUntil(page, () => Core.state.history.length === 0);
    assert.equal(await page.$eval('#sidebarList', (e) => e.textContent), 'No history');
    assert.equal(await page.$eval('#btnSidebarTopAction', (e) => getComputedStyle(e).visibility), 'hidden');
    assert.equal((await backendCall(page, '/rpc/bootstrap')).history.length, 0);
    await page.click('#tabColBtn');
    assert.equal(await page.getAttribute('#btnSidebarTopAction', 'title'), 'New Collection');
    assert.equal(await page.$eval('#btnSidebarTopAction', (e) => getComputedStyle(e).visibility), 'visible');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('new collection form; a reply without its list keeps the sidebar and says why', async () => {
  const s = await openTree();
  try {
    const { page } = s;
    await page.click('#btnSidebarTopAction');
    assert.equal(await page.$eval('#newFolderForm', (e) => e.classList.contains('open')), true);
    await page.fill('#newFolderInput', '  Added  ');
    await page.press('#newFolderInput', 'Enter');
    await waitUntil(page, () => Core.state.collections.some((c) => c.name === 'Added'));
    assert.ok((await sidebarRows(page)).includes('C Added'));
    assert.equal(await page.$eval('#newFolderForm', (e) => e.classList.contains('open')), false);
    await page.route('**/rpc/collection/create', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"error":"disk gone"}' }));
    await page.click('#btnSidebarTopAction');
    await page.fill('#newFolderInput', 'Another');
    await page.click('#btnCreateFolder');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'disk gone');
    assert.equal((await sidebarRows(page)).length, 12);
    assert.equal(await page.inputValue('#newFolderInput'), 'Another');

    await page.route('**/rpc/history/delete', (route) => route.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"Invalid JSON"}' }));
    await page.evaluate(() => { Core.state.history = [{ id: 'x', request: { method: 'GET', url: 'https://h.test' } }]; });
    await page.click('#tabHistBtn');
    await page.hover('#sidebarList .s-item');
    await page.click('#sidebarList .s-item .s-del');
    // The toast still shows the error before, so wait for this one's text.
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Invalid JSON');
    assert.equal(await page.$eval('#toast', (e) => e.classList.contains('err')), true);
    assert.equal(await page.evaluate(() => Core.state.history.length), 1);
    await page.click('#tabColBtn');
    await page.route('**/rpc/collection/delete-request', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{}' }));
    await page.hover('#sidebarList .s-item:has-text("Pay")');
    await page.click('#sidebarList .s-item:has-text("Pay") .s-del');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Could not delete the request');
    assert.equal((await sidebarRows(page)).length, 12);
  } finally {
    await s.close();
  }
});

async function typeUrl(page, url) {
  await page.fill('#urlInput', url);
  await waitUntil(page, () => Core.activeTab().dirty);
}

function storedRequest(bootstrap, colName, reqId) {
  const col = bootstrap.collections.find((c) => c.name === colName);
  return col && col.requests.find((r) => r.id === reqId);
}

test('save: into the tab\'s collection, into another, into a new one', async () => {
  const s = await openTree();
  try {
    const { page } = s;
    await typeUrl(page, 'https://api.test/users/changed');
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => !Core.activeTab().dirty);
    assert.equal(await page.$eval('#saveBackdrop', (e) => e.classList.contains('open')), false);
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Saved');
    const first = await page.evaluate(() => Core.activeTab().request.id);
    assert.equal(storedRequest(await backendCall(page, '/rpc/bootstrap'), 'API', first).url, 'https://api.test/users/changed');

    // A new tab saves through the dialog into Billing.
    await page.click('#btnNewTab');
    await typeUrl(page, 'https://pay.test/refund');
    await page.click('#btnSaveReq');
    assert.equal(await page.$eval('#saveBackdrop', (e) => e.classList.contains('open')), true);
    assert.deepEqual(await page.$$eval('#saveBody .save-col-btn', (els) => els.map((e) => e.textContent)),
      ['API4', 'Billing1', HOSTILE + '1']);
    assert.equal(await page.getAttribute('#saveNewColInput', 'placeholder'), 'Collection name');
    await screenshot(page, 'save-dialog');
    await page.click('#saveBody .save-col-btn:has-text("Billing")');
    await waitUntil(page, () => !Core.activeTab().dirty);
    const second = await page.evaluate(() => ({ id: Core.activeTab().request.id, col: Core.activeTab().collectionId }));
    assert.equal(second.col, s.data.billing.id);
    assert.equal(await page.$eval('#saveBackdrop', (e) => e.classList.contains('open')), false);
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Saved to Billing');
    assert.ok(storedRequest(await backendCall(page, '/rpc/bootstrap'), 'Billing', second.id));

    // And into a new collection.
    await page.click('#btnNewTab');
    await typeUrl(page, 'https://new.test/');
    await page.keyboard.press('Control+s');
    await page.fill('#saveNewColInput', '  Fresh  ');
    await page.click('#saveBody button:has-text("Create")');
    await waitUntil(page, () => !Core.activeTab().dirty);
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Saved to Fresh');
    const third = await page.evaluate(() => Core.activeTab().request.id);
    assert.ok(storedRequest(await backendCall(page, '/rpc/bootstrap'), 'Fresh', third));
    assert.ok((await sidebarRows(page)).includes('C Fresh'));
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('save into a collection that is gone keeps the tab dirty and says why', async () => {
  const s = await openTree();
  try {
    const { page } = s;
    // The collection disappears behind the page's back.
    await backendCall(page, '/rpc/collection/delete', { id: s.data.api.id });
    await typeUrl(page, 'https://api.test/lost');
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => document.getElementById('toast').classList.contains('err'));
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Không tìm thấy Collection');
    assert.equal(await page.evaluate(() => Core.activeTab().dirty), true);
    // The page keeps its list: the sidebar is not blanked by a reply without one.
    assert.ok((await sidebarRows(page)).includes('C API'));

    // From the dialog: a collection deleted while the dialog is open.
    await page.click('#btnNewTab');
    await typeUrl(page, 'https://x.test/');
    await page.click('#btnSaveReq');
    await backendCall(page, '/rpc/collection/delete', { id: s.data.billing.id });
    // The first error's toast is cleared, so that the wait below sees this one's.
    await page.evaluate(() => { const t = document.getElementById('toast'); t.textContent = ''; t.className = 'toast'; });
    await page.click('#saveBody .save-col-btn:has-text("Billing")');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Không tìm thấy Collection');
    assert.equal(await page.evaluate(() => ({ dirty: Core.activeTab().dirty, col: Core.activeTab().collectionId })).then((t) => t.dirty), true);
    assert.equal(await page.evaluate(() => Core.activeTab().collectionId), null);
    assert.equal(await page.$eval('#saveBackdrop', (e) => e.classList.contains('open')), true);
    await page.click('#btnCloseSave');

    // Kept in memory but not written: not "Saved".
    await page.route('**/rpc/collection/save-request', async (route) => {
      const real = await (await route.fetch()).json();
      real.save_error = 'Không ghi được file';
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(real) });
    });
    await page.click('#tabsScroll .req-tab >> nth=0');
    await page.evaluate((id) => { Core.activeTab().collectionId = id; }, s.data.hostile.id);
    await typeUrl(page, 'https://x.test/unsaved');
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => document.getElementById('toast').textContent.startsWith('Not saved to disk'));
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Not saved to disk: Không ghi được file');
    assert.equal(await page.evaluate(() => Core.activeTab().dirty), true);
  } finally {
    await s.close();
  }
});

test('a tab of a collection whose file could not be loaded saves through the dialog', async () => {
  const lost = D.collection('Lost', [D.request('Kept', { url: 'https://kept.test/' })]);
  const damaged = '{"id": "' + lost.id + '", "name": "Lost", "requests": [';
  let damagedFile;
  const s = await openSession({
    prepare: (dir) => {
      D.writeData(dir, {
        collections: [D.collection('API', [D.request('Health')])],
        workspace: {
          active_env_id: null, active_tab_idx: 0,
          open_tabs: [{ request: lost.requests[0], collection_id: lost.id, dirty: false, req_sub_tab: 'params', resp_sub_tab: 'body' }],
        },
      });
      damagedFile = path.join(dir, 'collections', 'lost.json');
      fs.writeFileSync(damagedFile, damaged, { mode: 0o600 });
    },
  });
  try {
    const { page } = s;
    await waitUntil(page, () => Core.activeTab().request.name === 'Kept');
    await page.keyboard.press('Control+s');
    assert.equal(await page.$eval('#saveBackdrop', (e) => e.classList.contains('open')), true);
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/collection/save-request').length, 0);
    await page.fill('#saveNewColInput', 'Recovered');
    await page.click('#saveBody button:has-text("Create")');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Saved to Recovered');
    const stored = (await backendCall(page, '/rpc/bootstrap')).collections.find((c) => c.name === 'Recovered');
    assert.ok(stored && stored.requests.some((r) => r.id === lost.requests[0].id && r.url === 'https://kept.test/'));
    assert.equal(await page.evaluate(() => Core.activeTab().collectionId), stored.id);
    // The damaged file is left as it was.
    assert.equal(fs.readFileSync(damagedFile, 'utf8'), damaged);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('history: a double-click on an entry opens one tab, as a single click does', async () => {
  const users = D.request('Users', { url: 'https://api.test/users' });
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], history: [D.historyEntry(users)] }) });
  try {
    const { page } = s;
    const entry = '#sidebarList .s-item:has-text("api.test/users")';
    const tabs = () => page.evaluate(() => Core.state.tabs.map((t) => t.request.url));
    await page.click('#tabHistBtn');
    const before = await tabs();
    await page.dblclick(entry);
    assert.deepEqual(await tabs(), before.concat(['https://api.test/users']));
    await page.click(entry);
    assert.deepEqual(await tabs(), before.concat(['https://api.test/users', 'https://api.test/users']));
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('context menu from the keyboard: the first item takes the focus, Up and Down go round, Enter and Space choose, Escape gives the focus back', async () => {
  const s = await openTree();
  try {
    const { page } = s;
    const focused = () => page.evaluate(() => {
      const e = document.activeElement;
      return e.classList.contains('ctx-item') ? e.textContent : e.id || e.title || e.tagName;
    });
    const menuOpen = () => page.$eval('#ctxMenu', (e) => e.classList.contains('open'));
    const colRow = '#sidebarList .group-row:has(.group-name:text-is("Billing"))';

    // Opened with the mouse: the first item has the focus; the arrows go round both ends.
    await page.click(colRow, { button: 'right' });
    assert.equal(await focused(), 'New Request');
    const walk = [];
    for (const key of ['ArrowUp', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'End', 'Home']) {
      await page.keyboard.press(key);
      walk.push(await focused());
    }
    assert.deepEqual(walk, ['Delete Collection', 'New Request', 'New Folder…', 'Rename Collection…', 'Delete Collection', 'New Request']);
    // Enter chooses: the rename prompt opens on the collection's name.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await menuOpen(), false);
    assert.equal(await page.$eval('#quickPromptBackdrop', (e) => e.classList.contains('open')), true);
    assert.equal(await page.$eval('#quickPromptInput', (e) => e.value), 'Billing');
    await page.keyboard.press('Escape');

    // Opened from the keyboard (the row's options button): Escape gives the focus back to it.
    const more = colRow + ' .row-icon-btn[title="Collection options"]';
    await page.focus(more);
    await page.keyboard.press('Enter');
    assert.equal(await menuOpen(), true);
    assert.equal(await focused(), 'New Request');
    await page.keyboard.press('Escape');
    assert.equal(await menuOpen(), false);
    assert.equal(await focused(), 'Collection options');

    // Space chooses too.
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Duplicate Collection');
    await page.keyboard.press(' ');
    await waitUntil(page, () => Core.state.collections.length === 4);
    assert.equal(await menuOpen(), false);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
