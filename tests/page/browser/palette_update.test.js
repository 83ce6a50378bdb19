'use strict';
// The command palette and the update dialog in headless Chromium against the backend; the
// update check and install reach a local update server named by SORVEL_UPDATE_URL.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, screenshot } = require('../support/harness.js');

test.after(closeBrowser);

const PLATFORM = process.arch === 'arm64' ? 'linux_aarch64' : 'linux_x86_64';

// The update service: the manifest the tests set, and a package download that can be held.
const updates = {
  manifest: null,
  status: 200,
  holdDownload: null,
  server: null,
  base: '',
};

function manifest(fields, asset) {
  return Object.assign({
    app: 'sorvel', version: '0.5.0', min_supported_version: '', published_at: '2026-12-01',
    notes_en: '', notes_vi: '',
    platforms: { [PLATFORM]: Object.assign({ url: updates.base + '/pkg/sorvel.tar.gz', sha256: 'ab'.repeat(32), size_bytes: 0 }, asset || {}) },
  }, fields || {});
}

test.before(async () => {
  updates.server = http.createServer(async (req, res) => {
    if (req.url === '/latest.json') {
      res.writeHead(updates.status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(updates.manifest));
      return;
    }
    if (req.url.startsWith('/pkg/')) {
      if (updates.holdDownload) await updates.holdDownload;
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end('not the package the digest names');
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => updates.server.listen(0, '127.0.0.1', r));
  updates.base = 'http://127.0.0.1:' + updates.server.address().port;
  // The backend started by each session reads it from its environment.
  process.env.SORVEL_UPDATE_URL = updates.base + '/latest.json';
});

test.after(() => new Promise((done) => {
  updates.server.closeAllConnections();
  updates.server.close(() => done());
}));

const ROUTES = [['GET', '/rpc/update/check'], ['POST', '/rpc/update/install'], ['POST', '/rpc/env/select']];

async function session(t, prepare) {
  const s = await openSession({ realRoutes: ROUTES, prepare: prepare });
  // The first check runs 1200 ms after boot, which the clock has already passed.
  await waitUntil(s.page, () => Core.state.updateChecking === false);
  return s;
}

const dialogOpen = (page) => page.$eval('#updateBackdrop', (e) => e.classList.contains('open'));
const closeHidden = (page) => page.$eval('#btnCloseUpdate', (e) => e.hidden);
const bodyText = (page) => page.$eval('#updateModalBody', (e) => e.innerText);

test('update: up to date, then an update offered with notes shown as text', async (t) => {
  updates.manifest = manifest({ version: '0.5.0' });
  updates.status = 200;
  const s = await session(t);
  try {
    const { page } = s;
    assert.equal(await dialogOpen(page), false);
    assert.equal(await page.$eval('#updateBadgeTxt', (e) => e.textContent), 'v' + (await page.evaluate(() => Core.state.appVersion)));
    assert.equal(await page.$eval('#btnUpdateApp', (e) => e.title), 'Check for App Updates');
    await page.click('#btnUpdateApp');
    assert.equal(await dialogOpen(page), true);
    assert.match(await bodyText(page), /You’re up to date/);
    assert.match(await bodyText(page), /Sorvel v0\.5\.0 is currently the newest version available\./);
    // The service named is the one the backend asks: here SORVEL_UPDATE_URL's host.
    const host = updates.base.replace('http://', '');
    assert.match(await bodyText(page), new RegExp('Verified via ' + host.replace(/\./g, '\\.') + '\n'));
    assert.equal(await closeHidden(page), false);
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/rpc/update/check', async (route) => { await held; await route.continue(); });
    await page.click('#btnUpdateCheckAgain');
    await waitUntil(page, () => Core.state.updateChecking === true);
    assert.equal(await bodyText(page), 'Checking ' + host + ' for updates…');
    release();
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Sorvel v0.5.0 is up to date');
    await page.unroute('**/rpc/update/check');

    // Now a newer version with notes holding markup.
    updates.manifest = manifest({ version: '0.6.0', notes_en: '<b>Faster</b> sends\n<img src=x onerror="window.__pwned=1">Fixes' },
      { size_bytes: 15728640, sha256: 'ABCDEF0123456789'.repeat(4) });
    await page.click('#btnUpdateCheckAgain');
    await waitUntil(page, () => document.getElementById('btnUpdateInstall'));
    assert.equal(await page.$eval('#updateNotes', (e) => e.textContent), '<b>Faster</b> sends\n<img src=x onerror="window.__pwned=1">Fixes');
    assert.equal(await page.$$eval('#updateModalBody b, #updateModalBody img', (els) => els.length), 0);
    assert.equal(await page.$eval('#updateNotes', (e) => getComputedStyle(e).whiteSpace), 'pre-wrap');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.match(await bodyText(page), /Sorvel v0\.6\.0/);
    assert.match(await bodyText(page), /Current: v0\.5\.0 · 15\.0 MB/);
    assert.match(await bodyText(page), /SHA-256: ABCDEF012345…/);
    assert.equal(await page.$eval('#btnUpdateInstall', (e) => e.textContent), 'Update & Restart');
    assert.equal(await page.$eval('#updateBadgeTxt', (e) => e.textContent), 'Update v0.6.0');
    assert.equal(await page.$eval('#updateBadgeDot', (e) => getComputedStyle(e).display !== 'none'), true);
    assert.equal(await page.$eval('#btnUpdateApp', (e) => e.title), 'New version v0.6.0 available — click to update');
    await screenshot(page, 'update-available');
    await page.click('#btnUpdateLater');
    assert.equal(await dialogOpen(page), false);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('update: a required update opens by itself and cannot be dismissed', async (t) => {
  updates.manifest = manifest({ version: '0.7.0', min_supported_version: ' 0.6.0 ' });
  updates.status = 200;
  const s = await session(t);
  try {
    const { page } = s;
    await waitUntil(page, () => document.getElementById('updateBackdrop').classList.contains('open'));
    assert.equal(await closeHidden(page), true);
    assert.equal(await page.$$eval('#btnUpdateLater', (els) => els.length), 0);
    assert.match(await bodyText(page), /Required Update · Versions below v0\.6\.0 are no longer supported\./);
    assert.match(await bodyText(page), /Performance improvements and bug fixes\./);
    await page.keyboard.press('Escape');
    assert.equal(await dialogOpen(page), true);
    await page.mouse.click(5, 5);
    assert.equal(await dialogOpen(page), true);
    await screenshot(page, 'update-forced');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('update: a required update holds the page: no shortcut, palette command or typing reaches it', async (t) => {
  updates.manifest = manifest({ version: '0.5.0' });
  updates.status = 200;
  const s = await session(t);
  if (!s) return;
  try {
    const { page } = s;
    const isOpen = (id) => page.$eval('#' + id, (e) => e.classList.contains('open'));
    const before = await page.evaluate(() => ({ tabs: Core.state.tabs.length, url: document.getElementById('urlInput').value }));
    await page.click('#urlInput');
    await page.keyboard.press('Control+k');
    await page.clock.runFor(20);
    await page.keyboard.type('new sse');
    assert.equal(await isOpen('cmdkBackdrop'), true);

    // The required update arrives while the palette is open (as from the check's timer).
    updates.manifest = manifest({ version: '0.7.0', min_supported_version: '0.6.0' });
    await page.evaluate(() => Update.checkAppUpdate(false));
    assert.equal(await dialogOpen(page), true);
    assert.equal(await isOpen('cmdkBackdrop'), false, 'the palette closed under the dialog');
    await page.keyboard.press('Enter');
    for (const key of ['Control+k', 'Control+t', 'Control+w', 'Control+s', 'Control+Enter', 'Control+l']) {
      await page.keyboard.press(key);
    }
    await page.keyboard.type('typed');
    for (let i = 0; i < 6; i++) await page.keyboard.press('Tab');
    await page.keyboard.type('x');
    assert.equal(await isOpen('cmdkBackdrop'), false);
    assert.equal(await isOpen('saveBackdrop'), false);
    const after = await page.evaluate(() => ({ tabs: Core.state.tabs.length, url: document.getElementById('urlInput').value }));
    assert.deepEqual(after, before);
    assert.equal(s.rpcLog.some((e) => e.path === '/rpc/send' || e.path === '/rpc/collection/save-request'), false);
    assert.equal(await page.evaluate(() => document.getElementById('workspace').contains(document.activeElement) ||
      document.getElementById('chromeBar').contains(document.activeElement)), false, 'no focus behind the dialog');
    // The chrome bar cannot be clicked either.
    await page.click('#btnNewTab', { force: true });
    assert.equal(await page.evaluate(() => Core.state.tabs.length), before.tabs);
    assert.equal(await dialogOpen(page), true);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('update: installing locks the dialog; a failed install says why and can be retried', async (t) => {
  updates.manifest = manifest({ version: '0.6.0' });
  updates.status = 200;
  const s = await session(t);
  let release;
  updates.holdDownload = new Promise((r) => { release = r; });
  try {
    const { page } = s;
    await page.click('#btnUpdateApp');
    await waitUntil(page, () => document.getElementById('btnUpdateInstall'));
    await page.click('#btnUpdateInstall');
    await waitUntil(page, () => Core.state.updateInstalling === true);
    assert.match(await bodyText(page), /Downloading & verifying update…/);
    assert.match(await bodyText(page), /installing Sorvel v0\.6\.0\. The app will restart automatically\./);
    assert.equal(await closeHidden(page), true);
    await page.keyboard.press('Escape');
    assert.equal(await dialogOpen(page), true);
    const install = s.rpcLog.find((e) => e.path === '/rpc/update/install');
    assert.deepEqual(install.body, { download_url: updates.base + '/pkg/sorvel.tar.gz', sha256: 'ab'.repeat(32), version: '0.6.0' });

    release();
    await waitUntil(page, () => Core.state.updateInstalling === false);
    const error = await page.$eval('#updateErrorText', (e) => ({ text: e.textContent, color: getComputedStyle(e).color }));
    assert.ok(error.text.length > 0, 'the reason shows');
    assert.equal(error.color, 'rgb(185, 28, 28)');
    assert.equal(await closeHidden(page), false);
    await page.click('#btnUpdateRetry');
    await waitUntil(page, () => document.getElementById('btnUpdateInstall'));
    assert.equal(await page.$eval('#btnUpdateInstall', (e) => e.disabled), false);
    await page.keyboard.press('Escape');
    assert.equal(await dialogOpen(page), false);
    assert.deepEqual(s.errors, []);
  } finally {
    updates.holdDownload = null;
    await s.close();
  }
});

test('update: a failing check shows the reason, keeps the last result and Check Again recovers', async (t) => {
  updates.manifest = manifest({ version: '0.5.0' });
  updates.status = 500;
  const s = await session(t);
  try {
    const { page } = s;
    assert.equal(await page.evaluate(() => Core.state.updateError), 'Update server returned HTTP 500 Internal Server Error');
    await page.click('#btnUpdateApp');
    await waitUntil(page, () => document.getElementById('updateErrorText'));
    updates.status = 200;
    // A check whose call gets no reply at all also says why.
    await page.route('**/rpc/update/check', (route) => route.abort());
    await page.click('#btnUpdateRetry');
    await waitUntil(page, () => Core.state.updateChecking === false && document.getElementById('updateErrorText'));
    assert.ok((await page.$eval('#updateErrorText', (e) => e.textContent)).length > 0);
    await page.unroute('**/rpc/update/check');
    await page.click('#btnUpdateRetry');
    await waitUntil(page, () => document.getElementById('btnUpdateCheckAgain'));
    assert.match(await bodyText(page), /You’re up to date/);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

// A collection of 40 requests (one named with markup) and two environments.
function preparePalette(dir) {
  fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'collections'), { recursive: true });
  const envs = [['Staging', 'e0000000-0000-4000-8000-000000000001'], ['Production', 'e0000000-0000-4000-8000-000000000002']];
  envs.forEach(([name, id]) => fs.writeFileSync(path.join(dir, 'environments', name + '.json'),
    JSON.stringify({ id: id, name: name, variables: [] })));
  const requests = [];
  for (let i = 0; i < 40; i++) {
    requests.push({
      id: crypto.randomUUID(), name: i === 39 ? 'Zebra <b>last</b>' : 'Orders ' + String(i).padStart(2, '0'),
      method: i % 2 ? 'POST' : 'GET', url: 'https://shop.example.test/orders/' + i, params: [], headers: [],
      auth: { type: 'none' }, body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
      folder_path: i < 5 ? ['Admin'] : [],
    });
  }
  fs.writeFileSync(path.join(dir, 'collections', 'shop.json'), JSON.stringify({ id: crypto.randomUUID(), name: 'Shop', description: '', requests: requests }));
}

test('palette: grouped list cut at 30, ranking, keyboard navigation and running entries', async (t) => {
  updates.manifest = manifest({ version: '0.5.0' });
  updates.status = 200;
  const s = await session(t, preparePalette);
  try {
    const { page } = s;
    const items = () => page.$$eval('#cmdkList .cmdk-item', (els) => els.map((e) => ({
      label: e.querySelector('.cmdk-label').textContent, hint: e.querySelector('.cmdk-sub').textContent,
      method: e.querySelector('.t-method') ? e.querySelector('.t-method').textContent : null, active: e.classList.contains('active'),
    })));
    await page.keyboard.press('Control+k');
    assert.equal(await page.$eval('#cmdkBackdrop', (e) => e.classList.contains('open')), true);
    await page.clock.runFor(20);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cmdkInput');
    let rows = await items();
    assert.equal(rows.length, 30);
    assert.deepEqual(await page.$$eval('#cmdkList .cmdk-group-lbl', (els) => els.map((e) => e.textContent)), ['Commands', 'Environments', 'Collections']);
    assert.deepEqual(rows[0], { label: 'Send / Connect Request', hint: 'Ctrl+↵', method: null, active: true });
    await screenshot(page, 'palette');
    assert.equal(rows.find((r) => r.label === 'Check for App Updates').hint, 'v' + (await page.evaluate(() => Core.state.appVersion)));
    assert.ok(rows.some((r) => r.label === 'Switch Environment: No Environment' && r.hint === 'Active'));
    assert.deepEqual(rows.find((r) => r.label === 'Shop / Admin / Orders 00'), { label: 'Shop / Admin / Orders 00', hint: 'https://shop.example.test/orders/0', method: 'GET', active: false });
    assert.equal(rows.some((r) => r.label.includes('Zebra')), false, 'beyond the cut');

    // Arrow Up on the first row wraps to the last; Down wraps back.
    await page.keyboard.press('ArrowUp');
    rows = await items();
    assert.equal(rows[29].active, true);
    await page.keyboard.press('ArrowDown');
    assert.equal((await items())[0].active, true);

    // Typing ranks: a substring early in the label wins, saved requests are reached.
    await page.keyboard.type('zebra');
    rows = await items();
    assert.equal(rows[0].label, 'Shop / Zebra <b>last</b>');
    assert.equal(await page.$$eval('#cmdkList b', (els) => els.length), 0);
    assert.equal(await page.$$eval('#cmdkList .cmdk-group-lbl', (els) => els.length), 0);
    await page.fill('#cmdkInput', 'send');
    await page.dispatchEvent('#cmdkInput', 'input');
    assert.equal((await items())[0].label, 'Send / Connect Request');
    await page.fill('#cmdkInput', 'orders');
    await page.dispatchEvent('#cmdkInput', 'input');
    assert.equal((await items()).length, 30);
    await page.fill('#cmdkInput', 'qqqqqq');
    await page.dispatchEvent('#cmdkInput', 'input');
    assert.equal(await page.$eval('#cmdkList', (e) => e.textContent), 'No matching commands or requests');

    // "sw env" scores by subsequence; Enter runs the highlighted switch.
    await page.fill('#cmdkInput', 'sw env');
    await page.dispatchEvent('#cmdkInput', 'input');
    rows = await items();
    assert.ok(rows.some((r) => r.label === 'Switch Environment: Staging'));
    const idx = rows.findIndex((r) => r.label === 'Switch Environment: Staging');
    for (let i = 0; i < idx; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#cmdkBackdrop', (e) => e.classList.contains('open')), false);
    await waitUntil(page, () => Core.state.activeEnvId === 'e0000000-0000-4000-8000-000000000001');
    assert.ok(s.rpcLog.some((e) => e.path === '/rpc/env/select' && e.body.env_id === 'e0000000-0000-4000-8000-000000000001'));
    assert.equal(await page.$eval('#envLabel', (e) => e.textContent), 'Staging');

    // A click opens a saved request; Escape closes the palette.
    await page.click('#btnCmdPalette');
    await page.clock.runFor(20);
    await page.keyboard.type('zebra');
    await page.click('#cmdkList .cmdk-item');
    assert.equal(await page.evaluate(() => Core.activeTab().request.name), 'Zebra <b>last</b>');
    await page.keyboard.press('Control+k');
    await page.clock.runFor(20);
    await page.keyboard.type('new sse');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => Core.activeTab().request.method), 'SSE');
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#cmdkBackdrop', (e) => e.classList.contains('open')), false);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
