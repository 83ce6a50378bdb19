'use strict';
// A click right after typing, before the page has drawn what the keys changed outside their
// field (its clock held, so the typing pause never comes on its own), in headless Chromium
// against the backend: it acts on what was under the pointer when it was pressed, the row it
// showed, the sub-tab it showed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openSession, closeBrowser } = require('../support/harness.js');

test.after(closeBrowser);

// Past the pause in typing after which the page draws what keys changed outside their field.
const TYPING_PAUSE_MS = 400;

const params = (page) => page.evaluate(() => Core.activeTab().request.params.map((p) => (p.enabled ? '' : '-') + p.key + '=' + p.value));
const urlField = (page) => page.$eval('#urlInput', (e) => e.value);

// A new tab whose URL holds `url`, drawn; the caret then goes right after its "?".
async function tabWithUrl(s, url) {
  const { page } = s;
  await page.click('#btnNewTab');
  await page.fill('#urlInput', url);
  await s.page.clock.runFor(TYPING_PAUSE_MS);
  await page.focus('#urlInput');
  await page.$eval('#urlInput', (e) => { const at = e.value.indexOf('?') + 1; e.setSelectionRange(at, at); });
}

// The middle of an element as drawn now, or a point `dx` px inside its left edge.
async function spot(page, selector, dx) {
  const box = await page.locator(selector).boundingBox();
  return { x: dx === undefined ? box.x + box.width / 2 : box.x + dx, y: box.y + box.height / 2 };
}

// `z=0&` typed before the first parameter (b), then row 1 clicked at once: the control
// clicked, what the tab then holds and what the URL field shows.
const ROW_CLICKS = [
  { name: 'the remove button takes away the row it showed', control: '.row-remove',
    params: ['z=0', 'c=3', '='], url: 'http://x.test/p?z=0&c=3' },
  { name: 'the check box turns off the row it showed', control: '.row-check',
    params: ['z=0', '-b=2', 'c=3', '='], url: 'http://x.test/p?z=0&c=3' },
];

for (const c of ROW_CLICKS) {
  test('a click on a parameter row right after typing in the URL: ' + c.name, async () => {
    const s = await openSession();
    try {
      const { page } = s;
      await tabWithUrl(s, 'http://x.test/p?b=2&c=3');
      const at = await spot(page, '#reqContent .kv-row:nth-child(1) ' + c.control);
      await page.keyboard.type('z=0&');
      assert.deepEqual(await params(page), ['z=0', 'b=2', 'c=3', '=']);
      await page.mouse.click(at.x, at.y);
      assert.deepEqual(await params(page), c.params);
      assert.equal(await urlField(page), c.url);
      // The grid shows the tab's rows once the click is over.
      assert.deepEqual(await page.$$eval('#reqContent .kv-row', (rows) => rows.map((r) =>
        (r.querySelector('.row-check').checked || r.classList.contains('ghost') ? '' : '-') +
        r.querySelector('.kv-key').value + '=' + r.querySelector('.kv-value').value)), c.params);
      assert.deepEqual(s.errors.map(String), []);
    } finally {
      await s.close();
    }
  });
}

// The parameter count appears when what the keys changed is drawn: the sub-tabs after it
// move, and a click 3 px inside Auth's left edge still opens Auth.
test('a click on a sub-tab right after typing a URL opens the sub-tab it was pressed on', async () => {
  const s = await openSession();
  try {
    const { page } = s;
    await tabWithUrl(s, 'http://x.test/p');
    await page.keyboard.press('End');
    const at = await spot(page, '#reqSubTabs [data-key="auth"]', 3);
    await page.keyboard.type('?a=1');
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '');
    await page.mouse.click(at.x, at.y);
    assert.equal(await page.evaluate(() => Core.activeTab().reqSubTab), 'auth');
    assert.equal(await page.$eval('#paramCount', (e) => e.textContent), '1');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
