'use strict';
// The environments dialog in headless Chromium against the backend: create, rename,
// activate, delete, export, the variable grid, and saves that never lose typing.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { openSession, closeBrowser, waitUntil, pollUntil, screenshot, backendCall, tempDir } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

const env = (name, vars) => ({
  id: crypto.randomUUID(), name: name,
  variables: vars.map(([key, value, secret]) => ({ enabled: true, key, value, secret: !!secret })),
});

const calls = (s, p) => s.rpcLog.filter((c) => c.path === p);
const segments = (page) => page.$$eval('#envBody .env-seg .seg-opt', (els) => els.map((e) => e.textContent + (e.classList.contains('active') ? ' *' : '')));
// Each line: its check box's class names, its key and value, and whether it is secret.
const gridRows = (page) => page.$$eval('#envBody .kv-line', (els) => els.map((e) => {
  const checkBoxes = e.querySelectorAll('.cb');
  return (e.classList.contains('ghost') ? 'ghost ' : '') + '[' + checkBoxes[0].className + '] ' +
    e.querySelector('.kv-in.env-key').value + '=' + e.querySelector('.kv-in.env-value').value +
    (checkBoxes[1].getAttribute('aria-checked') === 'true' ? ' (secret)' : '');
}));

async function backendEnv(page, name) {
  const b = await backendCall(page, '/rpc/bootstrap');
  return { env: b.environments.find((e) => e.name === name), active: b.active_env_id, all: b.environments.map((e) => e.name) };
}

test('environments: create from none, rename, activate, delete the active one', async () => {
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])] }) });
  try {
    const { page } = s;
    assert.deepEqual(await page.evaluate(() => Core.state.environments), []);
    await page.click('#btnOpenVars');
    assert.equal(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')), true);
    assert.deepEqual(await segments(page), []);
    assert.equal(await page.$('#envNameInput'), null);

    await page.click('#btnNewEnv');
    await waitUntil(page, () => Core.state.environments.length === 1 && document.getElementById('envNameInput'));
    assert.equal(await page.inputValue('#envNameInput'), 'Env 1');
    // The label follows the new environment's choice, whose reply may come after the list's.
    await waitUntil(page, () => document.getElementById('envLabel').textContent === 'Env 1');
    assert.equal(await page.$eval('#envBody .env-active-label', (e) => e.textContent), 'Active');
    assert.deepEqual(await gridRows(page), ['ghost [cb ghost] =']);
    // The backend holds the choice once its call is answered, which may be after the label.
    await pollUntil(async () => { const b = await backendEnv(page, 'Env 1'); return b.env && b.active === b.env.id; });
    const first = await backendEnv(page, 'Env 1');
    assert.equal(first.active, first.env.id);

    await page.click('#btnNewEnv');
    await waitUntil(page, () => Core.state.environments.length === 2 && document.getElementById('envNameInput').value === 'Env 2');
    assert.deepEqual(await segments(page), ['Env 1', 'Env 2 *']);
    await page.fill('#envNameInput', '  Staging  ');
    await page.press('#envNameInput', 'Tab');
    await waitUntil(page, () => Core.state.environments.some((e) => e.name === 'Staging'));
    await waitUntil(page, () => !document.querySelector('#envBody .env-seg').textContent.includes('Env 2'));
    await pollUntil(async () => (await backendEnv(page, 'Staging')).env);
    assert.ok((await backendEnv(page, 'Staging')).env);
    await waitUntil(page, () => document.getElementById('envLabel').textContent === 'Staging');
    // A blank name becomes "Environment".
    await page.fill('#envNameInput', '   ');
    await page.press('#envNameInput', 'Tab');
    await waitUntil(page, () => Core.state.environments.some((e) => e.name === 'Environment'));

    await page.click('#envBody .seg-opt:text-is("Env 1")');
    assert.deepEqual(await segments(page), ['Env 1 *', 'Environment']);
    await page.click('#envBody button:text-is("Set Active")');
    await waitUntil(page, () => document.getElementById('envLabel').textContent === 'Env 1');
    await pollUntil(async () => (await backendEnv(page, 'Env 1')).active === first.env.id);
    assert.equal((await backendEnv(page, 'Env 1')).active, first.env.id);
    await screenshot(page, 'env-dialog');

    // Deleting the active one: the backend's new active id, and the first remaining edited.
    await page.click('#envBody button:text-is("Delete")');
    await waitUntil(page, () => Core.state.environments.length === 1);
    const after = await backendEnv(page, 'Environment');
    assert.equal(after.active, after.env.id);
    assert.equal(await page.evaluate(() => Core.state.activeEnvId), after.env.id);
    assert.deepEqual(await segments(page), ['Environment *']);
    assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'Environment');
    // New names count the environments there are.
    await page.click('#btnNewEnv');
    await waitUntil(page, () => Core.state.environments.length === 2 && document.getElementById('envNameInput').value === 'Env 2');
    assert.deepEqual(await segments(page), ['Environment', 'Env 2 *']);
    // A name still being typed when Escape closes the dialog is kept.
    await page.click('#envNameInput');
    await page.keyboard.press('End');
    await page.keyboard.type(' Prod');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')), false);
    await pollUntil(async () => (await backendEnv(page, 'Env 2 Prod')).env);
    assert.ok((await backendEnv(page, 'Env 2 Prod')).env);
    assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'Env 2 Prod');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('variable grid: trailing blank row, secret, remove, export saves first', async () => {
  const dev = env('Dev', [['base_url', 'https://dev.test'], ['token', 't0']]);
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], environments: [dev] }) });
  const out = tempDir('sorvel-env-export-');
  try {
    const { page } = s;
    await page.click('#btnOpenVars');
    assert.deepEqual(await gridRows(page), ['[cb checked] base_url=https://dev.test', '[cb checked] token=t0', 'ghost [cb ghost] =']);
    assert.deepEqual(await page.$$eval('#envBody .env-var-head span', (els) => els.map((e) => e.textContent)), ['', 'Variable', 'Value', 'Secret', '']);

    // The first character typed into the blank row adds a new blank row at once.
    await page.click('#envBody .kv-line >> nth=2 >> .env-key');
    await page.keyboard.type('n');
    assert.deepEqual(await gridRows(page), ['[cb checked] base_url=https://dev.test', '[cb checked] token=t0', '[cb checked] n=', 'ghost [cb ghost] =']);
    const saves = calls(s, '/rpc/env/save').length;
    await page.keyboard.type('ew');
    await page.clock.runFor(219);
    assert.equal(calls(s, '/rpc/env/save').length, saves);
    await page.clock.runFor(1);
    const saved = async () => (await backendEnv(page, 'Dev')).env.variables.map((v) => v.key + '=' + v.value + (v.enabled ? '' : ' off') + (v.secret ? ' secret' : ''));
    await pollUntil(async () => (await saved()).includes('new='));
    assert.deepEqual(await saved(), ['base_url=https://dev.test', 'token=t0', 'new=', '=']);

    // The blank row's checkbox cannot be clicked.
    await page.click('#envBody .kv-line >> nth=3 >> .cb >> nth=0', { force: true });
    assert.deepEqual((await gridRows(page))[3], 'ghost [cb ghost] =');
    await page.click('#envBody .kv-line >> nth=0 >> .cb >> nth=0');
    await page.click('#envBody .kv-line >> nth=1 >> .env-secret-cell .cb');
    assert.equal(await page.getAttribute('#envBody .kv-line >> nth=1 >> .env-value', 'type'), 'password');
    await page.click('#envBody .kv-line >> nth=2 >> .kv-rm');
    assert.deepEqual(await gridRows(page), ['[cb] base_url=https://dev.test', '[cb checked] token=t0 (secret)', 'ghost [cb ghost] =']);
    await pollUntil(async () => !(await saved()).includes('new='));
    assert.deepEqual(await saved(), ['base_url=https://dev.test off', 'token=t0 secret', '=']);

    // Typing not yet saved is saved before the export.
    await page.click('#envBody .kv-line >> nth=1 >> .env-value');
    await page.keyboard.press('End');
    await page.keyboard.type('-late');
    const file = path.join(out, 'chosen-name.env');
    await s.backend.command('dialog ' + file);
    await page.click('#envBody button:text-is("Export .env")');
    await waitUntil(page, () => document.getElementById('toast').textContent.startsWith('Saved '));
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Saved chosen-name.env', 'the file written, not the suggested name');
    // The save dialog names what it saves (the backend's announcement may come after the reply).
    await pollUntil(() => s.backend.lines.some((l) => l.startsWith('DIALOG ')));
    const shown = s.backend.lines.filter((l) => l.startsWith('DIALOG ')).map((l) => JSON.parse(l.slice(7)));
    assert.deepEqual(shown.map((d) => [d.kind, d.suggested_name, d.title]), [['save', 'Dev.env', 'Export Environment "Dev" (.env)']]);
    assert.match(fs.readFileSync(file, 'utf8'), /token=t0-late/);
    assert.equal(await page.$eval('#envBody button:text-is("Export JSON")', (e) => e.title), 'Save as Postman Environment JSON');
    await s.backend.command('dialog-cancel');
    const toasts = await page.$eval('#toast', (e) => e.textContent);
    await page.click('#envBody button:text-is("Export JSON")');
    await waitUntil(page, (n) => n, calls(s, '/rpc/export/env').length);
    await page.waitForTimeout(100);
    assert.equal(await page.$eval('#toast', (e) => e.textContent), toasts);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('typing is never lost: saves chained across slow replies, switching and closing within 220 ms', async () => {
  const a = env('Alpha', [['k', 'v']]);
  const b = env('Bravo', [['q', 'w']]);
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], environments: [a, b] }) });
  try {
    const { page } = s;
    const held = [];
    await page.route('**/rpc/env/save', (route) => { held.push(route); });
    await page.click('#btnOpenVars');
    assert.deepEqual(await segments(page), ['Alpha *', 'Bravo']);
    const value = '#envBody .kv-line >> nth=0 >> .env-value';
    await page.click(value);
    await page.keyboard.press('End');

    await page.keyboard.type('1');
    await page.clock.runFor(220);
    await pollUntil(() => held.length >= 1);
    assert.equal(held.length, 1);
    assert.equal(JSON.parse(held[0].request().postData()).variables[0].value, 'v1');

    // A second timed save waits for the first reply.
    await page.keyboard.type('2');
    await page.clock.runFor(220);
    await page.keyboard.type('3');
    await page.waitForTimeout(100);
    assert.equal(held.length, 1);
    await held[0].continue();
    await pollUntil(() => held.length >= 2);
    assert.equal(held.length, 2);
    // The older reply did not overwrite the text in the page; the next save carries all of it.
    assert.equal(JSON.parse(held[1].request().postData()).variables[0].value, 'v123');
    assert.equal(await page.evaluate(() => Core.state.environments[0].variables[0].value), 'v123');
    assert.equal(await page.inputValue(value), 'v123');
    await held[1].continue();
    await page.unroute('**/rpc/env/save');
    await page.clock.runFor(220);
    await pollUntil(async () => (await backendEnv(page, 'Alpha')).env.variables[0].value === 'v123');
    assert.equal((await backendEnv(page, 'Alpha')).env.variables[0].value, 'v123');

    // Switching to another environment within 220 ms saves the first at once.
    await page.keyboard.type('4');
    await page.click('#envBody .seg-opt:text-is("Bravo")');
    await pollUntil(async () => (await backendEnv(page, 'Alpha')).env.variables[0].value === 'v1234');
    assert.equal((await backendEnv(page, 'Alpha')).env.variables[0].value, 'v1234');
    assert.equal(await page.inputValue(value), 'w');

    // And so does closing the dialog.
    await page.click(value);
    await page.keyboard.press('End');
    await page.keyboard.type('x');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#envBackdrop', (e) => e.classList.contains('open')), false);
    await pollUntil(async () => (await backendEnv(page, 'Bravo')).env.variables[0].value === 'wx');
    assert.equal((await backendEnv(page, 'Bravo')).env.variables[0].value, 'wx');
    // The timer left nothing behind to send later.
    const count = calls(s, '/rpc/env/save').length;
    await page.clock.runFor(500);
    await page.waitForTimeout(100);
    assert.equal(calls(s, '/rpc/env/save').length, count);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a variable typed right after naming a new environment is kept: the click that commits the name lands', async () => {
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])] }) });
  try {
    const { page } = s;
    await page.click('#btnOpenVars');
    await page.click('#btnNewEnv');
    await waitUntil(page, () => Core.state.environments.length === 1 && document.getElementById('envNameInput'));
    await page.click('#envNameInput');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Staging');
    // The click on the blank cell is what commits the name.
    await page.click('#envBody .kv-line >> nth=0 >> .env-key');
    await page.keyboard.type('base');
    await page.keyboard.press('Tab');
    await page.keyboard.type('https://staging.test');
    assert.deepEqual(await gridRows(page), ['[cb checked] base=https://staging.test', 'ghost [cb ghost] =']);
    assert.deepEqual(await segments(page), ['Staging *']);
    assert.equal(await page.inputValue('#envNameInput'), 'Staging');
    await page.clock.runFor(220);
    const stored = async () => {
      const e = (await backendEnv(page, 'Staging')).env;
      return e ? e.variables.filter((v) => v.key || v.value).map((v) => v.key + '=' + v.value) : null;
    };
    await pollUntil(async () => JSON.stringify(await stored()) === '["base=https://staging.test"]');
    assert.deepEqual(await stored(), ['base=https://staging.test']);

    // Enter commits a name too, and the field keeps the focus.
    await page.click('#envNameInput');
    await page.keyboard.press('End');
    await page.keyboard.type(' EU');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => document.querySelector('#envBody .env-seg').textContent === 'Staging EU');
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'envNameInput');
    // A name committed by a click on a button of the dialog: the button acts too.
    await page.keyboard.type(' 2');
    await page.click('#btnNewEnv');
    await waitUntil(page, () => Core.state.environments.length === 2 && document.getElementById('envNameInput').value === 'Env 2');
    assert.deepEqual(await segments(page), ['Staging EU 2', 'Env 2 *']);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('the dialog stays where it is while rows are added and removed', async () => {
  const dev = env('Dev', [['base_url', 'https://dev.test'], ['token', 't0']]);
  const s = await openSession({
    viewport: { width: 1320, height: 820 },
    prepare: (dir) => D.writeData(dir, { collections: [D.collection('C', [D.request('R')])], environments: [dev] }),
  });
  try {
    const { page } = s;
    const top = () => page.$eval('#envBackdrop .dialog', (e) => e.getBoundingClientRect().top);
    await page.click('#btnOpenVars');
    const first = await top();
    // Typing into the blank row adds a row below it.
    await page.click('#envBody .kv-line >> nth=2 >> .env-key');
    await page.keyboard.type('n');
    await waitUntil(page, () => document.querySelectorAll('#envBody .kv-line').length === 4);
    assert.equal(await top(), first, 'after a row was added');
    await page.click('#envBody .kv-line >> nth=0 >> .kv-rm');
    await waitUntil(page, () => document.querySelectorAll('#envBody .kv-line').length === 3);
    assert.equal(await top(), first, 'after a row was removed');
    // A new environment has one row only.
    await page.click('#btnNewEnv');
    await waitUntil(page, () => document.querySelectorAll('#envBody .kv-line').length === 1);
    assert.equal(await top(), first, 'with another environment');
    await screenshot(page, 'env-dialog-anchored');
  } finally {
    await s.close();
  }
});
