'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/json_tree.js');
require('../../../ui/js/logic/chain.js');

function flat(root, input, ctx) {
  return L.flattenJsonTree(root, L.parseSmartJsonQuery(input || ''), Object.assign({ expanded: L.buildDefaultTreeExpanded(root), overrides: new Map() }, ctx || {}));
}

test('child paths quote keys that are not plain names, so they reach the value', () => {
  const cases = [
    ['$', 'id', false, '$.id'], ['$.users', 2, true, '$.users[2]'], ['$', 'first name', false, '$["first name"]'],
    ['$', 'a.b', false, '$["a.b"]'], ['$', 'x[0]', false, '$["x[0]"]'], ['$', 'say "hi"', false, '$["say \\"hi\\""]'],
    ['$', 'back\\slash', false, '$["back\\\\slash"]'], ['$', '', false, '$[""]'], ['$', '$ref', false, '$.$ref'], ['$', '9lives', false, '$["9lives"]'],
  ];
  for (const [parent, key, isItem, want] of cases) assert.equal(L.formatChildPath(parent, key, isItem), want);
  const doc = { 'a.b': { 'x[0]': { 'say "hi"': 7, 'back\\slash': 8 } } };
  const p1 = L.formatChildPath(L.formatChildPath(L.formatChildPath('$', 'a.b', false), 'x[0]', false), 'say "hi"', false);
  assert.equal(L.evalJsonPathJs(doc, p1), 7);
  const p2 = L.formatChildPath(L.formatChildPath(L.formatChildPath('$', 'a.b', false), 'x[0]', false), 'back\\slash', false);
  assert.equal(L.evalJsonPathJs(doc, p2), 8);
});

test('default expansion', () => {
  const arr = Array.from({ length: 1000 }, (_, i) => ({ id: i, tags: [i] }));
  assert.deepEqual([...L.buildDefaultTreeExpanded(arr)].sort(), ['$', '$[0]']);
  const rows = flat(arr);
  assert.equal(rows.length, 1 + 1 + 2 + 999);
  assert.equal(rows[1].expanded, true);
  assert.equal(rows[4].expanded, false);
  assert.equal(L.summarizeContainer(rows[4].value), '{ id: 1, tags: […] }');
  const wide = {};
  for (let i = 0; i < 61; i++) wide['k' + i] = { v: i };
  assert.deepEqual([...L.buildDefaultTreeExpanded(wide)], ['$']);
  const cases = [
    [5, ['$']],
    [[], ['$']],
    [{ a: { b: { c: { d: 1 } } }, l: [[1], [2], []] }, ['$', '$.a', '$.a.b', '$.l', '$.l[0]', '$.l[1]']],
    [[{ a: [1, 2], o: { p: { q: 1 } } }, { b: {} }], ['$', '$[0]', '$[0].o', '$[1]']],
  ];
  for (const [root, want] of cases) assert.deepEqual([...L.buildDefaultTreeExpanded(root)].sort(), want.sort(), JSON.stringify(root));
});

test('rows carry paths, sizes and count tags', () => {
  const doc = { users: [{ id: 1 }, { id: 2 }, { id: 3, 'first name': 'Z' }], none: null };
  const rows = flat(doc);
  assert.deepEqual(rows.map((r) => r.path), ['$', '$.users', '$.users[0]', '$.users[0].id', '$.users[1]', '$.users[1].id', '$.users[2]', '$.users[2].id', '$.users[2]["first name"]', '$.none']);
  assert.equal(L.treeCountTag(rows[1]), '3 items');
  assert.equal(L.treeCountTag(rows[2]), '1 key');
  assert.equal(rows[9].hasChildren, false);
});

test('text search keeps the branches that lead to matches, opened', () => {
  const doc = { a: { b: { c: 'needle', d: 'hay' } }, e: [1, 2], f: { needleKey: 1 } };
  const rows = flat(doc, 'NEEDLE');
  assert.deepEqual(rows.map((r) => r.path), ['$', '$.a', '$.a.b', '$.a.b.c', '$.f', '$.f.needleKey']);
  const overrides = new Map([['$.a.b', false]]);
  const closed = L.flattenJsonTree(doc, L.parseSmartJsonQuery('needle'), { overrides: overrides });
  assert.deepEqual(closed.map((r) => r.path), ['$', '$.a', '$.a.b', '$.f', '$.f.needleKey']);
  assert.deepEqual(flat(doc, 'zzz'), []);
  const m = L.computeContainerMatchMap(doc, 'needle');
  assert.deepEqual(m.get(doc.a), { matched: true, childMatch: true, selfMatch: false });
  assert.deepEqual(m.get(doc.e), { matched: false, childMatch: false, selfMatch: false });
  assert.equal(L.subtreeMatches(3, { x: [{ y: 'Needle' }] }, 'needle'), true);
  assert.equal(L.subtreeMatches(13, { x: 1 }, '3'), true);
  assert.equal(L.subtreeMatches(0, { x: null }, 'null'), true);
  assert.equal(L.subtreeMatches(0, { x: 1 }, 'zz'), false);
});

test('an expression filters, sorts and cuts arrays of objects keeping indices', () => {
  const products = [{ n: 'a', price: 5 }, { n: 'b', price: 50 }, { n: 'c', price: 20 }, { n: 'd', price: 30 }, { n: 'e', price: 11 }];
  const overrides = new Map();
  const rows = L.flattenJsonTree({ products: products }, L.parseSmartJsonQuery('price > 10 sort -price limit 3'), { overrides: overrides });
  assert.equal(rows[1].path, '$.products');
  assert.equal(L.treeCountTag(rows[1]), '3 / 5 items');
  const items = rows.filter((r) => r.depth === 2).map((r) => r.path);
  assert.deepEqual(items, ['$.products[1]', '$.products[3]', '$.products[2]']);
  assert.equal(overrides.get('$.products[1]'), true);
  assert.equal(rows[2].expanded, true);
  assert.equal(rows.find((r) => r.path === '$.products[3]').expanded, false);
  const none = L.flattenJsonTree(products, L.parseSmartJsonQuery('price > 100'), {});
  assert.equal(none.length, 1);
  assert.equal(none[0].hasChildren, false);
  assert.equal(L.treeCountTag(none[0]), '0 / 5 items');
  // The count of a filtered array is plain digits, whatever the locale groups.
  const many = Array.from({ length: 12500 }, (_, i) => ({ id: i }));
  const big = L.flattenJsonTree(many, L.parseSmartJsonQuery('id >= 1000'), {});
  assert.equal(L.treeCountTag(big[0]), '11500 / 12500 items');
});

test('limits: row cap, deep nesting, Expand budget', () => {
  let deep = 1;
  for (let i = 0; i < 20000; i++) deep = [deep];
  const all = L.expandAllPaths(deep);
  assert.equal(all.capped, false);
  assert.equal(all.set.size, 20000);
  const rows = L.flattenJsonTree(deep, L.parseSmartJsonQuery(''), { expanded: all.set });
  assert.equal(rows.length, 20001);
  assert.equal(L.flattenJsonTree(deep, L.parseSmartJsonQuery('1'), {}).length, 20001);
  assert.equal(L.computeContainerMatchMap(deep, '1').get(deep).matched, true);
  assert.equal(L.subtreeMatches(0, deep, '1'), true);

  const big = Array.from({ length: 100000 }, (_, i) => ({ id: i, v: [i, i + 1] }));
  const ex = L.expandAllPaths(big);
  assert.equal(ex.capped, true);
  const shown = L.flattenJsonTree(big, L.parseSmartJsonQuery(''), { expanded: ex.set });
  assert.ok(shown.length > 150000 && shown.length < L.TREE_MAX_ROWS, String(shown.length));
  const open = new Set(['$'].concat(big.map((_, i) => '$[' + i + ']')));
  const rows2 = L.flattenJsonTree(big, L.parseSmartJsonQuery(''), { expanded: open });
  assert.equal(rows2.length, L.TREE_MAX_ROWS);
});

test('a list the row cap cut short tells how many items it leaves out', () => {
  const numbers = Array.from({ length: 600000 }, (_, i) => i);
  const walk = L.startJsonTreeRows(numbers, L.parseSmartJsonQuery(''), { expanded: L.buildDefaultTreeExpanded(numbers) });
  assert.equal(walk.hidden(), 0, 'nothing said before the walk ends');
  while (!walk.step(50000));
  assert.equal(walk.rows.length, L.TREE_MAX_ROWS);
  assert.equal(walk.rows[walk.rows.length - 1].path, '$[199998]');
  assert.equal(walk.hidden(), 400001);
  assert.equal(L.treeHiddenText(400001), '400,001 more items are not shown: the tree stops at 200,000 rows.');
  assert.equal(L.treeHiddenText(1), '1 more item is not shown: the tree stops at 200,000 rows.');

  const cases = [
    // [name, root, filter, maxRows, expanded, hidden]
    ['complete list', [1, 2, 3], '', 10, null, 0],
    ['exactly the cap', [1, 2, 3], '', 4, null, 0],
    ['one item over', [1, 2, 3, 4], '', 4, null, 1],
    ['open containers on the way down', { a: [1, 2, 3, 4, 5], b: 1, c: { d: 1 } }, '', 4, new Set(['$', '$.a']), 5],
    ['text search counts only matches', Array.from({ length: 30 }, (_, i) => 'v' + i), 'v1', 5, null, 7],
    ['expression counts the items that passed', Array.from({ length: 50 }, (_, i) => ({ id: i })), 'id >= 10', 6, null, 36],
  ];
  for (const [name, root, input, maxRows, expanded, want] of cases) {
    const w = L.startJsonTreeRows(root, L.parseSmartJsonQuery(input), {
      expanded: expanded || L.buildDefaultTreeExpanded(root), overrides: new Map(), maxRows: maxRows,
    });
    w.step(Infinity);
    assert.equal(w.hidden(), want, name);
  }
});

test('rows made in slices are the rows made at once, the first ones first', () => {
  const big = Array.from({ length: 5000 }, (_, i) => ({ id: i, name: 'n' + i, tags: [i, 'x'] }));
  const nested = { a: { b: [{ c: 'needle' }, { d: [1, 2, 3] }], e: {} }, f: [[], [[1]]], needle: 1 };
  const deep = Array.from({ length: 300 }, (_, i) => ({ id: i, ok: i % 7 === 0 }));
  const cases = [
    ['big array, default open', big, '', null],
    ['big array, all open', big, '', L.expandAllPaths(big).set],
    ['big array, text search', big, '49', null],
    ['big array, expression', big, 'id > 4990', null],
    ['nested, text search', nested, 'needle', null],
    ['rows of objects, expression with sort', deep, 'ok == true sort -id limit 5', null],
    ['scalar root', 5, '', null],
  ];
  const sizes = [1, 7, 400, 2000];
  for (const [name, root, input, expanded] of cases) {
    const ctx = () => ({ expanded: expanded || L.buildDefaultTreeExpanded(root), overrides: new Map(), filterCache: new Map() });
    const whole = L.flattenJsonTree(root, L.parseSmartJsonQuery(input), ctx()).map((r) => r.path);
    for (const n of sizes) {
      const walk = L.startJsonTreeRows(root, L.parseSmartJsonQuery(input), ctx());
      const firstDone = walk.step(n);
      assert.deepEqual(walk.rows.map((r) => r.path), whole.slice(0, Math.min(n + 1, whole.length)), name + ' first ' + n);
      assert.equal(firstDone, whole.length <= n + 1, name + ' first done ' + n);
      let steps = 0;
      while (!walk.done()) {
        walk.step(n);
        steps++;
      }
      assert.deepEqual(walk.rows.map((r) => r.path), whole, name + ' in steps of ' + n);
      assert.ok(steps <= Math.ceil(whole.length / n), name + ' steps ' + steps);
    }
  }
  // The row cap holds across slices too.
  const open = new Set(['$'].concat(Array.from({ length: 100000 }, (_, i) => '$[' + i + ']')));
  const huge = Array.from({ length: 100000 }, (_, i) => ({ id: i, v: [i, i + 1] }));
  const walk = L.startJsonTreeRows(huge, L.parseSmartJsonQuery(''), { expanded: open });
  while (!walk.step(50000));
  assert.equal(walk.rows.length, L.TREE_MAX_ROWS);
});

test('summaries, scalar display and copy text', () => {
  const cases = [
    [[], '[]'], [{}, '{}'], [[1, 'two', null], '[ 1, "two", …, null ]'.replace(', …, null', ', …')],
    [[{ a: 1 }, [2]], '[ {…}, […] ]'], [{ a: 'x'.repeat(40), b: true, c: 3 }, '{ a: "' + 'x'.repeat(31) + '…", b: true, … }'],
    [['y'.repeat(50)], '[ "' + 'y'.repeat(35) + '…" ]'],
  ];
  for (const [v, want] of cases) assert.equal(L.summarizeContainer(v), want);
  assert.deepEqual(L.scalarDisplay(null), { text: 'null', title: '' });
  const long = 'z'.repeat(2000);
  const d = L.scalarDisplay(long);
  assert.equal(d.text, '"' + 'z'.repeat(360) + '…"');
  assert.equal(d.title.length, 1200);
  assert.equal(L.copyValueText('plain'), 'plain');
  assert.equal(L.copyValueText({ a: [1] }), '{\n  "a": [\n    1\n  ]\n}');
  assert.deepEqual(L.rowWindow(0, 0, 1000, 24, 14), { from: 0, to: 37 });
  assert.deepEqual(L.rowWindow(2400, 240, 1000, 24, 14), { from: 86, to: 124 });
});

test('JSON text on an explicit stack matches JSON.stringify and survives deep bodies', () => {
  const cases = [null, 1, -0, 1e21, 'q"\\\n', true, [], {}, [1, [2, []], {}], { a: { b: [1, { c: null }] }, '': 'e', 'k"': [] }, [{ x: 'é☃' }]];
  for (const v of cases) {
    assert.equal(L.stringifyJson(v), JSON.stringify(v), JSON.stringify(v));
    assert.equal(L.stringifyJson(v, 2), JSON.stringify(v, null, 2), JSON.stringify(v));
  }
  let deep = { end: 1 };
  for (let i = 0; i < 100000; i++) deep = [deep];
  assert.throws(() => JSON.stringify(deep), RangeError);
  assert.equal(L.stringifyJson(deep), '['.repeat(100000) + '{"end":1}' + ']'.repeat(100000));
  let mid = 1;
  for (let i = 0; i < 3000; i++) mid = [mid];
  const text = L.copyValueText(mid);
  assert.ok(text.startsWith('[\n  [\n    [') && text.endsWith(']\n  ]\n]'));
  assert.equal(text.split('\n').length, 2 * 3000 + 1);
});

test('text is cut at its line breaks, CR LF counted as one, so that a row can mark each', () => {
  const cases = [
    ['one line', ['one line']],
    ['a\nb', ['a', 'b']],
    ['a\r\nb', ['a', 'b']],
    ['a\rb', ['a', 'b']],
    ['a\n\nb', ['a', '', 'b']],
    ['a\r\n\r\nb', ['a', '', 'b']],
    ['\n', ['', '']],
    ['a\u2028b\u2029c\u0085d\u000Be\u000Cf', ['a', 'b', 'c', 'd', 'e', 'f']],
    ['tab\tstays', ['tab\tstays']],
    ['', ['']],
  ];
  for (const [text, want] of cases) assert.deepEqual(L.splitLineBreaks(text), want, JSON.stringify(text));
});
