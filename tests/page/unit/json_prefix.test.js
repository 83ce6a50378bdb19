'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/json_prefix.js');

// A value read from a cut text agrees with the whole one: scalars are equal, arrays hold a
// first part of the items, objects some of the keys, and a container not cut is whole.
function agrees(part, whole, cut, where) {
  if (part === null || typeof part !== 'object') {
    assert.deepEqual(part, whole, where);
    return;
  }
  if (!cut.has(part)) {
    assert.deepEqual(part, whole, where + ' (not cut)');
    return;
  }
  assert.equal(Array.isArray(part), Array.isArray(whole), where);
  const keys = Object.keys(part);
  if (Array.isArray(part)) assert.ok(part.length <= whole.length, where);
  else assert.deepEqual(keys, Object.keys(whole).slice(0, keys.length), where + ' key order');
  for (const k of keys) agrees(part[k], whole[k], cut, where + '.' + k);
}

const docs = [
  JSON.stringify({ a: [1, 2, { b: 'x"y\\z', c: null }], d: true, e: -1.5e3, f: {}, g: [], h: 'é \u2028 😀' }),
  JSON.stringify([{ id: 1, tags: ['a', 'b'] }, { id: 2, score: 0.25, ok: false }, [], [[[]]]], null, 2),
  '[ 10 , 2e-3 , -0 , "\\u0041\\ud83d\\ude00" , { "k" : { } } ]',
  '{"__proto__":{"x":1},"n":12345678901234567890}',
];

test('every cut of a JSON text reads as a value that agrees with the whole', () => {
  for (const doc of docs) {
    const whole = JSON.parse(doc);
    for (let i = 1; i <= doc.length + 1; i++) {
      const r = L.parseJsonPrefix(doc, i);
      assert.ok(r, 'cut at ' + i + ' of ' + doc);
      agrees(r.value, whole, r.cut, 'cut ' + i);
    }
    const all = L.parseJsonPrefix(doc, doc.length);
    assert.equal(all.cut.size, 0);
    assert.deepEqual(all.value, whole);
  }
});

test('a cut value is left out; a key is an own key', () => {
  const cases = [
    ['[1,23', [1]],
    ['[1,"ab', [1]],
    ['[true,fal', [true]],
    ['{"a":1,"b', { a: 1 }],
    ['{"a":1,"b":', { a: 1 }],
    ['{"a":[1,{"b":2', { a: [1, {}] }],
    ['{"a":[1,{"b":2}', { a: [1, { b: 2 }] }],
  ];
  for (const [text, want] of cases) assert.deepEqual(L.parseJsonPrefix(text, 100).value, want, text);
  const proto = L.parseJsonPrefix('{"__proto__":{"x":1}}', 100).value;
  assert.deepEqual(Object.keys(proto), ['__proto__']);
  assert.equal(Object.getPrototypeOf(proto), Object.prototype);
});

test('a start that is not an object or array, or not JSON, gives null', () => {
  for (const text of ['', '   ', '"text"', '42', 'null', '<html>', '{a:1}', '[1 2]', '[tru]', '{"a" 1}', '["\\x"]']) {
    assert.equal(L.parseJsonPrefix(text, 100), null, text);
  }
});
