'use strict';
// Collection operations from the sidebar in headless Chromium against the backend: the
// context menus of collections, folders and requests, the quick prompt, open tabs that
// follow renames and moves, and drag and drop.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, closeBrowser, waitUntil, pollUntil, screenshot, backendCall } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

function data() {
  const api = D.collection('API', [
    D.request('Alpha'),
    D.request('Beta'),
    D.request('Gamma', { folder_path: ['Grp'] }),
    D.request('Delta', { folder_path: ['Grp', 'Sub'] }),
  ], [['Grp'], ['Other']]);
  const zoo = D.collection('Zoo', [D.request('Zed')]);
  return { collections: [api, zoo], api, zoo };
}

async function open() {
  const d = data();
  const s = await openSession({ prepare: (dir) => D.writeData(dir, d) });
  s.d = d;
  return s;
}

const calls = (s, p) => s.rpcLog.filter((c) => c.path === p);
const colRow = (name) => '#sidebarList .group-row:has(.group-name:text-is("' + name + '"))';
const folderRow = (name) => '#sidebarList .folder-row:has(.folder-name:text-is("' + name + '"))';
const reqRow = (name) => '#sidebarList .s-item:has(.s-label:text-is("' + name + '"))';

async function menuItems(page, rowSel) {
  await page.click(rowSel, { button: 'right' });
  return page.$$eval('#ctxMenu > *', (els) => els.map((e) => (e.classList.contains('ctx-sep') ? '---'
    : e.textContent + (e.classList.contains('danger') ? ' !' : ''))));
}

async function runMenu(page, rowSel, label) {
  await page.click(rowSel, { button: 'right' });
  await page.click('#ctxMenu .ctx-item:text-is("' + label + '")');
  assert.equal(await page.$eval('#ctxMenu', (e) => e.classList.contains('open')), false);
}

async function answerPrompt(page, text) {
  await waitUntil(page, () => document.getElementById('quickPromptBackdrop').classList.contains('open'));
  await page.fill('#quickPromptInput', text);
  await page.press('#quickPromptInput', 'Enter');
}

function names(page, colName) {
  return page.evaluate((n) => {
    const col = Core.state.collections.find((c) => c.name === n);
    return col ? col.requests.map((r) => r.name + (r.folder_path && r.folder_path.length ? ' @' + r.folder_path.join('/') : '')) : null;
  }, colName);
}

async function backendNames(page, colName) {
  const col = (await backendCall(page, '/rpc/bootstrap')).collections.find((c) => c.name === colName);
  return col ? col.requests.map((r) => r.name + (r.folder_path && r.folder_path.length ? ' @' + r.folder_path.join('/') : '')) : null;
}

test('collection menu: rename, duplicate, new folder, new request, export, delete', async () => {
  const s = await open();
  try {
    const { page } = s;
    assert.deepEqual(await menuItems(page, colRow('API')), [
      'New Request', 'New Folder…', 'Rename Collection…', 'Duplicate Collection', '---',
      'Export Postman v2.1 (.json)…', 'Export Sorvel (.json)…', 'Copy Postman JSON', '---', 'Delete Collection !',
    ]);
    await screenshot(page, 'collection-menu');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#ctxMenu', (e) => e.classList.contains('open')), false);

    await runMenu(page, colRow('API'), 'Rename Collection…');
    assert.equal(await page.$eval('#quickPromptTitle', (e) => e.textContent), 'Rename Collection');
    assert.equal(await page.$eval('#quickPromptLabel', (e) => e.textContent), 'Collection name');
    assert.equal(await page.$eval('#btnConfirmQuickPrompt', (e) => e.textContent), 'Rename');
    assert.equal(await page.inputValue('#quickPromptInput'), 'API');
    await answerPrompt(page, '  Service ');
    await waitUntil(page, () => Core.state.collections.some((c) => c.name === 'Service'));
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Renamed collection');
    // The same name, or blanks, sends nothing.
    for (const answer of ['Service', '   ']) {
      await runMenu(page, colRow('Service'), 'Rename Collection…');
      await answerPrompt(page, answer);
    }
    await page.waitForTimeout(100);
    assert.equal(calls(s, '/rpc/collection/rename').length, 1);

    await runMenu(page, colRow('Service'), 'Duplicate Collection');
    await waitUntil(page, () => Core.state.collections.some((c) => c.name === 'Service Copy'));
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Duplicated collection');

    await runMenu(page, colRow('Service'), 'New Folder…');
    assert.equal(await page.$eval('#quickPromptTitle', (e) => e.textContent), 'New Folder');
    assert.equal(await page.$eval('#quickPromptLabel', (e) => e.textContent), 'Folder name');
    assert.equal(await page.getAttribute('#quickPromptInput', 'placeholder'), 'e.g. users or v1/auth');
    await answerPrompt(page, 'v1 / auth');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Created folder auth');
    assert.equal(await page.getAttribute(folderRow('v1'), 'aria-expanded'), 'true');
    assert.equal(await page.getAttribute(folderRow('auth'), 'aria-expanded'), 'true');

    const tabsBefore = await page.evaluate(() => Core.state.tabs.length);
    await runMenu(page, colRow('Service'), 'New Request');
    await waitUntil(page, (n) => Core.state.tabs.length === n + 1, tabsBefore);
    const made = await page.evaluate(() => ({ col: Core.activeTab().collectionId, id: Core.activeTab().request.id }));
    assert.equal(made.col, s.d.api.id);
    assert.ok((await backendCall(page, '/rpc/bootstrap')).collections[0].requests.some((r) => r.id === made.id));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'urlInput');

    // Exports go to the export dialog's action with the format and the destination.
    await page.evaluate(() => {
      window.__exports = [];
      ImportExport.exportCollectionAction = function () { window.__exports.push(Array.from(arguments)); };
    });
    for (const label of ['Export Postman v2.1 (.json)…', 'Export Sorvel (.json)…', 'Copy Postman JSON']) {
      await runMenu(page, colRow('Service'), label);
    }
    assert.deepEqual(await page.evaluate(() => window.__exports), [
      [s.d.api.id, 'postman', true], [s.d.api.id, 'sorvel', true], [s.d.api.id, 'postman', false]]);

    await runMenu(page, colRow('Service Copy'), 'Delete Collection');
    await waitUntil(page, () => !Core.state.collections.some((c) => c.name === 'Service Copy'));
    await runMenu(page, colRow('Service'), 'Delete Collection');
    await waitUntil(page, () => !Core.state.collections.some((c) => c.name === 'Service'));
    // Its open tabs now belong to no collection.
    assert.deepEqual(await page.evaluate(() => Core.state.tabs.map((t) => t.collectionId)), [null, null]);
    assert.deepEqual((await backendCall(page, '/rpc/bootstrap')).collections.map((c) => c.name), ['Zoo']);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('folder menu: rename with a clean open tab following, subfolder, new request, duplicate, delete', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.click(folderRow('Grp'));
    await page.click(folderRow('Sub'));
    await page.click(reqRow('Delta'));
    assert.deepEqual(await menuItems(page, folderRow('Grp')), [
      'New Request', 'New Subfolder…', 'Rename Folder…', 'Duplicate Folder', '---', 'Delete Folder !']);
    await page.keyboard.press('Escape');

    await runMenu(page, folderRow('Grp'), 'Rename Folder…');
    assert.equal(await page.inputValue('#quickPromptInput'), 'Grp');
    await answerPrompt(page, 'Group');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Renamed folder');
    assert.deepEqual(await page.evaluate(() => Core.activeTab().request.folder_path), ['Group', 'Sub']);
    assert.equal(await page.$eval('#colBreadcrumb', (e) => e.textContent.includes('Group')), true);
    assert.deepEqual(await backendNames(page, 'API'), ['Alpha', 'Beta', 'Gamma @Group', 'Delta @Group/Sub']);

    await runMenu(page, folderRow('Group'), 'New Subfolder…');
    assert.equal(await page.$eval('#quickPromptTitle', (e) => e.textContent), 'New Subfolder');
    assert.equal(await page.$eval('#quickPromptLabel', (e) => e.textContent), 'Inside "Group"');
    await answerPrompt(page, 'Deeper');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Created folder Deeper');
    assert.ok(await page.$(folderRow('Deeper')));

    await page.hover(folderRow('Sub'));
    assert.equal(await page.getAttribute(folderRow('Sub') + ' .row-icon-btn >> nth=0', 'title'), 'New request in Sub');
    await page.click(folderRow('Sub') + ' .row-icon-btn >> nth=0');
    await waitUntil(page, () => Core.state.tabs.length === 3);
    assert.deepEqual(await page.evaluate(() => Core.activeTab().request.folder_path), ['Group', 'Sub']);

    await runMenu(page, folderRow('Sub'), 'Duplicate Folder');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Duplicated folder');
    assert.ok(await page.$(folderRow('Sub Copy')));

    await runMenu(page, folderRow('Group'), 'Delete Folder');
    await waitUntil(page, () => !Core.state.collections[0].requests.some((r) => r.name === 'Gamma'));
    assert.deepEqual(await backendNames(page, 'API'), ['Alpha', 'Beta']);
    assert.equal(await page.$(folderRow('Group')), null);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('request menu: open in new tab, rename with tabs following, duplicate, snippet, delete', async () => {
  const s = await open();
  try {
    const { page } = s;
    assert.deepEqual(await menuItems(page, reqRow('Beta')), [
      'Open in New Tab', 'Rename Request…', 'Duplicate Request', 'Generate Code Snippet…', '---', 'Delete Request !']);
    await page.keyboard.press('Escape');
    await runMenu(page, reqRow('Beta'), 'Open in New Tab');
    await waitUntil(page, () => Core.state.tabs.length === 2 && Core.activeTab().request.name === 'Beta');

    await runMenu(page, reqRow('Beta'), 'Rename Request…');
    assert.equal(await page.$eval('#quickPromptTitle', (e) => e.textContent), 'Rename Request');
    assert.equal(await page.$eval('#quickPromptLabel', (e) => e.textContent), 'Request name');
    await answerPrompt(page, 'Bravo');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Renamed request');
    assert.equal(await page.evaluate(() => Core.activeTab().request.name), 'Bravo');
    assert.ok(await page.$(reqRow('Bravo')));
    for (const answer of ['Bravo', '  ']) {
      await runMenu(page, reqRow('Bravo'), 'Rename Request…');
      await answerPrompt(page, answer);
    }
    await page.waitForTimeout(100);
    assert.equal(calls(s, '/rpc/collection/rename-request').length, 1);

    await runMenu(page, reqRow('Bravo'), 'Duplicate Request');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Duplicated request');
    assert.equal(await page.evaluate(() => Core.activeTab().request.name), 'Bravo Copy');
    assert.deepEqual(await backendNames(page, 'API'), ['Alpha', 'Bravo', 'Bravo Copy', 'Gamma @Grp', 'Delta @Grp/Sub']);

    await page.evaluate(() => {
      Codegen.openCodegenModal = function (req) { window.__snippetFor = req; };
    });
    await runMenu(page, reqRow('Alpha'), 'Generate Code Snippet…');
    const snippet = await page.evaluate(() => ({ name: window.__snippetFor.name, copy: window.__snippetFor !== Core.state.collections[0].requests[0] }));
    assert.deepEqual(snippet, { name: 'Alpha', copy: true });

    const tabs = await page.evaluate(() => Core.state.tabs.length);
    await page.hover(reqRow('Bravo'));
    await page.click(reqRow('Bravo') + ' .s-del');
    await waitUntil(page, () => !Core.state.collections[0].requests.some((r) => r.name === 'Bravo'));
    // Open tabs keep their copy.
    assert.equal(await page.evaluate(() => Core.state.tabs.length), tabs);
    assert.ok(await page.evaluate(() => Core.state.tabs.some((t) => t.request.name === 'Bravo')));
    assert.deepEqual(await backendNames(page, 'API'), ['Alpha', 'Bravo Copy', 'Gamma @Grp', 'Delta @Grp/Sub']);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('context menu stays inside the window; a second prompt answers the first with null', async () => {
  const s = await open();
  try {
    const { page } = s;
    const box = await page.evaluate(() => {
      CollectionOps.showContextMenu(window.innerWidth - 3, window.innerHeight - 3, [{ label: 'One', run() {} }, { sep: true }, { label: 'Two', run() {} }]);
      const r = document.getElementById('ctxMenu').getBoundingClientRect();
      return { right: window.innerWidth - r.right, bottom: window.innerHeight - r.bottom };
    });
    assert.deepEqual(box, { right: 8, bottom: 8 });
    await page.mouse.click(600, 400);
    assert.equal(await page.$eval('#ctxMenu', (e) => e.classList.contains('open')), false);

    const answers = await page.evaluate(async () => {
      const first = CollectionOps.openQuickPrompt({ title: 'First' });
      const second = CollectionOps.openQuickPrompt({ title: 'Second', initialValue: 'x' });
      const a = await first;
      const title = document.getElementById('quickPromptTitle').textContent;
      CollectionOps.finishQuickPrompt('done');
      return [a, title, await second];
    });
    assert.deepEqual(answers, [null, 'Second', 'done']);
    assert.equal(await page.$eval('#quickPromptBackdrop', (e) => e.classList.contains('open')), false);
  } finally {
    await s.close();
  }
});

async function center(page, sel, where) {
  const b = await page.locator(sel).boundingBox();
  const y = where === 'upper' ? b.y + 4 : where === 'lower' ? b.y + b.height - 4 : b.y + b.height / 2;
  return { x: b.x + b.width / 2, y };
}

// Presses on one row, moves past the 6 px threshold, moves over the target and releases.
async function drag(page, fromSel, toSel, where, beforeRelease) {
  const from = await center(page, fromSel);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 4, from.y + 8, { steps: 2 });
  const to = await center(page, toSel, where);
  await page.mouse.move(to.x, to.y, { steps: 3 });
  if (beforeRelease) await beforeRelease();
  await page.mouse.up();
}

test('drag and drop: before a request, into a folder, across collections; a folder into itself refused', async () => {
  const s = await open();
  try {
    const { page } = s;
    const ids = await page.evaluate(() => Object.fromEntries(Core.state.collections.flatMap((c) => c.requests.map((r) => [r.name, r.id]))));

    await drag(page, reqRow('Beta'), reqRow('Alpha'), 'upper', async () => {
      assert.equal(await page.$eval('#dndGhost', (e) => e.classList.contains('show') && e.textContent), 'GET Beta');
      assert.equal(await page.$eval(reqRow('Alpha'), (e) => e.classList.contains('drop-before')), true);
      assert.equal(await page.$eval(reqRow('Beta'), (e) => e.classList.contains('dragging-src')), true);
      await screenshot(page, 'drag-request');
    });
    await waitUntil(page, () => Core.state.collections[0].requests[0].name === 'Beta');
    assert.deepEqual(calls(s, '/rpc/collection/move-item').pop().body, {
      item_type: 'request', source_collection_id: s.d.api.id, request_id: ids.Beta, folder_path: [],
      target_collection_id: s.d.api.id, target_folder_path: [], before_request_id: ids.Alpha,
    });
    // The click that follows a drop does nothing for a moment.
    assert.equal(await page.evaluate(() => Core.state.justFinishedDrag), true);
    await page.evaluate(() => document.querySelector('#sidebarList .s-item:not(.active)').click());
    assert.equal(await page.evaluate(() => Core.state.tabs.length), 1);
    await page.clock.runFor(61);
    assert.equal(await page.evaluate(() => Core.state.justFinishedDrag), false);

    // Into a folder; the lower half of the last request of a collection sends no before id.
    await drag(page, reqRow('Alpha'), folderRow('Other'), 'center');
    await waitUntil(page, () => Core.state.collections[0].requests.some((r) => r.name === 'Alpha' && (r.folder_path || [])[0] === 'Other'));
    assert.deepEqual(calls(s, '/rpc/collection/move-item').pop().body.target_folder_path, ['Other']);
    assert.equal(await page.getAttribute(folderRow('Other'), 'aria-expanded'), 'true');

    // Across collections, with its open tab following.
    await page.clock.runFor(61);
    await page.click(reqRow('Beta'));
    await waitUntil(page, () => Core.activeTab().request.name === 'Beta');
    await drag(page, reqRow('Beta'), reqRow('Zed'), 'lower');
    await waitUntil(page, () => Core.state.collections[1].requests.length === 2);
    const move = calls(s, '/rpc/collection/move-item').pop().body;
    assert.equal(move.target_collection_id, s.d.zoo.id);
    assert.equal(move.before_request_id, null);
    assert.deepEqual(await backendNames(page, 'Zoo'), ['Zed', 'Beta']);
    assert.equal(await page.evaluate(() => Core.state.tabs.find((t) => t.request.name === 'Beta').collectionId), s.d.zoo.id);
    await page.clock.runFor(61);

    // A folder over its own subfolder: no highlight, nothing sent.
    await page.click(folderRow('Grp'));
    await page.clock.runFor(61);
    const moves = calls(s, '/rpc/collection/move-item').length;
    await drag(page, folderRow('Grp'), folderRow('Sub'), 'center', async () => {
      assert.equal(await page.$eval('#dndGhost', (e) => e.textContent), 'Folder: Grp');
      assert.equal(await page.$$eval('#sidebarList .drop-target-folder', (els) => els.length), 0);
    });
    await page.clock.runFor(61);
    await page.waitForTimeout(100);
    assert.equal(calls(s, '/rpc/collection/move-item').length, moves);
    // Onto the collection row it moves to the root.
    await drag(page, folderRow('Sub'), colRow('Zoo'), 'center');
    await waitUntil(page, () => Core.state.collections[1].requests.some((r) => r.name === 'Delta'));
    assert.deepEqual(await backendNames(page, 'Zoo'), ['Zed', 'Beta', 'Delta @Sub']);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('drag and drop: a click is no drag, a search blocks dragging, leaving the window ends a drag', async () => {
  const s = await open();
  try {
    const { page } = s;
    // Press and release in place: a click, which opens the request.
    const p = await center(page, reqRow('Zed'));
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x + 3, p.y + 2);
    await page.mouse.up();
    await waitUntil(page, () => Core.activeTab().request.name === 'Zed');
    assert.equal(await page.$eval('#dndGhost', (e) => e.classList.contains('show')), false);

    await page.fill('#sidebarSearch', 'a');
    const a = await center(page, reqRow('Alpha'));
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(a.x, a.y + 30, { steps: 3 });
    assert.equal(await page.$eval('#dndGhost', (e) => e.classList.contains('show')), false);
    await page.mouse.up();
    await page.fill('#sidebarSearch', '');

    const moves = calls(s, '/rpc/collection/move-item').length;
    const b = await center(page, reqRow('Beta'));
    await page.mouse.move(b.x, b.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y - 31, { steps: 3 });
    assert.equal(await page.$eval('#dndGhost', (e) => e.classList.contains('show')), true);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal(await page.$eval('#dndGhost', (e) => e.classList.contains('show')), false);
    assert.equal(await page.$$eval('#sidebarList .dragging-src, #sidebarList .drop-before, #sidebarList .drop-after', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => document.body.classList.contains('dnd-active')), false);
    await page.mouse.up();
    await page.waitForTimeout(100);
    assert.equal(calls(s, '/rpc/collection/move-item').length, moves);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

// Ctrl+S while the collection's file cannot be written (a folder stands where it goes): the
// backend takes the request and writes it once it can; the tab is saved from then on, also
// after the page reloads and the backend restarts, and the notice says what is not on disk.
test('a request saved while its collection file cannot be written: the tab is saved and the notice says it is not on disk yet', async () => {
  const s = await open();
  try {
    const { page } = s;
    const file = path.join(s.dataDir, 'collections', 'api-' + s.d.api.id.slice(0, 8) + '.json');
    const notice = () => page.$eval('#unwrittenNotice', (e) => (e.hidden ? '' : e.textContent));
    const marks = () => page.evaluate(() => ({ dirty: Core.activeTab().dirty,
      dot: !!document.querySelector('#tabsScroll .req-tab.active .tab-dirty'), label: document.getElementById('saveLabel').textContent }));
    const saved = { dirty: false, dot: false, label: 'Saved' };
    await page.click(reqRow('Alpha'));
    await page.click('#urlInput');
    await page.keyboard.press('End');
    await page.keyboard.type('/v2');
    // What a key changes besides its field is drawn once typing pauses.
    await page.clock.runFor(200);
    assert.deepEqual(await marks(), { dirty: true, dot: true, label: 'Save' });

    fs.mkdirSync(path.join(file, 'in-the-way'), { recursive: true });
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => !document.getElementById('unwrittenNotice').hidden);
    assert.deepEqual(await marks(), saved);
    assert.equal(await notice(), 'Not saved to disk yet (1): collection "API" — Is a directory (os error 21). ' +
      'Sorvel saves it as soon as it can; quitting now loses it.');
    assert.notEqual(await page.$eval('#toast', (e) => e.textContent), 'Saved', 'no success over the notice');

    fs.rmSync(file, { recursive: true });
    await pollUntil(() => fs.existsSync(file) && fs.readFileSync(file, 'utf8').includes('/Alpha/v2'));
    await pollUntil(async () => {
      await page.clock.runFor(2000);
      return (await notice()) === '';
    });
    assert.equal(await notice(), '');
    assert.deepEqual(await marks(), saved);

    await page.evaluate(() => ShellCalls.saveBeforeExit());
    await page.reload();
    await waitUntil(page, () => typeof Core !== 'undefined' && Core.state.tabs.length > 0 && document.getElementById('saveLabel').textContent);
    assert.deepEqual(await marks(), saved);
    await s.restart();
    assert.equal(await page.evaluate(() => Core.activeTab().request.url), 'https://api.test/Alpha/v2');
    assert.deepEqual(await marks(), saved);
    assert.equal(await notice(), '');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a change the backend cannot write: its notice stays shown and the tabs it touched stay saved, the backend\'s to write', async () => {
  const s = await open();
  try {
    const { page } = s;
    // The lasting notice of what is not written, and the toast: no success is told over it.
    const toast = () => page.evaluate(() => ({ notice: document.getElementById('unwrittenNotice').hidden ? ''
      : document.getElementById('unwrittenNotice').textContent, detail: document.getElementById('unwrittenNotice').title,
    toast: document.getElementById('toast').textContent }));
    const dirtyOf = (name) => page.evaluate((n) => Core.state.tabs.filter((t) => t.request.name === n).map((t) => t.dirty), name);
    // The notice names the collections held; its detail keeps the saver's own message: the
    // folder cannot be made where a file stands.
    const notWritten = (t) => t.toast === '' && /^Not saved to disk yet \(\d+\): collection "/.test(t.notice) &&
      / Sorvel saves (it|them) as soon as it can; quitting now loses (it|them)\.$/.test(t.notice) &&
      t.detail.includes(': Không thể tạo thư mục ' + path.join(s.dataDir, 'collections'));
    await page.click(reqRow('Alpha'));
    await waitUntil(page, () => Core.activeTab().request.name === 'Alpha');
    await page.click(folderRow('Grp'));
    await runMenu(page, reqRow('Gamma'), 'Open in New Tab');
    await runMenu(page, reqRow('Beta'), 'Open in New Tab');
    await runMenu(page, reqRow('Zed'), 'Open in New Tab');
    await waitUntil(page, () => Core.state.tabs.length === 4);
    assert.deepEqual(await page.evaluate(() => Core.state.tabs.map((t) => t.dirty)), [false, false, false, false]);

    // A plain file where the collections folder was: no collection file can be written.
    const folder = path.join(s.dataDir, 'collections');
    fs.rmSync(folder, { recursive: true });
    fs.writeFileSync(folder, 'not a folder');

    await runMenu(page, reqRow('Alpha'), 'Rename Request…');
    await answerPrompt(page, 'Alpha 2');
    await waitUntil(page, () => Core.state.tabs.some((t) => t.request.name === 'Alpha 2'));
    assert.ok(notWritten(await toast()), JSON.stringify(await toast()));
    assert.deepEqual(await dirtyOf('Alpha 2'), [false]);

    await runMenu(page, folderRow('Grp'), 'Rename Folder…');
    await answerPrompt(page, 'Group');
    await waitUntil(page, () => Core.state.tabs.some((t) => (t.request.folder_path || [])[0] === 'Group'));
    assert.ok(notWritten(await toast()));
    assert.deepEqual(await dirtyOf('Gamma'), [false]);

    await drag(page, reqRow('Beta'), reqRow('Zed'), 'lower');
    await waitUntil(page, () => Core.state.collections[1].requests.length === 2);
    assert.ok(notWritten(await toast()));
    assert.deepEqual(await dirtyOf('Beta'), [false]);
    await page.clock.runFor(61);

    await runMenu(page, reqRow('Zed'), 'Duplicate Request');
    await waitUntil(page, () => Core.activeTab().request.name === 'Zed Copy');
    assert.ok(notWritten(await toast()));
    assert.deepEqual(await dirtyOf('Zed Copy'), [false]);

    await runMenu(page, colRow('Zoo'), 'New Request');
    await waitUntil(page, () => Core.state.tabs.length === 6);
    assert.ok(notWritten(await toast()));
    assert.equal(await page.evaluate(() => Core.activeTab().dirty), false);

    for (const [row, label, answer, done] of [
      [colRow('Zoo'), 'Rename Collection…', 'Zoo 2', () => Core.state.collections.some((c) => c.name === 'Zoo 2')],
      [colRow('Zoo 2'), 'Duplicate Collection', null, () => Core.state.collections.length === 3],
      [colRow('API'), 'New Folder…', 'Fresh', () => Core.state.collections[0].folders.some((f) => f[0] === 'Fresh')],
    ]) {
      await runMenu(page, row, label);
      if (answer !== null) await answerPrompt(page, answer);
      await waitUntil(page, done);
      assert.ok(notWritten(await toast()), label + ': ' + JSON.stringify(await toast()));
    }
    // The backend took every change: no tab is left to save.
    assert.deepEqual(await page.evaluate(() => Core.state.tabs.map((t) => t.request.name + ' ' + t.dirty)),
      ['Alpha 2 false', 'Gamma false', 'Beta false', 'Zed false', 'Zed Copy false', 'Untitled false']);

    // Once the folder can be written again, the backend writes the changes by itself.
    fs.rmSync(folder);
    fs.mkdirSync(folder);
    // The collection files on disk; one being written (a temporary name), or replaced under
    // another name meanwhile, is not there yet.
    const written = () => fs.readdirSync(folder).filter((f) => !f.startsWith('.') && f.endsWith('.json')).map((f) => {
      try {
        return JSON.parse(fs.readFileSync(path.join(folder, f), 'utf8'));
      } catch (e) {
        return { name: null, requests: [] };
      }
    });
    const allWritten = () => written().some((c) => c.requests.some((r) => r.name === 'Alpha 2')) &&
      written().some((c) => c.name === 'Zoo 2' && c.requests.some((r) => r.name === 'Zed Copy'));
    await pollUntil(allWritten);
    assert.ok(allWritten());
    // Saving a tab writes it again all the same.
    await page.click('#tabsScroll .req-tab >> nth=0');
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Saved');
    assert.deepEqual(await dirtyOf('Alpha 2'), [false]);
    assert.deepEqual((await backendNames(page, 'API'))[0], 'Alpha 2');
    assert.ok(written().some((c) => c.requests.some((r) => r.name === 'Alpha 2')));
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
