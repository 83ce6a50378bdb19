'use strict';
// The JSON views of a real response in headless Chromium against the real backend and a
// local server: the tree, the table with its CSV, the graph, the timing waterfall, the diff
// against a pinned response, and the compare of one request under two environments.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, backendCall } = require('../support/harness.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/compare-envs'], ['POST', '/rpc/clipboard/write'], ['GET', '/rpc/clipboard/read']];

// A body with an envelope, keys that need quoting and text that looks like markup.
function usersDoc(n, tag) {
  const data = [];
  for (let i = 0; i < n; i++) {
    data.push({ id: i, name: 'user-' + i, age: 20 + (i % 30), active: i % 2 === 0, 'a.b': 'dot-' + i, tags: ['t' + (i % 3)] });
  }
  return { ok: true, '<img src=x onerror=window.__pwned=1>': '<b>bold</b>', tag: tag, meta: { total: n, 'note,"q"': 'x,y' }, data: data };
}

// Local server: /users (40 records), /big (5,000 records), /deep (nested 125 levels, as
// deep as the backend's JSON reading goes), /deeper (40,000 levels), /lines (keys and values
// with line breaks), /count (a body that changes on every call).
function startServer(tag) {
  let count = 0;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const json = (obj) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(obj));
    };
    if (url.pathname === '/users') return json(usersDoc(40, tag));
    if (url.pathname === '/big') return json(usersDoc(5000, tag));
    if (url.pathname === '/huge') return json(usersDoc(30000, tag));
    if (url.pathname === '/deep' || url.pathname === '/deeper') {
      const n = url.pathname === '/deep' ? 62 : 20000;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end('{"top":' + '[{"k":'.repeat(n) + '"bottom"' + '}]'.repeat(n) + '}');
    }
    if (url.pathname === '/numbers') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(Array.from({ length: 600000 }, (_, i) => i)));
    }
    if (url.pathname === '/lines') {
      return json({ before: 'a', text: 'line one\nline two\nline three', crlf: 'a\r\nb', 'two\nlines': 1, list: ['x\ny', 'p\u2028q'], after: 'z' });
    }
    if (url.pathname === '/count') {
      count += 1;
      return json({ n: count, same: 'yes', list: Array.from({ length: count }, (_, i) => i) });
    }
    res.writeHead(404);
    res.end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: 'http://127.0.0.1:' + server.address().port,
    close: () => new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    }),
  })));
}

// Two environments, "Good" (active) and "Bad", each with its own `base`.
function prepare(goodBase, badBase) {
  return (dir) => {
    fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
    const good = crypto.randomUUID();
    const env = (id, name, base) => ({ id: id, name: name, variables: [{ enabled: true, key: 'base', value: base, secret: false }] });
    fs.writeFileSync(path.join(dir, 'environments', 'good.json'), JSON.stringify(env(good, 'Good', goodBase)));
    fs.writeFileSync(path.join(dir, 'environments', 'bad.json'), JSON.stringify(env(crypto.randomUUID(), 'Bad', badBase)));
    fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({ active_env_id: good, open_tabs: [], active_tab_idx: 0 }));
  };
}

async function session(t, good, bad) {
  return openSession({
    realRoutes: ROUTES, prepare: prepare(good.base, (bad || good).base), closeOnFailure: bad ? [good, bad] : [good],
  });
}

// One local server and one session on it; the test body gets the page, and no page error
// may have happened by its end.
async function withSession(t, tag, body) {
  const srv = await startServer(tag);
  const s = await session(t, srv);
  try {
    await body(s.page, s);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    await srv.close();
  }
}

async function sendTo(page, url) {
  await page.click('#btnNewTab');
  await waitUntil(page, () => document.activeElement.id === 'urlInput');
  await page.fill('#urlInput', url);
  await page.click('#btnSend');
  await waitUntil(page, () => !Core.activeTab().inFlightId && (Core.activeTab().response || Core.activeTab().lastError));
}

async function filter(page, text) {
  await page.fill('#respFilter', text);
  // Large bodies wait 160 ms after the last keystroke.
  await page.clock.runFor(200);
}

// Waits for a toast on screen whose text matches, lets it go (it would cover the path bar)
// and returns its text and whether it reads as an error.
async function seenToast(page, pattern) {
  const shown = await waitUntil(page, (src) => {
    const e = document.getElementById('toast');
    return e.classList.contains('show') && new RegExp(src).test(e.textContent) && { text: e.textContent, err: e.classList.contains('err') };
  }, pattern.source);
  await page.clock.runFor(2300);
  return shown;
}
const clipboard = async (page) => (await backendCall(page, '/rpc/clipboard/read')).text;
const treeRows = (page) => page.$$eval('#respContent .jt-row', (els) => els.map((e) => e.textContent));

test('tree: default expansion, toggles, text and expression filters, copies and bind paths', (t) => withSession(t, 'one', async (page) => {
    await sendTo(page, '{{base}}/users');
    await waitUntil(page, () => document.querySelectorAll('#respContent .jt-row').length > 5);
    let rows = await treeRows(page);
    assert.match(rows[0], /root.*5 keys/);
    assert.ok(rows.some((r) => /data:40 items/.test(r)), rows.join('|'));
    assert.ok(rows.some((r) => r.includes('<img src=x onerror=window.__pwned=1>:"<b>bold</b>"')), 'keys and values shown as text');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#respContent img, #respContent b').length), 0);
    // Data (40 items, more than 30) opens only its first item.
    assert.ok(rows.some((r) => /^\{\}0:6 keys$/.test(r.replace('Copy', ''))), rows.join('|'));
    assert.ok(rows.some((r) => /1:6 keys\{ id: 1, name: "user-1", … \}/.test(r)), rows.join('|'));

    // Selecting the quoted key's row gives a path that reaches it.
    await page.click('#respContent .jt-row:has-text("dot-0")');
    assert.equal(await page.textContent('.path-bar .pb-path'), '$.data[0]["a.b"]');
    await page.click('#btnPathCopy');
    await seenToast(page, /^Copied path: /);
    assert.equal(await clipboard(page), '$.data[0]["a.b"]');
    await page.click('#btnPathBind');
    await waitUntil(page, () => document.getElementById('bindVarBackdrop').classList.contains('open'));
    assert.equal(await page.inputValue('#bindPathInput'), '$.data[0]["a.b"]');
    assert.equal(await page.evaluate(() => SorvelLogic.evalJsonPathJs(SorvelLogic.getParsedJson(Core.activeTab().response).value, document.getElementById('bindPathInput').value)), 'dot-0');
    await page.keyboard.press('Escape');

    // A hover copy of an object copies indented JSON.
    await page.hover('#respContent .jt-row:has-text("meta")');
    await page.click('#respContent .jt-row:has-text("meta") .jt-copy');
    assert.deepEqual(await seenToast(page, /^Copied \$\.meta$/), { text: 'Copied $.meta', err: false });
    assert.equal(await clipboard(page), JSON.stringify({ total: 40, 'note,"q"': 'x,y' }, null, 2));

    // A refused clipboard call is reported as a failure, not as copied.
    await page.route('**/rpc/clipboard/write', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Internal error"}' }));
    await page.click('#btnPathCopyValue');
    assert.deepEqual(await seenToast(page, /^Copy failed/), { text: 'Copy failed: Internal error', err: true });
    await page.route('**/rpc/clipboard/write', (route) => route.abort());
    await page.click('#btnPathCopy');
    assert.equal((await seenToast(page, /^Copy failed: .+/)).err, true);
    await page.click('#btnCopyResponse');
    assert.equal((await seenToast(page, /^Copy failed: .+/)).err, true);
    await page.unroute('**/rpc/clipboard/write');

    // Text search shows the branches that lead to a match, opened.
    await filter(page, 'user-37');
    rows = await treeRows(page);
    assert.deepEqual(rows.map((r) => r.replace('Copy', '')), ['{}root5 keys', '[]data:40 items', '{}37:6 keys', 'name:"user-37"']);
    // Closing a branch, then typing again, opens it again.
    await page.click('#respContent .jt-row:nth-child(3) .jt-caret');
    assert.equal((await treeRows(page)).length, 3);
    await filter(page, 'user-3');
    assert.ok((await treeRows(page)).some((r) => r.includes('"user-3"')));

    // The help popover offers chips from the body's first record; a chip applies its query.
    await page.click('#qHelpBtn');
    const chips = await page.$$eval('#qPopover .q-chip', (els) => els.map((e) => e.textContent));
    assert.deepEqual(chips, ['name == "user-0"', 'id >= 0', 'active == true', 'tags.length > 0', 'sort -id limit 20']);
    await page.click('#qPopover .q-chip:has-text("active == true")');
    await page.clock.runFor(200);
    assert.ok((await treeRows(page)).some((r) => r.includes('20 / 40 items')));

    // An expression filters, sorts and cuts the array, keeping the indices.
    await filter(page, 'age > 40 sort -id limit 3');
    assert.equal(await page.textContent('#qModeBadge'), 'EXPR');
    rows = await treeRows(page);
    assert.ok(rows.some((r) => r.includes('3 / 40 items')), rows.join('|'));
    const idx = rows.filter((r) => /^\{\}\d+:6 keys/.test(r)).map((r) => Number(/\}(\d+):/.exec(r)[1]));
    assert.deepEqual(idx, [29, 28, 27]);
    await filter(page, 'age >');
    assert.equal(await page.textContent('#qModeBadge'), '…');
    assert.equal(await page.getAttribute('#qModeBadge', 'title'), 'Expected value');
    await filter(page, 'zzz-nothing');
    assert.equal(await page.textContent('#respContent .code-empty'), 'No matching keys or values');
    await filter(page, '');

    // Collapse keeps only the root open; Expand opens everything.
    await page.click('#btnTreeCollapse');
    assert.equal((await treeRows(page)).length, 6);
    await page.click('#btnTreeExpand');
    assert.ok((await page.evaluate(() => document.getElementById('jsonTreeViewport').scrollHeight)) > 40 * 8 * 24);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
}));

test('tree: keys and values with line breaks stay on their rows, each break a mark; copies and the text views keep them', (t) => withSession(t, 'one', async (page) => {
    await sendTo(page, '{{base}}/lines');
    await waitUntil(page, () => document.querySelectorAll('#respContent .jt-row').length === 9);
    const rows = await page.$$eval('#respContent .jt-row', (els) => els.map((e) => {
      const r = e.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(e);
      // Every piece of the row's text lies within the row's 24 px.
      const outside = Array.from(range.getClientRects()).filter((x) => x.height > 0 && (x.top < r.top - 0.5 || x.bottom > r.bottom + 0.5));
      return { text: e.textContent.replace(/Copy$/, ''), height: r.height, outside: outside.length, marks: e.querySelectorAll('.j-nl').length };
    }));
    assert.deepEqual(rows.map((r) => r.text), [
      '{}root6 keys', 'before:"a"', 'text:"line one\u21B5line two\u21B5line three"', 'crlf:"a\u21B5b"', 'two\u21B5lines:1',
      '[]list:2 items', '0:"x\u21B5y"', '1:"p\u21B5q"', 'after:"z"',
    ]);
    assert.deepEqual(rows.map((r) => r.marks), [0, 0, 2, 1, 1, 0, 1, 1, 0]);
    for (const r of rows) {
      assert.equal(r.height, 24, r.text);
      assert.equal(r.outside, 0, r.text + ' reaches past its row');
    }
    // A closed container's summary keeps to its row too.
    await page.click('#respContent .jt-row:has-text("list") .jt-caret');
    assert.ok((await treeRows(page)).includes('[]list:2 items[ "x\\ny", "p\u21B5q" ]Copy'), (await treeRows(page)).join('|'));
    assert.equal(await page.$eval('#respContent .jt-row:has-text("list")', (e) => e.querySelectorAll('.jt-summary .j-nl').length), 1);

    // The selected value is copied whole.
    await page.click('#respContent .jt-row:has-text("line two")');
    assert.equal(await page.textContent('.path-bar .pb-path'), '$.text');
    await page.click('#btnPathCopyValue');
    await seenToast(page, /^Copied selected value$/);
    assert.equal(await clipboard(page), 'line one\nline two\nline three');
    await page.hover('#respContent .jt-row:has-text("crlf")');
    await page.click('#respContent .jt-row:has-text("crlf") .jt-copy');
    await seenToast(page, /^Copied \$\.crlf$/);
    assert.equal(await clipboard(page), 'a\r\nb');

    // Pretty and Raw show the whole text.
    for (const view of ['pretty', 'raw']) {
      await page.click(`#respContent .seg-opt[data-key="${view}"]`);
      await waitUntil(page, () => /line three/.test(document.getElementById('respContent').textContent));
      assert.match(await page.textContent('#respContent'), /"line one\\nline two\\nline three"/, view);
    }
}));

// The scroll event comes a frame after scrollTop is set, and its redraw waits
// for a frame of the fake clock: the clock moves only once the event is in.
async function scrollTreeTo(page, fraction) {
  await page.evaluate((f) => new Promise((resolve) => {
    const v = document.getElementById('jsonTreeViewport');
    v.addEventListener('scroll', resolve, { once: true });
    v.scrollTop = Math.round(v.scrollHeight * f);
  }), fraction);
  await page.clock.runFor(50);
}

test('tree: a 5,000-record body draws only the rows in view', (t) => withSession(t, 'big', async (page) => {
    await sendTo(page, '{{base}}/big');
    await page.click('#btnTreeExpand');
    const n = await page.evaluate(() => document.querySelectorAll('#respContent .jt-row').length);
    assert.ok(n > 10 && n < 80, String(n));
    await scrollTreeTo(page, 0.5);
    await waitUntil(page, () => Array.from(document.querySelectorAll('#respContent .jt-row')).some((r) => /user-2\d\d\d/.test(r.textContent)));
}));

test('tree: a 30,000-record body shows its first rows before the rest are made, then all of them', (t) => withSession(t, 'huge', async (page) => {
    await sendTo(page, '{{base}}/huge');
    // First a preview of the body's start (2.7 MB): containers it cuts count "N+".
    await waitUntil(page, () => document.querySelectorAll('#respContent .jt-row').length > 5);
    const first = await treeRows(page);
    assert.match(first[0], /root.*5\+ keys/);
    assert.ok(first.some((r) => /data:\d+\+ items/.test(r)), first.join('|'));
    assert.ok(first.some((r) => /name:"user-0"/.test(r)), first.join('|'));
    assert.ok(first.some((r) => /^.*0:6 keys/.test(r)), first.join('|'));
    assert.equal(await page.evaluate(() => SorvelLogic.treePreview(Core.activeTab().response, 'tree', '') !== null), true);
    // Then, a frame later, the whole body.
    await page.clock.runFor(50);
    await waitUntil(page, () => Array.from(document.querySelectorAll('#respContent .jt-row')).some((r) => /data:30000 items/.test(r.textContent)));
    assert.match((await treeRows(page))[0], /root.*5 keys/);
    // The tree opened again over the whole body: its rows are made in slices.
    await page.click('#respContent .seg-opt[data-key="raw"]');
    await page.click('#respContent .seg-opt[data-key="tree"]');
    const rows = await treeRows(page);
    assert.match(rows[0], /root.*5 keys/);
    assert.ok(rows.some((r) => /data:30000 items/.test(r)), rows.join('|'));
    assert.ok(rows.some((r) => /name:"user-0"/.test(r)), rows.join('|'));
    const listHeight = () => page.evaluate(() => parseInt(document.querySelector('#respContent .jt-list').style.height, 10));
    const allRows = await page.evaluate(() => {
      const resp = Core.activeTab().response;
      return SorvelLogic.flattenJsonTree(SorvelLogic.getParsedJson(resp).value, SorvelLogic.parseSmartJsonQuery(''), { expanded: Core.activeTab().treeExpanded }).length;
    });
    assert.ok(allRows > 30000, String(allRows));
    // Only the first screens are made before the first paint; the rest follow between tasks.
    assert.ok((await listHeight()) < allRows * 24, String(await listHeight()));
    await page.clock.runFor(100);
    await waitUntil(page, (n) => parseInt(document.querySelector('#respContent .jt-list').style.height, 10) === n * 24, allRows);
    await scrollTreeTo(page, 1);
    await waitUntil(page, () => Array.from(document.querySelectorAll('#respContent .jt-row')).some((r) => /29999:6 keys/.test(r.textContent)));
    // A search reaches the last record.
    await filter(page, 'user-29999');
    await waitUntil(page, () => Array.from(document.querySelectorAll('#respContent .jt-row')).some((r) => /name:"user-29999"/.test(r.textContent)));
}));

// The tree holds at most 200,000 rows: the list then ends with a row that says how many
// items it leaves out and opens the views that show them all.
test('tree: a list cut by the row cap ends with the count of the items left out', (t) => withSession(t, 'cap', async (page) => {
  await sendTo(page, '{{base}}/numbers');
  await waitUntil(page, () => document.querySelectorAll('#respContent .jt-row').length > 5);
  assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'tree');
  // The whole body is parsed a frame after its preview, and the rows past the first
  // screens are made between tasks.
  // (The page writes a height this large as 4.80002e+06px.)
  const listHeight = () => page.evaluate(() => parseFloat(document.querySelector('#respContent .jt-list').style.height));
  const scrollToEnd = async () => {
    for (let i = 0; i < 50 && (await listHeight()) < 200000 * 24; i++) await page.clock.runFor(100);
    assert.ok((await listHeight()) >= 200000 * 24, String(await listHeight()));
    await scrollTreeTo(page, 1);
  };
  await scrollToEnd();
  const last = await waitUntil(page, () => {
    const rows = Array.from(document.querySelectorAll('#respContent .jt-row'));
    const end = rows.find((r) => r.classList.contains('jt-more'));
    return end && { text: end.textContent, before: rows[rows.indexOf(end) - 1].textContent };
  });
  assert.equal(last.text, '400,001 more items are not shown: the tree stops at 200,000 rows. Show them all inPrettyRaw');
  assert.match(last.before, /^199998:199998/);
  await page.click('#respContent .jt-more-view[data-view="raw"]');
  assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'raw');
  assert.equal(await page.$$eval('#respContent .jt-more', (els) => els.length), 0);
  await page.click('#respContent .seg-opt[data-key="tree"]');
  await scrollToEnd();
  await waitUntil(page, () => document.querySelector('#respContent .jt-more'));
  await page.click('#respContent .jt-more-view[data-view="pretty"]');
  assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'pretty');
}));

test('a deeply nested body opens in every view; a deeper one falls back to Pretty', (t) => withSession(t, 'deep', async (page) => {
  await sendTo(page, '{{base}}/deeper');
  assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'pretty');
  await sendTo(page, '{{base}}/deep');
  assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'tree');
  await page.click('#btnTreeExpand');
  await page.evaluate(() => { const v = document.getElementById('jsonTreeViewport'); v.scrollTop = v.scrollHeight; });
  await page.clock.runFor(50);
  await waitUntil(page, () => Array.from(document.querySelectorAll('#respContent .jt-row')).some((r) => r.textContent.includes('"bottom"')));
  await page.click('#respContent .jt-row:has-text("bottom")');
  await page.click('#btnPathCopyValue');
  await seenToast(page, /^Copied selected value$/);
  await page.click('#respContent .jt-row:first-child');
  await page.click('#btnPathCopyValue');
  await seenToast(page, /^Copied selected value$/);
  assert.ok((await clipboard(page)).length > 125 * 2);
  await filter(page, 'bottom');
  assert.ok((await treeRows(page)).length > 0);
  await filter(page, '');
  await page.click('#respContent .seg-opt[data-key="table"]');
  await page.click('#btnCopyCsv');
  await seenToast(page, /^Copied table as CSV$/);
  await page.click('#respContent .seg-opt[data-key="graph"]');
  // Each member holding one object fans out: one card per level.
  assert.equal(await page.$$eval('.g-card', (e) => e.length), 63);
  await page.click('#btnPinResponse');
  await page.click('#btnSend');
  await waitUntil(page, () => !Core.activeTab().inFlightId && Core.activeTab().response !== Core.activeTab().pinnedResponse);
  await page.click('#respSubTabs [data-key="diff"]');
  assert.equal(await page.textContent('.diff-identical'), 'Identical JSON payloads (0 differences)');
}));

test('table: sources, pills, sort, filters, windowing, cell paths and CSV', (t) => withSession(t, 'one', async (page) => {
    await sendTo(page, '{{base}}/users');
    await page.click('#respContent .seg-opt[data-key="table"]');
    await waitUntil(page, () => document.querySelector('#jsonTable'));
    const srcs = await page.$$eval('.tbl-src', (els) => els.map((e) => e.textContent));
    assert.deepEqual(srcs, ['data (40)', 'root']);
    const pills = await page.$$eval('.tbl-pill', (els) => els.map((e) => e.textContent));
    assert.deepEqual(pills, ['ok: true', '<img src=x onerror=window.__pwned=1>: "<b>bold</b>"', 'tag: "one"', 'meta.total: 40', 'meta.note,"q": "x,y"']);
    const head = await page.$$eval('#jsonTable th', (els) => els.map((e) => e.textContent));
    assert.deepEqual(head, ['#', 'id', 'name', 'age', 'active', 'a.b', 'tags']);
    assert.equal(await page.$$eval('#jsonTable tbody tr', (e) => e.length), 40);

    // Sort by a header, then flip it.
    await page.click('#jsonTable th:has-text("age")');
    let first = await page.$$eval('#jsonTable tbody tr td:first-child', (els) => els.slice(0, 3).map((e) => e.textContent));
    assert.deepEqual(first, ['0', '30', '1']);
    await page.click('#jsonTable th:has-text("age")');
    assert.equal(await page.textContent('#jsonTable th:nth-child(4)'), 'age ↓');
    first = await page.$$eval('#jsonTable tbody tr td:first-child', (els) => els.slice(0, 2).map((e) => e.textContent));
    assert.deepEqual(first, ['29', '28']);

    // A cell's path reaches its value, also under a key with a dot.
    await page.click('#jsonTable tbody tr:first-child td:nth-child(6)');
    assert.equal(await page.textContent('.path-bar .pb-path'), '$.data[29]["a.b"] = dot-29');
    await page.click('#btnPathBind');
    await waitUntil(page, () => document.getElementById('bindVarBackdrop').classList.contains('open'));
    assert.equal(await page.evaluate(() => SorvelLogic.evalJsonPathJs(SorvelLogic.getParsedJson(Core.activeTab().response).value, document.getElementById('bindPathInput').value)), 'dot-29');
    await page.keyboard.press('Escape');

    // Expression: rows, count in the path bar, and CSV of exactly those rows.
    await filter(page, 'active == true && age >= 45 sort -id limit 2');
    assert.equal(await page.textContent('.path-bar .pb-count'), '2 / 40 rows');
    await page.click('#btnCopyCsv');
    await seenToast(page, /^Copied table as CSV$/);
    assert.equal(await clipboard(page), 'id,name,age,active,a.b,tags\n28,user-28,48,true,dot-28,"[""t1""]"\n26,user-26,46,true,dot-26,"[""t2""]"');
    await filter(page, 'nothing-matches-this');
    assert.equal(await page.textContent('#jsonTable tbody'), 'No matching rows');
    await page.click('#btnCopyCsv');
    await seenToast(page, /^Copied table as CSV$/);
    assert.equal(await clipboard(page), '');
    await filter(page, '');

    // The root source: a key/value list; its CSV quotes the keys.
    await page.click('.tbl-src:has-text("root")');
    assert.equal(await page.evaluate(() => Core.activeTab().tableSourcePath), '$');
    await page.click('#btnCopyCsv');
    await seenToast(page, /^Copied table as CSV$/);
    const csv = (await clipboard(page)).split('\n');
    assert.equal(csv[0], 'key,value');
    assert.equal(csv[4], 'meta,"{""total"":40,""note,\\""q\\"""":""x,y""}"');
    await page.click('.open-table');
    assert.equal(await page.evaluate(() => Core.activeTab().tableSourcePath), '$.data');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#respContent img, #respContent b').length), 0);
}));

test('table: 5,000 rows are windowed and scroll', (t) => withSession(t, 'big', async (page) => {
    await sendTo(page, '{{base}}/big');
    await page.click('#respContent .seg-opt[data-key="table"]');
    await waitUntil(page, () => document.querySelector('#jsonTable'));
    const n = await page.$$eval('#jsonTable tbody tr', (e) => e.length);
    assert.ok(n > 10 && n < 80, String(n));
    const h = await page.evaluate(() => document.getElementById('jsonTableScroll').scrollHeight);
    assert.ok(h > 5000 * 28, String(h));
    await page.evaluate(() => { const v = document.getElementById('jsonTableScroll'); v.scrollTop = 29 * 3000; });
    await page.clock.runFor(50);
    await waitUntil(page, () => Array.from(document.querySelectorAll('#jsonTable td.tc-idx')).some((td) => td.textContent === '3000'));
    await filter(page, 'id > 4990');
    assert.equal(await page.textContent('.path-bar .pb-count'), '9 / 5,000 rows');
}));

test('graph: cards, collapse kept on the tab, selection and search', (t) => withSession(t, 'one', async (page) => {
    await sendTo(page, '{{base}}/users');
    await page.click('#respContent .seg-opt[data-key="graph"]');
    await waitUntil(page, () => document.querySelectorAll('#jsonGraphStage .g-card').length > 1);
    // The graph is fitted to the stage on the next frame.
    await page.clock.runFor(50);
    const titles = await page.$$eval('.g-card .g-title', (els) => els.map((e) => e.textContent));
    assert.deepEqual(titles.slice(0, 3), ['root', 'meta', 'data']);
    assert.equal(titles.length, 1 + 1 + 1 + 24 + 24);
    assert.equal(await page.textContent('.g-card[data-path="$.data"] .g-row:last-child'), '… +16 itemsUse Table / Tree for all 40');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.graph-edges path').length), titles.length - 1);

    await page.click('.g-card[data-path="$"] .g-toggle[data-branch="$.data"]');
    assert.equal(await page.$$eval('.g-card', (e) => e.length), 2);
    assert.deepEqual(await page.evaluate(() => [...Core.activeTab().graphCollapsedSet]), ['$.data']);
    await page.click('#respContent .seg-opt[data-key="tree"]');
    await page.click('#respContent .seg-opt[data-key="graph"]');
    await page.clock.runFor(50);
    assert.equal(await page.$$eval('.g-card', (e) => e.length), 2);
    await page.click('.g-toggle[data-branch="$.data"]');

    await page.click('.g-card[data-path="$.meta"] .g-head');
    assert.equal(await page.textContent('.path-bar .pb-path'), '$.meta');
    assert.equal(await page.$$eval('.graph-edges path.sel', (e) => e.length), 1);

    await filter(page, 'user-20');
    const matched = await page.$$eval('.g-card.match', (els) => els.map((e) => e.getAttribute('data-path')));
    assert.deepEqual(matched, ['$.data[20]']);
    const centred = await page.evaluate(() => {
      const st = document.getElementById('jsonGraphStage').getBoundingClientRect();
      const c = document.querySelector('.g-card.match').getBoundingClientRect();
      return [Math.round(c.left + c.width / 2 - st.left - st.width / 2), Math.round(c.top + c.height / 2 - st.top - st.height / 2)];
    });
    assert.ok(Math.abs(centred[0]) <= 2 && Math.abs(centred[1]) <= 2, JSON.stringify(centred));

    // Ctrl+wheel zooms about the pointer, within 22 %..220 %.
    for (let i = 0; i < 30; i++) await page.evaluate(() => document.getElementById('jsonGraphStage').dispatchEvent(new WheelEvent('wheel', { deltaY: 100, ctrlKey: true, clientX: 300, clientY: 300, cancelable: true })));
    assert.equal(await page.textContent('.g-zoom-pct'), '22%');
    await page.click('.graph-zoom button[title="Zoom in"]');
    assert.equal(await page.textContent('.g-zoom-pct'), '26%');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#respContent img, #respContent b').length), 0);
}));

test('timing waterfall and the diff against a pinned response', (t) => withSession(t, 'one', async (page) => {
    await sendTo(page, '{{base}}/count');
    await page.click('#respSubTabs [data-key="timing"]');
    const labels = await page.$$eval('.wf-row .wf-label', (els) => els.map((e) => e.textContent));
    assert.deepEqual(labels, ['DNS Lookup', 'TCP Connect', 'TLS Handshake', 'Waiting (TTFB)', 'Content Download', 'Total Duration']);
    const stats = await page.$$eval('.wf-stat-lbl', (els) => els.map((e) => e.textContent));
    assert.deepEqual(stats, ['Protocol', 'Remote Address', 'Connection', 'Security / Speed']);
    assert.match(await page.textContent('.wf-meta-grid'), /127\.0\.0\.1:\d+/);
    assert.match(await page.textContent('.wf-meta-grid'), /Plain HTTP • [\d.]+ (KB|MB)\/s/);
    assert.match(await page.textContent('.wf-total .wf-time'), /^\d+\.\d\d ms$/);

    await page.click('#respSubTabs [data-key="diff"]');
    assert.match(await page.textContent('#respContent'), /Compare two environments or pin a baseline response/);
    await page.click('#respSubTabs [data-key="body"]');
    await page.click('#btnPinResponse');
    await page.click('#btnSend');
    await waitUntil(page, () => !Core.activeTab().inFlightId && Core.activeTab().response && Core.activeTab().response !== Core.activeTab().pinnedResponse);
    await page.click('#respSubTabs [data-key="diff"]');
    await waitUntil(page, () => document.querySelector('.diff-table'));
    const rows = await page.$$eval('.diff-table tbody tr', (els) => els.map((e) => [e.className, ...Array.from(e.children).map((c) => c.textContent)]));
    assert.deepEqual(rows, [['diff-row-chg', '~', '$.n', '1', '2'], ['diff-row-add', '+', '$.list[1]', '—', '1']]);
    assert.match(await page.textContent('.diff-meta-bar'), /^Pinned Baseline \(200 • \d+ms\) vs Current Response \(200 • \d+ms, [+-]?\d+ms\)/);
    // The bar reads as one line of text: the closing bracket follows the delta with no gap,
    // and the delta follows its comma at a space's width.
    const gaps = await page.evaluate(() => {
      const delta = document.querySelector('.diff-meta-bar .diff-slower, .diff-meta-bar .diff-faster');
      const rect = (node) => {
        const range = document.createRange();
        range.selectNodeContents(node);
        return range.getBoundingClientRect();
      };
      const space = (() => {
        const probe = document.createElement('span');
        probe.textContent = '\u00a0';
        delta.parentNode.insertBefore(probe, delta);
        const w = probe.getBoundingClientRect().width;
        probe.remove();
        return w;
      })();
      const d = rect(delta);
      const commaText = delta.previousSibling;
      const comma = document.createRange();
      comma.setStart(commaText, commaText.textContent.indexOf(','));
      comma.setEnd(commaText, commaText.textContent.indexOf(',') + 1);
      return { close: rect(delta.nextSibling).left - d.right, afterComma: d.left - comma.getBoundingClientRect().right, space: space };
    });
    assert.ok(Math.abs(gaps.close) < 0.5, JSON.stringify(gaps));
    assert.ok(Math.abs(gaps.afterComma - gaps.space) < 0.5, JSON.stringify(gaps));
    await page.click('.diff-tools .seg-opt[data-key="all"]');
    assert.equal(await page.$$eval('.diff-table tbody tr', (e) => e.length), 4);
}));

test('compare under two environments: a failing side, a diff, a failed call, and only the latest reply', async (t) => {
  const good = await startServer('good');
  const other = await startServer('other');
  const s = await session(t, good, other);
  const { page } = s;
  try {
    await page.click('#btnNewTab');
    await page.fill('#urlInput', '{{base}}/users');
    await page.click('#btnCompareEnvs');
    await waitUntil(page, () => document.getElementById('compareBackdrop').classList.contains('open'));
    const options = await page.$$eval('#cmpEnvA option', (els) => els.map((e) => e.textContent));
    assert.deepEqual(options.slice(0, 1), ['No Environment']);
    assert.deepEqual(options.slice(1).sort(), ['Bad', 'Good']);
    assert.equal(await page.$eval('#cmpEnvA', (e) => e.options[e.selectedIndex].textContent), 'Good');
    assert.equal(await page.$eval('#cmpEnvB', (e) => e.options[e.selectedIndex].textContent), 'Bad');
    await page.click('#btnRunCompare');
    await waitUntil(page, () => !Core.activeTab().comparingNow && Core.activeTab().compareResult);
    assert.equal(await page.evaluate(() => Core.activeTab().respSubTab), 'diff');
    const chg = await page.$$eval('.diff-table tbody tr', (els) => els.map((e) => Array.from(e.children).map((c) => c.textContent)));
    assert.deepEqual(chg, [['~', '$.tag', '"good"', '"other"']]);
    assert.match(await page.textContent('.diff-meta-bar'), /^Good \(200 • \d+ms\) vs Bad \(200 • \d+ms/);

    // The "Bad" environment's server is gone: that side fails and only the banner shows.
    await other.close();
    await page.click('.diff-tools .btn:has-text("Compare Env")');
    await page.click('#btnRunCompare');
    await waitUntil(page, () => !Core.activeTab().comparingNow && document.getElementById('diffError'));
    assert.match(await page.textContent('#diffError'), /^Good: OK {2}\| {2}Bad: .+/);
    assert.equal(await page.$('.diff-table'), null);

    // A call that fails: the spinner goes and the error shows.
    await page.route('**/rpc/compare-envs', (route) => route.abort());
    await page.click('#btnCompareEnvs');
    await page.click('#btnRunCompare');
    await waitUntil(page, () => !Core.activeTab().comparingNow && document.getElementById('diffError'));
    assert.match(await page.textContent('#diffError'), /^Compare failed: .+/);
    assert.equal(await page.$('#diffRunning'), null);
    await page.unroute('**/rpc/compare-envs');

    // Two compares: the first reply arrives last and is ignored.
    let release;
    const held = new Promise((r) => { release = r; });
    let calls = 0;
    await page.route('**/rpc/compare-envs', async (route) => {
      calls += 1;
      if (calls === 1) {
        await held;
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, left: { ok: true, name: 'Stale', response: { status: 200, is_json: true, body_raw: '{"a":1}', duration_ms: 1 } }, right: { ok: true, name: 'Stale2', response: { status: 200, is_json: true, body_raw: '{"a":2}', duration_ms: 1 } } }) });
      }
      return route.continue();
    });
    await page.click('#btnCompareEnvs');
    await page.selectOption('#cmpEnvB', { label: 'Good' });
    await page.click('#btnRunCompare');
    await waitUntil(page, () => Core.activeTab().comparingNow);
    await page.click('#btnCompareEnvs');
    await page.selectOption('#cmpEnvB', { label: 'Good' });
    await page.click('#btnRunCompare');
    await waitUntil(page, () => !Core.activeTab().comparingNow && document.querySelector('.diff-identical'));
    release();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.textContent('.diff-identical'), 'Identical JSON payloads (0 differences)');
    assert.match(await page.textContent('.diff-meta-bar'), /^Good .* vs Good /);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    await good.close();
    await other.close().catch(() => {});
  }
});
