'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/chain.js');

const doc = {
  data: { accessToken: 'tok-1', user: null, 'odd key': { x: 7 } },
  items: [{ id: 'a' }, { id: 'b' }, { id: 'c', tags: ['t1', 't2'] }],
  'odd key': { x: 1, "it's": 2, 'a]b': 3 },
  n: 0,
  f: false,
  s: 'text',
};

test('evalJsonPathJs', () => {
  const cases = [
    ['$.data.accessToken', 'tok-1'],
    ['data.accessToken', 'tok-1'],
    ['$.items[0].id', 'a'],
    ['$.items[-1].id', 'c'],
    ['$.items[5]', undefined],
    ['$.items[-4]', undefined],
    ['$.items.0.id', 'a'],
    ['$.items[ 1 ].id', 'b'],
    ['$.items[].id', 'a'],
    ['$.items[1.5]', undefined],
    ['$.items[x]', undefined],
    ['$.items[0', undefined],
    ["$['odd key'].x", 1],
    ['$["odd key"].x', 1],
    ["$[ 'odd key' ].x", 1],
    ["$['it\\'s']", undefined],
    ["$['odd key']['it\\'s']", 2],
    ["$['odd key']['a]b']", 3],
    ["$['odd key'", undefined],
    ["$['odd key' x]", undefined],
    ["$.items['2'].id", 'c'],
    ["$.s['0']", undefined],
    ['$.data.user', null],
    ['$.data.user.name', null],
    ['$.data.missing.name', undefined],
    ['$.s.length', undefined],
    ['$.items.length', undefined],
    ['$.s[0]', undefined],
    ['$.n', 0],
    ['$.f', false],
    ['$', doc],
    ['$.', doc],
    ['', undefined],
    ['   ', undefined],
    ['$.items[2].tags[-1]', 't2'],
    ['$.constructor', undefined],
    ['$.__proto__', undefined],
    ['$.items.constructor', undefined],
    ["$['constructor']['name']", undefined],
    ['$.data.toString', undefined],
    ['$.s.constructor', undefined],
  ];
  for (const [p, want] of cases) assert.deepEqual(L.evalJsonPathJs(doc, p), want, p);
  assert.equal(L.evalJsonPathJs(null, '$.a'), undefined);
  assert.equal(L.evalJsonPathJs(undefined, '$'), undefined);
  // Data that really has such a key is still found.
  assert.equal(L.evalJsonPathJs(JSON.parse('{"__proto__": {"x": 1}, "constructor": 2}'), '$.__proto__.x'), 1);
  assert.equal(L.evalJsonPathJs(JSON.parse('{"constructor": 2}'), '$.constructor'), 2);
});

test('inferVarNameFromPath', () => {
  const cases = [
    ['$.data.accessToken', 'accessToken'],
    ['$.items[0].user-id', 'user_id'],
    ['$', 'captured_value'],
    ['', 'captured_value'],
    ["$['odd key']", 'odd_key'],
    ['data.token', 'token'],
    ['$items[0]', 'items'],
    ['$.a.b[2][3]', 'b'],
    ['x-auth-token', 'x_auth_token'],
    ['$.naïve', 'na_ve'],
  ];
  for (const [p, want] of cases) assert.equal(L.inferVarNameFromPath(p), want, p);
});

test('bind dialog helpers', () => {
  const secret = [['accessToken', true], ['api_KEY', true], ['sessionId', true], ['JWT', true], ['userName', false], ['id', false]];
  for (const [n, want] of secret) assert.equal(L.looksSecret(n), want, n);
  const texts = [['s', 's'], [1, '1'], [null, ''], [undefined, ''], [{ a: 1 }, '{"a":1}'], [false, 'false']];
  for (const [v, want] of texts) assert.equal(L.valueText(v), want, String(v));
  assert.equal(L.bindPreviewText(''), '(null / empty)');
  assert.equal(L.bindPreviewText('x'.repeat(91)), 'x'.repeat(90) + '…');
  assert.equal(L.bindPreviewText('x'.repeat(90)), 'x'.repeat(90));
  const braces = [['{{tok}}', 'tok'], ['{{tok', 'tok'], ['tok}}', 'tok'], ['{{{{t}}}}', '{{t}}'], ['plain', 'plain']];
  for (const [n, want] of braces) assert.equal(L.stripBraces(n), want, n);
});

test('refresh request choices', () => {
  const selfId = 'self';
  const cols = [
    { id: 'c1', name: 'Auth', requests: [
      { id: 'r1', method: 'POST', name: 'Login', folder_path: ['v1'], extractors: [
        { enabled: true, source: 'body', path: '$.token', variable: ' token ', secret: true },
        { enabled: false, source: 'body', path: '$.x', variable: 'off', secret: false },
        { enabled: true, source: 'body', path: '', variable: '', secret: false }] },
      { id: selfId, method: 'GET', name: 'Me', extractors: [] },
    ] },
    { id: 'c2', name: 'Other', requests: [{ id: selfId, method: 'GET', name: 'Me again' }, { id: 'r3', method: 'GET', name: '', url: 'http://h/x' }] },
  ];
  assert.deepEqual(L.refreshRequestOptions(cols, selfId), [
    { id: 'r1', label: '[POST] Auth / v1 / Login  → {{token}}' },
    { id: 'r3', label: '[GET] Other / http://h/x' },
  ]);
});

test('applying capture rules to a response', () => {
  const resp = { status: 201, headers: [['Content-Type', 'application/json'], ['X-Auth-Token', 'abc'], ['x-auth-token', 'second']] };
  const parsed = { ok: true, value: { data: { token: 't', n: 5, obj: { a: 1 }, nul: null }, items: [1, 2, 3] } };
  const ex = (source, path, variable, extra) => Object.assign({ enabled: true, source: source, path: path, variable: variable, secret: false }, extra || {});
  const rules = [
    ex('body', '$.data.token', ' tok ', { secret: true }),
    ex('body', '$.data.n', 'n'),
    ex('body', '$.data.obj', 'obj'),
    ex('body', '$.data.nul', 'nul'),
    ex('body', '$.items[5]', 'gone'),
    ex('header', ' x-auth-token ', 'hdr'),
    ex('header', 'missing', 'none'),
    ex('status', '', 'code'),
    ex('body', '$.data.token', 'off', { enabled: false }),
    ex('body', '$.data.token', '  '),
    ex('body', '', ''),
  ];
  assert.deepEqual(L.extractFromResponse(rules, resp, parsed), [
    { key: 'tok', value: 't', secret: true },
    { key: 'n', value: '5', secret: false },
    { key: 'obj', value: '{"a":1}', secret: false },
    { key: 'hdr', value: 'abc', secret: false },
    { key: 'code', value: '201', secret: false },
  ]);
  assert.deepEqual(L.extractFromResponse([ex('body', '$.a', 'a')], resp, { ok: false }), []);
});

test('binding a variable adds or updates its capture rule', () => {
  const blank = { enabled: true, source: 'body', path: '', variable: '', secret: false };
  const req = { extractors: [{ enabled: false, source: 'header', path: 'x', variable: 'tok', secret: false }, Object.assign({}, blank)] };
  assert.equal(L.upsertBoundExtractor(req, 'tok', '$.data.token', true), 'updated');
  assert.deepEqual(req.extractors, [{ enabled: true, source: 'body', path: '$.data.token', variable: 'tok', secret: true }, blank]);
  assert.equal(L.upsertBoundExtractor(req, 'id', '$.id', false), 'added');
  assert.deepEqual(req.extractors.map((e) => e.variable), ['tok', 'id', '']);
});
