'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/response.js');
require('../../../ui/js/logic/tabs.js');

function resp(fields) {
  return Object.assign({ status: 200, status_text: 'OK', body_raw: '', body_pretty: '', is_json: false, size_bytes: 0, headers: [] }, fields);
}

test('parse and pretty text are made once and stay out of JSON', () => {
  const r = resp({ is_json: true, body_raw: '{"a":[1,2]}' });
  const p = L.getParsedJson(r);
  assert.deepEqual(p, { ok: true, value: { a: [1, 2] } });
  assert.equal(L.getParsedJson(r), p, 'the same remembered result');
  assert.equal(L.getPrettyText(r), '{\n  "a": [\n    1,\n    2\n  ]\n}');
  assert.equal(JSON.stringify(r).indexOf('Memo'), -1);
  assert.deepEqual(Object.keys(r).sort(), ['body_pretty', 'body_raw', 'headers', 'is_json', 'size_bytes', 'status', 'status_text']);

  const cases = [
    [resp({ is_json: false, body_raw: '{"a":1}' }), false, '{"a":1}'],
    [resp({ is_json: true, body_raw: '[1, 2' }), false, '[1, 2'],
    [resp({ is_json: true, body_raw: '[1, 2', body_pretty: 'PRETTY' }), false, 'PRETTY'],
    [resp({ is_json: true, body_raw: '{}', body_pretty: '{ }' }), true, '{ }'],
    [resp({ body_raw: null }), false, ''],
  ];
  for (const [r2, ok, pretty] of cases) {
    assert.equal(L.getParsedJson(r2).ok, ok, r2.body_raw);
    assert.equal(L.getPrettyText(r2), pretty, r2.body_raw);
  }
});

test('pretty code model finds foldable blocks', () => {
  const text = ['{', '  "a": [', '    1,', '    2', '  ],', '  "b": {}', '  "c": [', '    {', '      "x": 1', '    }, {', '      "y": 2', '    }', '  ]', '}'].join('\n');
  const m = L.buildPrettyCodeModel(text);
  const blocks = Array.from(m.blocks.values()).map((b) => [b.start, b.end, b.openChar + b.closeChar, b.trailingComma, b.innerCount]);
  assert.deepEqual(blocks.sort((a, b) => a[0] - b[0]), [
    [0, 13, '{}', false, 12],
    [1, 4, '[]', true, 2],
    [6, 12, '[]', false, 5],
    [7, 9, '{}', false, 1],
    [9, 11, '{}', false, 1],
  ]);
  assert.deepEqual([0, 1, 9, 13].map((i) => L.modelLine(m, i)), ['{', '  "a": [', '    }, {', '}']);
  // A closer that does not match the innermost opener closes nothing; blank lines are skipped.
  const odd = L.buildPrettyCodeModel('[\n\n  }\n]');
  assert.deepEqual(Array.from(odd.blocks.values()).map((b) => [b.start, b.end, b.innerCount]), [[0, 3, 2]]);
  assert.equal(L.buildPrettyCodeModel('[1, 2').blocks.size, 0);
});

test('chunked lines', () => {
  const r = resp({ body_raw: 'a\n' + 'x'.repeat(1000) + '\n', body_pretty: 'P' });
  const rows = L.getPlainChunkedLines(r, true);
  assert.deepEqual(L.rowList(rows).map((x) => [x.num, x.text.length, x.line]), [[1, 1, 0], [2, 420, 1], [null, 420, 1], [null, 160, 1], [3, 0, 2]]);
  assert.deepEqual([0, 1, 2, 3, 4].map((i) => L.rowIsCut(rows, i)), [false, true, true, true, false]);
  assert.equal(L.getPlainChunkedLines(r, true), rows);
  assert.deepEqual(L.rowList(L.getPlainChunkedLines(r, false)).map((x) => x.text), ['P']);
  assert.deepEqual(L.rowList(L.chunkLines('y'.repeat(840))).map((x) => x.num), [1, null]);
  // Without a long line rows and lines coincide and no offsets are kept per row.
  const plain = L.chunkLines('a\nb');
  assert.equal(plain.begin, null);
  assert.deepEqual(L.rowList(plain), [{ num: 1, text: 'a', line: 0 }, { num: 2, text: 'b', line: 1 }]);
  assert.deepEqual(L.rowList(L.chunkLines('')), [{ num: 1, text: '', line: 0 }]);
  assert.deepEqual(Array.from(L.lineStarts('ab\n\ncd')), [0, 3, 4, 7]);
  assert.equal(L.rowIsCut(plain, 0), false);
});

test('visible rows with filters and folds', () => {
  const model = L.buildPrettyCodeModel(['{', '  "a": [', '    1', '  ],', '  "b": "Match"', '}'].join('\n'));
  const rows = L.prettyJsonRows(model);
  const cases = [
    ['', [], null],
    ['', [1], [0, 1, 4, 5]],
    ['', [0], [0]],
    ['', [0, 1], [0]],
    ['', [2], [0, 1, 2, 3, 4, 5]],
    ['match', [1], [4]],
    ['"', [0], [1, 4]],
    ['zzz', [], []],
  ];
  for (const [filter, folded, want] of cases) {
    const got = L.visibleRowIndices(rows, filter, model.blocks, new Set(folded));
    assert.deepEqual(got === null ? null : Array.from(got), want, filter + JSON.stringify(folded));
  }
  // A match across the cut of a long line shows every row it touches; each row shows once.
  const cut = L.chunkLines('ab' + 'x'.repeat(418) + 'yz' + '\nxy\nXYXY');
  const matches = (f) => Array.from(L.visibleRowIndices(cut, f, null, null));
  assert.deepEqual(matches('xy'), [0, 1, 2, 3]);
  assert.deepEqual(matches('xxy'), [0, 1]);
  assert.deepEqual(matches('x'.repeat(418) + 'yz'), [0, 1]);
  // A line cut three times, a match in the middle piece only, and one over both cuts.
  const three = L.chunkLines('a'.repeat(419) + 'lat":21' + 'b'.repeat(413) + 'cd' + 'e'.repeat(418) + 'fg');
  const threeMatches = (f) => Array.from(L.visibleRowIndices(three, f, null, null));
  assert.deepEqual(threeMatches('lat":21'), [0, 1]);
  assert.deepEqual(threeMatches('bcd'), [1, 2]);
  assert.deepEqual(threeMatches('t":2'), [1]);
  assert.deepEqual(threeMatches('a' + 'lat":21' + 'b'.repeat(413) + 'cd'), [0, 1, 2]);
  assert.deepEqual(matches('yz'), [1]);
  assert.deepEqual(matches('ab'), [0]);
  // Text whose lower case changes length is matched row by row.
  assert.deepEqual(Array.from(L.visibleRowIndices(L.chunkLines('İx\nab\nix'), 'ix', null, null)), [2]);
  // Lines too long to highlight are cut like the plain views; folds still skip whole lines.
  const longModel = L.buildPrettyCodeModel('[\n"' + 'z'.repeat(2001) + '",\n[\n1\n]\n]');
  const long = L.prettyJsonRows(longModel);
  assert.deepEqual(L.rowList(long).map((r) => r.num), [1, 2, null, null, null, null, 3, 4, 5, 6]);
  assert.equal(L.rowIsCut(long, 1), true);
  assert.equal(L.rowIsCut(long, 6), false);
  assert.deepEqual(Array.from(L.visibleRowIndices(long, '', longModel.blocks, new Set([2]))), [0, 1, 2, 3, 4, 5, 6, 9]);
  assert.deepEqual(Array.from(L.visibleRowIndices(long, '', longModel.blocks, new Set([0]))), [0]);
});

test('virtual window', () => {
  const cases = [
    [0, 400, 1000, { from: 0, to: 38, top: 0, height: 20000 }],
    [2000, 400, 1000, { from: 82, to: 138, top: 1640, height: 20000 }],
    [0, 0, 1000, { from: 0, to: 45, top: 0, height: 20000 }],
    [0, 400, 5, { from: 0, to: 5, top: 0, height: 100 }],
    [19990, 400, 1000, { from: 981, to: 1000, top: 19620, height: 20000 }],
    [0, 400, 0, { from: 0, to: 0, top: 0, height: 1 }],
  ];
  for (const [top, h, n, want] of cases) assert.deepEqual(L.virtualWindow(top, h, n), want, String(top));
  // Past the browser's height limit scroll positions map proportionally onto rows.
  const n = 2000000;
  const start = L.virtualWindow(0, 400, n);
  assert.deepEqual([start.from, start.to, start.height], [0, 38, L.MAX_LIST_PX]);
  const end = L.virtualWindow(L.MAX_LIST_PX - 400, 400, n);
  assert.equal(end.to, n);
  assert.equal(Math.round(end.top + (n - 20 - end.from) * 20), L.MAX_LIST_PX - 400, 'the last rows fill the bottom of the viewport');
  const mid = L.virtualWindow((L.MAX_LIST_PX - 400) / 2, 400, n);
  assert.ok(Math.abs(mid.from + 18 - (n - 20) / 2) <= 1, String(mid.from));
});

test('status, filter delay and Send face', () => {
  const statuses = [[200, 'ok'], [302, 'ok'], [399, 'ok'], [400, 'warn'], [404, 'warn'], [499, 'warn'], [500, 'err'], [503, 'err']];
  for (const [s, want] of statuses) assert.equal(L.statusClass(s), want, String(s));
  assert.equal(L.statusText({ status: 204, status_text: '' }), '204');
  assert.equal(L.statusText({ status: 404, status_text: 'Not Found' }), '404 Not Found');
  assert.equal(L.filterDelayMs(65536), 0);
  assert.equal(L.filterDelayMs(65537), 160);
  const faces = [
    [{ request: { method: 'GET' } }, 'btn-send', 'Send', false],
    [{ request: { method: 'POST' }, inFlightId: 'x' }, 'btn-send cancelling', 'Cancel', true],
    [{ request: { method: 'WS' } }, 'btn-send', 'Connect', false],
    [{ request: { method: 'SSE' } }, 'btn-send', 'Stream', false],
    [{ request: { method: 'WS' }, streamSession: { connected: true }, inFlightId: 'x' }, 'btn-send cancelling', 'Disconnect', false],
    [{ request: { method: 'SSE' }, streamSession: { connected: false } }, 'btn-send', 'Stream', false],
  ];
  for (const [tab, cls, label, spin] of faces) assert.deepEqual(L.sendButtonFace(tab), { className: cls, label: label, spinner: spin }, label);
});

test('chain toast text', () => {
  const v = (n) => ({ variable: n, value_preview: 'x', secret: false });
  const cases = [
    ['POST Login', [v('token'), v('uid')], 'Refreshed via POST Login • Updated {{token}}, {{uid}}'],
    ['POST Login', [], 'Auto-refreshed via POST Login'],
    [null, [v('a')], 'Updated {{a}}'],
    [null, [], null],
    [null, undefined, null],
  ];
  for (const [via, vars, want] of cases) assert.equal(L.chainToastText(via, vars), want);
});

test('applying send replies', () => {
  const cases = [
    {
      name: 'a good reply ends the send, takes the lists and starts unfiltered',
      tab: { inFlightId: 'c1', response: null, lastError: 'old', respFilter: 'id > 10' },
      call: 'c1',
      reply: { ok: true, response: { status: 200 }, history: [1], environments: [2], active_env_id: null, extracted_vars: [{ variable: 't' }], refreshed_via: null },
      want: { inFlightId: null, response: { status: 200 }, respFilter: '', lastError: null, lastRefreshedVia: null, lastExtractedVars: [{ variable: 't' }] },
      result: { dropped: false, lists: { history: [1], environments: [2], activeEnvId: null }, toast: 'Updated {{t}}', isErr: false },
    },
    {
      name: 'a failed send keeps the earlier response and its filter, and shows the error',
      tab: { inFlightId: 'c1', response: { status: 201 }, lastError: null, respFilter: 'name' },
      call: 'c1',
      reply: { ok: false, error: 'connection refused', history: [] },
      want: { inFlightId: null, response: { status: 201 }, respFilter: 'name', lastError: 'connection refused', lastRefreshedVia: null, lastExtractedVars: [] },
      result: { dropped: false, lists: { history: [] }, toast: null, isErr: false },
    },
    {
      name: 'a failure without a text',
      tab: { inFlightId: 'c1' },
      call: 'c1',
      reply: { ok: false },
      want: { inFlightId: null, lastError: 'Request failed', lastRefreshedVia: null, lastExtractedVars: [] },
      result: { dropped: false, lists: {}, toast: null, isErr: false },
    },
    {
      name: 'a cancelled reply after the user cancelled is dropped',
      tab: { inFlightId: null, response: { status: 200 } },
      call: 'c1',
      reply: { ok: false, cancelled: true, error: 'Request cancelled' },
      want: { inFlightId: null, response: { status: 200 } },
      result: { dropped: true },
    },
    {
      name: 'a cancelled reply while a newer send runs is dropped',
      tab: { inFlightId: 'c2' },
      call: 'c1',
      reply: { ok: false, cancelled: true, error: 'Request cancelled' },
      want: { inFlightId: 'c2' },
      result: { dropped: true },
    },
    {
      name: 'a late reply that finished before its cancel shows but leaves the newer send running',
      tab: { inFlightId: 'c2', response: null },
      call: 'c1',
      reply: { ok: true, response: { status: 200 }, refreshed_via: 'GET Token' },
      want: { inFlightId: 'c2', response: { status: 200 }, respFilter: '', lastError: null, lastRefreshedVia: 'GET Token', lastExtractedVars: [] },
      result: { dropped: false, lists: {}, toast: 'Auto-refreshed via GET Token', isErr: false },
    },
    {
      name: 'the active id is taken whenever the key is present',
      tab: { inFlightId: 'c1' },
      call: 'c1',
      reply: { ok: true, response: {}, active_env_id: 'e1' },
      want: { inFlightId: null, response: {}, respFilter: '', lastError: null, lastRefreshedVia: null, lastExtractedVars: [] },
      result: { dropped: false, lists: { activeEnvId: 'e1' }, toast: null, isErr: false },
    },
  ];
  for (const c of cases) {
    const result = L.applySendReply(c.tab, c.call, c.reply, L.tabCallTicket(c.tab, 'response'));
    assert.deepEqual(result, c.result, c.name);
    assert.deepEqual(c.tab, c.want, c.name);
  }
});

test('a send answered after a newer one was answered leaves the newer result on the tab', () => {
  // Each step: start a send (its ticket and call id), or answer one; then the tab's status
  // shown, its error, its in-flight id, and whether the reply's history still comes back.
  const tab = { inFlightId: null, response: null };
  const tickets = {};
  const start = (id) => { tickets[id] = L.tabCallTicket(tab, 'response'); tab.inFlightId = id; };
  const answer = (id, reply) => L.applySendReply(tab, id, Object.assign({ history: [id] }, reply), tickets[id]);
  const ok = (status) => ({ ok: true, response: { status: status } });
  const steps = [
    [() => start('c1'), null, null, 'c1'],
    // The user cancels c1 (its reply is still held) and sends twice more.
    [() => { tab.inFlightId = null; start('c2'); }, null, null, 'c2'],
    [() => { tab.inFlightId = null; start('c3'); }, null, null, 'c3'],
    [() => answer('c3', ok(203)), 203, null, null],
    [() => answer('c1', ok(201)), 203, null, null],
    [() => answer('c2', { ok: false, error: 'boom' }), 203, null, null],
    // A newer send answered with an error replaces the response's error state.
    [() => start('c4'), 203, null, 'c4'],
    [() => answer('c4', { ok: false, error: 'down' }), 203, 'down', null],
  ];
  steps.forEach(([act, status, error, inFlight], i) => {
    const result = act();
    if (result) assert.deepEqual(result.lists.history.length, 1, 'step ' + i + ': the lists still come back');
    assert.deepEqual([tab.response && tab.response.status, tab.lastError || null, tab.inFlightId], [status, error, inFlight], 'step ' + i);
  });
});

test('the body view: Tree for JSON, Pretty otherwise, unless the user picked one', () => {
  const json = { is_json: true };
  const text = { is_json: false };
  // Each step: the response drawn, whether its body parsed, or a view the user picks; then
  // the view shown.
  const steps = [
    [text, false, null, 'pretty'],
    [json, true, null, 'tree'],        // after a non-JSON response, the next JSON one opens in Tree
    [json, false, null, 'pretty'],     // JSON that does not parse falls back to Pretty
    [json, true, null, 'tree'],
    [json, true, 'table', 'table'],    // a picked view stays
    [json, true, null, 'table'],
    [text, false, null, 'pretty'],     // but a body it cannot show falls back
    [json, true, null, 'tree'],
    [json, true, 'pretty', 'pretty'],  // Pretty picked for JSON stays
    [json, true, null, 'pretty'],
    [text, false, 'raw', 'raw'],
    [json, true, null, 'raw'],
  ];
  const tab = {};
  steps.forEach(([resp, parsed, picked, want], i) => {
    if (picked) L.chooseBodyView(tab, picked);
    assert.equal(L.settleBodyView(tab, resp, parsed), want, 'step ' + i);
    assert.equal(tab.respViewMode, want, 'step ' + i);
  });
  assert.equal(L.preferredBodyView({}, json), 'tree');
  assert.equal(L.preferredBodyView({ respViewMode: 'graph' }, json), 'graph');
});

test('a rejected send call ends only its own in-flight state', () => {
  const mine = { inFlightId: 'c1' };
  assert.equal(L.applySendFailure(mine, 'c1', new Error('Failed to fetch')), 'Send failed: Failed to fetch');
  assert.equal(mine.inFlightId, null);
  const newer = { inFlightId: 'c2' };
  L.applySendFailure(newer, 'c1', new Error('x'));
  assert.equal(newer.inFlightId, 'c2');
});

test('binaryBodyInfo describes bytes and leaves text alone', () => {
  const png = '\uFFFDPNG\r\n\u001a\n\u0000\u0000\u0000\rIHDR' + '\uFFFD\u0001\u0002'.repeat(40);
  const cases = [
    [{ content_type: 'image/png', body_raw: png, human_size: '1.20 KB' }, { contentType: 'image/png', size: '1.20 KB' }],
    [{ content_type: 'application/octet-stream', body_raw: 'plain words', human_size: '11 B' }, { contentType: 'application/octet-stream', size: '11 B' }],
    [{ content_type: '', body_raw: png, human_size: '1 KB' }, { contentType: 'unknown type', size: '1 KB' }],
    [{ content_type: 'text/plain; charset=utf-8', body_raw: 'a\u0000b', human_size: '3 B' }, { contentType: 'text/plain', size: '3 B' }],
    [{ content_type: 'image/svg+xml', body_raw: '<svg/>', human_size: '6 B' }, null],
    [{ content_type: 'text/html', body_raw: 'Xin chào\tbạn\r\n', human_size: '1 B' }, null],
    [{ content_type: 'application/json', body_raw: '{}', is_json: true, human_size: '2 B' }, null],
    [{ content_type: '', body_raw: 'plain text with one \uFFFD in it', human_size: '1 B' }, null],
    [{ content_type: 'application/x-thing', body_raw: '', human_size: '0 B' }, null],
  ];
  for (const [resp, want] of cases) assert.deepEqual(L.binaryBodyInfo(resp), want, JSON.stringify(resp.content_type));
});

test('a big JSON body in the unfiltered tree is first drawn from its start', () => {
  require('../../../ui/js/logic/json_prefix.js');
  const items = Array.from({ length: 60000 }, (_, i) => ({ id: i, name: 'user-' + i }));
  const bigJson = () => resp({ is_json: true, body_raw: JSON.stringify({ total: 60000, items: items }) });
  const r = bigJson();
  const p = L.treePreview(r, 'tree', '');
  assert.equal(p.parsed.ok, true);
  assert.equal(p.parsed.value.total, 60000);
  assert.ok(p.parsed.value.items.length > 100 && p.parsed.value.items.length < 60000, String(p.parsed.value.items.length));
  assert.deepEqual(p.parsed.value.items[5], { id: 5, name: 'user-5' });
  assert.ok(p.cut.has(p.parsed.value) && p.cut.has(p.parsed.value.items));
  assert.equal(L.treePreview(r, undefined, null) !== null, true);
  // Drawn from the whole at once: small bodies, other views, a filter, a body parsed already,
  // text that is not JSON, and JSON that is not an object or array.
  const cases = [
    ['small body', resp({ is_json: true, body_raw: '{"a":1}' }), 'tree', ''],
    ['table view', bigJson(), 'table', ''],
    ['pretty view', bigJson(), 'pretty', ''],
    ['filtered', bigJson(), 'tree', 'user-5'],
    ['not JSON', resp({ is_json: false, body_raw: 'x'.repeat(2 << 20) }), 'tree', ''],
    ['a long string', resp({ is_json: true, body_raw: JSON.stringify('y'.repeat(2 << 20)) }), 'tree', ''],
  ];
  for (const [name, body, mode, filterText] of cases) assert.equal(L.treePreview(body, mode, filterText), null, name);
  const parsed = bigJson();
  L.getParsedJson(parsed);
  assert.equal(L.treePreview(parsed, 'tree', ''), null, 'parsed already');
});
