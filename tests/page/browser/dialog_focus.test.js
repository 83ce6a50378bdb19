'use strict';
// Modal dialogs hold the keyboard, in headless Chromium against the backend: each takes the
// focus as it opens, keeps Tab and Shift+Tab inside, leaves the page behind out of reach of
// keys and clicks, and gives the focus back when it closes; also when dialogs stack and when
// a dialog redraws while open. The palette gives the focus back to the field it came from.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const { openSession, closeBrowser, waitUntil, pollUntil } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

// The update service the backend asks at boot: a newer version, not required.
let updateServer = null;
test.before(async () => {
  updateServer = http.createServer((req, res) => {
    const platform = process.arch === 'arm64' ? 'linux_aarch64' : 'linux_x86_64';
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({
      app: 'sorvel', version: '0.9.0', min_supported_version: '', published_at: '2026-12-01',
      notes_en: 'Fixes.', notes_vi: '',
      platforms: { [platform]: { url: 'http://127.0.0.1:1/pkg.tar.gz', sha256: 'ab'.repeat(32), size_bytes: 0 } },
    }));
  });
  await new Promise((r) => updateServer.listen(0, '127.0.0.1', r));
  process.env.SORVEL_UPDATE_URL = 'http://127.0.0.1:' + updateServer.address().port + '/latest.json';
});

test.after(() => new Promise((done) => {
  updateServer.closeAllConnections();
  updateServer.close(() => done());
}));

const ROUTES = [['GET', '/rpc/update/check'], ['POST', '/rpc/codegen'], ['POST', '/rpc/env/save']];

async function open() {
  const api = D.collection('API', [D.request('Alpha')]);
  const env = { id: crypto.randomUUID(), name: 'Dev', variables: [{ enabled: true, key: 'host', value: 'a', secret: false }] };
  const s = await openSession({
    realRoutes: ROUTES,
    prepare: (dir) => D.writeData(dir, {
      collections: [api], environments: [env], workspace: { active_env_id: env.id, open_tabs: [], active_tab_idx: 0 },
    }),
  });
  await waitUntil(s.page, () => Core.state.updateChecking === false && !!Core.state.updateInfo);
  return s;
}

// Where the focus is: the id of the focused element (or its tag), and the open dialog it is in.
function focusInfo(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const box = el && el.closest ? el.closest('.backdrop') : null;
    return { id: el ? el.id || el.tagName : null, dialog: box ? box.id : null };
  });
}

const isOpen = (page, id) => page.$eval('#' + id, (e) => e.classList.contains('open'));

// Each dialog: how it opens (from the request name field), what takes the focus (its first
// field, else its main button), and where the focus goes back (the button that opened it, or
// the field it was opened from by key).
const DIALOGS = [
  { backdrop: 'envBackdrop', first: 'envNameInput', back: 'btnOpenVars', open: (page) => page.click('#btnOpenVars') },
  { backdrop: 'saveBackdrop', first: 'saveNewColInput', back: 'reqNameInput', open: (page) => page.keyboard.press('Control+s') },
  { backdrop: 'compareBackdrop', first: 'cmpEnvA', back: 'btnCompareEnvs', open: (page) => page.click('#btnCompareEnvs') },
  { backdrop: 'codegenBackdrop', first: 'btnCopySnippet', back: 'btnOpenCodegen', open: (page) => page.click('#btnOpenCodegen') },
  {
    backdrop: 'bindVarBackdrop', first: 'bindNameInput', back: 'reqNameInput',
    open: (page) => page.evaluate(() => AuthCapture.openBindVariableModal('$.token', 'abc')),
  },
  { backdrop: 'importBackdrop', first: 'curlInputArea', back: 'btnOpenImport', open: (page) => page.click('#btnOpenImport') },
  {
    backdrop: 'quickPromptBackdrop', first: 'quickPromptInput', back: 'reqNameInput',
    open: (page) => page.evaluate(() => { CollectionOps.openQuickPrompt({ title: 'Rename', label: 'Name', initialValue: 'API' }); }),
  },
  { backdrop: 'closeTabBackdrop', first: 'btnCloseTabSave', back: 'reqNameInput', open: (page) => page.keyboard.press('Control+w') },
  { backdrop: 'updateBackdrop', first: 'btnUpdateInstall', back: 'btnUpdateApp', open: (page) => page.click('#btnUpdateApp') },
];

// Opens the dialog from the request name field of a new tab, edited so that it is unsaved.
async function openFromNameField(page, row) {
  await page.keyboard.press('Control+t');
  await page.click('#reqNameInput');
  await page.keyboard.type('Named');
  await row.open(page);
  await waitUntil(page, (id) => document.getElementById(id).classList.contains('open'), row.backdrop);
  await waitUntil(page, (id) => document.activeElement && document.activeElement.id === id, row.first, 5000)
    .catch(() => {});
}

test('every dialog takes the focus, keeps Tab inside, shuts the page out and gives the focus back', async () => {
  const s = await open();
  try {
    const { page } = s;
    for (const row of DIALOGS) {
      const where = row.backdrop + ': ';
      for (const closeBy of ['Escape', 'click behind']) {
        const before = await page.evaluate(() => ({
          url: document.getElementById('urlInput').value, tabs: Core.state.tabs.length,
        }));
        await openFromNameField(page, row);
        const opened = await page.evaluate(() => ({
          url: document.getElementById('urlInput').value, tabs: Core.state.tabs.length,
        }));
        assert.deepEqual(await focusInfo(page), { id: row.first, dialog: row.backdrop }, where + 'focus on opening');

        for (const key of ['Tab', 'Shift+Tab']) {
          for (let i = 0; i < 12; i++) {
            await page.keyboard.press(key);
            assert.equal((await focusInfo(page)).dialog, row.backdrop, where + key + ' ' + (i + 1) + ' left the dialog');
          }
        }
        // Keys typed now reach the dialog only.
        await page.keyboard.type('zq');
        assert.equal(await page.$eval('#urlInput', (e) => e.value), opened.url, where + 'typing reached the URL field');
        assert.equal(await page.$eval('#reqNameInput', (e) => e.value.endsWith('Named')), true, where + 'typing reached the name field');
        assert.equal(await page.evaluate(() => document.getElementById('urlInput').closest('[inert]') !== null), true,
          where + 'the page behind takes focus');

        if (closeBy === 'Escape') {
          await page.keyboard.press('Escape');
        } else {
          // A click on the page behind never reaches it: no send, no new tab.
          const box = await page.$eval('#btnSend', (e) => {
            const r = e.getBoundingClientRect();
            return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
          });
          await page.mouse.click(box.x, box.y);
          assert.equal(s.rpcLog.some((c) => c.path === '/rpc/send'), false, where + 'the click sent the request');
          assert.equal(await page.evaluate(() => Core.state.tabs.length), opened.tabs, where + 'the click changed the tabs');
          if (await isOpen(page, row.backdrop)) await page.keyboard.press('Escape');
        }
        assert.equal(await isOpen(page, row.backdrop), false, where + closeBy + ' closed it');
        assert.deepEqual(await focusInfo(page), { id: row.back, dialog: null }, where + 'focus given back after ' + closeBy);
        assert.equal(await page.evaluate(() => document.querySelector('[inert]') === null), true, where + 'the page is reachable again');
        // The tab the close dialog asked about stays; the others are left as they are.
        assert.ok((await page.evaluate(() => Core.state.tabs.length)) >= before.tabs);
      }
    }
    assert.equal(s.rpcLog.some((c) => c.path === '/rpc/send'), false);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('stacked dialogs: a prompt over the environments dialog gives the focus back to it; a redraw keeps the focus inside, also under the palette', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.click('#btnOpenVars');
    assert.deepEqual(await focusInfo(page), { id: 'envNameInput', dialog: 'envBackdrop' });

    // A prompt over the dialog holds the keys; Escape in it closes it alone.
    await page.evaluate(() => { CollectionOps.openQuickPrompt({ title: 'Rename', label: 'Name', initialValue: 'x' }); });
    assert.deepEqual(await focusInfo(page), { id: 'quickPromptInput', dialog: 'quickPromptBackdrop' });
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      assert.equal((await focusInfo(page)).dialog, 'quickPromptBackdrop');
    }
    await page.click('#quickPromptInput');
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'quickPromptBackdrop'), false);
    assert.equal(await isOpen(page, 'envBackdrop'), true);
    assert.deepEqual(await focusInfo(page), { id: 'envNameInput', dialog: 'envBackdrop' });

    // "New Environment" redraws the dialog under the focused button: the focus stays inside.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btnNewEnv');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => Core.state.environments.length === 2);
    assert.equal((await focusInfo(page)).dialog, 'envBackdrop');
    await page.keyboard.type('k');
    assert.equal(await page.$eval('#urlInput', (e) => e.value), await page.evaluate(() => Core.activeTab().request.url));

    // The palette over the dialog: Escape closes both, and the focus goes back where it was
    // before the first one opened.
    await page.keyboard.press('Control+k');
    assert.deepEqual(await focusInfo(page), { id: 'cmdkInput', dialog: 'cmdkBackdrop' });
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'envBackdrop'), false);
    assert.deepEqual(await focusInfo(page), { id: 'btnOpenVars', dialog: null });

    // The same, with the new environment's choice answered only once the palette is open: the
    // dialog under it redraws and takes away the button the palette was opened from.
    let answer = null;
    await page.route('**/rpc/env/select', async (route) => {
      await new Promise((r) => { answer = r; });
      await route.continue();
    });
    await page.click('#btnOpenVars');
    await page.click('#btnNewEnv');
    await waitUntil(page, () => Core.state.environments.length === 3);
    await pollUntil(() => answer !== null);
    assert.ok(answer, 'the choice of the new environment was made');
    await page.keyboard.press('Control+k');
    assert.deepEqual(await focusInfo(page), { id: 'cmdkInput', dialog: 'cmdkBackdrop' });
    await page.$eval('#btnNewEnv', (e) => { e.dataset.before = 'yes'; });
    answer();
    await waitUntil(page, () => !document.getElementById('btnNewEnv').dataset.before);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'envBackdrop'), false);
    assert.deepEqual(await focusInfo(page), { id: 'btnOpenVars', dialog: null });
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('Escape in the command palette gives the focus back to the field it came from', async () => {
  const s = await open();
  try {
    const { page } = s;
    await page.keyboard.press('Control+t');
    await page.click('#urlInput');
    await page.keyboard.type('https://api.test/a');
    await page.keyboard.press('Control+k');
    await page.clock.runFor(20);
    await page.keyboard.type('env');
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'cmdkBackdrop'), false);
    await page.keyboard.type('bc');
    assert.equal(await page.$eval('#urlInput', (e) => e.value), 'https://api.test/abc');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
