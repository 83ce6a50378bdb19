'use strict';
// What a tab shows from its calls takes only the newest answer, and keys typed while a call
// is on its way outrank its reply, in headless Chromium against the backend with one reply
// held by page.route: a save answered after more keys leaves the tab unsaved, a cancelled
// send answered late leaves the newer response shown, and a late preview draws neither an
// older URL nor another tab's.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, pollUntil, backendCall } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/cancel'], ['POST', '/rpc/collection/save-request']];

async function open(base) {
  const api = D.collection('API', [D.request('Alpha')]);
  const env = {
    id: crypto.randomUUID(), name: 'Dev',
    variables: [{ enabled: true, key: 'room', value: 'a', secret: false }, { enabled: true, key: 'base', value: base || '', secret: false }],
  };
  const d = { collections: [api], environments: [env], workspace: { active_env_id: env.id, open_tabs: [], active_tab_idx: 0 } };
  const s = await openSession({ realRoutes: ROUTES, prepare: (dir) => D.writeData(dir, d) });
  // Each call the page makes is logged once its reply has reached the code that awaited it:
  // the record is pushed before that code resumes, so any later look sees what it did.
  await s.page.evaluate(() => {
    window.answeredCalls = [];
    for (const name of ['rpc', 'rpcOrToast']) {
      const real = Core[name];
      Core[name] = function (path, body) {
        const made = real.apply(this, arguments);
        const done = () => { window.answeredCalls.push({ path: path, body: JSON.stringify(body) }); };
        made.then(done, done);
        return made;
      };
    }
  });
  return s;
}

// Holds the replies of `route` whose call carries `marker`; the others go through.
async function holdCalls(page, route, marker) {
  const held = [];
  await page.route('**' + route, (r) => {
    if ((r.request().postData() || '').includes(marker)) held.push(r);
    else r.continue();
  });
  return held;
}

// Releases a held call and waits until the page has dealt with its reply.
async function release(page, held, route, marker, how) {
  await (how ? how(held.shift()) : held.shift().continue());
  await waitUntil(page, ([p, m]) => window.answeredCalls.some((c) => c.path === p && c.body.includes(m)), [route, marker]);
}

async function typeAtUrlEnd(page, keys) {
  await page.click('#urlInput');
  await page.keyboard.press('End');
  await page.keyboard.type(keys);
}

const isOpen = (page, id) => page.$eval('#' + id, (e) => e.classList.contains('open'));

// What is typed after Ctrl+S while the save is held; the URL the collection then holds is
// always the one saved.
const SAVE_CASES = [
  ['keys typed after the save went out', 'def', 'https://api.test/Alphaabcdef', true],
  ['nothing typed', '', 'https://api.test/Alphaabc', false],
  ['keys typed and taken back', 'de\b\b', 'https://api.test/Alphaabc', false],
];

for (const [name, after, tabUrl, dirty] of SAVE_CASES) {
  test('Ctrl+S with the save held, ' + name + ': the tab is marked saved only if it holds what was stored', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.keyboard.press('Control+t');
      await page.click('#tabsScroll .req-tab[data-idx="0"]');
      const held = await holdCalls(page, '/rpc/collection/save-request', 'Alphaabc');
      await typeAtUrlEnd(page, 'abc');
      await page.keyboard.press('Control+s');
      await pollUntil(() => held.length === 1);
      assert.equal(held.length, 1, 'the save went out');
      for (const key of after) await page.keyboard.press(key === '\b' ? 'Backspace' : key);
      await release(page, held, '/rpc/collection/save-request', 'Alphaabc');

      const col = (await backendCall(page, '/rpc/bootstrap')).collections.find((c) => c.name === 'API');
      assert.equal(col.requests[0].url, 'https://api.test/Alphaabc');
      const shown = await page.evaluate(() => ({
        url: Core.activeTab().request.url,
        dirty: Core.activeTab().dirty,
        mark: !!document.querySelector('#tabsScroll .req-tab[data-idx="0"] .tab-dirty'),
        label: document.getElementById('saveLabel').textContent,
      }));
      assert.deepEqual(shown, { url: tabUrl, dirty: dirty, mark: dirty, label: dirty ? 'Save' : 'Saved' });
      await page.keyboard.press('Control+w');
      assert.equal(await isOpen(page, 'closeTabBackdrop'), dirty, 'Ctrl+W asks only for an unsaved tab');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}

// Ctrl+W, Save, and keys typed while that save is held: the tab closes only if nothing was.
const CLOSE_CASES = [
  ['keys typed while it saves', 'def', 2, true],
  ['nothing typed', '', 1, false],
];

for (const [name, after, tabs, dirty] of CLOSE_CASES) {
  test('Save in the close dialog, ' + name + ': the tab closes only once all of it is stored', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.keyboard.press('Control+t');
      await page.click('#tabsScroll .req-tab[data-idx="0"]');
      const held = await holdCalls(page, '/rpc/collection/save-request', 'Alphaabc');
      await typeAtUrlEnd(page, 'abc');
      await page.keyboard.press('Control+w');
      await page.keyboard.press('Enter');
      await pollUntil(() => held.length === 1);
      assert.equal(held.length, 1, 'the save went out');
      if (after) await typeAtUrlEnd(page, after);
      await release(page, held, '/rpc/collection/save-request', 'Alphaabc');

      const shown = await page.evaluate(() => Core.state.tabs.map((t) => [t.request.url, t.dirty]));
      assert.deepEqual(shown, [['https://api.test/Alphaabc' + after, dirty], ['', false]].slice(2 - tabs));
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}

// How the first send's held reply ends, after it was cancelled and a third send was shown.
const LATE_SEND_CASES = [
  ['its reply', null],
  ['a failure', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'Late failure' }) })],
];

for (const [name, how] of LATE_SEND_CASES) {
  test('a cancelled send answered late with ' + name + ' leaves the newer response shown', async () => {
    const fixture = await startFixtureServer();
    let s;
    try {
      s = await open(fixture.base);
      const { page } = s;
      await page.keyboard.press('Control+t');
      const held = await holdCalls(page, '/rpc/send', '"first"');
      await page.fill('#urlInput', '{{base}}/echo?n=first');
      await page.click('#btnSend');
      await pollUntil(() => held.length === 1);
      assert.equal(held.length, 1, 'the first send went out');
      await page.click('#btnSend');
      await waitUntil(page, () => !Core.activeTab().inFlightId && document.getElementById('btnSend').textContent === 'Send');
      await page.fill('#urlInput', '{{base}}/echo?n=third');
      await page.click('#btnSend');
      await waitUntil(page, () => !Core.activeTab().inFlightId && !!Core.activeTab().response);
      await release(page, held, '/rpc/send', '"first"', how);

      const shown = await page.evaluate(() => ({
        query: JSON.parse(Core.activeTab().response.body_raw).query,
        error: Core.activeTab().lastError,
        pane: document.getElementById('respContent').textContent.includes('n=third'),
        banner: !!document.querySelector('#respContent .error-banner'),
        button: document.getElementById('btnSend').textContent,
      }));
      assert.deepEqual(shown, { query: '?n=third', error: null, pane: true, banner: false, button: 'Send' });
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      if (s) await s.close();
      await fixture.close();
    }
  });
}

// What is done while the preview of ".../{{room}}/one" is held, and the line then shown.
const PREVIEW_CASES = [
  ['more keys typed', (page) => typeAtUrlEnd(page, 'x'), '→ https://api.test/a/onex'],
  ['a switch to a tab with a placeholder', async (page) => {
    await page.keyboard.press('Control+t');
    await page.fill('#urlInput', 'https://api.test/{{room}}/two');
  }, '→ https://api.test/a/two'],
  ['a switch to a tab without one', (page) => page.click('#tabsScroll .req-tab[data-idx="0"]'), null],
];

for (const [name, meanwhile, line] of PREVIEW_CASES) {
  test('a preview answered late, after ' + name + ', leaves the line of the tab shown now', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.keyboard.press('Control+t');
      const held = await holdCalls(page, '/rpc/preview', '/one"');
      await page.fill('#urlInput', 'https://api.test/{{room}}/one');
      await page.clock.runFor(100);
      await pollUntil(() => held.length === 1);
      assert.equal(held.length, 1, 'the first preview went out');
      await meanwhile(page);
      await page.clock.runFor(100);
      if (line) await waitUntil(page, (text) => document.getElementById('envPreviewLine').textContent === text, line);
      await release(page, held, '/rpc/preview', '/one"');

      const shown = await page.$eval('#envPreviewLine', (e) => (e.hidden ? null : e.textContent));
      assert.equal(shown, line);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}
