'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/records.js');

const UUID4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

test('uid gives version-4 text, also without the platform generator', () => {
  assert.match(L.uid(), UUID4);
  const saved = globalThis.crypto;
  Object.defineProperty(globalThis, 'crypto', { value: undefined, configurable: true });
  try {
    for (let i = 0; i < 50; i++) assert.match(L.uid(), UUID4);
  } finally {
    Object.defineProperty(globalThis, 'crypto', { value: saved, configurable: true });
  }
});

test('createBlankRequest shape', () => {
  const r = L.createBlankRequest();
  assert.match(r.id, UUID4);
  assert.deepEqual({ ...r, id: 'x' }, {
    id: 'x', name: 'Untitled', method: 'GET', url: '',
    params: [{ enabled: true, key: '', value: '', description: '' }],
    headers: [{ enabled: true, key: 'Accept', value: '*/*', description: '' },
              { enabled: true, key: '', value: '', description: '' }],
    auth: { type: 'none' },
    body: { body_type: 'none', raw: '', url_encoded: [{ enabled: true, key: '', value: '', description: '' }],
            multipart: [{ enabled: true, key: '', value: '', is_file: false }] },
    extractors: [{ enabled: true, source: 'body', path: '', variable: '', secret: false }],
    on_401_refresh_request_id: null,
  });
});

test('isExtractorBlank', () => {
  const cases = [
    [null, true],
    [undefined, true],
    [{ variable: '', source: 'body', path: '' }, true],
    [{ variable: '  ', source: 'body', path: ' \t' }, true],
    [{ variable: '', source: 'status', path: 'x' }, true],
    [{ variable: '', source: 'body', path: 'data.id' }, false],
    [{ variable: '', source: 'header', path: 'X-Id' }, false],
    [{ variable: 'tok', source: 'status', path: '' }, false],
  ];
  for (const [e, want] of cases) assert.equal(L.isExtractorBlank(e), want, JSON.stringify(e));
});

test('normalizeRows appends blank rows only where needed', () => {
  const kv = (k, v, d) => ({ enabled: true, key: k, value: v, description: d || '' });
  const cases = [
    { name: 'missing lists', in: {}, params: 1, headers: 1, ue: 1, mp: 1, ex: 1 },
    { name: 'empty lists', in: { params: [], headers: [], extractors: [] }, params: 1, headers: 1, ue: 1, mp: 1, ex: 1 },
    { name: 'typed last row', in: { params: [kv('a', '')], headers: [kv('', 'v')] }, params: 2, headers: 2, ue: 1, mp: 1, ex: 1 },
    { name: 'blank last row stays', in: { params: [kv('a', '1'), kv('', '')] }, params: 2, headers: 1, ue: 1, mp: 1, ex: 1 },
    { name: 'description alone does not count', in: { params: [kv('', '', 'note')] }, params: 1, headers: 1, ue: 1, mp: 1, ex: 1 },
    { name: 'blanks count as typed (no trimming)', in: { params: [kv(' ', '')] }, params: 2, headers: 1, ue: 1, mp: 1, ex: 1 },
    { name: 'extractor not blank', in: { extractors: [{ enabled: true, source: 'body', path: 'a', variable: '' }] }, params: 1, headers: 1, ue: 1, mp: 1, ex: 2 },
    { name: 'extractor blank', in: { extractors: [{ enabled: true, source: 'status', path: 'a', variable: ' ' }] }, params: 1, headers: 1, ue: 1, mp: 1, ex: 1 },
    { name: 'body lists', in: { body: { body_type: 'json', raw: '{}', url_encoded: [kv('a', 'b')], multipart: [{ enabled: true, key: 'f', value: '', is_file: true }] } }, params: 1, headers: 1, ue: 2, mp: 2, ex: 1 },
  ];
  for (const c of cases) {
    const r = L.normalizeRows(JSON.parse(JSON.stringify(c.in)));
    assert.equal(r.params.length, c.params, c.name + ': params');
    assert.equal(r.headers.length, c.headers, c.name + ': headers');
    assert.equal(r.body.url_encoded.length, c.ue, c.name + ': url_encoded');
    assert.equal(r.body.multipart.length, c.mp, c.name + ': multipart');
    assert.equal(r.extractors.length, c.ex, c.name + ': extractors');
    assert.deepEqual(r.folder_path, Array.isArray(c.in.folder_path) ? c.in.folder_path : [], c.name);
    assert.equal(r.on_401_refresh_request_id, null, c.name);
  }
});

test('normalizeRows keeps fields it does not own and works in place', () => {
  const req = { id: 'i', folder_path: ['A'], on_401_refresh_request_id: 'r', body: { body_type: 'json', raw: 'x' } };
  const out = L.normalizeRows(req);
  assert.equal(out, req);
  assert.deepEqual(out.folder_path, ['A']);
  assert.equal(out.on_401_refresh_request_id, 'r');
  assert.equal(out.body.body_type, 'json');
  assert.equal(out.body.raw, 'x');
  assert.equal(L.normalizeRows({ folder_path: 'A/B' }).folder_path.length, 0);
  assert.equal(L.normalizeRows({ body: null }).body.body_type, 'none');
});

test('getEffectiveFolderAndName and formatFullRequestPath', () => {
  const cases = [
    [{ folder_path: ['A', 'B'], name: 'Leaf', url: 'u' }, ['A', 'B'], 'Leaf', 'A / B / Leaf'],
    [{ folder_path: ['A'], name: '', url: 'http://x' }, ['A'], 'http://x', 'A / http://x'],
    [{ folder_path: ['A'], name: '', url: '' }, ['A'], 'Untitled', 'A / Untitled'],
    [{ folder_path: ['A'], name: 'Untitled', url: 'u' }, ['A'], 'Untitled', 'A / Untitled'],
    [{ name: 'Users / Admin / List', url: '' }, ['Users', 'Admin'], 'List', 'Users / Admin / List'],
    [{ name: ' / Users /  / List ', url: '' }, ['Users'], 'List', 'Users / List'],
    [{ name: 'Only / ', url: 'u' }, [], 'Only / ', 'Only / '],
    [{ name: 'a/b', url: '' }, [], 'a/b', 'a/b'],
    [{ name: 'Untitled', url: 'http://h' }, [], 'http://h', 'http://h'],
    [{ name: '', url: '' }, [], 'Untitled', 'Untitled'],
    [{}, [], 'Untitled', 'Untitled'],
  ];
  for (const [req, path, name, full] of cases) {
    assert.deepEqual(L.getEffectiveFolderAndName(req), { path, name }, JSON.stringify(req));
    assert.equal(L.formatFullRequestPath(req), full, JSON.stringify(req));
  }
});

test('escapeHtml', () => {
  const cases = [
    [null, ''],
    [undefined, ''],
    [0, '0'],
    ['plain', 'plain'],
    ['<img src=x onerror="a()">', '&lt;img src=x onerror=&quot;a()&quot;&gt;'],
    ["it's & done", 'it&#39;s &amp; done'],
    ['&amp;', '&amp;amp;'],
  ];
  for (const [input, want] of cases) assert.equal(L.escapeHtml(input), want, String(input));
});

test('METHODS order', () => {
  assert.deepEqual(L.METHODS, ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'SSE', 'WS']);
});
