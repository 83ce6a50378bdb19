'use strict';
// The page whole at the smallest window (900x560) and at the default one (1320x820): the
// response header with both chaining pills, the timing boxes, the body toolbar's rows, and
// the tab strip keeping the active tab in view, the path bar, the method badges, the two
// panes' heads, the widest sidebar, the filter box beside or below the sub-tabs, the URL
// header's actions, the empty pane's key hints, every control of both panes at any sidebar
// width and split, the chevrons that mark tabs beyond the strip, and a multipart file row
// showing its file name.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openSession, closeBrowser, waitUntil, pollUntil, screenshot } = require('../support/harness.js');
const { writeData, collection, request } = require('../support/sidebar_data.js');

test.after(closeBrowser);

const SIZES = [{ width: 900, height: 560 }, { width: 1320, height: 820 }];
const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'SSE', 'WS'];
const BODY = JSON.stringify({
  data: [
    { id: 1, name: 'Ann', email: 'ann@example.com', active: true },
    { id: 2, name: 'Bob', email: 'bob@example.com', active: false },
  ],
  meta: { total: 2, page: 1 },
});

// Puts a response on the active tab (the views, not the transfer, are under test), with the
// refresh and capture pills, and shows the given sub-tab.
function showResponse(page, fields, subTab) {
  return page.evaluate(([raw, f, sub]) => {
    const tab = Core.activeTab();
    tab.response = Object.assign({
      status: 200, status_text: 'OK', duration_ms: 1234, human_size: '12.34 KB', size_bytes: 12636, headers: [['content-type', 'application/json']],
      body_raw: raw, body_pretty: '', is_json: true, timing: null,
    }, f);
    tab.lastRefreshedVia = 'POST Login';
    tab.lastExtractedVars = [{ variable: 'token', value_preview: '***', secret: true }];
    tab.respSubTab = sub;
    ResponsePane.renderResponsePane();
  }, [BODY, fields || {}, subTab || 'body']);
}

// What of a region is cut: an element whose content is wider than its box, a text with no
// room at all, or an element that reaches outside the region or its pane.
function cutInside(selector) {
  const region = document.querySelector(selector);
  const box = region.getBoundingClientRect();
  const pane = region.closest('.pane').getBoundingClientRect();
  const out = [];
  for (const el of [region, ...region.querySelectorAll('*')]) {
    const style = getComputedStyle(el);
    if (el.closest('[hidden]') || style.display === 'none' || style.display === 'contents') continue;
    const r = el.getBoundingClientRect();
    const name = el.id || el.className || el.tagName;
    if (el.clientWidth > 0 && el.scrollWidth > el.clientWidth) out.push(name + ' is cut: ' + el.scrollWidth + ' > ' + el.clientWidth);
    if (el.children.length === 0 && el.textContent.trim() && r.width < 1) out.push(name + ' has no room');
    if (r.left < pane.left - 0.5 || r.right > pane.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) {
      out.push(name + ' reaches outside: ' + [r.left, r.right, r.top, r.bottom].map(Math.round).join(','));
    }
  }
  return out;
}

for (const size of SIZES) {
  const tag = size.width + 'x' + size.height;

  test(tag + ': the response header shows the heading, both pills, status, time and size whole', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      const cases = [
        { fields: {}, reqWidth: null },
        { fields: { status: 401, status_text: 'Unauthorized', duration_ms: 20417, human_size: '1.21 MB' }, reqWidth: null },
        // The request pane dragged to its widest leaves the response pane its least.
        { fields: {}, reqWidth: '72%' },
      ];
      for (const c of cases) {
        await page.evaluate((w) => { document.getElementById('paneReq').style.width = w || ''; }, c.reqWidth);
        await showResponse(page, c.fields);
        const pills = await page.$$eval('#mChainInfo .chain-pill', (els) => els.map((e) => e.textContent));
        assert.deepEqual(pills, ['401 Refreshed', 'Captured 1']);
        assert.deepEqual(await page.evaluate(cutInside, '#paneResp .pane-top'), [], JSON.stringify(c));
        const texts = await page.$$eval('#paneResp .pane-title, #respMetrics .metric', (els) => els.map((e) => e.textContent));
        assert.equal(texts[0], 'Response');
        assert.match(texts.slice(1).join(' | '), /^Status : \d{3}.* \| Time : \d+ ms \| Size : .+B$/);
      }
      await screenshot(page, tag + '-response-header');
    } finally {
      await s.close();
    }
  });

  test(tag + ': the timing boxes show their whole values and the throughput', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      const timings = [
        { dns_ms: 1.24, tcp_ms: 0.61, tls_ms: 0, ttfb_ms: 125.9, download_ms: 3.2, total_ms: 131, connection_reused: true,
          http_version: 'HTTP/1.1', remote_addr: '127.0.0.1:18443', tls_secured: false, tls_cert_subject: '' },
        { dns_ms: 12.5, tcp_ms: 20.1, tls_ms: 31.7, ttfb_ms: 80.2, download_ms: 2.1, total_ms: 146.6, connection_reused: false,
          http_version: 'HTTP/2', remote_addr: '[2606:2800:220:1:248:1893:25c8:1946]:443', tls_secured: true, tls_cert_subject: 'CN=www.example.org' },
      ];
      for (const timing of timings) {
        await showResponse(page, { timing: timing, size_bytes: 5 * 1024 * 1024 }, 'timing');
        const stats = await page.$$eval('#timingWaterfall .wf-stat', (boxes) => boxes.map((box) => {
          const val = box.querySelector('.wf-stat-val');
          const b = box.getBoundingClientRect();
          const pane = box.closest('.pane').getBoundingClientRect();
          // Every line of the value's text lies inside its box and its pane.
          const range = document.createRange();
          range.selectNodeContents(val);
          const inside = Array.from(range.getClientRects()).every((r) => r.left >= b.left && r.right <= b.right && r.right <= pane.right &&
            r.top >= b.top && r.bottom <= b.bottom);
          return { label: box.querySelector('.wf-stat-lbl').textContent, text: val.textContent, title: val.title, inside: inside,
            cut: val.scrollWidth > val.clientWidth || val.scrollHeight > val.clientHeight };
        }));
        assert.deepEqual(stats.map((x) => x.label), ['Protocol', 'Remote Address', 'Connection', 'Security / Speed']);
        for (const x of stats) {
          assert.equal(x.cut, false, x.label + ' is cut');
          assert.equal(x.inside, true, x.label + ' reaches outside its box');
          assert.equal(x.title, x.text, x.label + ' tooltip');
        }
        assert.equal(stats[1].text, timing.remote_addr);
        assert.match(stats[3].text, /^(TLS Secured|Plain HTTP) • \d+\.\d+ (KB|MB)\/s$/);
      }
      await screenshot(page, tag + '-timing');
    } finally {
      await s.close();
    }
  });

  test(tag + ': the body toolbar takes ' + (size.width === 900 ? 'at most two rows' : 'one row') + ' in every view', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      await showResponse(page);
      for (const view of ['tree', 'graph', 'table', 'pretty', 'raw']) {
        await page.click(`#respContent .seg-opt[data-key="${view}"]`);
        await page.clock.runFor(50);
        const m = await page.evaluate(() => {
          const bar = document.querySelector('#respContent .resp-toolbar');
          const tops = new Set(Array.from(bar.children).map((e) => Math.round(e.getBoundingClientRect().top / 4)));
          const input = document.getElementById('respFilter');
          const ph = getComputedStyle(input, '::placeholder');
          const ctx = document.createElement('canvas').getContext('2d');
          ctx.font = ph.fontWeight + ' ' + ph.fontSize + ' ' + ph.fontFamily;
          const cs = getComputedStyle(input);
          const room = input.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
          // The view takes the pane below the toolbar.
          const pane = document.getElementById('respContent');
          const viewHeight = pane.getBoundingClientRect().bottom - parseFloat(getComputedStyle(pane).paddingBottom) - bar.getBoundingClientRect().bottom;
          return { rows: tops.size, placeholder: ctx.measureText(input.placeholder).width, room: room,
            viewHeight: viewHeight, cut: bar.scrollWidth > bar.clientWidth };
        });
        assert.equal(m.cut, false, view);
        if (size.width === 900) {
          assert.ok(m.rows <= 2, view + ' toolbar in ' + m.rows + ' rows');
          assert.ok(m.viewHeight >= 150, view + ' view is ' + m.viewHeight + ' px high');
        } else {
          assert.equal(m.rows, 1, view + ' toolbar in ' + m.rows + ' rows');
          assert.ok(m.placeholder <= m.room, view + ': the placeholder needs ' + m.placeholder + ' px of ' + m.room);
        }
      }
      await screenshot(page, tag + '-toolbar');
    } finally {
      await s.close();
    }
  });

  test(tag + ': the tab strip keeps the active tab whole, also when the update pill appears, and marks more tabs', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      for (let i = 0; i < 12; i++) {
        await page.click('#btnNewTab');
        await page.fill('#reqNameInput', 'Orders by customer ' + i);
      }
      // A title that grew while typing brings its tab into view once typing pauses.
      await page.clock.runFor(400);
      // Where the active tab lies in the strip, and which edges say that more tabs lie beyond.
      const seen = () => page.evaluate(() => {
        const strip = document.getElementById('tabsScroll');
        const s = strip.getBoundingClientRect();
        const a = strip.querySelector('.req-tab.active').getBoundingClientRect();
        const before = strip.classList.contains('more-before');
        const after = strip.classList.contains('more-after');
        // Clear of the fades too, where they are drawn.
        const whole = a.left >= s.left + (before ? 27 : 0) - 0.5 && a.right <= s.right - (after ? 27 : 0) + 0.5 && a.width > 100;
        return { whole: whole, before: before, after: after, scrolled: strip.scrollLeft, max: strip.scrollWidth - strip.clientWidth };
      });
      const inView = (what) => waitUntil(page, () => {
        const strip = document.getElementById('tabsScroll');
        const s = strip.getBoundingClientRect();
        const a = strip.querySelector('.req-tab.active').getBoundingClientRect();
        return a.left >= s.left - 0.5 && a.right <= s.right + 0.5;
      }, undefined, 3000).catch(() => assert.fail(what));

      await inView('the newest tab');
      let v = await seen();
      assert.equal(v.whole, true, 'the newest tab: ' + JSON.stringify(v));
      assert.ok(v.max > 0 && v.before && !v.after, 'more tabs before it: ' + JSON.stringify(v));

      await page.evaluate(() => { Core.state.activeTabIdx = 5; Boot.renderAll(); });
      await inView('a middle tab');
      v = await seen();
      assert.equal(v.whole, true, 'a middle tab: ' + JSON.stringify(v));
      assert.ok(v.before && v.after, 'more tabs on both sides: ' + JSON.stringify(v));

      // The last tab active, then the update pill widens the version button: the strip narrows.
      await page.evaluate(() => { Core.state.activeTabIdx = Core.state.tabs.length - 1; Boot.renderAll(); });
      await inView('the last tab');
      const stripWidth = await page.$eval('#tabsScroll', (e) => e.clientWidth);
      await page.evaluate(() => {
        Core.state.updateInfo = { update_available: true, latest_version: '12.40.1', current_version: '0.4.0', force_update: false };
        Update.updateTopVersionPill();
      });
      assert.ok(await page.$eval('#tabsScroll', (e) => e.clientWidth) < stripWidth, 'the strip narrowed');
      await inView('the last tab after the update pill appeared');
      v = await seen();
      assert.equal(v.whole, true, 'after the update pill: ' + JSON.stringify(v));
      await screenshot(page, tag + '-tabs');
    } finally {
      await s.close();
    }
  });
}

// The heights of the two panes' heads, and where the line under each pane's sub-tabs runs
// (the response's line is its sub-tab row's border, or the sub-tabs' own when the filter box
// has a row of its own below them).
function headsAndLines() {
  const line = (els) => els.filter((e) => parseFloat(getComputedStyle(e).borderBottomWidth) > 0).map((e) => e.getBoundingClientRect().bottom)[0];
  const resp = document.getElementById('respSubTabs');
  return {
    heads: ['paneReq', 'paneResp'].map((id) => document.querySelector('#' + id + ' .pane-top').getBoundingClientRect().height),
    lines: [line([document.getElementById('reqSubTabs')]), line([resp, resp.parentElement])],
  };
}

function level(m) {
  return !!m && Math.abs(m.heads[0] - m.heads[1]) < 0.5 && Math.abs(m.lines[0] - m.lines[1]) < 0.5;
}

for (const size of SIZES) {
  const tag = size.width + 'x' + size.height;

  test(tag + ': the path bar shows the table\'s hint whole and keeps its buttons inside', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      await showResponse(page);
      for (const view of ['table', 'tree', 'graph']) {
        await page.click(`#respContent .seg-opt[data-key="${view}"]`);
        await page.clock.runFor(50);
        const m = await page.evaluate(() => {
          const bar = document.querySelector('#respContent .path-bar');
          const text = bar.querySelector('.pb-path');
          const b = bar.getBoundingClientRect();
          // Every line of the text lies inside its box and the bar.
          const range = document.createRange();
          range.selectNodeContents(text);
          const tb = text.getBoundingClientRect();
          const lines = Array.from(range.getClientRects());
          const whole = lines.length > 0 && lines.every((r) => r.left >= tb.left - 0.5 && r.right <= tb.right + 0.5 &&
            r.top >= tb.top - 0.5 && r.bottom <= tb.bottom + 0.5 && r.left >= b.left && r.right <= b.right && r.top >= b.top && r.bottom <= b.bottom);
          const pane = document.getElementById('respContent').getBoundingClientRect();
          const t = text.getBoundingClientRect();
          const buttons = Array.from(bar.querySelectorAll('.pb-actions button')).map((x) => x.getBoundingClientRect());
          return {
            text: text.textContent, whole: whole,
            cut: text.scrollWidth > text.clientWidth || text.scrollHeight > text.clientHeight,
            buttonsInside: buttons.every((r) => r.left >= b.left && r.right <= b.right && r.top >= b.top && r.bottom <= b.bottom),
            barInside: b.left >= pane.left && b.right <= pane.right && b.bottom <= pane.bottom,
            // The text and the buttons side by side, or the buttons on a row of their own.
            apart: buttons.every((r) => r.left >= t.right || r.top >= t.bottom),
            oneRow: buttons.every((r) => r.top < t.bottom && r.bottom > t.top),
            height: b.height, textWidth: t.width,
          };
        });
        const what = view + ': ' + JSON.stringify(m);
        if (view === 'table') assert.equal(m.text, 'Click any cell to inspect full value or bind variable');
        assert.equal(m.whole, true, what);
        assert.equal(m.cut, false, what);
        assert.equal(m.buttonsInside, true, what);
        assert.equal(m.barInside, true, what);
        assert.equal(m.apart, true, what);
        // Room for a path: the text never shrinks to a sliver beside the buttons.
        assert.ok(m.textWidth >= 120, what);
        if (size.width === 1320) {
          assert.equal(m.oneRow, true, what);
          assert.ok(m.height <= 31, what);
        }
      }
      await page.click('#respContent .seg-opt[data-key="table"]');
      await screenshot(page, tag + '-path-bar');
    } finally {
      await s.close();
    }
  });

  test(tag + ': every method badge stays inside its column, clear of the name beside it', async () => {
    const s = await openSession({
      viewport: size,
      prepare: (dir) => writeData(dir, { collections: [collection('Orders', METHODS.map((m) => request(m + ' order lines', { method: m })))] }),
    });
    try {
      const { page } = s;
      // What of each badge is cut or overlaps its neighbour.
      const faults = (selector) => page.$$eval(selector, (els) => els.map((e) => {
        const range = document.createRange();
        range.selectNodeContents(e);
        const t = range.getBoundingClientRect();
        const b = e.getBoundingClientRect();
        const next = e.nextElementSibling && e.nextElementSibling.getBoundingClientRect();
        const out = [];
        if (e.scrollWidth > e.clientWidth && e.clientWidth > 0) out.push('cut');
        if (t.left < b.left - 0.5 || t.right > b.right + 0.5) out.push('text outside its box');
        if (next && next.width > 0 && next.left < Math.max(b.right, t.right) + 2) out.push('touches the name');
        return out.length ? e.textContent + ': ' + out.join(', ') : null;
      }).filter(Boolean));

      assert.deepEqual(await page.$$eval('#sidebarList .s-method', (els) => els.map((e) => e.textContent)), METHODS);
      assert.deepEqual(await faults('#sidebarList .s-method'), [], 'collections');
      assert.ok(await page.$$eval('#sidebarList .s-method', (els) => els.every((e) => e.getBoundingClientRect().width === 38)), 'one 38 px column');

      await page.evaluate((methods) => {
        Core.state.history = methods.map((m, i) => ({ id: 'h' + i, request: { id: 'r' + i, name: m, method: m, url: 'https://api.test/orders/' + i, params: [] } }));
        Core.state.sidebarMode = 'history';
        Boot.renderAll();
      }, METHODS);
      assert.deepEqual(await faults('#sidebarList .s-method'), [], 'history');

      for (const m of METHODS) {
        await page.click('#btnNewTab');
        await page.evaluate((method) => { Core.activeTab().request.method = method; Boot.renderAll(); }, m);
      }
      assert.deepEqual(await faults('#tabsScroll .tab-method'), [], 'tabs');

      await page.click('#btnCmdPalette');
      await page.fill('#cmdkInput', 'order lines');
      assert.ok((await page.$$('#cmdkList .t-method')).length >= METHODS.length, 'the palette lists the requests');
      assert.deepEqual(await faults('#cmdkList .t-method'), [], 'palette');
      await screenshot(page, tag + '-methods');
    } finally {
      await s.close();
    }
  });

  test(tag + ': the request and response heads keep one height, so their sub-tab rows line up', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      const cases = [
        { fields: {} },
        { fields: { status: 401, status_text: 'Unauthorized', duration_ms: 20417, human_size: '1.21 MB' } },
        { fields: { status: 511, status_text: 'Network Authentication Required', duration_ms: 20417, human_size: '1.21 MB' } },
      ];
      for (const c of cases) {
        for (const sub of ['body', 'timing']) {
          await showResponse(page, c.fields, sub);
          let m;
          await pollUntil(async () => level(m = await page.evaluate(headsAndLines)), 2000);
          assert.ok(level(m), JSON.stringify(c) + ' ' + sub + ': ' + JSON.stringify(m));
        }
        assert.deepEqual(await page.evaluate(cutInside, '#paneResp .pane-top'), [], JSON.stringify(c));
      }
      // Without a response the two heads are the 40 px of the frame.
      await page.evaluate(() => { Core.activeTab().response = null; ResponsePane.renderResponsePane(); });
      await waitUntil(page, () => ['paneReq', 'paneResp'].every((id) => document.querySelector('#' + id + ' .pane-top').getBoundingClientRect().height === 40));
      await screenshot(page, tag + '-pane-heads');
    } finally {
      await s.close();
    }
  });
}

for (const size of SIZES) {
  const tag = size.width + 'x' + size.height;

  test(tag + ': a name, value or hint wider than its field ends in an ellipsis, and the name has its tooltip', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      const name = 'Orders by customer, newest first, with their lines and refunds';
      await page.fill('#reqNameInput', name);
      await page.evaluate(() => {
        const tab = Core.activeTab();
        tab.reqSubTab = 'params';
        tab.request.params = [{ key: 'customer_reference_number', value: 'a-rather-long-customer-reference-value', description: 'Filters the orders', enabled: true }];
        Boot.renderAll();
        document.activeElement.blur();
      });
      assert.equal(await page.$eval('#reqNameInput', (e) => e.title), name);
      const fields = await page.$$eval('#reqNameInput, #reqContent .kv-row input[type="text"]', (els) => els.map((e) => {
        const cs = getComputedStyle(e);
        const ctx = document.createElement('canvas').getContext('2d');
        ctx.font = cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
        const ph = getComputedStyle(e, '::placeholder');
        const phCtx = document.createElement('canvas').getContext('2d');
        phCtx.font = ph.fontWeight + ' ' + ph.fontSize + ' ' + ph.fontFamily;
        const need = e.value ? ctx.measureText(e.value).width : phCtx.measureText(e.placeholder).width;
        const room = e.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        return { text: e.value || e.placeholder, wider: need > room, ellipsis: cs.textOverflow === 'ellipsis' };
      }));
      assert.ok(fields.length >= 7, 'the name and two rows of three cells');
      // The long name is wider than its field at both sizes; the hints only at the smallest.
      assert.equal(fields[0].wider, true);
      for (const f of fields) if (f.wider) assert.equal(f.ellipsis, true, f.text + ' is cut without an ellipsis');
      if (size.width === 900) assert.ok(fields.filter((f) => f.wider).length >= 4, JSON.stringify(fields));
      await screenshot(page, tag + '-ellipsis');
    } finally {
      await s.close();
    }
  });

  test(tag + ': the environments dialog without environments draws no empty switcher', async () => {
    const s = await openSession({ viewport: size, prepare: (dir) => writeData(dir, { collections: [collection('Orders', [request('List')])] }) });
    try {
      const { page } = s;
      await page.evaluate(() => { Core.state.environments = []; });
      await page.click('#btnOpenVars');
      const m = await page.evaluate(() => {
        const seg = document.querySelector('#envBody .env-seg');
        const add = document.getElementById('btnNewEnv').getBoundingClientRect();
        const body = document.getElementById('envBody').getBoundingClientRect();
        return { options: seg.children.length, segWidth: seg.getBoundingClientRect().width, addLeft: add.left - body.left };
      });
      assert.equal(m.options, 0);
      assert.equal(m.segWidth, 0, 'an empty track is drawn');
      await screenshot(page, tag + '-env-empty');
    } finally {
      await s.close();
    }
  });
}

// Drags a resizer's handle to the given x.
async function dragTo(page, id, toX) {
  const r = await page.$eval('#' + id, (e) => { const b = e.getBoundingClientRect(); return { x: b.x, y: b.y + b.height / 2 }; });
  await page.mouse.move(r.x, r.y);
  await page.mouse.down();
  await page.mouse.move(toX, r.y, { steps: 4 });
  await page.mouse.up();
}

// What of the stage lies off screen or below its minimum: the panes (each at least 280 px,
// inside the window) and the URL header's controls (inside its padding).
function stageOffScreen() {
  const out = [];
  const view = document.documentElement.clientWidth;
  for (const id of ['paneReq', 'paneResp']) {
    const r = document.getElementById(id).getBoundingClientRect();
    if (r.width < 279.5) out.push(id + ' is ' + r.width + ' px wide');
    if (r.right > view + 0.5) out.push(id + ' ends at ' + r.right);
  }
  const head = document.querySelector('.url-header');
  const hb = head.getBoundingClientRect();
  const right = hb.right - parseFloat(getComputedStyle(head).paddingRight);
  for (const el of head.querySelectorAll('.meta-row button, .meta-row input, #btnSend')) {
    const r = el.getBoundingClientRect();
    if (r.right > right + 0.5) out.push((el.id || el.className) + ' ends at ' + r.right + ' past ' + right);
    if (el.scrollWidth > el.clientWidth + 0.5 && el.tagName === 'BUTTON') out.push(el.id + ' is cut');
  }
  if (document.getElementById('reqNameInput').getBoundingClientRect().width < 60) out.push('no room for the name');
  return out;
}

test('the widest sidebar leaves the panes their minimum, when dragged and when the window narrows', async () => {
  const s = await openSession({ viewport: { width: 1320, height: 820 } });
  try {
    const { page } = s;
    const sidebar = () => page.$eval('#sidebar', (e) => e.getBoundingClientRect().width);
    await dragTo(page, 'sidebarResizer', 1300);
    assert.equal(await sidebar(), 400);
    assert.deepEqual(await page.evaluate(stageOffScreen), []);

    // The window narrows to its smallest: the sidebar gives way.
    await page.setViewportSize({ width: 900, height: 560 });
    await waitUntil(page, () => document.getElementById('sidebar').getBoundingClientRect().width < 400);
    assert.deepEqual(await page.evaluate(stageOffScreen), []);

    // Dragged again as far as it goes, and back to its narrowest.
    await dragTo(page, 'sidebarResizer', 890);
    const widest = await sidebar();
    assert.ok(widest > 248 && widest < 400, 'the sidebar is ' + widest + ' px');
    assert.deepEqual(await page.evaluate(stageOffScreen), []);
    await screenshot(page, '900x560-widest-sidebar');
    await dragTo(page, 'sidebarResizer', 5);
    assert.equal(await sidebar(), 190);
  } finally {
    await s.close();
  }
});

for (const size of SIZES) {
  const tag = size.width + 'x' + size.height;

  test(tag + ': the filter box covers no sub-tab and shows its whole hint, in use or not', async () => {
    const s = await openSession({ viewport: size });
    try {
      const { page } = s;
      // The default split, and the request pane at its widest leaving the response its least.
      for (const reqWidth of [null, '72%']) {
        await page.evaluate((w) => { document.getElementById('paneReq').style.width = w || ''; }, reqWidth);
        await showResponse(page);
        for (const focused of [false, true]) {
          if (focused) await page.focus('#respFilter');
          const m = await page.evaluate(() => {
            const box = document.querySelector('#respFilterSlot .resp-filter').getBoundingClientRect();
            const strip = document.getElementById('respSubTabs').getBoundingClientRect();
            const tabs = Array.from(document.querySelectorAll('#respSubTabs .subtab')).map((t) => ({ text: t.textContent, r: t.getBoundingClientRect() }));
            const input = document.getElementById('respFilter');
            const ph = getComputedStyle(input, '::placeholder');
            const ctx = document.createElement('canvas').getContext('2d');
            ctx.font = ph.fontWeight + ' ' + ph.fontSize + ' ' + ph.fontFamily;
            const cs = getComputedStyle(input);
            const pane = document.getElementById('paneResp').getBoundingClientRect();
            return {
              over: tabs.filter(({ r }) => r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top).map((t) => t.text),
              hidden: tabs.filter(({ r }) => r.left < strip.left - 0.5 || r.right > strip.right + 0.5).map((t) => t.text),
              placeholder: ctx.measureText(input.placeholder).width,
              room: input.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
              inside: box.left >= pane.left && box.right <= pane.right,
              focused: document.activeElement === input,
            };
          });
          const what = tag + ' ' + reqWidth + (focused ? ' focused: ' : ': ') + JSON.stringify(m);
          assert.equal(m.focused, focused, what);
          assert.deepEqual(m.over, [], what);
          assert.deepEqual(m.hidden, [], what);
          assert.ok(m.placeholder <= m.room, what);
          assert.equal(m.inside, true, what);
        }
        await page.evaluate(() => document.activeElement.blur());
      }
      await page.evaluate(() => { document.getElementById('paneReq').style.width = ''; });
      await showResponse(page);
      await screenshot(page, tag + '-filter-box');
    } finally {
      await s.close();
    }
  });
}

// The URL header's actions at the smallest window, with the default and the widest sidebar,
// and with letters spaced wider as the desktop's fonts may draw them.
test('900x560: the URL header\'s actions fit, with room for wider fonts', async () => {
  const s = await openSession({ viewport: { width: 900, height: 560 } });
  try {
    const { page } = s;
    // The seeded request, saved in its collection.
    await waitUntil(page, () => document.getElementById('saveLabel').textContent === 'Saved');
    for (const widest of [false, true]) {
      if (widest) await dragTo(page, 'sidebarResizer', 890);
      for (const spacing of ['', '0.06em']) {
        await page.evaluate((ls) => { document.querySelector('.url-header').style.letterSpacing = ls; }, spacing);
        assert.deepEqual(await page.evaluate(stageOffScreen), [], (widest ? 'widest sidebar' : 'default sidebar') + ', spacing ' + spacing);
      }
    }
  } finally {
    await s.close();
  }
});

test('the empty response pane writes its key hints as the chrome bar does', async () => {
  const agents = [
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36', ['Ctrl+↵', 'Ctrl+K', 'Ctrl+S', 'Ctrl+T']],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)', ['⌘↵', '⌘K', '⌘S', '⌘T']],
  ];
  for (const [ua, keys] of agents) {
    const s = await openSession({ userAgent: ua });
    try {
      const { page } = s;
      await waitUntil(page, () => document.querySelectorAll('#respContent .hint').length === 4);
      const hints = await page.$$eval('#respContent .hint', (els) => els.map((e) => [e.querySelector('.kbd').textContent, e.lastChild.textContent]));
      assert.deepEqual(hints, [[keys[0], 'Send request'], [keys[1], 'Command palette'], [keys[2], 'Save to collection'], [keys[3], 'New tab']]);
      assert.equal(await page.$eval('#kbdCmdK', (e) => e.textContent), keys[1]);
      assert.equal(await page.$eval('#kbdSaveReq', (e) => e.textContent), keys[2]);
    } finally {
      await s.close();
    }
  }
});

// The controls of both panes that are not whole where they are drawn: a button whose text
// is cut or that another element covers, or a control that reaches past its pane, past the
// padding of the pane's content area, or past a box that clips it. Vertical scrolling
// brings a control into view, and so does a sideways scroll bar the user can see; a strip
// that hides its scroll bar does not.
function cutControls() {
  const out = [];
  const content = (pane) => pane.querySelector('.pane-content').getBoundingClientRect();
  for (const pane of document.querySelectorAll('#paneReq, #paneResp')) {
    for (const el of pane.querySelectorAll('button, input, select, textarea, [role="button"], [role="checkbox"]')) {
      const r = el.getBoundingClientRect();
      if (getComputedStyle(el).visibility === 'hidden' || r.width === 0 || r.height === 0) continue;
      const name = pane.id + ' ' + (el.id || el.className || el.tagName) + ' "' + (el.textContent || el.placeholder || '').trim().slice(0, 24) + '"';
      if (el.tagName === 'BUTTON' && el.scrollWidth > el.clientWidth + 0.5) out.push(name + ': text cut');
      // No other element lies over a button in view, at its middle or its corners (a row
      // whose content is not drawn yet, while off screen, is found in its place).
      const view = el.closest('.pane-content') ? content(pane) : pane.getBoundingClientRect();
      if (el.tagName === 'BUTTON' && r.top >= view.top && r.bottom <= view.bottom) {
        const points = [[r.left + r.width / 2, r.top + r.height / 2], [r.left + 3, r.top + 3], [r.right - 3, r.top + 3],
          [r.left + 3, r.bottom - 3], [r.right - 3, r.bottom - 3]];
        const covered = points.filter(([x, y]) => {
          const hit = document.elementFromPoint(x, y);
          return !hit || !(el.contains(hit) || hit.contains(el));
        });
        if (covered.length) {
          const [x, y] = covered[0];
          const hit = document.elementFromPoint(x, y);
          out.push(name + ' is covered at ' + covered.length + ' of 5 points, by ' + (hit ? hit.id || hit.className || hit.tagName : 'nothing'));
        }
      }
      for (let a = el.parentElement; a && a !== pane.parentElement; a = a.parentElement) {
        const s = getComputedStyle(a);
        const content = a === pane || a.classList.contains('pane-content');
        if (!content && s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const b = a.getBoundingClientRect();
        const px = (v) => parseFloat(v) || 0;
        const barX = a.offsetHeight - a.clientHeight - px(s.borderTopWidth) - px(s.borderBottomWidth) > 0;
        const barY = a.offsetWidth - a.clientWidth - px(s.borderLeftWidth) - px(s.borderRightWidth);
        const left = b.left + (content ? px(s.paddingLeft) : 0);
        const right = b.right - (content ? px(s.paddingRight) + Math.max(0, barY) : 0);
        const scrollsX = (s.overflowX === 'auto' || s.overflowX === 'scroll') && barX;
        if (!scrollsX && (r.left < left - 0.5 || r.right > right + 0.5)) {
          out.push(name + ' reaches past ' + (a.id || a.className) + ': ' + Math.round(r.left) + '..' + Math.round(r.right) + ' of ' + Math.round(left) + '..' + Math.round(right));
          break;
        }
        const scrollsY = s.overflowY === 'auto' || s.overflowY === 'scroll';
        if (s.overflowY !== 'visible' && !scrollsY && (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5)) {
          out.push(name + ' is cut by ' + (a.id || a.className));
          break;
        }
      }
    }
  }
  return out;
}

test('900x560: every control of both panes is whole, with any sidebar width and any split', async () => {
  const s = await openSession({ viewport: { width: 900, height: 560 } });
  try {
    const { page } = s;
    // A request with a counter on every sub-tab, and a response pinned as the baseline.
    await page.evaluate(() => {
      const tab = Core.activeTab();
      const req = tab.request;
      req.params = [{ key: 'page', value: '2', description: '', enabled: true }, { key: 'limit', value: '50', description: '', enabled: true }];
      req.headers = [{ key: 'Accept', value: '*/*', description: '', enabled: true }, { key: 'X-Trace', value: '1', description: '', enabled: true }];
      req.auth = { type: 'bearer', token: 't' };
      req.extractors = [{ enabled: true, source: 'body', path: '$.token', variable: 'token', secret: false }];
      req.body.multipart = [{ enabled: true, key: 'doc', value: '/home/someone/uploads/signed-contract.pdf', is_file: true },
        { enabled: true, key: 'note', value: 'signed', is_file: false }];
      tab.response = {
        status: 200, status_text: 'OK', duration_ms: 1234, human_size: '12.34 KB', size_bytes: 12636, headers: [['content-type', 'application/json']],
        body_raw: JSON.stringify({ data: [{ id: 1, name: 'Ann', tags: ['a'] }, { id: 2, name: 'Bob', tags: [] }], meta: { total: 2 } }),
        body_pretty: '', is_json: true, timing: null,
      };
      tab.pinnedResponse = tab.response;
      Boot.renderAll();
    });
    const states = [
      ['params'], ['headers'], ['capture'],
      ...['none', 'json', 'form_url_encoded', 'multipart', 'raw_text'].map((m) => ['body', m]),
      ...['none', 'bearer', 'basic', 'api_key'].map((m) => ['auth', m]),
    ];
    const views = ['tree', 'graph', 'table', 'pretty', 'raw'];
    const faults = [];
    const check = async (what) => {
      for (const f of await page.evaluate(cutControls)) faults.push(what + ': ' + f);
    };
    for (const sidebar of ['default', 'widest']) {
      if (sidebar === 'widest') await dragTo(page, 'sidebarResizer', 890);
      for (const split of ['default', 'request narrowest', 'response narrowest']) {
        if (split === 'default') await page.evaluate(() => { document.getElementById('paneReq').style.width = ''; });
        else await dragTo(page, 'paneResizer', split === 'request narrowest' ? 5 : 895);
        const layout = sidebar + ' sidebar, ' + split;
        for (const [sub, mode] of states) {
          await page.evaluate(([k, m]) => {
            const tab = Core.activeTab();
            tab.reqSubTab = k;
            if (k === 'body') tab.request.body.body_type = m;
            if (k === 'auth') tab.request.auth = { type: m, token: 't', username: 'u', password: 'p', key: 'k', value: 'v', add_to: 'header' };
            Boot.renderAll();
          }, [sub, mode]);
          await check(layout + ', request ' + sub + (mode ? ' ' + mode : ''));
        }
        for (const sub of ['body', 'headers', 'timing', 'diff']) {
          await page.evaluate((k) => { Core.activeTab().respSubTab = k; ResponsePane.renderResponsePane(); }, sub);
          if (sub !== 'body') {
            await check(layout + ', response ' + sub);
            continue;
          }
          for (const view of views) {
            await page.click(`#respContent .seg-opt[data-key="${view}"]`);
            await page.clock.runFor(50);
            await check(layout + ', response ' + view);
          }
        }
      }
      await screenshot(page, '900x560-' + sidebar + '-sidebar-controls');
    }
    assert.deepEqual(faults, []);
  } finally {
    await s.close();
  }
});

test('900x560: tabs beyond the strip\'s edges are marked by a chevron on that edge, which scrolls to them', async () => {
  const s = await openSession({ viewport: { width: 900, height: 560 } });
  try {
    const { page } = s;
    for (let i = 0; i < 12; i++) {
      await page.click('#btnNewTab');
      await page.fill('#reqNameInput', 'Orders by customer ' + i);
    }
    // Each chevron: whether it shows, on top, over its own edge of the strip.
    const chevrons = () => page.evaluate(() => {
      const strip = document.getElementById('tabsScroll').getBoundingClientRect();
      const seen = (id, edge) => {
        const r = document.getElementById(id).getBoundingClientRect();
        if (r.width === 0) return false;
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const onEdge = edge === 'left' ? r.left >= strip.left && r.right <= strip.left + 28 : r.right <= strip.right && r.left >= strip.right - 28;
        return !!top && top.closest('#' + id) !== null && onEdge && r.top >= strip.top && r.bottom <= strip.bottom;
      };
      return { before: seen('btnTabsBefore', 'left'), after: seen('btnTabsAfter', 'right') };
    });
    const settle = () => waitUntil(page, () => {
      const strip = document.getElementById('tabsScroll');
      const a = strip.querySelector('.req-tab.active').getBoundingClientRect();
      const r = strip.getBoundingClientRect();
      return a.left >= r.left - 0.5 && a.right <= r.right + 0.5;
    });
    await page.evaluate(() => { Core.state.activeTabIdx = 6; Boot.renderAll(); });
    await settle();
    assert.deepEqual(await chevrons(), { before: true, after: true }, 'tabs on both sides');
    await screenshot(page, '900x560-tab-chevrons');

    await page.evaluate(() => { Core.state.activeTabIdx = 0; Boot.renderAll(); });
    await settle();
    assert.deepEqual(await chevrons(), { before: false, after: true }, 'the first tab active');
    const scrolled = await page.$eval('#tabsScroll', (e) => e.scrollLeft);
    await page.click('#btnTabsAfter');
    await waitUntil(page, (x) => document.getElementById('tabsScroll').scrollLeft > x, scrolled);
    assert.deepEqual(await chevrons(), { before: true, after: true }, 'scrolled on by the chevron');
    await page.click('#btnTabsBefore');
    await waitUntil(page, () => document.getElementById('tabsScroll').scrollLeft === 0);
    assert.deepEqual(await chevrons(), { before: false, after: true }, 'scrolled back');

    // With every tab in view there is no chevron.
    await page.evaluate(() => { Core.state.tabs.splice(1); Core.state.activeTabIdx = 0; Boot.renderAll(); });
    await waitUntil(page, () => { const e = document.getElementById('tabsScroll'); return e.scrollWidth <= e.clientWidth; });
    assert.deepEqual(await chevrons(), { before: false, after: false }, 'one tab');
  } finally {
    await s.close();
  }
});

test('a multipart file row shows the end of its path, the file name, whenever it is not being edited', async () => {
  const s = await openSession({ viewport: { width: 900, height: 560 } });
  try {
    const { page } = s;
    const long = '/home/someone/projects/customer-onboarding/uploads/2025/march/scans/';
    await page.evaluate((dir) => {
      const tab = Core.activeTab();
      tab.request.body.body_type = 'multipart';
      tab.request.body.multipart = [
        { enabled: true, key: 'doc', value: dir + 'signed-contract.pdf', is_file: true },
        { enabled: true, key: 'note', value: 'a text value that is far too long to be shown whole in this narrow field', is_file: false },
      ];
      tab.reqSubTab = 'body';
      Boot.renderAll();
    }, long);
    // Which end of each value field shows: "end", "start" or "whole" (an ellipsis would
    // hide the text of a field scrolled to its end).
    const shown = () => page.$$eval('#reqContent .mp-value', (els) => els.map((e) => {
      if (e.scrollWidth <= e.clientWidth) return 'whole';
      if (e.scrollLeft + e.clientWidth >= e.scrollWidth - 1) return getComputedStyle(e).textOverflow === 'ellipsis' ? 'end, hidden by an ellipsis' : 'end';
      return e.scrollLeft === 0 ? 'start' : 'middle';
    }));
    await waitUntil(page, () => document.querySelectorAll('#reqContent .mp-value').length === 3);
    assert.deepEqual(await shown(), ['end', 'start', 'whole'], 'drawn');

    // Edited, then left: the end again.
    await page.click('#reqContent .mp-value >> nth=0');
    await page.keyboard.press('Home');
    await page.keyboard.press('Tab');
    assert.deepEqual(await shown(), ['end', 'start', 'whole'], 'after editing');

    // Picked with the dialog.
    await s.backend.command('dialog ' + long + 'another-much-longer-file-name.tar.gz');
    await page.click('#reqContent .mp-choose >> nth=0');
    await waitUntil(page, () => document.querySelector('#reqContent .mp-value').value.endsWith('.tar.gz'));
    assert.deepEqual(await shown(), ['end', 'start', 'whole'], 'after picking');

    // A narrower pane keeps the end in view; a text row turned into a file row shows its end.
    await page.click('#reqContent .mp-type >> nth=1');
    await page.evaluate(() => { document.getElementById('paneReq').style.width = '30%'; });
    await waitUntil(page, () => {
      const e = document.querySelectorAll('#reqContent .mp-value')[0];
      return e.scrollLeft + e.clientWidth >= e.scrollWidth - 1;
    });
    assert.deepEqual(await shown(), ['end', 'end', 'whole'], 'narrower, and a text row made a file row');
    await screenshot(page, '900x560-multipart-file');
  } finally {
    await s.close();
  }
});
