'use strict';
// The body editor typed into key by key, in headless Chromium against the real backend and a
// local fixture server: a closing tag the editor inserted is stepped over when typed by hand,
// and what the body holds is what is sent.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil } = require('../support/harness.js');
const { startFixtureServer } = require('../support/fixture_server.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/send'], ['POST', '/rpc/preview'], ['POST', '/rpc/workspace/save']];

function prepareData(fixture) {
  return (dir) => {
    const envId = crypto.randomUUID();
    fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'collections'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'environments', 'test.json'), JSON.stringify({
      id: envId, name: 'Test Env', variables: [{ enabled: true, key: 'base', value: fixture.base, secret: false }] }));
    fs.writeFileSync(path.join(dir, 'collections', 'api.json'), JSON.stringify({
      id: crypto.randomUUID(), name: 'API', description: '', requests: [{
        id: crypto.randomUUID(), name: 'Post XML', method: 'POST', url: '{{base}}/echo', params: [],
        headers: [{ enabled: true, key: 'Content-Type', value: 'application/xml', description: '' }],
        auth: { type: 'none' }, body: { body_type: 'raw_text', raw: '', url_encoded: [], multipart: [] },
      }] }));
    fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({ active_env_id: envId, open_tabs: [], active_tab_idx: 0 }));
  };
}

const EDITOR = '#reqContent textarea.code-input';

// Types each step into the body editor: a string key by key, a key name, text put in at once
// (as an on-screen keyboard does), or an input method's composition, committed.
async function typeInto(page, steps) {
  for (const step of steps) {
    if (step.press) {
      await page.keyboard.press(step.press);
    } else if (step.insert) {
      await page.keyboard.insertText(step.insert);
    } else if (step.compose) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Input.imeSetComposition', { text: step.compose, selectionStart: step.compose.length,
        selectionEnd: step.compose.length });
      await cdp.send('Input.insertText', { text: step.compose });
      await cdp.detach();
    } else {
      await page.keyboard.type(step);
    }
  }
}

// Empties the body editor, then types the steps into it.
async function typeSteps(page, steps) {
  await page.fill(EDITOR, '');
  await page.click(EDITOR);
  await typeInto(page, steps);
  return page.evaluate(() => ({ shown: document.querySelector('#reqContent textarea.code-input').value,
    body: Core.activeTab().request.body.raw }));
}

test('a closing tag the editor inserted is stepped over when typed by hand', async () => {
  const fixture = await startFixtureServer();
  const s = await openSession({ realRoutes: ROUTES, prepare: prepareData(fixture), closeOnFailure: [fixture] });
  try {
    const { page } = s;
    await page.evaluate(() => TabActions.openRequestInTab(JSON.parse(JSON.stringify(Core.state.collections[0].requests[0])),
      Core.state.collections[0].id));
    await page.click('#reqSubTabs [data-key="body"]');
    await page.waitForSelector(EDITOR);

    const left = { press: 'ArrowLeft' };
    const back = { press: 'Backspace' };
    const undo = { press: 'Control+Z' };
    const redo = { press: 'Control+Shift+Z' };
    const cases = [
      [['<item>v1</item>'], '<item>v1</item>'],
      [['<item a="1" b=\'2\'>v1</item>'], '<item a="1" b=\'2\'>v1</item>'],
      [['<a><b>x</b><c>y</c></a>'], '<a><b>x</b><c>y</c></a>'],
      // Another tag begun where the closer starts leaves the closer whole.
      [['<a>v<b>w</b></a>'], '<a>v<b>w</b></a>'],
      // Backspace takes back what was stepped over.
      [['<a>v</', back, back, '</a>'], '<a>v</a>'],
      // A typo in the name, taken back, then the rest.
      [['<item>v</ix', back, 'tem>'], '<item>v</item>'],
      // After the caret was moved nothing is stepped over and nothing typed is lost.
      [['<a>vw', left, '</a>'], '<a>v</a>w</a>'],
      [['<a>v<', left, left, 'x'], '<a>xv</a>'],
      // Text put in at once goes over the closer as its keys do.
      [['<a>v</', { insert: 'a>' }], '<a>v</a>'],
      [['<a>v</', { compose: 'a>' }], '<a>v</a>'],
      [['<a>', { insert: 'v</a>' }, 'w'], '<a>v</a>w'],
      [['<a>v</', { insert: 'b>' }], '<a>v</b></a>'],
      // Undo and redo give back the closers of the text they return to.
      [['<a>v', undo, 'v</a>'], '<a>v</a>'],
      [['<a>v', undo, redo, '</a>'], '<a>v</a>'],
      [['<a>v</a>x', undo, undo, 'v</a>'], '<a>v</a>'],
    ];
    for (const [steps, want] of cases) {
      const got = await typeSteps(page, steps);
      const name = JSON.stringify(steps);
      assert.equal(got.shown, want, name);
      assert.equal(got.body, want, name + ' in the tab');
    }

    // Undo takes back what changed the text, the inserted closer with its ">"; stepping
    // changed nothing.
    await typeSteps(page, ['<item>v1</item>']);
    const undone = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Control+Z');
      undone.push(await page.$eval(EDITOR, (e) => e.value));
    }
    const seq = JSON.stringify(undone);
    assert.ok(undone.every((v) => v.split('</item>').length <= 2), seq);
    assert.equal(undone[undone.indexOf('<item></item>') + 1], '<item', seq);
    assert.equal(undone.at(-1), '', seq);

    // What is sent is what was typed.
    const got = await typeSteps(page, ['<list><item id="1">v1</item></list>']);
    assert.equal(got.body, '<list><item id="1">v1</item></list>');
    await page.click('#btnSend');
    await waitUntil(page, () => !Core.activeTab().inFlightId && !!Core.activeTab().response);
    const seen = fixture.seen.filter((r) => r.path === '/echo').pop();
    assert.equal(seen.body, '<list><item id="1">v1</item></list>');

    // A long body, which the editor holds in a window of lines, steps over alike.
    const long = '<!-- ' + 'x'.repeat(70) + ' -->\n';
    await page.fill(EDITOR, long.repeat(300));
    await page.click(EDITOR);
    await page.keyboard.press('Control+End');
    await page.keyboard.type('<item a="1">v1</item>');
    await typeInto(page, ['<b>v', { press: 'Control+Z' }, 'v</', { insert: 'b>' }]);
    assert.equal(await page.evaluate(() => Core.activeTab().request.body.raw), long.repeat(300) + '<item a="1">v1</item><b>v</b>');
    assert.equal(await page.$eval(EDITOR, (e) => e.classList.contains('windowed')), true);
    assert.deepEqual(s.errors.map(String), []);
  } finally {
    await s.close();
    await fixture.close();
  }
});
