'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/json_table.js');
require('../../../ui/js/logic/chain.js');

test('sources: envelope arrays first, root last, depth 4, never inside arrays', () => {
  const data = Array.from({ length: 500 }, (_, i) => ({ id: i }));
  const doc = { ok: true, data: data, meta: { total: 500, page: { n: 1, list: [1] } }, empty: [], 'a.b': [{ x: 1 }],
    d1: { d2: { d3: { d4: [1], d5: { too: [2] } } } }, rows: [[{ nested: [1] }]] };
  const sources = L.discoverTableSources(doc);
  assert.deepEqual(sources.map((s) => [s.path, s.label]), [
    ['$.data', 'data (500)'], ['$.meta.page.list', 'meta.page.list (1)'], ['$["a.b"]', 'a.b (1)'],
    ['$.d1.d2.d3.d4', 'd1.d2.d3.d4 (1)'], ['$.rows', 'rows (1)'], ['$', 'root'],
  ]);
  assert.deepEqual(L.discoverTableSources([{ a: 1 }]).map((s) => s.label), ['root (1)']);
  assert.deepEqual(L.discoverTableSources([]), []);
  assert.deepEqual(L.discoverTableSources(7), []);
  assert.equal(L.pickSource(sources, '$.gone').path, '$.data');
  assert.equal(L.pickSource(sources, '$').label, 'root');
  assert.deepEqual(L.collectEnvelopePrimitives(doc), [
    { key: 'ok', value: true }, { key: 'meta.total', value: 500 },
  ]);
  const many = { a: 1, b: null, c: 's', o: { x: 1, y: 2, z: [1], w: false }, e: 5 };
  assert.deepEqual(L.collectEnvelopePrimitives(many).map((p) => p.key), ['a', 'b', 'c', 'o.x', 'o.y', 'o.w']);
  assert.deepEqual(L.collectEnvelopePrimitives([1]), []);
});

test('rows for a filter and a sort keep their unfiltered indices', () => {
  const people = [
    { name: 'Ann', age: 30, active: true }, { name: 'bob', active: true }, { name: 'Cy', age: 41, active: false },
    { name: 'dee', age: 25, active: true, 'first name': 'D' }, { name: 'Eve', age: 30, active: true },
  ];
  assert.deepEqual(L.tableColumns(people), ['name', 'age', 'active', 'first name']);
  const run = (input, sort) => L.objectTableRows(people, L.parseSmartJsonQuery(input), sort).rows.map((r) => r.index);
  const cases = [
    ['', null, [0, 1, 2, 3, 4]],
    ['', { column: 'age', asc: true }, [3, 0, 4, 2, 1]],
    ['', { column: 'age', asc: false }, [2, 0, 4, 3, 1]],
    ['', { column: 'name', asc: true }, [0, 1, 2, 3, 4]],
    ['', { column: 'first name', asc: true }, [3, 0, 1, 2, 4]],
    ['active == true sort -age limit 2', null, [0, 4]],
    ['active == true sort -age limit 2', { column: 'name', asc: false }, [4, 3]],
    ['eve', null, [4]],
    ['3', null, [0, 3, 4]],
    ['dee', null, [3]],
    ['zzz', null, []],
  ];
  for (const [input, sort, want] of cases) assert.deepEqual(run(input, sort), want, input + ' ' + JSON.stringify(sort));
  assert.deepEqual(L.nextSort(null, 'age'), { column: 'age', asc: true });
  assert.deepEqual(L.nextSort({ column: 'age', asc: true }, 'age'), { column: 'age', asc: false });
  assert.deepEqual(L.nextSort({ column: 'age', asc: false }, 'name'), { column: 'name', asc: true });
});

test('cell paths reach the value shown, whatever the key holds', () => {
  const doc = { 'v1.0': { items: [{ 'a.b': 1, 'c[0]': 2, plain: 3, 'with space': 4, '': 5 }] } };
  const source = L.discoverTableSources(doc)[0];
  assert.equal(source.path, '$["v1.0"].items');
  const cases = [['a.b', 1, '$["v1.0"].items[0]["a.b"]'], ['c[0]', 2, '$["v1.0"].items[0]["c[0]"]'], ['plain', 3, '$["v1.0"].items[0].plain'],
    ['with space', 4, '$["v1.0"].items[0].with space'], ['', 5, '$["v1.0"].items[0][""]']];
  for (const [col, value, path] of cases) {
    const p = L.objectCellPath(source.path, 0, col);
    assert.equal(p, path);
    assert.equal(L.evalJsonPathJs(doc, p), value, p);
  }
  assert.equal(L.scalarCellPath('$.list', 3), '$.list[3]');
  assert.equal(L.memberCellPath('$', 'x.y'), '$["x.y"]');
});

test('CSV quotes names and values by one rule', () => {
  const cases = [
    [[{ a: 1, 'b,c': 'x' }, { a: 'say "hi"', d: { e: [1] } }, { a: null }], 'a,"b,c",d\n1,x,\n"say ""hi""",,"{""e"":[1]}"\n,,'],
    [[{ 'q"k': 'l1\nl2', r: 'cr\r' }], '"q""k",r\n"l1\nl2","cr\r"'],
    [[[1, 2], [3]], '0,1\n1,2\n3,'],
    [{ 'k,1': 'v', n: null, o: [1, 'a'] }, 'key,value\n"k,1",v\nn,\no,"[1,""a""]"'],
    [['a,b', 'c', 1, null, true], '"a,b",c,1,,true'],
    [[], ''],
    ['x"y', '"x""y"'],
    [5, '5'],
    [[1, { a: 1 }], '1,"{""a"":1}"'],
  ];
  for (const [data, want] of cases) assert.equal(L.convertJsonSourceToCsv(data), want, JSON.stringify(data));
  assert.equal(L.convertJsonSourceToCsv([{ constructor: 1 }, {}]), 'constructor\n1\n');
});

test('windowed rows and spacers', () => {
  assert.deepEqual(L.tableWindow(0, 290, 100000, 14), { from: 0, to: 24, before: 0, after: (100000 - 24) * 29 });
  const w = L.tableWindow(29 * 5000, 290, 100000, 16);
  assert.deepEqual([w.from, w.to, w.before], [4984, 5026, 4984 * 29]);
});
