'use strict';
// The page drawn as specified: the filter box and its popover, the command palette, the
// sidebar's top action, styles defined once, the focus outline on every control, and the
// behaviour of Bind Variable in the table, a collection clicked during a search, the body
// view after a non-JSON response, and Fit on a large graph.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openSession, closeBrowser, waitUntil, screenshot } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');
const D = require('../support/sidebar_data.js');

test.after(closeBrowser);

const ACCENT = 'rgb(79, 90, 229)';
const BODY = JSON.stringify({
  data: [
    { id: 1, name: 'Ann', email: 'ann@example.com', active: true },
    { id: 2, name: 'Bob', email: 'bob@example.com', active: false },
  ],
  meta: { total: 2, page: 1 },
});

function showResponse(page, raw) {
  return page.evaluate((body) => {
    const tab = Core.activeTab();
    tab.response = {
      status: 200, status_text: 'OK', duration_ms: 12, human_size: '1 KB', size_bytes: body.length, headers: [],
      body_raw: body, body_pretty: '', is_json: true, timing: null,
    };
    tab.respSubTab = 'body';
    ResponsePane.renderResponsePane();
  }, raw || BODY);
}

const style = (page, selector, props) => page.$eval(selector, (e, p) => {
  const cs = getComputedStyle(e);
  const r = e.getBoundingClientRect();
  const out = { width: r.width, height: r.height, top: r.top, bottom: r.bottom };
  for (const k of p) out[k] = cs[k];
  return out;
}, props);

test('the filter box: size, expression and incomplete colours, badge, popover and chips', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await showResponse(page);
    const box = await style(page, '.resp-filter', []);
    assert.equal(box.width, 248);
    assert.equal(box.height, 26);

    await page.fill('#respFilter', 'id > 1');
    let b = await style(page, '.resp-filter', ['borderTopColor', 'backgroundColor']);
    assert.deepEqual([b.borderTopColor, b.backgroundColor], ['rgb(156, 166, 247)', 'rgb(250, 251, 255)']);
    let badge = await style(page, '#qModeBadge', ['color', 'backgroundColor', 'fontSize', 'fontWeight', 'fontFamily']);
    assert.equal(await page.textContent('#qModeBadge'), 'EXPR');
    assert.deepEqual([badge.color, badge.backgroundColor, badge.fontSize, badge.fontWeight], [ACCENT, 'rgb(238, 241, 255)', '9.5px', '700']);
    assert.match(badge.fontFamily, /monospace/);

    await page.fill('#respFilter', 'id >');
    b = await style(page, '.resp-filter', ['borderTopColor']);
    assert.equal(b.borderTopColor, 'rgb(245, 158, 11)');
    badge = await style(page, '#qModeBadge', ['color', 'backgroundColor']);
    assert.equal(await page.textContent('#qModeBadge'), '…');
    assert.deepEqual([badge.color, badge.backgroundColor], ['rgb(180, 83, 9)', 'rgb(254, 243, 199)']);

    await page.click('#qHelpBtn');
    const pop = await style(page, '#qPopover', ['zIndex']);
    assert.equal(pop.width, 340);
    assert.equal(pop.zIndex, '80');
    assert.ok(pop.top >= box.bottom, 'under the box');
    const chips = await page.$$eval('#qPopover .q-chip', (els) => els.map((e) => {
      const cs = getComputedStyle(e);
      return [cs.fontSize, /monospace/.test(cs.fontFamily), cs.textOverflow, cs.whiteSpace, cs.overflowX];
    }));
    assert.ok(chips.length > 0);
    for (const c of chips) assert.deepEqual(c, ['10.5px', true, 'ellipsis', 'nowrap', 'hidden']);
    await screenshot(page, 'filter-popover');
  } finally {
    await s.close();
  }
});

test('the command palette: width, backdrop, top offset, search row and icon', async () => {
  for (const viewport of [{ width: 1320, height: 820 }, { width: 900, height: 560 }]) {
    const s = await openSession({ viewport: viewport });
    try {
      const { page } = s;
      await page.keyboard.press('Control+k');
      const back = await style(page, '#cmdkBackdrop', ['backgroundColor', 'zIndex']);
      assert.deepEqual([back.backgroundColor, back.zIndex], ['rgba(15, 20, 30, 0.22)', '800']);
      const dialog = await style(page, '#cmdkBackdrop .cmdk-dialog', ['borderTopLeftRadius', 'boxShadow', 'backgroundColor']);
      assert.equal(dialog.width, 540);
      assert.ok(Math.abs(dialog.top - viewport.height * 0.11) < 1, 'top at ' + dialog.top);
      assert.equal(dialog.borderTopLeftRadius, '9px');
      assert.equal(dialog.boxShadow, 'rgba(15, 20, 30, 0.18) 0px 22px 50px 0px');
      const row = await style(page, '.cmdk-search-row', ['paddingLeft', 'paddingRight', 'borderBottomWidth']);
      assert.deepEqual([row.height, row.paddingLeft, row.paddingRight, row.borderBottomWidth], [44, '14px', '14px', '1px']);
      const parts = await page.$$eval('.cmdk-search-row > *', (els) => els.map((e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + ':' + e.textContent));
      assert.deepEqual(parts, ['svg:', 'input#cmdkInput:', 'kbd:ESC']);
      const input = await style(page, '#cmdkInput', ['fontSize']);
      assert.equal(input.fontSize, '13.5px');
      assert.equal(await page.$eval('#cmdkList', (e) => getComputedStyle(e).maxHeight), '340px');
      await screenshot(page, 'palette-' + viewport.width);
    } finally {
      await s.close();
    }
  }
});

test('the sidebar top action uses the row button classes; styles are defined once', async () => {
  const req = D.request('Orders');
  const s = await openSession({ prepare: (dir) => D.writeData(dir, { collections: [D.collection('Shop', [req])], history: [D.historyEntry(req)] }) });
  try {
    const { page } = s;
    assert.equal(await page.getAttribute('#btnSidebarTopAction', 'class'), 'row-icon-btn');
    await page.click('#tabHistBtn');
    assert.equal(await page.getAttribute('#btnSidebarTopAction', 'class'), 'row-icon-btn danger');

    // Every selector of the page's style sheet outside media queries: the same property never
    // gets two values, and the overlays and method colours are written in one rule each.
    const rules = await page.evaluate(() => {
      const out = [];
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (!(rule instanceof CSSStyleRule)) continue;
          const props = {};
          for (const name of rule.style) props[name] = rule.style.getPropertyValue(name);
          for (const sel of rule.selectorText.split(',')) out.push({ sel: sel.trim(), props: props });
        }
      }
      return out;
    });
    const seen = new Map();
    const conflicts = [];
    for (const r of rules) {
      const earlier = seen.get(r.sel) || {};
      for (const [k, v] of Object.entries(r.props)) {
        if (k in earlier && earlier[k] !== v) conflicts.push(r.sel + ' ' + k + ': ' + earlier[k] + ' / ' + v);
        earlier[k] = v;
      }
      seen.set(r.sel, earlier);
    }
    assert.deepEqual(conflicts, []);
    const once = ['.ctx-menu', '.dnd-ghost', '.cmdk-list', '.dialog-compare', '.m-GET', '.m-POST', '.m-PUT', '.m-PATCH', '.m-DELETE',
      '.m-HEAD', '.m-OPTIONS', '.m-SSE', '.m-WS'];
    for (const sel of once) assert.equal(rules.filter((r) => r.sel === sel).length, 1, sel);
  } finally {
    await s.close();
  }
});

test('Bind Variable in the table acts on the source before a cell is clicked', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await showResponse(page);
    await page.click('#respContent .seg-opt[data-key="table"]');
    // The path bar is the table's once the table is drawn; before that it is the tree's ("$").
    await waitUntil(page, () => !!document.querySelector('#respContent #jsonTable tbody tr'));
    assert.equal(await page.textContent('#respContent .pb-path'), 'Click any cell to inspect full value or bind variable');
    await page.click('#btnPathBind');
    assert.equal(await page.$eval('#bindVarBackdrop', (e) => e.classList.contains('open')), true);
    assert.equal(await page.inputValue('#bindPathInput'), '$.data');
    assert.equal(await page.inputValue('#bindNameInput'), 'data');
    await page.keyboard.press('Escape');
    // Another source becomes the target when chosen.
    await page.click('#respContent .tbl-src[title="$"]');
    await page.click('#btnPathBind');
    assert.equal(await page.inputValue('#bindPathInput'), '$');
    await page.keyboard.press('Escape');
    // A clicked cell takes over.
    await page.click('#respContent .tbl-src[title="$.data"]');
    await page.click('#jsonTable tbody tr:nth-child(2) td:nth-child(3)');
    await page.click('#btnPathBind');
    assert.equal(await page.inputValue('#bindPathInput'), '$.data[1].name');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a collection clicked during a search flips its stored collapsed state', async () => {
  const s = await openSession({
    prepare: (dir) => D.writeData(dir, { collections: [D.collection('Alpha', [D.request('Orders')]), D.collection('Beta', [D.request('Orders archive')])] }),
  });
  try {
    const { page } = s;
    const rows = () => page.$$eval('#sidebarList .group-name, #sidebarList .s-label', (els) => els.map((e) => e.textContent));
    const collapsed = () => page.evaluate(() => Object.fromEntries(Core.state.collections.map((c) => [c.name, !!Core.state.collapsedCols[c.id]])));
    await page.click('#sidebarList .group-row:has-text("Alpha")');
    assert.deepEqual(await collapsed(), { Alpha: true, Beta: false });
    assert.deepEqual(await rows(), ['Alpha', 'Beta', 'Orders archive']);

    // A search shows both open; clicking each flips what is stored.
    await page.fill('#sidebarSearch', 'orders');
    assert.deepEqual(await rows(), ['Alpha', 'Orders', 'Beta', 'Orders archive']);
    await page.click('#sidebarList .group-row:has-text("Alpha")');
    await page.click('#sidebarList .group-row:has-text("Beta")');
    assert.deepEqual(await collapsed(), { Alpha: false, Beta: true });
    assert.deepEqual(await rows(), ['Alpha', 'Orders', 'Beta', 'Orders archive'], 'the search still shows them open');

    // Clearing the search shows what the user chose.
    await page.fill('#sidebarSearch', '');
    assert.deepEqual(await rows(), ['Alpha', 'Orders', 'Beta']);
  } finally {
    await s.close();
  }
});

test('after a non-JSON response the next JSON one opens in Tree, unfiltered', async () => {
  const fixture = await startFixtureServer();
  const s = await openSession({ realRoutes: [['POST', '/rpc/send']], closeOnFailure: [fixture] });
  try {
    const { page } = s;
    await page.click('#btnNewTab');
    const send = async (url) => {
      await page.fill('#urlInput', url);
      await page.click('#btnSend');
      await waitUntil(page, () => !Core.activeTab().inFlightId && !!Core.activeTab().response);
    };
    await send(fixture.base + '/text?body=hello%20there');
    assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'pretty');
    await page.fill('#respFilter', 'there');
    assert.equal(await page.$$eval('#respContent .code-row', (e) => e.length), 1);
    // A filter that matches nothing in the next body.
    await page.fill('#respFilter', 'zzz');
    await send(fixture.base + '/json');
    assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'tree');
    assert.equal(await page.$eval('#respContent .seg-opt.active', (e) => e.textContent), 'Tree');
    assert.equal(await page.inputValue('#respFilter'), '');
    const keys = await page.$$eval('#respContent .jt-row .jt-key', (els) => els.map((e) => e.textContent));
    assert.ok(keys.includes('data') && keys.includes('items'), keys.join(','));

    // A view the user picks stays for the next JSON response.
    await page.click('#respContent .seg-opt[data-key="table"]');
    await send(fixture.base + '/json');
    assert.equal(await page.evaluate(() => Core.activeTab().respViewMode), 'table');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});

test('Fit on a large graph shows the root card', async () => {
  const body = {};
  for (let i = 0; i < 12; i++) body['group_' + i] = [1, 2, 3, 4, 5].map((n) => ({ n: n, label: 'item ' + n, tags: ['a', 'b'] }));
  for (const viewport of [{ width: 1320, height: 820 }, { width: 900, height: 560 }]) {
    const s = await openSession({ viewport: viewport });
    try {
      const { page } = s;
      await showResponse(page, JSON.stringify(body));
      await page.click('#respContent .seg-opt[data-key="graph"]');
      await page.clock.runFor(50);
      const rootShown = () => page.evaluate(() => {
        const stage = document.getElementById('jsonGraphStage').getBoundingClientRect();
        const root = document.querySelector('#jsonGraphStage .g-card[data-path="$"]').getBoundingClientRect();
        return root.top >= stage.top && root.bottom <= stage.bottom && root.left >= stage.left && root.right <= stage.right;
      });
      assert.equal(await rootShown(), true, 'after mounting');
      await page.evaluate(() => { document.querySelector('#jsonGraphStage .graph-world').style.transform = 'translate(24px, -4000px) scale(0.5)'; });
      await page.click('#jsonGraphStage button[title="Fit graph to view"]');
      assert.equal(await rootShown(), true, 'after Fit');
      await screenshot(page, 'graph-fit-' + viewport.width);
    } finally {
      await s.close();
    }
  }
});

// The accent marks an element shows: its own outline, or a border or ring in the accent
// drawn by it or by the field group around it.
function accentMarks(el) {
  const accent = 'rgb(79, 90, 229)';
  const marks = [];
  const own = getComputedStyle(el);
  if (own.outlineStyle !== 'none' && parseFloat(own.outlineWidth) >= 1 && own.outlineColor === accent) marks.push('outline');
  let n = el;
  for (let depth = 0; n && n !== document.body && depth < 4; depth++, n = n.parentElement) {
    const cs = getComputedStyle(n);
    for (const side of ['Top', 'Right', 'Bottom', 'Left']) {
      if (parseFloat(cs['border' + side + 'Width']) >= 1 && cs['border' + side + 'Color'] === accent) marks.push(depth + ':border' + side);
    }
    if (cs.boxShadow.includes(accent)) marks.push(depth + ':ring');
  }
  return marks;
}

// Tabs through the controls from `start` until focus comes round again or leaves `within`:
// each control must show an accent mark while it has the keyboard's focus that it does not
// show with the focus nowhere. Returns the controls that do not, and how many were visited.
async function tabThrough(page, start, within, limit) {
  await page.evaluate('window.accentMarks = ' + accentMarks.toString());
  await page.evaluate(() => {
    if (document.activeElement) document.activeElement.blur();
    for (const el of document.querySelectorAll('button, input, select, textarea, [tabindex]')) {
      el.dataset.focusBase = JSON.stringify(accentMarks(el));
      delete el.dataset.focusSeen;
    }
  });
  await page.focus(start);
  // Focus moved by the keyboard from here on.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  const missing = [];
  let count = 0;
  for (let i = 0; i < limit; i++) {
    const here = await page.evaluate((scope) => {
      const el = document.activeElement;
      if (!el || el === document.body || (scope && !el.closest(scope)) || el.dataset.focusSeen) return null;
      el.dataset.focusSeen = '1';
      const base = JSON.parse(el.dataset.focusBase || '[]');
      const gained = accentMarks(el).filter((m) => !base.includes(m));
      return {
        gained: gained.length > 0,
        name: el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className ? '.' + String(el.className).split(' ')[0] : '') +
          (el.textContent.trim() ? ' "' + el.textContent.trim().slice(0, 24) + '"' : ''),
      };
    }, within);
    if (!here) break;
    count++;
    if (!here.gained) missing.push(here.name);
    await page.keyboard.press('Tab');
  }
  return { missing: missing, count: count };
}

test('every control shows the accent outline while it has the keyboard focus', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await showResponse(page);
    // The whole window: chrome bar, sidebar, URL header, request grid, response toolbar and tree.
    let r = await tabThrough(page, '#btnToggleSidebar', null, 150);
    assert.ok(r.count > 30, 'visited ' + r.count);
    assert.deepEqual(r.missing, []);
    await page.click('#respContent .seg-opt[data-key="table"]');
    r = await tabThrough(page, '#respContent .seg-opt[data-key="tree"]', '#paneResp', 40);
    assert.deepEqual(r.missing, []);

    // Dialogs: environments with its variable grid, import, snippets, and the palette.
    await page.click('#btnOpenVars');
    r = await tabThrough(page, '#btnCloseEnv', '#envBackdrop', 60);
    assert.ok(r.count > 8, 'visited ' + r.count);
    assert.deepEqual(r.missing, []);
    await page.keyboard.press('Escape');
    await page.click('#btnOpenImport');
    r = await tabThrough(page, '#btnCloseImport', '#importBackdrop', 40);
    assert.deepEqual(r.missing, []);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+k');
    await page.clock.runFor(20);
    r = await tabThrough(page, '#cmdkInput', '#cmdkBackdrop', 5);
    assert.deepEqual(r.missing, []);
    await page.keyboard.press('Escape');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
