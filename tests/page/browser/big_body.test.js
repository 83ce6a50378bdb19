'use strict';
// A long body in the request body editor, in headless Chromium against the backend: the text
// area holds only a window of lines (and of columns of a long line), yet paste, typing in the
// middle, the Tab key, undo and redo, select all with copy and cut, formatting, the body-mode
// switch and saving work on the whole text.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openSession, closeBrowser, waitUntil, backendCall } = require('../support/harness.js');
const D = require('../support/sidebar_data.js');
const { jsonRecords: records } = require('../support/big_json.js');

test.after(closeBrowser);

const TA = '#reqContent textarea.code-input';
const reqRow = (name) => '#sidebarList .s-item:has(.s-label:text-is("' + name + '"))';

function lineStart(text, line) {
  let at = 0;
  for (let i = 0; i < line; i++) at = text.indexOf('\n', at) + 1;
  return at;
}

// What the editor and the tab hold.
function look(page) {
  return page.evaluate(() => {
    const box = document.querySelector('#reqContent .code-box');
    const ta = box.querySelector('textarea');
    return {
      windowed: box.codeEditor.windowed(),
      held: ta.value.length,
      text: box.codeEditor.text(),
      raw: Core.activeTab().request.body.raw,
      sel: box.codeEditor.selection(),
      caret: box.querySelector('.code-status-right').textContent,
      status: box.querySelector('.code-status-left').textContent,
    };
  });
}

async function openBig(requests) {
  const d = { collections: [D.collection('API', requests)] };
  const s = await openSession({ prepare: (dir) => D.writeData(dir, d) });
  await s.page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  return s;
}

// Opens a request's body and pastes `text` over it from the clipboard with the keyboard.
async function pasteOver(page, name, text) {
  await page.click(reqRow(name));
  await page.click('#reqSubTabs [data-key="body"]');
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.focus(TA);
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Control+V');
  await waitUntil(page, (n) => Core.activeTab().request.body.raw.length === n, text.length);
}

// Scrolls the request pane, waits for its scroll event and lets the editor's redraw run on
// the page's clock.
async function scrollPane(page, top) {
  await page.evaluate((y) => new Promise((resolve) => {
    const pane = document.getElementById('reqContent');
    if (Math.abs(pane.scrollTop - y) < 1) {
      resolve();
      return;
    }
    pane.addEventListener('scroll', () => resolve(), { once: true });
    pane.scrollTop = y;
  }), top);
  await page.clock.runFor(50);
}

// Scrolls the request pane so that a line of the body is near the top and gives the point
// of the line's first character.
async function scrollToLine(page, line) {
  await scrollPane(page, await page.evaluate((n) => {
    const pane = document.getElementById('reqContent');
    const canvas = pane.querySelector('.code-canvas');
    return pane.scrollTop + canvas.getBoundingClientRect().top - pane.getBoundingClientRect().top + 10 + n * 20 - 100;
  }, line));
  return page.evaluate((n) => {
    const c = document.querySelector('#reqContent .code-canvas').getBoundingClientRect();
    return { x: c.left + 14, y: c.top + 10 + n * 20 + 10 };
  }, line);
}

test('a long JSON body: paste, typing in the middle, Tab, undo and redo, copy and cut of all, save', async () => {
  const small = '{"a": 1}';
  const s = await openBig([D.request('Big', { method: 'POST', body: { body_type: 'json', raw: small, url_encoded: [], multipart: [] } })]);
  try {
    const { page } = s;
    const big = records(300 * 1024, 2);
    const lines = big.split('\n').length;
    await pasteOver(page, 'Big', big);
    let v = await look(page);
    assert.equal(v.windowed, true);
    assert.ok(v.held < 20000, 'the text area holds a window of the text, not ' + v.held + ' characters');
    assert.equal(v.text, big);
    assert.equal(v.raw, big);
    assert.equal(v.caret, 'Ln ' + lines + ', Col 2');
    // The validity check waits for a pause; the gutter numbers the last lines in view.
    await page.clock.runFor(300);
    assert.equal((await look(page)).status, 'Valid JSON');
    const gutter = await page.$eval('#reqContent .code-gutter', (e) => e.textContent.trim().split('\n'));
    assert.equal(gutter[gutter.length - 1], String(lines));
    // Undo takes the paste back in one step, redo puts it in again.
    await page.keyboard.press('Control+Z');
    v = await look(page);
    assert.equal(v.raw, small);
    assert.deepEqual(v.sel, { start: 0, end: small.length });
    // The short text's text area still fills the box, so a click below the text lands in it.
    assert.equal(await page.$eval(TA, (e) => Math.round(e.closest('.code-canvas').getBoundingClientRect().bottom -
      e.getBoundingClientRect().bottom)), 0);
    await page.keyboard.press('Control+Shift+Z');
    assert.equal((await look(page)).raw, big);

    // A click on a line in the middle puts the caret there; typing goes into the whole text.
    const line = Math.floor(lines / 2);
    const at = lineStart(big, line);
    const point = await scrollToLine(page, line);
    await page.mouse.click(point.x, point.y);
    v = await look(page);
    assert.deepEqual(v.sel, { start: at, end: at });
    assert.equal(v.caret, 'Ln ' + (line + 1) + ', Col 1');
    await page.keyboard.type('abc');
    const typed = big.slice(0, at) + 'abc' + big.slice(at);
    v = await look(page);
    assert.equal(v.raw, typed);
    assert.equal(v.caret, 'Ln ' + (line + 1) + ', Col 4');
    // The highlighted layer shows the typed text on its line.
    assert.ok(await page.$eval('#reqContent .code-layer', (e, want) => e.textContent.includes(want), 'abc' + big.slice(at, at + 8)));
    await page.keyboard.press('Tab');
    const tabbed = big.slice(0, at) + 'abc  ' + big.slice(at);
    assert.equal((await look(page)).raw, tabbed);
    await page.keyboard.press('Enter');
    // The line now starts with "abc": no indent to carry over.
    const entered = big.slice(0, at) + 'abc  \n' + big.slice(at);
    assert.equal((await look(page)).raw, entered);
    // One undo per automatic edit; the typed word goes in one step.
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, tabbed);
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, typed);
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, big);
    await page.keyboard.press('Control+Shift+Z');
    v = await look(page);
    assert.equal(v.raw, typed);
    assert.deepEqual(v.sel, { start: at + 3, end: at + 3 });

    // Scrolled far from the caret, a key still types at the caret and brings it into view.
    await scrollPane(page, 0);
    assert.equal(await page.$eval(TA, (e) => e.style.top), '0px');
    await page.keyboard.type('Z');
    const typedZ = big.slice(0, at) + 'abcZ' + big.slice(at);
    assert.equal((await look(page)).raw, typedZ);
    const shown = await page.evaluate((n) => {
      const pane = document.getElementById('reqContent').getBoundingClientRect();
      const y = document.querySelector('#reqContent .code-canvas').getBoundingClientRect().top + 10 + n * 20;
      return y >= pane.top && y + 20 <= pane.bottom;
    }, line);
    assert.equal(shown, true, 'the caret line is scrolled into view');

    // Select all and copy give the whole text; typing "[" wraps all of it; cut empties it.
    await page.keyboard.press('Control+A');
    assert.deepEqual((await look(page)).sel, { start: 0, end: typedZ.length });
    await page.keyboard.press('Control+C');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), typedZ);
    await page.keyboard.type('[');
    assert.equal((await look(page)).raw, '[' + typedZ + ']');
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, typedZ);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Control+X');
    assert.equal((await look(page)).raw, '');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), typedZ);
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, typedZ);

    // The body-mode switch keeps the text; Ctrl+S saves exactly the edited text.
    await page.click('#reqContent .seg-opt[data-key="none"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    v = await look(page);
    assert.equal(v.windowed, true);
    assert.equal(v.text, typedZ);
    await page.focus(TA);
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => !Core.activeTab().dirty);
    const saved = s.rpcLog.filter((c) => c.path === '/rpc/collection/save-request').pop();
    assert.equal(saved.body.request.body.raw, typedZ);
    const col = (await backendCall(page, '/rpc/bootstrap')).collections.find((c) => c.name === 'API');
    assert.equal(col.requests[0].body.raw, typedZ);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a long one-line body put in whole: Ctrl+Shift+F formats in one undoable edit', async () => {
  const s = await openBig([D.request('Compact', { method: 'POST', body: { body_type: 'json', raw: '', url_encoded: [], multipart: [] } })]);
  try {
    const { page } = s;
    await page.click(reqRow('Compact'));
    await page.click('#reqSubTabs [data-key="body"]');
    const compact = records(40 * 1024, 0);
    await page.fill(TA, compact);
    let v = await look(page);
    assert.equal(v.windowed, true);
    assert.equal(v.raw, compact);
    await page.focus(TA);
    await page.keyboard.press('Control+Shift+F');
    const pretty = JSON.stringify(JSON.parse(compact), null, 2);
    v = await look(page);
    assert.equal(v.raw, pretty);
    assert.ok(v.held < 20000, 'the formatted text is held in a window, not ' + v.held + ' characters');
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, compact);
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, '');
    // The browser's own undo from a menu goes through the same history.
    await page.evaluate(() => {
      const ta = document.querySelector('#reqContent textarea.code-input');
      ta.dispatchEvent(new InputEvent('beforeinput', { inputType: 'historyRedo', bubbles: true, cancelable: true }));
    });
    assert.equal((await look(page)).raw, compact);
    // A short text typed in a fresh editor stays in the text area whole.
    await page.click('#btnNewTab');
    await page.click('#reqSubTabs [data-key="body"]');
    await page.click('#reqContent .seg-opt[data-key="json"]');
    await page.focus(TA);
    await page.keyboard.type('[1');
    v = await look(page);
    assert.equal(v.windowed, false);
    assert.equal(v.raw, '[1]');
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});

test('a long one-line body: the text area holds only columns around the caret, yet typing, undo, Home and End, scrolling sideways and copy of all work on the whole line', async () => {
  const small = '{"a": 1}';
  const s = await openBig([D.request('Line', { method: 'POST', body: { body_type: 'json', raw: small, url_encoded: [], multipart: [] } })]);
  try {
    const { page } = s;
    const big = records(300 * 1024, 0);
    assert.equal(big.split('\n').length, 1);
    await pasteOver(page, 'Line', big);
    let v = await look(page);
    assert.equal(v.windowed, true);
    assert.ok(v.held < 5000, 'the text area holds a part of the line, not ' + v.held + ' characters');
    assert.equal(v.text, big);
    assert.equal(v.caret, 'Ln 1, Col ' + (big.length + 1));
    // The layer draws what the text area holds, not the whole line.
    const shows = () => page.evaluate(() => {
      const box = document.querySelector('#reqContent .code-box');
      return { layer: box.querySelector('.code-layer').textContent, value: box.textarea.value };
    });
    let drawn = await shows();
    assert.equal(drawn.layer, drawn.value);

    // Typing in the middle of the line goes into the whole text; Tab and Enter too.
    const at = big.indexOf('"user-1600"') + 3;
    await page.evaluate((p) => document.querySelector('#reqContent .code-box').codeEditor.select(p), at);
    await page.keyboard.type('abc');
    const typed = big.slice(0, at) + 'abc' + big.slice(at);
    v = await look(page);
    assert.equal(v.raw, typed);
    assert.ok(v.held < 5000);
    assert.equal(v.caret, 'Ln 1, Col ' + (at + 4));
    drawn = await shows();
    assert.equal(drawn.layer, drawn.value);
    assert.ok(drawn.value.includes('"usabcer-1600"'));
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const entered = big.slice(0, at) + 'abc  \n' + big.slice(at);
    v = await look(page);
    assert.equal(v.raw, entered);
    assert.equal(v.caret, 'Ln 2, Col 1');
    await page.keyboard.press('Control+Z');
    await page.keyboard.press('Control+Z');
    v = await look(page);
    assert.equal(v.raw, typed);
    assert.deepEqual(v.sel, { start: at + 3, end: at + 3 });
    await page.keyboard.press('Control+Z');
    assert.equal((await look(page)).raw, big);
    await page.keyboard.press('Control+Shift+Z');
    assert.equal((await look(page)).raw, typed);

    // Home and End go to the ends of the line itself, not of the part held.
    await page.keyboard.press('Home');
    assert.deepEqual((await look(page)).sel, { start: 0, end: 0 });
    await page.keyboard.press('End');
    v = await look(page);
    assert.deepEqual(v.sel, { start: typed.length, end: typed.length });
    assert.equal(v.caret, 'Ln 1, Col ' + (typed.length + 1));

    // Scrolling sideways to the held part's edge brings in the next columns, drawn alike.
    await page.evaluate((p) => document.querySelector('#reqContent .code-box').codeEditor.select(p), 1000);
    const before = (await shows()).value;
    await page.evaluate(() => new Promise((resolve) => {
      const ta = document.querySelector('#reqContent textarea.code-input');
      ta.addEventListener('scroll', () => resolve(), { once: true });
      ta.scrollLeft = ta.scrollWidth;
    }));
    await page.clock.runFor(50);
    drawn = await shows();
    assert.notEqual(drawn.value, before);
    assert.equal(drawn.layer, drawn.value);
    assert.ok(typed.indexOf(drawn.value) > typed.indexOf(before), 'the held part moved along the line');

    // Select all and copy give the whole line; saving stores exactly the edited text.
    await page.focus(TA);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Control+C');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), typed);
    await page.keyboard.press('Control+s');
    await waitUntil(page, () => !Core.activeTab().dirty);
    const col = (await backendCall(page, '/rpc/bootstrap')).collections.find((c) => c.name === 'API');
    assert.equal(col.requests[0].body.raw, typed);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
  }
});
