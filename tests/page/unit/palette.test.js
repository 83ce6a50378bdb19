'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/palette.js');

test('fuzzyScore', () => {
  const cases = [
    ['', 'anything', 1],
    ['', '', 1],
    ['send', 'Send / Connect Request', 100],
    ['SEND', 'send / connect request', 100],
    ['connect', 'Send / Connect Request', 93],
    ['sw env', 'Switch Environment: Staging', 60],
    ['sw env', 'Switch Environment: No Environment', 60],
    ['xyz', 'Send / Connect Request', 0],
    ['snd', 'Send', 30],
    ['sdn', 'Send', 0],
    ['a', 'b'.repeat(99) + 'a', 1],
    ['a', 'b'.repeat(100) + 'a', 0],
    ['a', 'b'.repeat(150) + 'a', -50],
    ['ab', 'a'.repeat(200) + 'xb', 20],
    ['é', 'Café', 97],
    ['x', null, 0],
  ];
  for (const [q, text, want] of cases) assert.equal(L.fuzzyScore(q, text), want, `${q} / ${text}`);
});

const entry = (label, extra) => Object.assign({ group: 'Commands', label: label, hint: '' }, extra || {});

test('rankPaletteEntries orders by score, keeps build order among equals and without a query', () => {
  const entries = [
    entry('New HTTP Request Tab', { hint: 'Ctrl+T' }),
    entry('Send / Connect Request', { hint: 'Ctrl+↵' }),
    entry('API / users / Send mail', { group: 'Collections', method: 'POST', hint: 'http://x/send' }),
    entry('Resend', { group: 'Collections', method: 'GET' }),
    entry('Toggle Sidebar', { hint: 'View' }),
  ];
  const labels = (list) => list.map((e) => e.label);
  const cases = [
    ['', ['New HTTP Request Tab', 'Send / Connect Request', 'API / users / Send mail', 'Resend', 'Toggle Sidebar']],
    ['   ', ['New HTTP Request Tab', 'Send / Connect Request', 'API / users / Send mail', 'Resend', 'Toggle Sidebar']],
    ['send', ['Send / Connect Request', 'Resend', 'API / users / Send mail']],
    ['  send ', ['Send / Connect Request', 'Resend', 'API / users / Send mail']],
    ['nrt', ['New HTTP Request Tab', 'Send / Connect Request']],
    ['post', ['API / users / Send mail']],
    ['view', ['Toggle Sidebar']],
    ['qqq', []],
  ];
  for (const [q, want] of cases) assert.deepEqual(labels(L.rankPaletteEntries(entries, q)), want, JSON.stringify(q));
});

// A query found as written outranks one found only scattered, however long the query (a
// scattered match scores 10 a character, a substring at most 100).
test('rankPaletteEntries puts a query found as written before a scattered one', () => {
  const envs = [
    entry('Switch Environment: No Environment', { group: 'Environments' }),
    entry('Switch Environment: Localhost Dev', { group: 'Environments' }),
    entry('Switch Environment: dev', { group: 'Environments' }),
  ];
  const labels = (list) => list.map((e) => e.label);
  assert.equal(L.rankPaletteEntries(envs, 'switch environment: dev')[0].label, 'Switch Environment: dev');

  const cases = [
    // query, entries, labels in order
    ['switch environment: dev', envs, ['Switch Environment: dev', 'Switch Environment: Localhost Dev']],
    ['SWITCH ENVIRONMENT: DEV', envs, ['Switch Environment: dev', 'Switch Environment: Localhost Dev']],
    ['environment', envs, ['Switch Environment: No Environment', 'Switch Environment: Localhost Dev', 'Switch Environment: dev']],
    ['sw env', envs, ['Switch Environment: No Environment', 'Switch Environment: Localhost Dev', 'Switch Environment: dev']],
    // Among substrings the earlier occurrence first, whatever the lengths.
    ['orders list', [entry('Get the orders list for a long query'), entry('The shop / orders list'), entry('Orders list'),
      entry('o r d e r s l i s t spread over the label')],
    ['Orders list', 'Get the orders list for a long query', 'The shop / orders list', 'o r d e r s l i s t spread over the label']],
    // Found as written in the hint beats a scattered label; found only scattered in every text
    // ranks by the best score.
    ['users/profile/avatar', [entry('Users / profile / avatar upload'), entry('Avatar', { hint: 'https://x.test/users/profile/avatar' })],
      ['Avatar', 'Users / profile / avatar upload']],
    ['abcdefghijk', [entry('a b c d e f g h i j k'), entry('zzzz', { hint: 'xx abcdefghijk' })], ['zzzz', 'a b c d e f g h i j k']],
    // A substring from index 100 on scores nothing; the entry counts only by its other texts.
    ['abc', [entry('x'.repeat(100) + 'abc', { hint: 'a-b-c' }), entry('y'.repeat(100) + 'abc'), entry('zabc')],
      ['zabc', 'x'.repeat(100) + 'abc']],
  ];
  for (const [q, list, want] of cases) assert.deepEqual(labels(L.rankPaletteEntries(list, q)), want, q);
});

test('rankPaletteEntries cuts at 30 and keeps the best', () => {
  const entries = [];
  for (let i = 0; i < 40; i++) entries.push(entry('Request ' + String(i).padStart(2, '0'), { group: 'Collections' }));
  entries.push(entry('req exact'));
  assert.equal(L.rankPaletteEntries(entries, '').length, 30);
  assert.equal(L.rankPaletteEntries(entries, '')[29].label, 'Request 29');
  const ranked = L.rankPaletteEntries(entries, 'req');
  assert.equal(ranked.length, 30);
  assert.equal(ranked[0].label, 'Request 00');
  assert.equal(L.rankPaletteEntries(entries, 'req exact')[0].label, 'req exact');
  assert.equal(L.rankPaletteEntries(entries, 'zzz', 5).length, 0);
});

test('paletteRowsWithHeadings puts a heading before each group only without a query', () => {
  const shown = [entry('a'), entry('b'), entry('c', { group: 'Environments' }), entry('d', { group: 'Collections' })];
  assert.deepEqual(L.paletteRowsWithHeadings(shown, '').map((r) => r.heading || r.entry.label + ':' + r.index),
    ['Commands', 'a:0', 'b:1', 'Environments', 'c:2', 'Collections', 'd:3']);
  assert.deepEqual(L.paletteRowsWithHeadings(shown, 'x').map((r) => r.heading || r.entry.label + ':' + r.index),
    ['a:0', 'b:1', 'c:2', 'd:3']);
});

test('wrapIndex and modifierText', () => {
  const cases = [[0, 1, 5, 1], [4, 1, 5, 0], [0, -1, 5, 4], [2, -1, 5, 1], [0, 1, 0, 0], [undefined, -1, 3, 2]];
  for (const [idx, d, n, want] of cases) assert.equal(L.wrapIndex(idx, d, n), want, `${idx},${d},${n}`);
  assert.equal(L.modifierText('Mozilla/5.0 (Macintosh; Intel Mac OS X)'), '⌘');
  assert.equal(L.modifierText('Mozilla/5.0 (X11; Linux x86_64)'), 'Ctrl+');
});
