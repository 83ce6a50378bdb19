'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/url.js');

const kv = (k, v, enabled = true, d = '') => ({ enabled, key: k, value: v, description: d });
const blank = kv('', '');

test('safeDecode', () => {
  const cases = [
    ['a%20b', 'a b'],
    ['a+b', 'a b'],
    ['%E2%9C%93', '✓'],
    ['{{token}}', '{{token}}'],
    ['x+{{a}}%20', 'x+{{a}}%20'],
    ['%zz', '%zz'],
    ['100%', '100%'],
    ['', ''],
  ];
  for (const [input, want] of cases) assert.equal(L.safeDecode(input), want, input);
});

test('buildDisplayUrlWithParams', () => {
  const cases = [
    ['https://h/p', [], 'https://h/p'],
    ['https://h/p?old=1', [kv('a', '1')], 'https://h/p?a=1'],
    ['https://h/p', [kv('a', '1'), kv('b', '')], 'https://h/p?a=1&b'],
    ['https://h/p', [kv('q', 'a b'), kv('k&', '=')], 'https://h/p?q=a%20b&k%26=%3D'],
    ['{{base}}/u', [kv('t', '{{token}}'), kv('{{k}}', 'a b')], '{{base}}/u?t={{token}}&{{k}}=a%20b'],
    ['https://h', [kv('a', '1', false), blank], 'https://h'],
    ['https://h', [kv(' ', ' ')], 'https://h'],
    ['https://h', [kv('', 'v')], 'https://h?=v'],
    ['', [kv('a', '1')], '?a=1'],
    // A fragment stays after the query, never inside it.
    ['https://h/p#part', [kv('a', '1')], 'https://h/p?a=1#part'],
    ['https://h/p?old=1#x?y', [kv('a', '1')], 'https://h/p?a=1#x?y'],
  ];
  for (const [base, params, want] of cases) {
    assert.equal(L.buildDisplayUrlWithParams(base, params), want, base + ' ' + JSON.stringify(params));
  }
});

test('splitUrlIntoBaseAndParams', () => {
  const cases = [
    { text: '{{base}}/users?a=1&b', existing: [], base: '{{base}}/users', params: [kv('a', '1'), kv('b', ''), blank] },
    { text: 'https://h/p', existing: [kv('x', '1', false), kv('y', '2')], base: 'https://h/p', params: [kv('x', '1', false), blank] },
    { text: 'https://h/p?', existing: [], base: 'https://h/p', params: [blank] },
    { text: 'h?q=a+b&c=%20', existing: [], base: 'h', params: [kv('q', 'a b'), kv('c', ' '), blank] },
    { text: 'h?a=1&&b=2', existing: [], base: 'h', params: [kv('a', '1'), kv('', ''), kv('b', '2'), blank] },
    { text: 'h?k=a=b', existing: [], base: 'h', params: [kv('k', 'a=b'), blank] },
    { text: 'h?a=1', existing: [kv('a', 'old', true, 'desc'), kv('off', 'v', false, 'kept'), kv('', '', false)], base: 'h',
      params: [kv('a', '1', true, 'desc'), kv('off', 'v', false, 'kept'), blank] },
    // Descriptions follow their keys in order; keys that are gone take theirs with them.
    { text: 'h?b=2&a=1&a=3&c', existing: [kv('a', '1', true, 'first a'), kv('a', '2', true, 'second a'), kv('b', '', true, 'bee'),
      kv('gone', 'x', true, 'lost')], base: 'h',
      params: [kv('b', '2', true, 'bee'), kv('a', '1', true, 'first a'), kv('a', '3', true, 'second a'), kv('c', ''), blank] },
    { text: 'h?a=1&a=2', existing: [kv('a', '1', true, 'only')], base: 'h', params: [kv('a', '1', true, 'only'), kv('a', '2'), blank] },
    { text: 'h?x=%zz', existing: [], base: 'h', params: [kv('x', '%zz'), blank] },
    { text: 'h?t={{tok+en}}', existing: [], base: 'h', params: [kv('t', '{{tok+en}}'), blank] },
    // The fragment is never part of a parameter.
    { text: 'h/echo?a=1#part', existing: [], base: 'h/echo#part', params: [kv('a', '1'), blank] },
    { text: 'h/echo#part', existing: [], base: 'h/echo#part', params: [blank] },
    { text: 'h/#/route?a=1', existing: [], base: 'h/#/route?a=1', params: [blank] },
  ];
  for (const c of cases) {
    assert.deepEqual(L.splitUrlIntoBaseAndParams(c.text, c.existing), { base: c.base, params: c.params }, c.text);
  }
});

test('split then build gives the typed text back', () => {
  for (const text of ['{{base}}/users?a=1&b', 'https://h/p?q=a%20b', 'https://h/p', 'https://h/p?a=1#frag']) {
    const s = L.splitUrlIntoBaseAndParams(text, []);
    assert.equal(L.buildDisplayUrlWithParams(s.base, s.params), text);
  }
});

test('rows holding a placeholder read back from the URL field as the same rows', () => {
  // [key, value, the query the field shows]
  const cases = [
    ['token', '{{tok}}&x', 'token={{tok}}%26x'],
    ['t', '{{tok}}#frag', 't={{tok}}%23frag'],
    ['sig', '{{sig}}==', 'sig={{sig}}=='],
    ['{{k}}=1', 'v', '{{k}}%3D1=v'],
    ['{{k}}&', '{{v}}', '{{k}}%26={{v}}'],
    ['p', '{{a}}%26', 'p={{a}}%2526'],
    ['p', '{{a}}%3d%2', 'p={{a}}%253d%2'],
    ['p', '{{a}}%20 b+c', 'p={{a}}%20 b+c'],
    ['p', '100%{{a}}', 'p=100%{{a}}'],
    ['p', '{{a&b}}', 'p={{a%26b}}'],
    ['p', '{{token}}', 'p={{token}}'],
  ];
  for (const [key, value, query] of cases) {
    const rows = [kv(key, value), kv('next', '1')];
    const shown = L.buildDisplayUrlWithParams('{{base}}/u', rows);
    assert.equal(shown, '{{base}}/u?' + query + '&next=1', key + ' ' + value);
    assert.deepEqual(L.splitUrlIntoBaseAndParams(shown, rows), { base: '{{base}}/u', params: rows.concat([blank]) }, shown);
  }
});

test('cutAtQuery', () => {
  const cases = [['a?b?c', 'a'], ['abc', 'abc'], ['?x', ''], [null, ''], [undefined, ''], ['a?b#c?d', 'a#c?d']];
  for (const [input, want] of cases) assert.equal(L.cutAtQuery(input), want);
});

test('looksLikeCurlPaste', () => {
  const cases = [
    ['curl https://x', true],
    ['  curl https://x', true],
    ['$ curl https://x', true],
    ['$curl -X POST x', true],
    ['CURL https://x', true],
    ['curl.exe https://x', true],
    ['curl\\\n  https://x', true],
    ['curl\thttps://x', true],
    // Comment and blank lines before the command, as a script has them.
    ["# Create an order\ncurl -X POST 'http://h/orders' \\\n  -d x", true],
    ['#!/bin/bash\r\n\r\n  # List the items\n\n$ curl https://x', true],
    ['# curl https://x', false],
    ['# a note\nhttps://x', false],
    ['# only a comment', false],
    ['curly https://x', false],
    ['curl', false],
    ['https://curl.se', false],
    ['xcurl https://x', false],
    ['', false],
  ];
  for (const [text, want] of cases) assert.equal(L.looksLikeCurlPaste(text), want, JSON.stringify(text));
});

test('pastedCurlCommand: the field as the paste leaves it, line breaks kept', () => {
  const command = "# Create an order\ncurl -X POST 'http://h/orders?dry_run=1' \\\n  -H 'X-A: 1'";
  const cases = [
    ['', 0, 0, command, command],
    ['https://old/', 0, 12, command, command],
    ['  ', 1, 1, 'curl https://x', ' curl https://x '],
    ['https://h/', 10, 10, 'curl https://x', null],
    ['', 0, 0, 'https://h/?q=curl', null],
    ['', 0, 0, '# curl https://x', null],
    ['curl https://x', 14, 14, '/more', 'curl https://x/more'],
    [null, null, null, 'curl https://x', 'curl https://x'],
  ];
  for (const [value, start, end, pasted, want] of cases) {
    assert.equal(L.pastedCurlCommand(value, start, end, pasted), want, JSON.stringify([value, start, end, pasted]));
  }
});

test('couldStartCurlCommand: every step of typing a command, nothing else', () => {
  const cases = [
    ['', true], ['  ', true], ['$', true], ['$ ', true], ['c', true], ['CU', true], ['$ cur', true], ['curl', true],
    ['curl.e', true], ['curl.exe', true], ['curl ', true], ['curl -X POST https://h/', true],
    ['ca', false], ['curly', false], ['h', false], ['https://h/', false], ['curl.ex x', false], ['x curl ', false],
  ];
  for (const [text, want] of cases) assert.equal(L.couldStartCurlCommand(text), want, JSON.stringify(text));
});

test('isWebSocketUrl', () => {
  const cases = [['ws://h', true], [' WSS://h', true], ['wss:/h', false], ['https://h', false], ['', false]];
  for (const [text, want] of cases) assert.equal(L.isWebSocketUrl(text), want, text);
});

test('isCurlInsertion: a command put in at once, never one typed key of it', () => {
  const cases = [
    ['insertFromPaste', null, 'curl https://h/', true],
    ['insertFromDrop', null, 'curl https://h/', true],
    ['insertText', 'curl https://h/', 'curl https://h/', true],
    ['insertText', ' ', 'curl ', false],
    ['insertText', 'h', 'curl h', false],
    ['insertText', 'x', 'curl -X POST https://h/x', false],
    ['deleteContentBackward', null, 'curl https://h/', false],
    ['insertFromPaste', null, 'https://h/?q=curl', false],
    ['insertText', 'ab', 'https://h/ab', false],
  ];
  for (const [type, data, text, want] of cases) assert.equal(L.isCurlInsertion(type, data, text), want, type + ' ' + text);
});
