'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/query.js');

const users = [
  { id: 1, name: 'Ann', role: 'Admin', email: 'admin@x.test', tags: ['red', 'blue'], age: 30, active: true, admin: 'Admin' },
  { id: 2, name: 'bob', role: 'user', email: 'bob@x.test', tags: ['green'], age: null, active: false, status: 200 },
  { id: 12, name: 'Cy', role: 'user', email: 'cy@x.test', tags: ['RED', 'x', 'y'], active: 0, status: 201 },
  { id: 20, name: 'Dee', role: 'ADMIN', email: 'dee@x.test', tags: [], age: 25, active: 'yes', status: 404, n: '1' },
];

function ids(input) {
  const q = L.parseSmartJsonQuery(input);
  assert.equal(q.mode, 'expr', input + ' → ' + (q.error || q.mode));
  return L.applyQueryToArray(users, q).map((e) => e.item.id);
}

test('mode decision', () => {
  const cases = [
    ['', 'none'], ['   ', 'none'],
    ['admin', 'text'], ['where', 'text'], ['!active', 'text'], ['not active', 'text'],
    ['role == admin', 'expr'], ['?', 'expr'], ['? !active', 'expr'], ['WHERE id > 1', 'expr'],
    ['sort -id', 'expr'], ['limit 5', 'expr'], ['id > 10 limit 5 sort -id', 'expr'], ['where id > 10 limit 5', 'expr'],
    ['sign in', 'incomplete'], ['black and white', 'expr'], ['black and', 'incomplete'], ['"a == b"', 'text'],
    ['status in (200, 201)', 'expr'], ['a=1', 'expr'], ['a <b', 'expr'],
  ];
  for (const [input, mode] of cases) assert.equal(L.parseSmartJsonQuery(input).mode, mode, input);
  assert.equal(L.parseSmartJsonQuery('  Admin  ').textQuery, 'admin');
});

test('sort and limit clauses in either order', () => {
  const cases = [
    ['id > 10 limit 5 sort -id', 'id', false, 5],
    ['where id > 10 limit 5', null, true, 5],
    ['sort -id', 'id', false, null],
    ['sort +id desc', 'id', true, null],
    ['sort id desc limit 0', 'id', false, 1],
    ['order by age asc', 'age', true, null],
    ['orderby tags.length', 'tags.length', true, null],
    ['limit 3 sort name', 'name', true, 3],
  ];
  for (const [input, field, asc, limit] of cases) {
    const q = L.parseSmartJsonQuery(input);
    assert.equal(q.mode, 'expr', input);
    assert.deepEqual([q.sortField, q.sortAsc, q.limit], [field, asc, limit], input);
  }
});

test('expressions select items', () => {
  const cases = [
    ['role == admin', [1]],
    ['role == "admin"', [1, 20]],
    ['role === "admin"', []],
    ['role === "Admin"', [1]],
    ['role = \'ADMIN\'', [1, 20]],
    ['role == admin_field || id == 2', [2]],
    ['admin == role', [1]],
    ['id > 10', [12, 20]],
    ['id >= 12 && id < 20', [12]],
    ['id != 1 and id != 2', [12, 20]],
    ['not (id > 1)', [1]],
    ['? !active', [2, 12]],
    ['?active', [1, 20]],
    ['name contains "O"', [2]],
    ['name startsWith "c"', [12]],
    ['name starts "D"', [20]],
    ['email endswith ".TEST" and id < 2', [1]],
    ['email ~= "^admin"', [1]],
    ['email ~= "^ADMIN|^dee"', [1, 20]],
    ['email ~= "("', []],
    ['tags contains "re"', [1, 2, 12]],
    ['tags == "red"', [1, 12]],
    ['tags != "red"', [2, 20]],
    ['tags.length > 2', [12]],
    ['tags.length == 0', [20]],
    ['status in (200, 201)', [2, 12]],
    ['status in [200 201]', [2, 12]],
    ['tags in ("BLUE", "x")', [1, 12]],
    ['age is null', [2, 12]],
    ['age IS NOT NULL', [1, 20]],
    ['age == null', [2, 12]],
    ['age != null', [1, 20]],
    ['n == 1', []],
    ['n == "1"', [20]],
    ['status > 200 || (name == "ann" && age >= 30)', [1, 12, 20]],
    ['? constructor', []],
    ['? constructor.name == "Object"', []],
    ['__proto__ == null', [1, 2, 12, 20]],
    ['name.length == 3', [1, 2, 20]],
    ['$.id == 1', [1]],
  ];
  for (const [input, want] of cases) assert.deepEqual(ids(input), want, input);
});

test('the exact error texts', () => {
  const cases = [
    ['id >', 'Expected value'],
    ['(id > 1', "Missing closing ')'"],
    ['name == "ann', 'Unclosed quote'],
    ['id > 1 #', "Unexpected character '#'"],
    ['? age is', 'Expected NULL or NOT NULL after IS'],
    ['where age is nothing', 'Expected NULL or NOT NULL after IS'],
    ['email ~= ^admin', "Unexpected character '^'"],
    ['id > )', 'Unexpected token )'],
    ['id ==', 'Expected value'],
    ['id > 1 and', 'Incomplete expression'],
    ['> 1', 'Expected field name, got >'],
    ['status in 200', "Expected '(' or '[' after IN"],
    ['status in (200, 201', 'Unclosed IN list'],
    ['sign in', "Expected '(' or '[' after IN"],
    ['id > 1 )', "Unexpected ')'"],
  ];
  for (const [input, msg] of cases) {
    const q = L.parseSmartJsonQuery(input);
    assert.equal(q.mode, 'incomplete', input);
    assert.equal(q.error, msg, input);
  }
  assert.throws(() => L.tokenizeQueryExpr('"abc'), { message: 'Unclosed quote' });
  assert.throws(() => L.tokenizeQueryExpr('a @ b'), { message: "Unexpected character '@'" });
  assert.equal(L.parseSmartJsonQuery('a b == 1').error, 'Unexpected operator b');
});

test('tokens', () => {
  const toks = L.tokenizeQueryExpr('a.b[0]["c d"] >= -1.5 && !x || y IS NOT NULL, "q\\"t" startsWith ENDS');
  assert.deepEqual(toks.map((t) => t.type), ['IDENT', 'OP', 'LIT', 'AND', 'NOT', 'IDENT', 'OR', 'IDENT', 'IS_NOT_NULL', 'COMMA', 'LIT', 'OP', 'OP']);
  assert.equal(toks[2].value, -1.5);
  assert.equal(toks[10].value, 'q"t');
  assert.equal(toks[11].op, 'starts');
  assert.equal(toks[12].op, 'ends');
});

test('resolveQueryField reads own properties only', () => {
  const item = { a: { b: [10, { c: 'x' }] }, 'k y': 5, s: 'abc', length: 9, list: [1, 2] };
  const cases = [
    ['a.b[1].c', 'x'], ['$.a.b[0]', 10], ['a.b.length', 2], ['s.length', 3], ['length', 9],
    ["['k y']", 5], ['["k y"]', 5], ['list.0', [1, 2]], ['list["1"]', 2], ['a.b[5]', undefined],
    ['constructor', undefined], ['__proto__', undefined], ['a.constructor', undefined], ['s.toString', undefined],
    ['', undefined], ['...', undefined], ['a.x.y', undefined],
  ];
  for (const [p, want] of cases) assert.deepEqual(L.resolveQueryField(item, p), want, p);
  assert.equal(L.resolveQueryField(item, '$'), item);
  assert.equal(L.resolveQueryField(null, 'a'), undefined);
});

test('compareScalarValues', () => {
  const cases = [
    [undefined, '!=', 1, true], [null, '==', null, false], [null, '>', 1, false],
    [1, '==', '1', false], ['Ab', '==', 'aB', true], ['Ab', '===', 'aB', false], ['Ab', '!=', 'aB', false], ['Ab', '!==', 'aB', true],
    [10, '>', 9, true], ['10', '>', '9', false], [2, '<=', 2, true],
    ['Hello', 'contains', 'ELL', true], ['Hello', 'starts', 'he', true], ['Hello', 'ends', 'LO', true],
    ['abc', '~=', 'B', true], ['abc', '~=', '[', false], [1, '??', 1, false],
  ];
  for (const [a, op, b, want] of cases) assert.equal(L.compareScalarValues(a, op, b), want, `${a} ${op} ${b}`);
});

test('sorting is stable, missing values last in both directions', () => {
  const q = L.parseSmartJsonQuery('sort age');
  assert.deepEqual(L.applyQueryToArray(users, q).map((e) => e.item.id), [20, 1, 2, 12]);
  const d = L.parseSmartJsonQuery('sort -age');
  assert.deepEqual(L.applyQueryToArray(users, d).map((e) => e.item.id), [1, 20, 2, 12]);
  const names = L.parseSmartJsonQuery('sort name desc limit 2');
  assert.deepEqual(L.applyQueryToArray(users, names).map((e) => e.item.name), ['Dee', 'Cy']);
  const sorted = L.applyQueryToArray(users, L.parseSmartJsonQuery('id > 10 limit 5 sort -id'));
  assert.deepEqual(sorted.map((e) => e.index), [3, 2], 'indices in the unfiltered array');
  assert.equal(L.compareQuerySort(undefined, null, true), 0);
  assert.equal(L.compareQuerySort(1, undefined, false), -1);
  assert.equal(L.compareQuerySort(null, 'a', false), 1);
});

test('suggestions', () => {
  const cases = [
    [[{ id: 5, name: 'x', ok: true, gone: null, tags: [1] }], ['name == "x"', 'id >= 5', 'ok == true', 'gone != null', 'sort -id limit 20']],
    [{ data: { rows: [{ title: 'a"b', n: 1 }] } }, ['title == "a\\"b"', 'n >= 1', 'sort -n limit 20']],
    [{ s: 'y'.repeat(40), 'a-b': 'z', k: false, e: null, list: [] }, ['k == false', 'e != null', 'list.length > 0']],
    [[{ name: 'n' }], ['name == "n"', 'limit 25']],
    [{ a: { b: { c: { d: [{ x: 1 }] } } } }, []],
    [[1, 2], []],
    [42, []],
  ];
  for (const [root, want] of cases) assert.deepEqual(L.generateSchemaQuerySuggestions(root), want, JSON.stringify(root));
  assert.equal(L.findPrimaryObjectArray({ a: { b: { c: [{ x: 1 }] } } }, 0).length, 1);
});

test('one filter over 100,000 items stays linear', () => {
  const big = Array.from({ length: 100000 }, (_, i) => ({ id: i, name: 'n' + i, tags: ['t' + (i % 7)] }));
  const q = L.parseSmartJsonQuery('id >= 50000 && tags contains "t3" sort -id limit 10');
  const out = L.applyQueryToArray(big, q);
  assert.equal(out.length, 10);
  assert.ok(out.every((e) => e.item.id >= 50000 && e.item.tags[0] === 't3'));
  assert.ok(out[0].item.id > out[9].item.id);
});
