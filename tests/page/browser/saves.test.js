'use strict';
// No save is lost, in headless Chromium against the backend: an environment save carries the
// copy its edits were made on, so a variable a send captured meanwhile stays; the page's own
// save coming back undoes nothing typed since; a save that fails is told once and made again
// (each environment's by itself after a while, before a send, and before the app quits); what
// the backend took but could not write is shown until the backend has written it; a failed
// environment choice is undone on screen; and a list's own call is drawn while a slow call of
// another kind is on its way.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, closeBrowser, waitUntil, pollUntil, backendCall, screenshot } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');
const D = require('../support/sidebar_data.js');
const { hold } = require('../support/hold.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/env/save'], ['POST', '/rpc/import/openapi'],
  ['POST', '/rpc/collection/delete-request']];

const env = (name, vars) => ({
  id: crypto.randomUUID(), name: name,
  variables: vars.map(([key, value]) => ({ enabled: true, key, value, secret: false })),
});

const varsOf = (list, name) => {
  const e = (list || []).find((x) => x.name === name);
  return e ? Object.fromEntries(e.variables.filter((v) => v.key).map((v) => [v.key, v.value])) : null;
};
const keysOf = (list, name) => {
  const e = (list || []).find((x) => x.name === name);
  return e ? e.variables.filter((v) => v.key).map((v) => v.key) : null;
};

const reqRow = (name) => '#sidebarList .s-item:has(.s-label:text-is("' + name + '"))';

// Ways a save fails once: the call aborted, the busy refusal, a 500 that is no JSON, the
// backend keeping it in memory only ("save_error", the env save) or not writing it (the tabs).
const FAILURES = {
  aborted: (route) => route.abort(),
  busy: (route) => route.fulfill({ status: 503, contentType: 'application/json',
    body: JSON.stringify({ error: 'Server busy: too many large request bodies at once' }) }),
  'a 500': (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'Internal Server Error' }),
};

// Makes the first `count` calls to `glob` fail with `how` (without the backend getting them).
async function failCalls(page, glob, how, count) {
  let failed = 0;
  await page.route(glob, (route) => {
    if (failed >= (count || 1)) return route.continue();
    failed += 1;
    return how(route);
  });
  return { failed: () => failed };
}

// Every toast the page shows, in order.
async function recordToasts(page) {
  await page.evaluate(() => {
    window.shownToasts = [];
    const show = Core.showToast;
    Core.showToast = function (msg, isErr) {
      window.shownToasts.push(String(msg));
      return show(msg, isErr);
    };
  });
}
const toasts = (page) => page.evaluate(() => window.shownToasts.slice());

async function openVars(page) {
  if (!(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')))) await page.click('#btnOpenVars');
}

// Clicks the end of row `n`'s field ("key" or "value") in the Variables dialog.
async function focusVar(page, n, field) {
  await page.click('#envBody .kv-line >> nth=' + n + ' >> .env-' + field);
  await page.keyboard.press('End');
}

// A session whose one environment, A (active), holds host=old.
async function openWithA() {
  const a = env('A', [['host', 'old']]);
  const s = await openSession({
    realRoutes: ROUTES,
    prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], environments: [a],
      workspace: { active_env_id: a.id, open_tabs: [], active_tab_idx: 0 } }),
  });
  return { s, a };
}

async function backendVars(page, name) {
  return varsOf((await backendCall(page, '/rpc/bootstrap')).environments, name);
}

test('a variable a send captured is kept when an environment edit is saved before the send\'s reply reaches the page', async () => {
  const fixture = await startFixtureServer();
  const e1 = env('E1', [['v', 'one']]);
  const capture = D.request('Capture', {
    url: fixture.base + '/json',
    extractors: [{ enabled: true, source: 'body', path: '$.data.token', variable: 'cap', secret: false }],
  });
  const s = await openSession({
    realRoutes: ROUTES, closeOnFailure: [fixture],
    prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [capture])], environments: [e1],
      workspace: { active_env_id: e1.id, open_tabs: [], active_tab_idx: 0 } }),
  });
  try {
    const { page } = s;
    const held = await hold(page, '**/rpc/send');
    await page.click(reqRow('Capture'));
    await page.click('#btnSend');
    await held.waitHeld();
    await openVars(page);
    await focusVar(page, 0, 'value');
    await page.keyboard.type('x');
    await page.clock.runFor(220);
    await pollUntil(() => s.rpcLog.some((c) => c.path === '/rpc/env/save' && c.answered));
    await held.release();
    await waitUntil(page, () => !Core.activeTab().inFlightId);
    const want = { v: 'onex', cap: 'tok-xyz' };
    await pollUntil(async () => JSON.stringify(await backendVars(page, 'E1')) === JSON.stringify(want));
    assert.deepEqual(await backendVars(page, 'E1'), want);
    await waitUntil(page, () => Core.state.environments[0].variables.some((v) => v.key === 'cap'));
    assert.deepEqual(varsOf(await page.evaluate(() => Core.state.environments), 'E1'), want);
    // What the page holds now is saved as it is: the capture stays in the file.
    await page.evaluate(() => ShellCalls.saveBeforeExit());
    await s.restart();
    assert.deepEqual(varsOf(await page.evaluate(() => Core.state.environments), 'E1'), want);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

// The reply of the save that carries the first keys is held while the user types on.
const ECHOES = [
  {
    name: 'a value typed back to what it was is stored as typed',
    type: async (page) => { await focusVar(page, 0, 'value'); await page.keyboard.type('X'); },
    carries: (b) => b && b.variables.some((v) => v.value === 'oldX'),
    more: async (page) => { await page.keyboard.press('Backspace'); },
    vars: { host: 'old' },
  },
  {
    name: 'a key half typed when its save went out adds no row of its own',
    type: async (page) => { await focusVar(page, 1, 'key'); await page.keyboard.type('ba'); },
    carries: (b) => b && b.variables.some((v) => v.key === 'ba'),
    more: async (page) => { await page.keyboard.type('se'); },
    vars: { host: 'old', base: '' },
  },
];

for (const c of ECHOES) {
  test('environment saves: ' + c.name, async () => {
    const { s } = await openWithA();
    try {
      const { page } = s;
      const held = await hold(page, '**/rpc/env/save', { match: c.carries });
      await openVars(page);
      await c.type(page);
      await page.clock.runFor(220);
      await held.waitHeld();
      await c.more(page);
      await held.release();
      await pollUntil(() => s.rpcLog.filter((x) => x.path === '/rpc/env/save').every((x) => x.answered));
      // The reply is in; then the save of the keys typed since.
      await page.clock.runFor(220);
      await pollUntil(async () => JSON.stringify(await backendVars(page, 'A')) === JSON.stringify(c.vars));
      assert.deepEqual(await backendVars(page, 'A'), c.vars, 'the backend');
      assert.deepEqual(varsOf(await page.evaluate(() => Core.state.environments), 'A'), c.vars, 'the page');
      assert.deepEqual(keysOf((await backendCall(page, '/rpc/bootstrap')).environments, 'A'), Object.keys(c.vars));
      await page.keyboard.press('Escape');
      await page.evaluate(() => ShellCalls.saveBeforeExit());
      await s.restart();
      assert.deepEqual(varsOf(await page.evaluate(() => Core.state.environments), 'A'), c.vars, 'after a restart');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}

// Where the backend saves environment `a` (named "A").
const savedFile = (s, a) => path.join(s.dataDir, 'environments', 'a-' + a.id.slice(0, 8) + '.json');

// The variables the file of environment `a` holds (null: no such file yet).
function fileVars(s, a) {
  try {
    return varsOf([JSON.parse(fs.readFileSync(savedFile(s, a), 'utf8'))], 'A');
  } catch (e) {
    return null;
  }
}

// The lasting notice of what the backend has not written ('' when hidden).
const noticeText = (page) => page.$eval('#unwrittenNotice', (e) => (e.hidden ? '' : e.textContent));

// Moves the page's clock on until its look at what is not written finds all written.
async function untilNoticeGone(page) {
  await pollUntil(async () => {
    await page.clock.runFor(2000);
    return (await noticeText(page)) === '';
  });
  assert.equal(await noticeText(page), '', 'the notice is gone once all is written');
}

const envSaves = (s) => s.rpcLog.filter((x) => x.path === '/rpc/env/save');
const couldNotSave = (t) => /^Could not save the environment/.test(t);

// An environment save that fails once, then either left to what makes it again or to the
// save before quitting. Each way to fail: `start` makes the next save fail and gives back
// whether it has, `told` waits until the failure is shown, `end` lets saves through again,
// and `later` waits until it is made again by itself.
const ENV_FAILURES = Object.entries(FAILURES).map(([kind, how]) => ({
  kind: kind,
  start: async (page) => {
    const failing = await failCalls(page, '**/rpc/env/save', how, 1);
    return () => failing.failed() === 1;
  },
  told: (page) => waitUntil(page, () => window.shownToasts.some((t) => /^Could not save the environment/.test(t))),
  end: (page) => page.unroute('**/rpc/env/save'),
  // The page makes it again.
  later: async (page) => {
    await page.clock.runFor(1000);
    await pollUntil(async () => JSON.stringify(await backendVars(page, 'A')) === JSON.stringify({ host: 'oldLAST' }));
    assert.deepEqual(await backendVars(page, 'A'), { host: 'oldLAST' });
  },
  tellings: 1,
})).concat([{
  // The backend takes the edit but cannot write its file (a folder stands where the file
  // goes): it keeps it as not written and writes it again itself; the page shows the notice
  // and makes no save of its own.
  kind: 'kept in memory only',
  start: async (page, s, a) => {
    fs.mkdirSync(path.join(savedFile(s, a), 'in-the-way'), { recursive: true });
    return () => s.rpcLog.some((c) => c.path === '/rpc/env/save' && c.answered);
  },
  told: (page) => waitUntil(page, () => /^Not saved to disk yet \(1\): environment "A" — /.test(document.getElementById('unwrittenNotice').textContent) &&
    !document.getElementById('unwrittenNotice').hidden),
  end: async (page, s, a) => { fs.rmSync(savedFile(s, a), { recursive: true }); },
  later: async (page, s, a) => {
    await pollUntil(() => JSON.stringify(fileVars(s, a)) === JSON.stringify({ host: 'oldLAST' }));
    assert.deepEqual(fileVars(s, a), { host: 'oldLAST' }, 'the backend wrote it');
    await untilNoticeGone(page);
    assert.equal(envSaves(s).length, 1, 'the page made no save of its own');
  },
  tellings: 0,
}]);

for (const failure of ENV_FAILURES) {
  for (const then of ['the save before quitting', 'a while later']) {
    test('environment saves: one that failed (' + failure.kind + ') is told once and made again by ' + then, async () => {
      const { s, a } = await openWithA();
      try {
        const { page } = s;
        await recordToasts(page);
        const failed = await failure.start(page, s, a);
        await openVars(page);
        await focusVar(page, 0, 'value');
        await page.keyboard.type('LAST');
        await page.clock.runFor(220);
        await pollUntil(() => failed());
        await failure.told(page);
        assert.equal(await page.locator('#envBody .kv-line').nth(0).locator('.env-value').inputValue(), 'oldLAST');
        await failure.end(page, s, a);
        if (then === 'a while later') await failure.later(page, s, a);
        else assert.equal(await page.evaluate(() => ShellCalls.saveBeforeExit()), true);
        const told = (await toasts(page)).filter(couldNotSave);
        assert.equal(told.length, failure.tellings, JSON.stringify(told));
        await s.restart();
        assert.deepEqual(varsOf(await page.evaluate(() => Core.state.environments), 'A'), { host: 'oldLAST' });
        assert.deepEqual(s.errors.map(String), []);
      } finally {
        await s.close();
      }
    });
  }
}

// Environment A's first save fails; then B's save is stored, or refused as sent. A's save is
// made again by itself all the same, and each failure is told once, naming its environment.
const REFUSED = (route) => route.fulfill({ status: 400, contentType: 'application/json',
  body: JSON.stringify({ error: 'Invalid JSON' }) });
const TWO_ENVIRONMENTS = [
  { a: 'aborted', b: null },
  { a: 'busy', b: null },
  { a: 'aborted', b: 'refused' },
];

for (const c of TWO_ENVIRONMENTS) {
  test('environment saves: A\'s failed save (' + c.a + ') is made again by itself after B\'s save is ' +
    (c.b ? c.b : 'stored'), async () => {
    const a = env('A', [['v', 'one']]);
    const b = env('B', [['v', 'two']]);
    const s = await openSession({
      realRoutes: ROUTES,
      prepare: (dir) => D.writeData(dir, { environments: [a, b],
        workspace: { active_env_id: a.id, open_tabs: [], active_tab_idx: 0 } }),
    });
    try {
      const { page } = s;
      await recordToasts(page);
      const fails = { [a.id]: c.a && FAILURES[c.a], [b.id]: c.b && REFUSED };
      const failedOnce = new Set();
      await page.route('**/rpc/env/save', (route) => {
        const id = JSON.parse(route.request().postData()).id;
        if (!fails[id] || failedOnce.has(id)) return route.continue();
        failedOnce.add(id);
        return fails[id](route);
      });
      await openVars(page);
      await focusVar(page, 0, 'value');
      await page.keyboard.type('NEW');
      await page.clock.runFor(220);
      const toldCount = (n) => waitUntil(page, (k) => window.shownToasts.filter((t) => t.startsWith('Could not save the environment')).length >= k, n);
      await toldCount(1);
      await page.click('#envBody .env-seg .seg-opt[data-env-id="' + b.id + '"]');
      await focusVar(page, 0, 'value');
      await page.keyboard.type('X');
      await page.clock.runFor(220);
      if (c.b) {
        await toldCount(2);
      } else {
        await pollUntil(async () => JSON.stringify(await backendVars(page, 'B')) === JSON.stringify({ v: 'twoX' }));
        assert.deepEqual(await backendVars(page, 'B'), { v: 'twoX' });
      }
      // No edit of A, no send: A's own next try.
      await page.clock.runFor(1000);
      await pollUntil(async () => JSON.stringify(await backendVars(page, 'A')) === JSON.stringify({ v: 'oneNEW' }));
      assert.deepEqual(await backendVars(page, 'A'), { v: 'oneNEW' }, 'A was saved by itself');
      const told = (await toasts(page)).filter(couldNotSave);
      assert.deepEqual(told.map((t) => t.slice(0, 34)), ['Could not save the environment "A"'].concat(c.b ? ['Could not save the environment "B"'] : []));
      // B refused waits for the next edit or the save before quitting.
      assert.equal(await page.evaluate(() => ShellCalls.saveBeforeExit()), true);
      await s.restart();
      const shown = await page.evaluate(() => Core.state.environments);
      assert.deepEqual([varsOf(shown, 'A'), varsOf(shown, 'B')], [{ v: 'oneNEW' }, { v: 'twoX' }]);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}

// A send right after an environment save failed: the save is made again and waited for, and
// the send goes out with the value the grid shows; or, when the backend still does not take
// it, no send is made and the user is told why.
const SEND_AFTER_FAILURE = [
  { name: 'it fails once (aborted)', how: FAILURES.aborted, count: 1, sent: '?h=oldF9' },
  { name: 'it is refused once as sent', how: REFUSED, count: 1, sent: '?h=oldF9' },
  { name: 'it keeps failing (busy)', how: FAILURES.busy, count: Infinity, sent: null },
];

for (const c of SEND_AFTER_FAILURE) {
  test('a send right after a failed environment save, when ' + c.name + ', never goes out with the older value', async () => {
    const fixture = await startFixtureServer();
    const a = env('A', [['host', 'old'], ['base', fixture.base]]);
    const s = await openSession({
      realRoutes: ROUTES, closeOnFailure: [fixture],
      prepare: (dir) => D.writeData(dir, {
        collections: [D.collection('C', [D.request('R', { url: '{{base}}/echo?h={{host}}',
          params: [{ enabled: true, key: 'h', value: '{{host}}', description: '' }] })])], environments: [a],
        workspace: { active_env_id: a.id, open_tabs: [], active_tab_idx: 0 } }),
    });
    try {
      const { page } = s;
      await page.click(reqRow('R'));
      await recordToasts(page);
      const failing = await failCalls(page, '**/rpc/env/save', c.how, c.count);
      await openVars(page);
      await focusVar(page, 0, 'value');
      await page.keyboard.type('F9');
      await page.clock.runFor(220);
      await waitUntil(page, () => window.shownToasts.some((t) => t.startsWith('Could not save the environment')));
      await page.keyboard.press('Escape');
      await page.click('#btnSend');
      await waitUntil(page, () => !Core.activeTab().inFlightId && (Core.activeTab().response || Core.activeTab().lastError));
      const echoes = fixture.seen.filter((r) => r.path === '/echo').map((r) => r.query);
      await page.clock.runFor(80);
      if (c.sent) {
        assert.deepEqual(echoes, [c.sent], 'the upstream got the value shown');
        assert.deepEqual(await backendVars(page, 'A'), { host: 'oldF9', base: fixture.base });
        await waitUntil(page, () => /echo\?h=oldF9$/.test(document.getElementById('envPreviewLine').textContent));
      } else {
        assert.deepEqual(echoes, [], 'nothing was sent');
        const why = 'the environment "A" is not saved: Server busy: too many large request bodies at once';
        assert.equal(await page.evaluate(() => Core.activeTab().lastError), 'Not sent: ' + why);
        assert.equal((await toasts(page)).pop(), 'Not sent: ' + why);
        assert.equal(await page.$eval('#btnSend', (e) => e.textContent), 'Send');
        await waitUntil(page, () => document.getElementById('envPreviewLine').textContent.startsWith('Not resolved: '));
        assert.equal(await page.$eval('#envPreviewLine', (e) => e.textContent), 'Not resolved: ' + why);
        assert.ok(failing.failed() >= 2, 'the save was made again before the send');
      }
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
      await fixture.close();
    }
  });
}

// An environment save that gets no answer at all: the send behind it waits no longer than one
// save may, says why and is not made; the save stays pending and is made again, and the next
// send goes out with the value the grid shows.
test('a send behind an environment save that gets no answer says so within the bound and is not made', async () => {
  const fixture = await startFixtureServer();
  const a = env('A', [['host', 'old'], ['base', fixture.base]]);
  const s = await openSession({
    realRoutes: ROUTES, closeOnFailure: [fixture],
    prepare: (dir) => D.writeData(dir, {
      collections: [D.collection('C', [D.request('R', { url: '{{base}}/echo?h={{host}}',
        params: [{ enabled: true, key: 'h', value: '{{host}}', description: '' }] })])], environments: [a],
      workspace: { active_env_id: a.id, open_tabs: [], active_tab_idx: 0 } }),
  });
  try {
    const { page } = s;
    await page.click(reqRow('R'));
    await recordToasts(page);
    const held = [];
    await page.route('**/rpc/env/save', (route) => { held.push(route); });
    await openVars(page);
    await focusVar(page, 0, 'value');
    await page.keyboard.type('F9');
    await page.keyboard.press('Escape');
    await pollUntil(() => held.length === 1);
    await page.click('#btnSend');
    const bound = await page.evaluate(() => SorvelLogic.SAVE_ANSWER_MS);
    assert.ok(bound <= 30000, 'a save waits 30 s at most');
    await page.clock.runFor(bound - 1);
    assert.equal(await page.evaluate(() => !!Core.activeTab().inFlightId && Core.activeTab().lastError), null,
      'the send waits for the save until its bound');
    await page.clock.runFor(1);
    await waitUntil(page, () => !Core.activeTab().inFlightId);
    const why = 'the environment "A" is not saved: no answer within ' + bound / 1000 + ' s';
    assert.equal(await page.evaluate(() => Core.activeTab().lastError), 'Not sent: ' + why);
    assert.equal(await page.$eval('#btnSend', (e) => e.textContent), 'Send');
    await waitUntil(page, (t) => window.shownToasts.includes(t), 'Could not save the environment "A": no answer within ' + bound / 1000 + ' s');
    assert.ok((await toasts(page)).includes('Not sent: ' + why));
    await page.clock.runFor(100);
    await waitUntil(page, (t) => document.getElementById('envPreviewLine').textContent === t, 'Not resolved: ' + why);
    assert.deepEqual(fixture.seen.filter((r) => r.path === '/echo'), [], 'nothing was sent');
    assert.deepEqual(await backendVars(page, 'A'), { host: 'old', base: fixture.base });

    // Saves go through again: the one still held gives up at its bound, and the save is made.
    await page.unroute('**/rpc/env/save');
    await page.clock.runFor(bound);
    await pollUntil(async () => JSON.stringify(await backendVars(page, 'A')) === JSON.stringify({ host: 'oldF9', base: fixture.base }));
    assert.deepEqual(await backendVars(page, 'A'), { host: 'oldF9', base: fixture.base });
    await page.click('#btnSend');
    await waitUntil(page, () => Core.activeTab().response && !Core.activeTab().inFlightId);
    assert.deepEqual(fixture.seen.filter((r) => r.path === '/echo').map((r) => r.query), ['?h=oldF9']);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

// A send whose extractor captures a variable while the environment's file cannot be written
// (a folder stands where it goes): the failure is shown, and stays shown after the capture's
// own toast; the backend writes the value once it can, by itself or as it quits.
for (const then of ['made writable with no further edit', 'made writable and quitting at once']) {
  test('a variable captured while the environment file cannot be written: shown, and written when ' + then, async () => {
    const fixture = await startFixtureServer();
    const a = env('A', [['v', 'one']]);
    const capture = D.request('Capture', {
      url: fixture.base + '/json',
      extractors: [{ enabled: true, source: 'body', path: '$.data.token', variable: 'token', secret: false }],
    });
    const s = await openSession({
      realRoutes: ROUTES.concat([['GET', '/rpc/unwritten']]), closeOnFailure: [fixture],
      prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [capture])], environments: [a],
        workspace: { active_env_id: a.id, open_tabs: [], active_tab_idx: 0 } }),
    });
    try {
      const { page } = s;
      await recordToasts(page);
      fs.mkdirSync(path.join(savedFile(s, a), 'in-the-way'), { recursive: true });
      await page.click(reqRow('Capture'));
      await page.click('#btnSend');
      await waitUntil(page, () => Core.activeTab().response && !Core.activeTab().inFlightId);
      await waitUntil(page, () => window.shownToasts.includes('Updated {{token}}'));
      assert.equal(await noticeText(page), 'Not saved to disk yet (1): environment "A" — Is a directory (os error 21). ' +
        'Sorvel saves it as soon as it can; quitting now loses it.');
      assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Updated {{token}}');
      await screenshot(page, 'unwritten-notice');
      // A page opened meanwhile is told by its first snapshot.
      const shown = await noticeText(page);
      await page.reload();
      await waitUntil(page, () => typeof Core !== 'undefined' && Core.state.tabs.length > 0);
      await waitUntil(page, (t) => document.getElementById('unwrittenNotice').textContent === t, shown);
      fs.rmSync(savedFile(s, a), { recursive: true });
      if (then === 'made writable with no further edit') {
        await pollUntil(() => JSON.stringify(fileVars(s, a)) === JSON.stringify({ v: 'one', token: 'tok-xyz' }));
        assert.deepEqual(fileVars(s, a), { v: 'one', token: 'tok-xyz' });
        await untilNoticeGone(page);
      } else {
        assert.equal(await page.evaluate(() => ShellCalls.saveBeforeExit()), true);
        await s.backend.stop();
        assert.deepEqual(fileVars(s, a), { v: 'one', token: 'tok-xyz' });
      }
      await s.restart();
      assert.deepEqual(varsOf(await page.evaluate(() => Core.state.environments), 'A'), { v: 'one', token: 'tok-xyz' });
      assert.equal(await noticeText(page), '');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
      await fixture.close();
    }
  });
}

const TAB_FAILURES = Object.assign({}, FAILURES, {
  'not written': (route) => route.fulfill({ status: 200, contentType: 'application/json',
    body: JSON.stringify({ ok: false, error: 'disk full' }) }),
});

for (const [kind, how] of Object.entries(TAB_FAILURES)) {
  test('tabs saves: one that failed (' + kind + ') is told and made by the save before quitting', async () => {
    const s = await openSession({
      prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R', { url: 'https://api.test/r' })])] }),
    });
    try {
      const { page } = s;
      await page.click(reqRow('R'));
      await page.clock.runFor(300);
      await page.evaluate(() => Preview.flushWorkspaceSave());
      await recordToasts(page);
      const failing = await failCalls(page, '**/rpc/workspace/save', how, 1);
      await page.click('#urlInput');
      await page.keyboard.press('End');
      await page.keyboard.type('/last');
      await page.clock.runFor(300);
      await pollUntil(() => failing.failed() === 1);
      await waitUntil(page, () => window.shownToasts.some((t) => t.startsWith('Open tabs not saved')));
      assert.equal(await page.evaluate(() => ShellCalls.saveBeforeExit()), true);
      assert.equal((await toasts(page)).filter((t) => t.startsWith('Open tabs not saved')).length, 1);
      await page.unroute('**/rpc/workspace/save');
      await s.restart();
      assert.equal(await page.evaluate(() => Core.activeTab().request.url), 'https://api.test/r/last');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}

const CHOICE_FAILURES = Object.assign({}, FAILURES, {
  'a 400 with its error': (route) => route.fulfill({ status: 400, contentType: 'application/json',
    body: JSON.stringify({ error: 'Invalid JSON' }) }),
});

for (const [kind, how] of Object.entries(CHOICE_FAILURES)) {
  test('an environment choice that failed (' + kind + ') is undone on screen and said; the send uses the shown one', async () => {
    const fixture = await startFixtureServer();
    const e1 = env('E1', [['base', fixture.base], ['v', 'one']]);
    const e2 = env('E2', [['base', fixture.base], ['v', 'two']]);
    const s = await openSession({
      realRoutes: ROUTES, closeOnFailure: [fixture],
      prepare: (dir) => D.writeData(dir, {
        collections: [D.collection('C', [D.request('R', { url: '{{base}}/echo?v={{v}}',
          params: [{ enabled: true, key: 'v', value: '{{v}}', description: '' }] })])], environments: [e1, e2],
        workspace: { active_env_id: e1.id, open_tabs: [], active_tab_idx: 0 } }),
    });
    try {
      const { page } = s;
      await recordToasts(page);
      await failCalls(page, '**/rpc/env/select', how, 1);
      await page.click('#envTrigger');
      await page.click('#envMenu .menu-item:has(.menu-label:text-is("E2"))');
      await waitUntil(page, () => window.shownToasts.some((t) => t.startsWith('Could not switch environment')));
      assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'E1');
      assert.equal(await page.evaluate(() => Core.state.activeEnvId), e1.id);
      await page.click(reqRow('R'));
      await page.click('#btnSend');
      await waitUntil(page, () => Core.activeTab().response && !Core.activeTab().inFlightId);
      assert.equal(fixture.seen.filter((r) => r.path === '/echo').map((r) => r.query).pop(), '?v=one');
      assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'E1');
      assert.equal((await backendCall(page, '/rpc/bootstrap')).active_env_id, e1.id);
      // The next choice lands.
      await page.click('#envTrigger');
      await page.click('#envMenu .menu-item:has(.menu-label:text-is("E2"))');
      await pollUntil(async () => (await backendCall(page, '/rpc/bootstrap')).active_env_id === e2.id);
      assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'E2');
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
      await fixture.close();
    }
  });
}

test('a delete is drawn at once while an import of another kind is still on its way', async () => {
  const api = D.collection('API', [D.request('Alpha'), D.request('Beta')]);
  const s = await openSession({ realRoutes: ROUTES, prepare: (dir) => D.writeData(dir, { collections: [api] }) });
  try {
    const { page } = s;
    const held = await hold(page, '**/rpc/import/openapi', { when: 'before' });
    await page.click('#btnOpenImport');
    await page.click('#importTabs [data-key="openapi"]');
    await page.fill('#openapiText', JSON.stringify({ openapi: '3.0.0', info: { title: 'Imported', version: '1' },
      paths: { '/x': { get: { summary: 'X' } } } }));
    await page.click('#btnImportGo');
    await held.waitHeld();
    await page.keyboard.press('Escape');
    await page.click(reqRow('Beta'), { button: 'right' });
    await page.click('#ctxMenu .ctx-item:text-is("Delete Request")');
    await pollUntil(() => s.rpcLog.some((c) => c.path === '/rpc/collection/delete-request' && c.answered));
    await waitUntil(page, () => !document.querySelector('#sidebarList .s-item .s-label') ||
      ![...document.querySelectorAll('#sidebarList .s-item .s-label')].some((e) => e.textContent === 'Beta'));
    assert.equal(await page.locator(reqRow('Beta')).count(), 0);
    assert.ok(!s.rpcLog.find((c) => c.path === '/rpc/import/openapi').answered, 'the import is still on its way');
    await held.release();
    await waitUntil(page, () => Core.state.collections.some((c) => c.name === 'Imported'));
    assert.equal(await page.locator(reqRow('Beta')).count(), 0);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
