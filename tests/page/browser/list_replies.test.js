'use strict';
// Replies that carry a list (environments, collections, history, the active environment)
// never undo the user nor show an older list, in headless Chromium against the backend: each
// await site has its reply held by `page.route` while the user types or other calls are
// answered, then released; the backend's data and the page must agree, and keep every key.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, pollUntil, backendCall } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');
const D = require('../support/sidebar_data.js');
const { hold } = require('../support/hold.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/env/save'], ['POST', '/rpc/env/delete'], ['POST', '/rpc/env/upsert-var'],
  ['POST', '/rpc/import/openapi'], ['POST', '/rpc/import/env'], ['POST', '/rpc/import/collection'],
  ['POST', '/rpc/history/delete'], ['POST', '/rpc/collection/create']];

const env = (name, vars) => ({
  id: crypto.randomUUID(), name: name,
  variables: vars.map(([key, value]) => ({ enabled: true, key, value, secret: false })),
});

async function bootstrap(page) {
  return backendCall(page, '/rpc/bootstrap');
}

// Waits until `fn` (given the page's lists and the backend's) holds, then asserts it.
async function agree(page, fn, what) {
  const lists = async () => ({ page: await page.evaluate(() => ({
    collections: Core.state.collections, environments: Core.state.environments, history: Core.state.history,
    active: Core.state.activeEnvId })), backend: await bootstrap(page) });
  await pollUntil(async () => fn(await lists()));
  const got = await lists();
  assert.ok(fn(got), what + ': ' + JSON.stringify({ page: summary(got.page), backend: summary(got.backend) }));
}

function summary(l) {
  return {
    collections: (l.collections || []).map((c) => c.name + '[' + (c.requests || []).map((r) => r.name).join(',') + ']'),
    environments: (l.environments || []).map((e) => e.name),
    history: (l.history || []).map((h) => h.id.slice(0, 6)),
    active: l.active === undefined ? l.active_env_id : l.active,
  };
}

const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const varsOf = (list, name) => {
  const e = (list || []).find((x) => x.name === name);
  return e ? Object.fromEntries(e.variables.filter((v) => v.key).map((v) => [v.key, v.value])) : null;
};

async function openVars(page) {
  if (!(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')))) await page.click('#btnOpenVars');
}

async function typeIntoValue(page, envName, text) {
  const seg = '#envBody .seg-opt:text-is("' + envName + '")';
  if (!(await page.$eval(seg, (e) => e.classList.contains('active')))) await page.click(seg);
  const value = '#envBody .kv-line >> nth=0 >> .env-value';
  await page.click(value);
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

const OPENAPI = JSON.stringify({
  openapi: '3.0.0', info: { title: 'Imported', version: '1' }, servers: [{ url: 'http://api.imported' }],
  paths: { '/x': { get: { summary: 'X' } } },
});

// Every await site whose reply carries the environments, and what starts it. While its reply
// is held, the user types "abc" at the end of a value in the Variables dialog; the reply
// lands within the 220 ms before that save runs. A send captures a variable too: both stay.
const ENV_SITES = [
  {
    name: 'a send that captures a variable', route: '**/rpc/send', typeIn: 'Alpha',
    start: async (page) => {
      await page.click('#sidebarList .s-item:has(.s-label:text-is("Capture"))');
      await page.click('#btnSend');
    },
    landed: () => !Core.activeTab().inFlightId,
    also: { Alpha: { token: 'tok-xyz' } },
  },
  {
    name: 'creating an environment', route: '**/rpc/env/save', match: (b) => b && b.name === 'Env 3', typeIn: 'Alpha',
    dialogFirst: true,
    start: async (page) => { await page.click('#btnNewEnv'); },
    landed: () => Core.state.environments.length === 3,
  },
  {
    name: 'saving another environment', route: '**/rpc/env/save', match: (b) => b && b.name === 'Alpha', typeIn: 'Bravo',
    dialogFirst: true,
    start: async (page) => {
      await typeIntoValue(page, 'Alpha', 'x');
      await page.click('#envBody .seg-opt:text-is("Bravo")');
    },
    landed: () => true,
    also: { Alpha: { host: 'oldx' } },
  },
  {
    name: 'an OpenAPI import', route: '**/rpc/import/openapi', typeIn: 'Alpha',
    start: async (page) => {
      await page.click('#btnOpenImport');
      await page.click('#importTabs [data-key="openapi"]');
      await page.fill('#openapiText', OPENAPI);
      await page.click('#btnImportGo');
      await page.keyboard.press('Escape');
    },
    landed: () => Core.state.collections.some((c) => c.name === 'Imported'),
  },
  {
    name: 'a .env import', route: '**/rpc/import/env', typeIn: 'Alpha',
    start: async (page) => {
      await page.click('#btnOpenImport');
      await page.click('#importTabs [data-key="dotenv"]');
      await page.fill('#impEnvName', 'Imp');
      await page.fill('#impEnvText', 'K=V');
      await page.click('#btnImportGo');
      await page.keyboard.press('Escape');
    },
    landed: () => Core.state.environments.some((e) => e.name === 'Imp'),
  },
  {
    name: 'Apply to Current Response', route: '**/rpc/env/upsert-var', typeIn: 'Alpha',
    start: async (page) => {
      await page.click('#sidebarList .s-item:has(.s-label:text-is("Capture"))');
      await page.click('#btnSend');
      await waitUntil(page, () => Core.activeTab().response && !Core.activeTab().inFlightId);
      await page.click('#reqSubTabs [data-key="capture"]');
      await page.click('#btnApplyCapture');
    },
    landed: () => /Updated/.test(document.getElementById('toast').textContent),
    also: { Alpha: { token: 'tok-xyz' } },
  },
];

for (const site of ENV_SITES) {
  test('an environment value typed while ' + site.name + ' is on its way is kept and saved', async () => {
    const fixture = await startFixtureServer();
    const alpha = env('Alpha', [['host', 'old']]);
    const bravo = env('Bravo', [['host', 'old']]);
    const capture = D.request('Capture', {
      url: fixture.base + '/json',
      extractors: [{ enabled: true, source: 'body', path: '$.data.token', variable: 'token', secret: false }],
    });
    const s = await openSession({
      realRoutes: ROUTES, closeOnFailure: [fixture],
      prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [capture])], environments: [alpha, bravo],
        workspace: { active_env_id: alpha.id, open_tabs: [], active_tab_idx: 0 } }),
    });
    try {
      const { page } = s;
      const held = await hold(page, site.route, { match: site.match });
      if (site.dialogFirst) await openVars(page);
      await site.start(page);
      await held.waitHeld();
      await openVars(page);
      await typeIntoValue(page, site.typeIn, 'abc');
      await held.release();
      await waitUntil(page, site.landed);
      await page.clock.runFor(220);
      const want = Object.assign({}, site.also || {});
      want[site.typeIn] = Object.assign({}, want[site.typeIn] || {}, { host: 'oldabc' });
      const holds = (list) => Object.keys(want).every((name) => {
        const vars = varsOf(list, name);
        return vars && Object.keys(want[name]).every((k) => vars[k] === want[name][k]);
      });
      await agree(page, (l) => holds(l.backend.environments) && holds(l.page.environments), 'the typed value and the backend change');
      await page.keyboard.press('Escape');
      await page.clock.runFor(220);
      await agree(page, (l) => holds(l.backend.environments), 'after the dialog closed');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
      await fixture.close();
    }
  });
}

test('a deleted environment does not come back: its grid takes no keys and its pending save is dropped', async () => {
  const alpha = env('Alpha', [['host', 'old']]);
  const bravo = env('Bravo', [['host', 'b']]);
  const s = await openSession({
    realRoutes: ROUTES,
    prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], environments: [alpha, bravo] }),
  });
  try {
    const { page } = s;
    const held = await hold(page, '**/rpc/env/delete');
    await openVars(page);
    await typeIntoValue(page, 'Alpha', 'x');
    await page.click('#envBody button:text-is("Delete")');
    await held.waitHeld();
    // Keys typed while the delete runs, and the 220 ms that would save them.
    await page.click('#envBody .kv-line >> nth=0 >> .env-value');
    await page.keyboard.type('yz');
    await page.clock.runFor(220);
    await held.release();
    await waitUntil(page, () => Core.state.environments.length === 1);
    await page.clock.runFor(220);
    await agree(page, (l) => sameJson(summary(l.backend).environments, ['Bravo']) && sameJson(summary(l.page).environments, ['Bravo']),
      'the environment stays deleted');
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/env/save' && c.body && c.body.id === alpha.id).length, 0);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

const colRow = (name) => '#sidebarList .group-row:has(.group-name:text-is("' + name + '"))';
const folderRow = (name) => '#sidebarList .folder-row:has(.folder-name:text-is("' + name + '"))';
const reqRow = (name) => '#sidebarList .s-item:has(.s-label:text-is("' + name + '"))';

async function runMenu(page, rowSel, label) {
  await page.click(rowSel, { button: 'right' });
  await page.click('#ctxMenu .ctx-item:text-is("' + label + '")');
}

async function answerPrompt(page, text) {
  await waitUntil(page, () => document.getElementById('quickPromptBackdrop').classList.contains('open'));
  await page.fill('#quickPromptInput', text);
  await page.press('#quickPromptInput', 'Enter');
}

async function createCollection(page, name) {
  if (!(await page.$eval('#newFolderForm', (e) => e.classList.contains('open')))) await page.click('#btnSidebarTopAction');
  await page.fill('#newFolderInput', name);
  await page.press('#newFolderInput', 'Enter');
}

async function drag(page, fromSel, toSel) {
  const box = async (sel) => page.locator(sel).boundingBox();
  const from = await box(fromSel);
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 4, from.y + from.height / 2 + 8, { steps: 2 });
  const to = await box(toSel);
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 3 });
  await page.mouse.up();
}

const POSTMAN = JSON.stringify({
  info: { name: 'Pm', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
  item: [{ name: 'P1', request: { method: 'GET', url: 'http://pm.test/1' } }],
});

// Every collection call, held after the backend did it while another collection is created.
const COLLECTION_SITES = [
  ['rename collection', '**/rpc/collection/rename', async (p) => { await runMenu(p, colRow('API'), 'Rename Collection…'); await answerPrompt(p, 'API2'); }],
  ['duplicate collection', '**/rpc/collection/duplicate', (p) => runMenu(p, colRow('API'), 'Duplicate Collection')],
  ['delete collection', '**/rpc/collection/delete', (p) => runMenu(p, colRow('Zoo'), 'Delete Collection')],
  ['new folder', '**/rpc/collection/create-folder', async (p) => { await runMenu(p, colRow('API'), 'New Folder…'); await answerPrompt(p, 'NF'); }],
  ['new request', '**/rpc/collection/save-request', (p) => runMenu(p, colRow('Zoo'), 'New Request')],
  ['rename folder', '**/rpc/collection/rename-folder', async (p) => { await runMenu(p, folderRow('Grp'), 'Rename Folder…'); await answerPrompt(p, 'Grp2'); }],
  ['duplicate folder', '**/rpc/collection/duplicate-folder', (p) => runMenu(p, folderRow('Grp'), 'Duplicate Folder')],
  ['delete folder', '**/rpc/collection/delete-folder', (p) => runMenu(p, folderRow('Grp'), 'Delete Folder')],
  ['rename request', '**/rpc/collection/rename-request', async (p) => { await runMenu(p, reqRow('Alpha'), 'Rename Request…'); await answerPrompt(p, 'Alpha2'); }],
  ['duplicate request', '**/rpc/collection/duplicate-request', (p) => runMenu(p, reqRow('Alpha'), 'Duplicate Request')],
  ['delete request', '**/rpc/collection/delete-request', (p) => runMenu(p, reqRow('Beta'), 'Delete Request')],
  ['drag into a folder', '**/rpc/collection/move-item', (p) => drag(p, reqRow('Beta'), folderRow('Other'))],
  ['Postman import', '**/rpc/import/collection', async (p) => {
    await p.click('#btnOpenImport');
    await p.click('#importTabs [data-key="postman"]');
    await p.fill('#postmanText', POSTMAN);
    await p.click('#btnImportGo');
    await p.keyboard.press('Escape');
  }],
  ['a first create', '**/rpc/collection/create', (p) => createCollection(p, 'First')],
];

const collectionSummary = (cols) => (cols || []).map((c) => c.name + '[' + (c.requests || []).map((r) => r.name + '@' +
  (r.folder_path || []).join('/')).join(',') + '] ' + JSON.stringify(c.folders || [])).sort();

for (const [name, route, run] of COLLECTION_SITES) {
  test('collections: a collection created while "' + name + '" is held stays in the sidebar', async () => {
    const api = D.collection('API', [D.request('Alpha'), D.request('Beta'), D.request('Gamma', { folder_path: ['Grp'] })], [['Grp'], ['Other']]);
    const zoo = D.collection('Zoo', [D.request('Zed')]);
    const s = await openSession({ realRoutes: ROUTES, prepare: (dir) => D.writeData(dir, { collections: [api, zoo] }) });
    try {
      const { page } = s;
      const before = collectionSummary((await bootstrap(page)).collections);
      const held = await hold(page, route);
      await run(page);
      await held.waitHeld();
      await createCollection(page, 'Fresh');
      await waitUntil(page, () => Core.state.collections.some((c) => c.name === 'Fresh'));
      await held.release();
      await agree(page, (l) => {
        const mine = collectionSummary(l.page.collections);
        return sameJson(mine, collectionSummary(l.backend.collections)) && !sameJson(mine.filter((c) => !c.startsWith('Fresh[')), before) &&
          mine.some((c) => c.startsWith('Fresh['));
      }, 'the page shows the backend\'s collections with both changes');
      assert.equal(await page.locator(colRow('Fresh')).count(), 1);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}

test('a late delete reply does not unlink a tab just saved into that collection', async () => {
  const api = D.collection('API', [D.request('Alpha'), D.request('Beta')]);
  const s = await openSession({ realRoutes: ROUTES, prepare: (dir) => D.writeData(dir, { collections: [api] }) });
  try {
    const { page } = s;
    const held = await hold(page, '**/rpc/collection/delete-request');
    await runMenu(page, reqRow('Beta'), 'Delete Request');
    await held.waitHeld();
    await page.click('#btnNewTab');
    await page.fill('#urlInput', 'https://saved.test/new');
    await page.click('#btnSaveReq');
    await page.click('#saveBody .save-col-btn[data-col-id="' + api.id + '"]');
    await waitUntil(page, () => !Core.activeTab().dirty && Core.activeTab().collectionId);
    await held.release();
    await agree(page, (l) => sameJson(collectionSummary(l.page.collections), collectionSummary(l.backend.collections)) &&
      l.backend.collections[0].requests.length === 2, 'the lists agree');
    assert.deepEqual(await page.evaluate(() => ({ col: Core.activeTab().collectionId, dirty: Core.activeTab().dirty })),
      { col: api.id, dirty: false });
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

// Each way to pick an environment; the first choice's call is held before the backend gets it.
const PICKERS = [
  ['the environment menu', async (page, name) => {
    if (!(await page.$eval('#envMenu', (e) => e.classList.contains('open')))) await page.click('#envTrigger');
    await page.click('#envMenu .menu-item:has(.menu-label:text-is("' + name + '"))');
  }],
  ['the command palette', async (page, name) => {
    await page.click('#btnCmdPalette');
    await page.fill('#cmdkInput', 'Switch Environment: ' + name);
    await page.press('#cmdkInput', 'Enter');
  }],
  ['Set Active in the Variables dialog', async (page, name) => {
    await openVars(page);
    await page.click('#envBody .seg-opt:text-is("' + name + '")');
    await page.click('#envBody .env-set-active');
  }],
];

for (const [name, pick] of PICKERS) {
  test('environment choices from ' + name + ' land in order: the backend ends on the last one picked', async () => {
    const fixture = await startFixtureServer();
    const alpha = env('Alpha', [['base', 'http://wrong.invalid']]);
    const bravo = env('Bravo', [['base', 'http://wrong.invalid']]);
    const charlie = env('Charlie', [['base', fixture.base]]);
    const s = await openSession({
      realRoutes: ROUTES, closeOnFailure: [fixture],
      prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R', { url: '{{base}}/json' })])],
        environments: [alpha, bravo, charlie], workspace: { active_env_id: alpha.id, open_tabs: [], active_tab_idx: 0 } }),
    });
    try {
      const { page } = s;
      const held = await hold(page, '**/rpc/env/select', { when: 'before' });
      await pick(page, 'Bravo');
      await held.waitHeld();
      await pick(page, 'Charlie');
      await page.keyboard.press('Escape');
      await held.release();
      await agree(page, (l) => l.backend.active_env_id === charlie.id && l.page.active === charlie.id, 'the last choice is active');
      assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'Charlie');
      // The next send resolves from it.
      await page.click(reqRow('R'));
      await page.click('#btnSend');
      await waitUntil(page, () => !Core.activeTab().inFlightId);
      assert.equal(await page.evaluate(() => Core.activeTab().response && Core.activeTab().response.status), 200);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
      await fixture.close();
    }
  });
}

// History: a delete or a clear racing a send, either one held after the backend did it.
const HISTORY_RACES = [
  ['a delete held while a send is answered', '**/rpc/history/delete', 'delete', 'send'],
  ['a clear held while a send is answered', '**/rpc/history/clear', 'clear', 'send'],
  ['a send held while an entry is deleted', '**/rpc/send', 'send', 'delete'],
  ['a send held while the history is cleared', '**/rpc/send', 'send', 'clear'],
];

for (const [name, route, first, second] of HISTORY_RACES) {
  test('history: ' + name + ' leaves the page showing the backend\'s entries', async () => {
    const fixture = await startFixtureServer();
    const old = D.historyEntry(D.request('Old', { url: fixture.base + '/json' }));
    const s = await openSession({
      realRoutes: ROUTES, closeOnFailure: [fixture],
      prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R', { url: fixture.base + '/json' })])], history: [old] }),
    });
    try {
      const { page } = s;
      await page.click(reqRow('R'));
      await page.click('#tabHistBtn');
      const act = {
        send: () => page.click('#btnSend'),
        delete: async () => {
          await page.hover('#sidebarList .s-item');
          await page.click('#sidebarList .s-item .s-del');
        },
        clear: () => page.click('#btnSidebarTopAction'),
      };
      const held = await hold(page, route);
      await act[first]();
      await held.waitHeld();
      await act[second]();
      await pollUntil(() => s.rpcLog.filter((c) => !c.answered && c.path !== route.slice(2)).length === 0);
      await held.release();
      await agree(page, (l) => sameJson(summary(l.page).history, summary(l.backend).history), 'the history lists agree');
      const ids = (await bootstrap(page)).history.map((h) => h.id);
      assert.equal(await page.locator('#sidebarList .s-del').count(), ids.length);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
      await fixture.close();
    }
  });
}
