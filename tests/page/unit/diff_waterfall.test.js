'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/diff.js');
require('../../../ui/js/logic/waterfall.js');

const diff = (a, b) => L.computeJsonAstDiff(a, b).map((e) => [e.kind, e.path, e.left, e.right]);

test('structural diff entries', () => {
  const cases = [
    [{ a: 1 }, { a: '1' }, [['chg', '$.a', '1', '"1"']]],
    [{ a: 1, b: 2 }, { c: 3, a: 1, b: 2 }, [['same', '$.a', '1', '1'], ['same', '$.b', '2', '2'], ['add', '$.c', '—', '3']]],
    [{ list: [1] }, { list: [1, { x: 1 }, [2, 3]] }, [['same', '$.list[0]', '1', '1'], ['add', '$.list[1]', '—', '{Object(1)}'], ['add', '$.list[2]', '—', '[Array(2)]']]],
    [{ gone: null, 'a b': true }, { 'a b': false }, [['rem', '$.gone', 'null', '—'], ['chg', '$["a b"]', 'true', 'false']]],
    [[1], { 0: 1 }, [['chg', '$', '[Array(1)]', '{Object(1)}']]],
    [null, null, [['same', '$', 'null', 'null']]],
    [{ constructor: 1 }, {}, [['rem', '$.constructor', '1', '—']]],
  ];
  for (const [a, b, want] of cases) assert.deepEqual(diff(a, b), want, JSON.stringify([a, b]));
  assert.deepEqual([undefined, null, 's', [1, 2], { a: 1, b: 2 }].map(L.formatDiffValuePreview), ['—', 'null', '"s"', '[Array(2)]', '{Object(2)}']);
});

test('diff budget and deep bodies', () => {
  const a = Array.from({ length: 50000 }, (_, i) => i);
  const out = L.computeJsonAstDiff(a, a.map((x) => x + 1));
  assert.equal(out.length, 29999);
  let d1 = 1;
  let d2 = 2;
  for (let i = 0; i < 20000; i++) {
    d1 = [d1];
    d2 = [d2];
  }
  const deep = L.computeJsonAstDiff(d1, d2);
  assert.equal(deep.length, 1);
  assert.equal(deep[0].path, '$' + '[0]'.repeat(20000));
  const shown = L.diffEntriesShown(diff({ a: 1, b: 2 }, { a: 1, b: 3 }).map(([kind]) => ({ kind })), 'changes');
  assert.equal(shown.total, 1);
  assert.equal(L.diffEntriesShown(Array.from({ length: 700 }, () => ({ kind: 'same' })), 'all').rows.length, 600);
});

test('line diff fallback', () => {
  assert.deepEqual(L.lineDiffRows('a\nb\nc', 'a\nB', 'changes'), [{ num: 2, left: 'b', right: 'B', changed: true }, { num: 3, left: 'c', right: '', changed: true }]);
  assert.equal(L.lineDiffRows('a\nb', 'a\nb', 'all').length, 2);
  const tenK = Array.from({ length: 10000 }, (_, i) => 'l' + i).join('\n');
  const rows = L.lineDiffRows(tenK, tenK, 'all');
  assert.equal(rows.length, 800);
  const changed = L.lineDiffRows(tenK, tenK.replace(/l/g, 'L'), 'changes');
  assert.equal(changed.length, 800);
  const few = L.lineDiffRows(tenK, Array.from({ length: 10000 }, (_, i) => (i % 5 ? 'l' : 'X') + i).join('\n'), 'changes');
  assert.equal(few.length, 800);
  assert.equal(few[few.length - 1].num, 3996);
  const late = L.lineDiffRows(tenK, tenK.replace('l5000', 'x'), 'changes');
  assert.equal(late.length, 0, 'lines past 4000 are not looked at');
});

test('compare choices, banner and reply checks', () => {
  const envs = [{ id: 'e1', name: 'Dev' }, { id: 'e2', name: 'Prod' }];
  const cases = [
    [envs, 'e2', { left: 'e2', right: 'e1' }],
    [envs, null, { left: 'e1', right: 'e2' }],
    [envs, 'gone', { left: 'e1', right: 'e2' }],
    [[envs[0]], 'e1', { left: 'e1', right: '' }],
    [[], null, { left: '', right: '' }],
  ];
  for (const [list, active, want] of cases) assert.deepEqual(L.compareDefaults(list, active), want);
  assert.equal(L.compareBannerText({ left: { name: 'Dev', ok: true }, right: { name: 'Prod', ok: false, error: 'Connection refused' } }),
    'Dev: OK  |  Prod: Connection refused');
  assert.equal(L.compareReplyError({ ok: true, left: {}, right: {} }), null);
  assert.equal(L.compareReplyError({ error: 'Invalid JSON' }), 'Invalid JSON');
  assert.equal(L.compareReplyError(null), 'Compare failed');
  assert.deepEqual(L.durationDelta({ duration_ms: 10 }, { duration_ms: 25 }), { value: 15, text: '+15', slower: true });
  assert.deepEqual(L.durationDelta({ duration_ms: 25 }, { duration_ms: 10 }), { value: -15, text: '-15', slower: false });
});

test('waterfall geometry', () => {
  const zero = L.waterfallModel({ duration_ms: 40, size_bytes: 0, timing: { dns_ms: 0, tcp_ms: 0, tls_ms: 0, ttfb_ms: 0, download_ms: 0, total_ms: 0 } });
  assert.equal(zero.total, 40);
  assert.equal(zero.totalText, '40.00 ms');
  assert.ok(zero.phases.every((p) => !p.bar && p.widthPct === 0));
  const m = L.waterfallModel({ size_bytes: 1024 * 1024, timing: { dns_ms: 0.1, tcp_ms: 500, tls_ms: 0, ttfb_ms: 499.8, download_ms: 100, total_ms: 1000, http_version: 'HTTP/2', remote_addr: '127.0.0.1:80', connection_reused: true, tls_secured: true, tls_cert_subject: 'CN=x' } });
  assert.deepEqual(m.phases.map((p) => [p.label, +p.startPct.toFixed(2), +p.widthPct.toFixed(2), p.bar, p.timeText]), [
    ['DNS Lookup', 0, 1.2, true, '0.10 ms'], ['TCP Connect', 0.01, 50, true, '500.00 ms'], ['TLS Handshake', 50.01, 0, false, '0.00 ms'],
    ['Waiting (TTFB)', 50.01, 49.98, true, '499.80 ms'], ['Content Download', 98, 2, true, '100.00 ms'],
  ]);
  assert.deepEqual(m.stats.map((s) => s.value), ['HTTP/2', '127.0.0.1:80', 'Reused Keep-Alive', 'TLS Secured • 1.00 MB/s']);
  assert.equal(m.certSubject, 'CN=x');
  const plain = L.waterfallModel({ size_bytes: 512, timing: {} });
  assert.equal(plain.total, 1);
  assert.deepEqual(plain.stats.map((s) => s.value), ['HTTP/1.1', '—', 'Fresh Handshake', 'Plain HTTP • 500.0 KB/s']);
  assert.equal(L.waterfallSpeedLabel(1024 * 1023, 1000), '1023.0 KB/s');
  assert.equal(L.waterfallModel({ timing: { total_ms: 0.001 } }).total, 0.01);
});
