'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/env.js');

const v = (key, value, enabled = true) => ({ enabled, key, value, secret: false });
const envs = [
  { id: 'e1', name: 'Demo', variables: [v('a', '1'), v('b', ''), v(' ', 'x'), v('c', '3', false), v('', '')] },
  { id: 'e2', name: 'Local', variables: [] },
];

test('enabledVarCount', () => {
  const cases = [[envs[0], 2], [envs[1], 0], [{}, 0], [null, 0]];
  for (const [env, want] of cases) assert.equal(L.enabledVarCount(env), want);
});

test('envTriggerModel', () => {
  const cases = [
    ['e2', { active: true, label: 'Local' }],
    [null, { active: false, label: 'No Environment' }],
    ['gone', { active: false, label: 'No Environment' }],
  ];
  for (const [id, want] of cases) assert.deepEqual(L.envTriggerModel(envs, id), want, String(id));
});

test('envMenuModel', () => {
  assert.deepEqual(L.envMenuModel(envs, 'e1'), [
    { kind: 'none', label: 'No Environment', selected: false },
    { kind: 'env', id: 'e1', label: 'Demo', count: 2, selected: true },
    { kind: 'env', id: 'e2', label: 'Local', count: 0, selected: false },
    { kind: 'sep' },
    { kind: 'edit', label: 'Edit Environments...' },
  ]);
  const none = L.envMenuModel(envs, null);
  assert.equal(none[0].selected, true);
  assert.equal(none.filter((i) => i.selected).length, 1);
  assert.deepEqual(L.envMenuModel([], null).map((i) => i.kind), ['none', 'sep', 'edit']);
});

test('requestNeedsPreview', () => {
  const cases = [
    [{ url: 'https://h' }, false],
    [{ url: '{{base}}/x' }, true],
    [{ url: 'h', headers: [{ value: 'Bearer {{t}}' }] }, true],
    [{ url: 'h', body: { raw: '{"a":"{{x"}' } }, true],
    [{ url: '{ {x} }' }, false],
  ];
  for (const [req, want] of cases) assert.equal(L.requestNeedsPreview(req), want, JSON.stringify(req));
});

test('previewLineModel', () => {
  const cases = [
    [{ resolved_url: 'https://h/x', unresolved_vars: [] }, { kind: 'resolved', className: 'resolved-line', text: '→ https://h/x' }],
    [{ resolved_url: 'https://h', unresolved_vars: ['b', 'a'] },
     { kind: 'missing', className: 'resolved-line missing', prefix: 'Unresolved: ', names: '{{b}}, {{a}}' }],
    [{ resolved_url: null, unresolved_vars: [] }, { kind: 'hidden' }],
    [{ resolved_url: '', unresolved_vars: [] }, { kind: 'hidden' }],
    [{ error: 'Invalid JSON' }, { kind: 'hidden' }],
    [null, { kind: 'hidden' }],
  ];
  for (const [reply, want] of cases) assert.deepEqual(L.previewLineModel(reply), want, JSON.stringify(reply));
});

test('notResolvedLineModel says why the line resolves nothing', () => {
  assert.deepEqual(L.notResolvedLineModel('the environment "A" is not saved: Failed to fetch'),
    { kind: 'text', className: 'resolved-line missing', text: 'Not resolved: the environment "A" is not saved: Failed to fetch' });
});

test('requestAsSent keeps only the body the mode sends', () => {
  const rows = [{ enabled: true, key: '{{k}}', value: '', description: '' }];
  const files = [{ enabled: true, key: '{{f}}', value: '', is_file: false }];
  const req = (type, method) => ({ method: method || 'POST', url: '{{base}}/x',
    body: { body_type: type, raw: '{{raw}}', url_encoded: rows, multipart: files } });
  const cases = [
    ['none', { raw: '', url_encoded: [], multipart: [] }],
    ['json', { raw: '{{raw}}', url_encoded: [], multipart: [] }],
    ['raw_text', { raw: '{{raw}}', url_encoded: [], multipart: [] }],
    ['form_url_encoded', { raw: '', url_encoded: rows, multipart: [] }],
    ['multipart', { raw: '', url_encoded: [], multipart: files }],
  ];
  for (const [type, want] of cases) {
    const input = req(type);
    const got = L.requestAsSent(input);
    assert.deepEqual(got.body, Object.assign({ body_type: type }, want), type);
    assert.equal(got.url, '{{base}}/x');
    assert.equal(input.body.raw, '{{raw}}', 'the tab keeps its text');
  }
  assert.equal(L.requestAsSent(req('none', 'WS')).body.raw, '{{raw}}');
});
