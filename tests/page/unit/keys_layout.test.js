'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
require('../../../ui/js/logic/keys.js');
const L = require('../../../ui/js/logic/layout.js');

test('shortcutAction', () => {
  const cases = [
    [{ key: 'Escape' }, 'escape'],
    [{ key: 'Escape', metaKey: true }, 'escape'],
    [{ key: 'k', metaKey: true }, 'togglePalette'],
    [{ key: 'K', ctrlKey: true, shiftKey: true }, 'togglePalette'],
    [{ key: 'Enter', ctrlKey: true }, 'send'],
    [{ key: 's', metaKey: true }, 'save'],
    [{ key: 'S', ctrlKey: true }, 'save'],
    [{ key: 't', ctrlKey: true }, 'newTab'],
    [{ key: 'w', metaKey: true }, 'closeTab'],
    [{ key: 'l', ctrlKey: true }, 'selectUrl'],
    [{ key: 'k' }, null],
    [{ key: 'Enter' }, null],
    [{ key: 'x', ctrlKey: true }, null],
    [{ key: 'a', metaKey: true }, null],
    [{}, null],
  ];
  for (const [ev, want] of cases) assert.equal(L.shortcutAction(ev), want, JSON.stringify(ev));
});

test('shortcutLabels follow the user agent', () => {
  const mac = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';
  const linux = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36';
  assert.deepEqual(L.shortcutLabels(mac), { cmdK: '⌘K', save: '⌘S', paletteTitle: 'Command Palette (⌘K)', newTabTitle: 'New Request (⌘T)' });
  assert.deepEqual(L.shortcutLabels(linux), { cmdK: 'Ctrl+K', save: 'Ctrl+S', paletteTitle: 'Command Palette (Ctrl+K)', newTabTitle: 'New Request (Ctrl+T)' });
  assert.equal(L.isMacUserAgent(undefined), false);
});

test('clampSidebarWidth', () => {
  const cases = [[0, 190], [189.5, 190], [190, 190], [248, 248], [400, 400], [401, 400], [5000, 400], [-20, 190], ['x', 190]];
  for (const [x, want] of cases) assert.equal(L.clampSidebarWidth(x), want, String(x));
});

test('the sidebar\'s widest leaves the stage its minimum', () => {
  // [window width, stage minimum, widest]
  const bounds = [[1320, 562, 400], [962, 562, 400], [900, 562, 338], [900.6, 562, 338], [700, 562, 190], ['x', 562, 190]];
  for (const [view, stage, want] of bounds) assert.equal(L.sidebarMaxWidth(view, stage), want, `${view},${stage}`);
  // [pointer x, widest, width]
  const cases = [[1000, 338, 338], [300, 338, 300], [100, 338, 190], [1000, 100, 190], [1000, 500, 400], [1000, undefined, 400]];
  for (const [x, max, want] of cases) assert.equal(L.clampSidebarWidth(x, max), want, `${x},${max}`);
});

test('paneWidthPercent', () => {
  const cases = [
    [600, 100, 1000, 50],
    [100, 100, 1000, 28],
    [1100, 100, 1000, 72],
    [380, 100, 1000, 28],
    [400, 100, 1000, 30],
    [820, 100, 1000, 72],
    [500, 0, 0, 50],
  ];
  for (const [x, left, width, want] of cases) {
    assert.ok(Math.abs(L.paneWidthPercent(x, left, width) - want) < 1e-9, `${x},${left},${width}`);
  }
  // Both panes keep 280 px (and the 4 px handle) in the 700 px the smallest window leaves.
  const sized = [
    [700, 0, 700, 280, 4, 100 - 284 / 7],
    [0, 0, 700, 280, 4, 40],
    [350, 0, 700, 280, 4, 50],
    [1000, 0, 1000, 280, 4, 71.6],
    [100, 0, 500, 280, 4, 50],
  ];
  for (const [x, left, width, minPx, handlePx, want] of sized) {
    const got = L.paneWidthPercent(x, left, width, minPx, handlePx);
    assert.ok(Math.abs(got - want) < 1e-9, `${x},${width}: ${got}`);
  }
});

test('scrollToShow keeps an item whole and clear of the edge fades', () => {
  // [scrollLeft, viewWidth, scrollWidth, itemLeft, itemWidth, edge] -> scrollLeft
  const cases = [
    [[0, 300, 1000, 100, 150, 28], 0],          // already clear of both fades
    [[0, 300, 1000, 250, 150, 28], 128],        // past the right edge: ends 28 px inside it
    [[500, 300, 1000, 510, 150, 28], 482],      // under the left fade: starts 28 px inside it
    [[500, 300, 1000, 0, 150, 28], 0],          // the first item: no fade before it
    [[0, 300, 1000, 850, 150, 28], 700],        // the last item: scrolled to the end
    [[0, 200, 1000, 400, 220, 28], 372],        // wider than the room: its start shows
    [[0, 300, 300, 100, 150, 28], 0],           // nothing to scroll
  ];
  for (const [args, want] of cases) assert.equal(L.scrollToShow(...args), want, JSON.stringify(args));
});
