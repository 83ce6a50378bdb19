// How the request editor keeps up with big inputs in headless Chromium against the real
// backend: a 500 KB JSON body, pretty-printed and on one line, pasted into the body editor
// and the keystrokes typed after it, Ctrl+Shift+F and the Format button on 15 KB of compact
// JSON, and keystrokes in a parameter grid of 400 rows. Each figure runs from the key to the next painted frame.
//
//   node bench/page_editing.mjs [path/to/sorvel-headless]
//
// Needs tests/page/node_modules (npm ci there) and /usr/bin/chromium. Loopback only.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../tests/page/package.json'));
const { startBackend, launchBrowser, median } = createRequire(import.meta.url)('./page_bench.cjs');

const KEYS = 20;

// Pretty-printed JSON records up to about a size (require resolves from tests/page).
const jsonOfSize = require('./support/big_json.js').jsonRecords;

const fmt = (x) => x.toFixed(1).padStart(8);

// One line per typing run: the key's own work (edit, handlers, layout) and the time to the
// next painted frame, which also holds the wait for that frame.
function report(label, keys) {
  console.log(label.padEnd(56) + 'work median' + fmt(median(keys.work)) + ' ms, max' + fmt(Math.max(...keys.work)) +
    ' ms;  to next frame median' + fmt(median(keys.out)) + ' ms');
}

// In the page: waits for the next painted frame.
const FRAME = 'new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))';

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bench-editing-'));
  const backend = await startBackend(dataDir);
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1320, height: 820 } })).newPage();
    await page.goto(backend.url);
    await page.waitForFunction(() => typeof Core !== 'undefined' && Core.state.tabs.length > 0, null, { timeout: 60000 });

    // The body editor in JSON mode on a fresh tab.
    const openJsonBody = async () => {
      await page.click('#btnNewTab');
      await page.fill('#urlInput', 'http://127.0.0.1:9/items');
      await page.click('#reqSubTabs [data-key="body"]');
      await page.click('#reqContent .seg-opt[data-key="json"]');
    };

    // A paste with Ctrl+V from the clipboard, timed in the page from the key-down to the
    // next painted frame after the body holds the text.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const pasteBody = async (text) => {
      await openJsonBody();
      await page.evaluate((t) => navigator.clipboard.writeText(t), text);
      await page.focus('#reqContent textarea.code-input');
      await page.evaluate(([size, frame]) => {
        window.benchPaste = new Promise((resolve) => {
          let t0 = 0;
          const onKey = (e) => { if (!t0 && e.key.toLowerCase() === 'v') t0 = performance.now(); };
          document.addEventListener('keydown', onKey, true);
          const poll = async () => {
            if (!t0 || Core.activeTab().request.body.raw.length !== size) {
              setTimeout(poll, 0);
              return;
            }
            const changed = performance.now() - t0;
            await eval(frame);
            document.removeEventListener('keydown', onKey, true);
            resolve({ changed: changed, out: performance.now() - t0 });
          };
          poll();
        });
      }, [text.length, FRAME]);
      await page.keyboard.press('Control+V');
      const paste = await page.evaluate(() => window.benchPaste);
      console.log('body: ' + (text.length / 1024).toFixed(0) + ' KB of JSON, ' + text.split('\n').length + ' lines');
      console.log('paste into the body editor (Ctrl+V), body changed:' + fmt(paste.changed) + ' ms, to the next frame:' + fmt(paste.out) + ' ms');
    };

    // Keys pressed in a field, each timed in the page from its key-down: its own work (the
    // handlers, the browser's edit and the layout they leave) and the next painted frame.
    const typing = async (selector, at) => {
      await page.evaluate(([sel, pos]) => {
        const field = document.querySelector(sel);
        field.focus();
        // The body editor is given its caret in the whole text, which its text area may
        // hold only in part.
        const box = field.closest('.code-box');
        const editor = box && box.codeEditor;
        if (editor) {
          const len = editor.text().length;
          editor.select(pos === 'end' ? len : Math.min(pos, len));
        } else {
          const p = pos === 'end' ? field.value.length : Math.min(pos, field.value.length);
          field.setSelectionRange(p, p);
        }
        window.benchKeys = [];
        if (window.benchKeyHooks) return;
        window.benchKeyHooks = true;
        document.addEventListener('keydown', (e) => { if (e.key === 'x') window.benchKeyStart = performance.now(); }, true);
        document.addEventListener('input', () => {
          const t0 = window.benchKeyStart;
          if (!t0) return;
          window.benchKeyStart = 0;
          void document.body.offsetHeight;
          const work = performance.now() - t0;
          requestAnimationFrame(() => setTimeout(() => window.benchKeys.push({ work: work, out: performance.now() - t0 }), 0));
        });
      }, [selector, at]);
      await page.evaluate((frame) => eval(frame), FRAME);
      for (let i = 0; i < KEYS; i++) {
        await page.keyboard.press('x');
        await page.waitForFunction((n) => window.benchKeys.length >= n, i + 1);
      }
      return page.evaluate(() => ({ work: window.benchKeys.map((k) => k.work), out: window.benchKeys.map((k) => k.out) }));
    };

    // A pretty-printed body of many short lines, and the same records on one line, as a
    // copied API response is.
    for (const [kind, indent, kb] of [['', 2, 440], ['one-line ', 0, 500]]) {
      const big = jsonOfSize(kb * 1024, indent);
      await pasteBody(big);
      for (const [label, at] of [['at the end', 'end'], ['in the middle', Math.floor(big.length / 2)], ['at the start', 0]]) {
        const keys = await typing('#reqContent textarea.code-input', at);
        report('keystroke ' + label + ' of the 500 KB ' + kind + 'body', keys);
      }
    }

    // Formatting 15 KB of compact JSON from the keyboard and with the button.
    const compact = JSON.stringify(JSON.parse(jsonOfSize(15 * 1024, 0)));
    for (const how of ['Ctrl+Shift+F', 'Format button']) {
      await openJsonBody();
      await page.evaluate((text) => {
        const ta = document.querySelector('#reqContent textarea.code-input');
        ta.value = text;
        ta.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
        ta.focus();
      }, compact);
      const t = Date.now();
      if (how === 'Ctrl+Shift+F') await page.keyboard.press('Control+Shift+F');
      else await page.click('#btnFormatJson');
      await page.evaluate((frame) => eval(frame), FRAME);
      const ms = Date.now() - t;
      const ok = await page.evaluate(() => Core.activeTab().request.body.raw.split('\n').length);
      console.log(('format ' + (compact.length / 1024).toFixed(0) + ' KB compact JSON, ' + how).padEnd(44) + fmt(ms) + ' ms  (' + ok + ' lines)');
    }

    // A grid of 400 parameters; keystrokes in a value in the middle and in the last row.
    await page.click('#btnNewTab');
    const q = [];
    for (let i = 0; i < 400; i++) q.push('param' + i + '=value' + i);
    await page.fill('#urlInput', 'http://127.0.0.1:9/items?' + q.join('&'));
    await page.click('#reqSubTabs [data-key="params"]');
    const rows = await page.$$eval('#reqContent .kv-row', (els) => els.length);
    for (const [label, n] of [['row 200', 200], ['row 400', 400]]) {
      const keys = await typing('#reqContent .kv-body > .kv-row:nth-child(' + n + ') input.kv-value', 'end');
      report('keystroke in a grid of ' + (rows - 1) + ' parameters, ' + label, keys);
    }
  } finally {
    await browser.close();
    backend.child.stdin.end();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
