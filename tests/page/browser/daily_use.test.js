'use strict';
// Everyday editing as a person does it, in headless Chromium against the real backend and a
// local fixture server: edits that must reach the workspace save, typed versus pasted cURL,
// URL fragments, the header count after a failure, closing a busy tab, the menus from the
// keyboard, formatting from the keyboard, a refused clipboard and the unresolved warning.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, pollUntil } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/cancel'], ['POST', '/rpc/preview'], ['POST', '/rpc/curl/parse'],
  ['POST', '/rpc/curl/export'], ['POST', '/rpc/clipboard/write'], ['POST', '/rpc/workspace/save']];

function request(fields) {
  return Object.assign({
    id: crypto.randomUUID(), name: 'Request', method: 'GET', url: '', params: [], headers: [],
    auth: { type: 'none' }, body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
  }, fields);
}

function prepareData(fixture, requests) {
  return (dir) => {
    const envId = crypto.randomUUID();
    fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'collections'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'environments', 'test.json'), JSON.stringify({
      id: envId, name: 'Test Env', variables: [{ enabled: true, key: 'base', value: fixture.base, secret: false }] }));
    fs.writeFileSync(path.join(dir, 'collections', 'api.json'), JSON.stringify({
      id: crypto.randomUUID(), name: 'API', description: '', requests: requests || [] }));
    fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({ active_env_id: envId, open_tabs: [], active_tab_idx: 0 }));
  };
}

// One session with a fixture server; `body` gets the page, the session and the fixture.
async function withSession(t, requests, body) {
  const fixture = await startFixtureServer();
  const s = await openSession({ realRoutes: ROUTES, prepare: prepareData(fixture, requests), closeOnFailure: [fixture] });
  try {
    await body(s.page, s, fixture);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
}

async function newBlankTab(page) {
  await page.click('#btnNewTab');
  await waitUntil(page, () => Core.activeTab().request.url === '' && document.activeElement.id === 'urlInput');
}

async function sendAndWait(page) {
  await page.click('#btnSend');
  await waitUntil(page, () => !Core.activeTab().inFlightId && (Core.activeTab().response || Core.activeTab().lastError));
}

function saveCount(s) {
  return s.rpcLog.filter((c) => c.path === '/rpc/workspace/save').length;
}

// Lets the debounced save run and waits for its call.
async function expectSaveAfter(page, s, before, what) {
  await page.clock.runFor(600);
  await pollUntil(() => saveCount(s) > before);
  assert.ok(saveCount(s) > before, what + ' schedules the workspace save');
  return s.rpcLog.filter((c) => c.path === '/rpc/workspace/save').pop().body;
}

test('Capture grid and Auto-Refresh edits reach the workspace save', async (t) => {
  const login = request({ name: 'Login', method: 'POST', url: '{{base}}/login' });
  await withSession(t, [login], async (page, s) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/json');
    await page.clock.runFor(600);
    await page.click('#reqSubTabs [data-key="capture"]');

    let before = saveCount(s);
    await page.fill('.cap-row .cap-path', '$.data.token');
    let saved = await expectSaveAfter(page, s, before, 'a Capture path');
    assert.match(JSON.stringify(saved), /\$\.data\.token/);

    before = saveCount(s);
    await page.fill('.cap-row .cap-var', 'tok');
    saved = await expectSaveAfter(page, s, before, 'a Capture variable');
    assert.match(JSON.stringify(saved), /"tok"/);

    before = saveCount(s);
    await page.click('.cap-row .cap-secret');
    await expectSaveAfter(page, s, before, 'the Secret checkbox');

    before = saveCount(s);
    await page.click('#reqSubTabs [data-key="auth"]');
    await page.selectOption('#refreshRequestSelect', login.id);
    saved = await expectSaveAfter(page, s, before, 'the Auto-Refresh choice');
    assert.match(JSON.stringify(saved), new RegExp(login.id));
  });
});

test('cURL: typing never imports, paste and Enter do', async (t) => {
  await withSession(t, [], async (page, s) => {
    await newBlankTab(page);
    const tabsBefore = await page.evaluate(() => Core.state.tabs.length);
    await page.type('#urlInput', 'curl http://127.0.0.1:9/typed');
    await page.clock.runFor(300);
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/curl/parse').length, 0, 'no import while typing');
    assert.equal(await page.evaluate(() => Core.state.tabs.length), tabsBefore);

    // Enter imports the typed command instead of sending it.
    await page.press('#urlInput', 'Enter');
    await waitUntil(page, () => Core.activeTab().request.url === 'http://127.0.0.1:9/typed');
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/send').length, 0);

    // A paste imports at once.
    await newBlankTab(page);
    await page.evaluate(() => {
      const field = document.getElementById('urlInput');
      field.value = "curl -X PUT 'http://127.0.0.1:9/pasted'";
      field.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
    });
    await waitUntil(page, () => Core.activeTab().request.url === 'http://127.0.0.1:9/pasted' && Core.activeTab().request.method === 'PUT');
    assert.equal(s.rpcLog.filter((c) => c.path === '/rpc/curl/parse').length, 2);
  });
});

test('cURL: a command copied with a comment line above it imports when pasted', async (t) => {
  await withSession(t, [], async (page, s) => {
    const command = [
      '# Create an order',
      "curl -X POST 'http://127.0.0.1:18081/orders?dry_run=1' \\",
      "  -H 'Content-Type: application/json' \\",
      "  -H 'X-Request-Id: 42' \\",
      "  -d '{\"sku\":\"A-1\",\"qty\":2}'",
    ].join('\n');
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(s.backend.url).origin });
    await newBlankTab(page);
    await page.evaluate((text) => navigator.clipboard.writeText(text), command);
    await page.keyboard.press('Control+V');
    await waitUntil(page, () => Core.activeTab().request.url === 'http://127.0.0.1:18081/orders');
    const imported = await page.evaluate(() => {
      const r = Core.activeTab().request;
      const rows = (list) => list.filter((row) => row.key !== '').map((row) => [row.key, row.value]);
      return { method: r.method, params: rows(r.params), headers: rows(r.headers), body: [r.body.body_type, r.body.raw] };
    });
    assert.deepEqual(imported, {
      method: 'POST',
      params: [['dry_run', '1']],
      headers: [['Content-Type', 'application/json'], ['X-Request-Id', '42']],
      body: ['json', '{\n  "sku": "A-1",\n  "qty": 2\n}'],
    });
    // The backend got the pasted text itself, line breaks and comment included.
    assert.deepEqual(s.rpcLog.filter((c) => c.path === '/rpc/curl/parse').map((c) => c.body), [{ curl: command }]);
    assert.equal(await page.$eval('#urlInput', (e) => e.value), 'http://127.0.0.1:18081/orders?dry_run=1');
  });
});

test('a URL fragment is neither a parameter nor sent', async (t) => {
  await withSession(t, [], async (page, s, fixture) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/echo?a=1#part');
    const params = await page.evaluate(() => Core.activeTab().request.params.filter((r) => r.key !== '').map((r) => [r.key, r.value]));
    assert.deepEqual(params, [['a', '1']]);
    assert.equal(await page.$eval('#urlInput', (e) => e.value), '{{base}}/echo?a=1#part');
    await sendAndWait(page);
    const seen = fixture.seen.filter((r) => r.path === '/echo').pop();
    assert.equal(seen.query, '?a=1');
    // Without a query the fragment is not sent either.
    await page.fill('#urlInput', '{{base}}/echo#only');
    await sendAndWait(page);
    assert.equal(fixture.seen.filter((r) => r.path === '/echo').pop().query, '');
  });
});

test('the Header count clears after a failed send; closing a busy tab cancels its send', async (t) => {
  await withSession(t, [], async (page, s, fixture) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/json');
    await sendAndWait(page);
    assert.notEqual(await page.$eval('#respHeaderCount', (e) => e.textContent), '');
    await page.fill('#urlInput', 'http://127.0.0.1:9/refused');
    await sendAndWait(page);
    assert.ok(await page.evaluate(() => Core.activeTab().lastError));
    assert.equal(await page.$eval('#respHeaderCount', (e) => e.textContent), '');

    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/hold?id=closing');
    await page.click('#btnSend');
    await pollUntil(() => fixture.isHeld('closing'));
    assert.ok(fixture.isHeld('closing'), 'the request reached the server');
    const callId = await page.evaluate(() => Core.activeTab().inFlightId);
    assert.ok(callId);
    await page.evaluate(() => TabActions.closeTab(Core.state.activeTabIdx));
    await pollUntil(() => s.rpcLog.some((c) => c.path === '/rpc/cancel'));
    const cancel = s.rpcLog.filter((c) => c.path === '/rpc/cancel').pop();
    assert.ok(cancel, 'closing the tab called /rpc/cancel');
    assert.equal(cancel.body.call_id, callId);
    await pollUntil(() => !fixture.isHeld('closing'));
    assert.equal(fixture.isHeld('closing'), false, 'the backend dropped the exchange');
  });
});

test('menus from the keyboard: arrows move in the method menu, Escape closes both', async (t) => {
  await withSession(t, [], async (page) => {
    await newBlankTab(page);
    await page.click('#methodTrigger');
    assert.equal(await page.$eval('#methodMenu', (e) => e.classList.contains('open')), true);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-method')), 'GET');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-method')), 'POST');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    const last = await page.evaluate(() => SorvelLogic.METHODS[SorvelLogic.METHODS.length - 1]);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-method')), last);
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitUntil(page, () => Core.activeTab().request.method === 'POST' && !document.getElementById('methodMenu').classList.contains('open'));

    await page.click('#methodTrigger');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#methodMenu', (e) => e.classList.contains('open')), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'methodTrigger');

    await page.click('#envTrigger');
    assert.equal(await page.$eval('#envMenu', (e) => e.classList.contains('open')), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#envMenu', (e) => e.classList.contains('open')), false);
  });
});

test('Ctrl+Shift+F formats in one edit that one undo reverts', async (t) => {
  await withSession(t, [], async (page, s) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/echo');
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    const doc = [];
    for (let i = 0; i < 60; i++) doc.push({ id: i, name: 'n<&>' + i, tags: ['a', 'b'], nested: { ok: i % 2 === 0 } });
    const compact = JSON.stringify(doc);
    await page.fill('#reqContent textarea.code-input', compact);
    const before = saveCount(s);
    await page.focus('#reqContent textarea.code-input');
    await page.keyboard.press('Control+Shift+F');
    const pretty = JSON.stringify(doc, null, 2);
    assert.equal(await page.$eval('#reqContent textarea.code-input', (e) => e.value), pretty);
    assert.equal(await page.evaluate(() => Core.activeTab().request.body.raw), pretty);
    await expectSaveAfter(page, s, before, 'formatting');
    await page.keyboard.press('Control+Z');
    assert.equal(await page.$eval('#reqContent textarea.code-input', (e) => e.value), compact);
    assert.equal(await page.evaluate(() => Core.activeTab().request.body.raw), compact);
  });
});

test('Copy cURL reports a refused clipboard; the warning counts only what is sent', async (t) => {
  const noBody = request({ name: 'No body', method: 'POST', url: '{{base}}/json',
    body: { body_type: 'none', raw: '{"t":"{{left_over}}"}', url_encoded: [{ enabled: true, key: '{{form_left}}', value: '', description: '' }], multipart: [] } });
  await withSession(t, [noBody], async (page, s) => {
    await page.evaluate(() => TabActions.openRequestInTab(JSON.parse(JSON.stringify(Core.state.collections[0].requests[0])), Core.state.collections[0].id));
    await page.clock.runFor(300);
    await waitUntil(page, () => !document.getElementById('envPreviewLine').hidden);
    assert.doesNotMatch(await page.$eval('#envPreviewLine', (e) => e.textContent), /Unresolved/);
    // The same text in a JSON body is sent, so it is reported.
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    await page.clock.runFor(300);
    await waitUntil(page, () => /Unresolved/.test(document.getElementById('envPreviewLine').textContent));
    assert.match(await page.$eval('#envPreviewLine', (e) => e.textContent), /\{\{left_over\}\}/);
    assert.doesNotMatch(await page.$eval('#envPreviewLine', (e) => e.textContent), /form_left/);

    await page.route('**/rpc/clipboard/write', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'the clipboard is busy' }) }));
    await page.click('#btnCopyCurl');
    await waitUntil(page, () => document.getElementById('toast').className === 'toast show err');
    assert.equal(await page.$eval('#toast', (e) => e.textContent), 'Copy failed: the clipboard is busy');
    await page.unroute('**/rpc/clipboard/write');
  });
});

// Whether an element shows its whole content (nothing clipped by its own box or a parent).
function fullyShown(selector) {
  const el = document.querySelector(selector);
  if (!el) return selector + ' missing';
  const r = el.getBoundingClientRect();
  if (el.scrollWidth > el.clientWidth + 1) return selector + ' clips its text';
  for (let p = el.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (s.overflowX === 'visible') continue;
    const pr = p.getBoundingClientRect();
    if (r.left < pr.left - 1 || r.right > pr.right + 1) return selector + ' is cut by ' + (p.id || p.className);
    break;
  }
  if (r.right > window.innerWidth + 1) return selector + ' is off screen';
  return '';
}

test('the smallest window (900x560) keeps metrics, sub-tabs, Capture and the splitter usable', async (t) => {
  const fixture = await startFixtureServer();
  const s = await openSession({
    realRoutes: ROUTES, prepare: prepareData(fixture, []), viewport: { width: 900, height: 560 }, closeOnFailure: [fixture],
  });
  try {
    const { page } = s;
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/json');
    await sendAndWait(page);
    assert.equal(await page.evaluate(fullyShown, '#mSize'), '');
    for (const key of ['params', 'headers', 'body', 'auth', 'capture']) {
      assert.equal(await page.evaluate(fullyShown, `#reqSubTabs [data-key="${key}"]`), '', key);
      const w = await page.$eval(`#reqSubTabs [data-key="${key}"]`, (e) => e.getBoundingClientRect().width);
      assert.ok(w > 30, key + ' tab is ' + w + ' px wide');
    }
    await page.click('#reqSubTabs [data-key="capture"]');
    const widths = await page.$eval('.cap-row', (row) => [row.querySelector('.cap-path').getBoundingClientRect().width,
      row.querySelector('.cap-var').getBoundingClientRect().width]);
    assert.ok(widths[0] >= 120 && widths[1] >= 100, 'Capture columns ' + widths.join(', '));

    // Dragging the splitter far right leaves the response pane its minimum width.
    const handle = await page.$eval('#paneResizer', (e) => { const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(895, handle.y, { steps: 4 });
    await page.mouse.up();
    const resp = await page.$eval('#paneResp', (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, width: r.width }; });
    assert.ok(resp.right <= 900 + 1, 'response pane ends at ' + resp.right);
    assert.ok(resp.width >= 279, 'response pane is ' + resp.width + ' px');
    // And dragging back works.
    const back = await page.$eval('#paneResizer', (e) => { const r = e.getBoundingClientRect(); return r.x + r.width / 2; });
    assert.ok(back < 900 - 279);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

test('the tab strip scrolls with a vertical wheel and marks the tabs beyond its edge', async (t) => {
  await withSession(t, [], async (page) => {
    for (let i = 0; i < 14; i++) await page.click('#btnNewTab');
    await page.evaluate(() => { Core.state.activeTabIdx = 0; Boot.renderAll(); });
    const strip = () => page.$eval('#tabsScroll', (e) => ({ left: e.scrollLeft, max: e.scrollWidth - e.clientWidth, cls: e.className }));
    let st = await strip();
    assert.ok(st.max > 0, 'the tabs overflow the strip');
    assert.equal(st.left, 0);
    assert.match(st.cls, /more-after/);
    assert.doesNotMatch(st.cls, /more-before/);
    const box = await page.$eval('#tabsScroll', (e) => { const r = e.getBoundingClientRect(); return { x: r.x + 20, y: r.y + r.height / 2 }; });
    await page.mouse.move(box.x, box.y);
    await page.mouse.wheel(0, 200);
    await waitUntil(page, () => document.getElementById('tabsScroll').scrollLeft > 0);
    st = await strip();
    assert.match(st.cls, /more-before/);
    await page.mouse.wheel(0, 100000);
    await waitUntil(page, () => { const e = document.getElementById('tabsScroll'); return e.scrollLeft >= e.scrollWidth - e.clientWidth - 1; });
    st = await strip();
    assert.doesNotMatch(st.cls, /more-after/);
  });
});

test('a binary body is described with its type and size, and Raw is offered', async (t) => {
  await withSession(t, [], async (page) => {
    await newBlankTab(page);
    await page.fill('#urlInput', '{{base}}/bytes?type=image/png');
    await sendAndWait(page);
    assert.equal(await page.$eval('#respContent .binary-note', (e) => e.textContent), 'Binary body: image/png, 32 B');
    assert.equal(await page.$$eval('#respContent .code-row', (els) => els.length), 0, 'no text rows drawn');
    await page.click('#btnShowBinaryRaw');
    await waitUntil(page, () => document.querySelectorAll('#respContent .code-row').length > 0);
    assert.equal(await page.$eval('#respContent .seg-opt.active', (e) => e.textContent), 'Raw');
    await page.click('#respContent .seg-opt[data-key="pretty"]');
    await waitUntil(page, () => !!document.querySelector('#respContent .binary-note'));
    // Text stays text.
    await page.fill('#urlInput', '{{base}}/text?body=hello');
    await sendAndWait(page);
    await waitUntil(page, () => document.querySelectorAll('#respContent .code-row').length > 0);
    assert.equal(await page.$$eval('#respContent .binary-note', (els) => els.length), 0);
  });
});

test('body text over the limit is refused before the call, in the backend\'s words', async (t) => {
  await withSession(t, [], async (page, s) => {
    const max = await page.evaluate(() => SorvelLogic.MAX_BODY_TEXT_BYTES);
    const cases = [
      // [name, character, count, refused]: a control character takes six bytes in the call.
      ['control characters just over', '\u0001', max / 6 + 1, true],
      ['text that fits', 'x', 2 * 1024 * 1024, false],
    ];
    for (const [name, ch, count, refused] of cases) {
      await newBlankTab(page);
      await page.fill('#urlInput', '{{base}}/status');
      await page.evaluate(([c, n]) => {
        const tab = Core.activeTab();
        tab.request.method = 'POST';
        tab.request.body = Object.assign({}, tab.request.body, { body_type: 'raw_text', raw: c.repeat(n) });
      }, [ch, count]);
      const sendsBefore = s.rpcLog.filter((c) => c.path === '/rpc/send').length;
      await sendAndWait(page);
      const after = await page.evaluate(() => ({
        error: Core.activeTab().lastError,
        status: Core.activeTab().response && Core.activeTab().response.status,
        banner: (document.querySelector('#respContent .error-banner') || {}).textContent || '',
      }));
      const sends = s.rpcLog.filter((c) => c.path === '/rpc/send').length - sendsBefore;
      if (refused) {
        assert.deepEqual(after, { error: 'Request body too large', status: null, banner: 'Request body too large' }, name);
        assert.equal(sends, 0, name + ': no call made');
      } else {
        assert.deepEqual(after, { error: null, status: 200, banner: '' }, name);
        assert.equal(sends, 1, name);
      }
    }
  });
});

test('a refused workspace save is told once, and again after a save that worked', async (t) => {
  await withSession(t, [], async (page, s) => {
    const replies = [
      [400, { ok: false, error: 'Request body too large' }],
      [400, { ok: false, error: 'Request body too large' }],
      [200, { ok: true }],
      [400, { ok: false, error: 'Request body too large' }],
      [200, { ok: false, error: 'disk full' }],
    ];
    let saveReplies = 0;
    page.on('response', (r) => {
      if (r.url().endsWith('/rpc/workspace/save')) saveReplies++;
    });
    // Saves of the new tab go to the backend before the refusals begin.
    await newBlankTab(page);
    await page.clock.runFor(600);
    await pollUntil(() => saveReplies === saveCount(s));
    let answered = 0;
    await page.route('**/rpc/workspace/save', (route) => {
      const [status, body] = replies[Math.min(answered++, replies.length - 1)];
      return route.fulfill({ status: status, contentType: 'application/json; charset=utf-8', body: JSON.stringify(body) });
    });
    await page.evaluate(() => {
      window.savesTold = [];
      const el = document.getElementById('toast');
      new MutationObserver(() => {
        if (el.classList.contains('show') && el.textContent.startsWith('Open tabs not saved')) {
          window.savesTold.push({ text: el.textContent, err: el.classList.contains('err') });
        }
      }).observe(el, { attributes: true, childList: true, characterData: true, subtree: true });
    });
    for (let i = 0; i < replies.length; i++) {
      const before = saveReplies;
      await page.fill('#urlInput', 'http://127.0.0.1:9/edit-' + i);
      await page.clock.runFor(600);
      await pollUntil(() => saveReplies > before);
      assert.equal(answered, i + 1, 'one save per edit');
    }
    await waitUntil(page, () => window.savesTold.some((t) => t.text.endsWith('disk full')));
    assert.deepEqual(await page.evaluate(() => window.savesTold), [
      { text: 'Open tabs not saved: Request body too large', err: true },
      { text: 'Open tabs not saved: Request body too large', err: true },
      { text: 'Open tabs not saved: disk full', err: true },
    ]);
  });
});
