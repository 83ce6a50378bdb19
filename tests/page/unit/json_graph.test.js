'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/json_graph.js');

test('cards, capped rows and the card cap', () => {
  const subs = (i) => Object.fromEntries(Array.from({ length: 8 }, (_, j) => ['s' + j, { k: i }]));
  const arr = Array.from({ length: 100 }, (_, i) => Object.assign({ id: i }, subs(i)));
  const g = L.buildGraphCards(arr, new Set());
  assert.equal(g.cards.length, 160);
  const root = g.cards[0];
  assert.equal(root.rows.length, 25);
  assert.equal(root.rows[24].key, '… +76 items');
  assert.equal(root.rows[24].text, 'Use Table / Tree for all 100');
  assert.equal(root.height, 28 + 25 * 24 + 4);
  assert.deepEqual([g.cards[1].title, g.cards[1].path, g.cards[2].title, g.cards[2].path], ['[0]', '$[0]', 's0', '$[0].s0']);
  assert.equal(g.edges.length, 159);
  const wide = {};
  for (let i = 0; i < 50; i++) wide['k' + i] = i;
  const w = L.buildGraphCards(wide, new Set()).cards[0];
  assert.equal(w.rows.length, 43);
  assert.equal(w.rows[42].key, '… +8 keys');
  assert.equal(w.rows[42].text, '50 total keys');
});

test('fan-out branches, collapsed branches and scalar roots', () => {
  const five = Array.from({ length: 5 }, (_, i) => ({ i: i }));
  const g = L.buildGraphCards({ list: five, many: Array.from({ length: 21 }, () => ({ a: 1 })) }, new Set());
  assert.deepEqual(g.cards.slice(1, 7).map((c) => c.title), ['list[0]', 'list[1]', 'list[2]', 'list[3]', 'list[4]', 'many']);
  assert.deepEqual(g.cards.slice(1, 6).map((c) => c.path), ['$.list[0]', '$.list[1]', '$.list[2]', '$.list[3]', '$.list[4]']);
  assert.ok(g.edges.slice(0, 5).every((e) => e.from === g.cards[0] && e.row === 0));
  const closed = L.buildGraphCards({ list: five, many: [{ a: 1 }] }, new Set(['$.list']));
  assert.deepEqual(closed.cards.map((c) => c.title), ['root', 'many[0]']);
  assert.equal(closed.cards[0].rows[0].open, false);
  const s = L.buildGraphCards(42, new Set());
  assert.deepEqual(s.cards[0].rows, [{ key: 'value', kind: 'value', value: 42 }]);
  const e = L.buildGraphCards({}, new Set());
  assert.deepEqual(e.cards[0].rows.map((r) => r.key), ['(empty)']);
  let deep = { end: true };
  for (let i = 0; i < 5000; i++) deep = { next: deep };
  assert.equal(L.buildGraphCards(deep, new Set()).cards.length, 160);
});

test('layout centres parents on their children', () => {
  const g = L.buildGraphCards({ a: { x: 1 }, b: { y: 2 } }, new Set());
  const [root, a, b] = g.cards;
  assert.equal(a.x, 268 + 86);
  assert.equal(a.height, 28 + 24 + 4);
  assert.equal(root.subtree, a.height * 2 + 18);
  assert.equal(a.y, 0);
  assert.equal(b.y, a.height + 18);
  assert.equal(root.y, (root.subtree - root.height) / 2);
  assert.deepEqual(g.bounds, { width: 354 + 268 + 48, height: root.subtree + 48 });
  assert.equal(L.graphEdgePath(g.edges[1]), 'M 268 ' + (root.y + 28 + 2 + 24 + 12) + ' C 311 ' + (root.y + 66) + ', 311 ' + (b.y + 14) + ', 354 ' + (b.y + 14));
});

test('matches, zoom about a point, fit and centring', () => {
  const g = L.buildGraphCards({ user: { name: 'Zed', nil: null } }, new Set());
  assert.equal(L.graphCardMatches(g.cards[1], 'zed'), true);
  assert.equal(L.graphCardMatches(g.cards[1], 'user'), true);
  assert.equal(L.graphCardMatches(g.cards[1], 'null'), false);
  const v = { scale: 1, x: 24, y: 24 };
  const z = L.zoomGraphAbout(v, 1.1, 200, 100);
  assert.ok(Math.abs((200 - z.x) / z.scale - (200 - v.x) / v.scale) < 1e-9);
  assert.equal(L.zoomGraphAbout({ scale: 0.23, x: 0, y: 0 }, 0.9, 0, 0).scale, 0.22);
  assert.equal(L.zoomGraphAbout({ scale: 2.1, x: 0, y: 0 }, 1.2, 0, 0).scale, 2.2);
  assert.deepEqual(L.fitGraphView({ width: 1000, height: 400 }, 540, 600), { scale: 0.5, x: 24, y: 200 });
  assert.deepEqual(L.fitGraphView({ width: 100, height: 100 }, 800, 600), { scale: 1, x: 24, y: 250 });
  assert.equal(L.fitGraphView({ width: 1, height: 1 }, 0, 600), null);
  const c = L.centreGraphOn({ x: 354, y: 100, height: 56 }, 2, 800, 600);
  assert.deepEqual(c, { scale: 2, x: 400 - (354 + 134) * 2, y: 300 - 128 * 2 });
});

test('Fit on a graph taller than the stage at the smallest scale shows the root card', () => {
  // 12 members holding 5 objects each fan out into 60 cards stacked in one column.
  const body = {};
  for (let i = 0; i < 12; i++) body['k' + i] = [1, 2, 3, 4, 5].map((n) => ({ n: n, label: 'item ' + n }));
  const g = L.buildGraphCards(body, new Set());
  const root = g.cards[0];
  for (const [w, h] of [[497, 420], [289, 220], [1200, 900]]) {
    const f = L.fitGraphView(g.bounds, w, h, root);
    assert.equal(f.scale, 0.25);
    assert.ok(g.bounds.height * f.scale > h, 'the graph is taller than the stage');
    const top = f.y + root.y * f.scale;
    const bottom = top + root.height * f.scale;
    assert.ok(top >= 20 && bottom <= h - 20, `root at ${top}..${bottom} in a ${h} px stage`);
    assert.ok(Math.abs((top + bottom) / 2 - h / 2) < 1, 'the root is centred');
    assert.ok(f.y <= 20 && f.y + g.bounds.height * f.scale >= h - 20, 'no blank beyond the graph');
  }
  // A root card taller than the stage shows its top.
  const wide = {};
  for (let i = 0; i < 40; i++) wide['k' + i] = [{ n: i }, { n: i + 1 }];
  const gw = L.buildGraphCards(wide, new Set());
  const f = L.fitGraphView(gw.bounds, 289, 220, gw.cards[0]);
  assert.equal(f.y + gw.cards[0].y * f.scale, 20);
});
