'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/realtime.js');
require('../../../ui/js/logic/latest.js');

const frame = (seq, data, extra) => Object.assign({ seq: seq, direction: 'in', event_type: 'message', timestamp: '12:00:00.123456', size_bytes: String(data).length, data: data }, extra || {});

test('newStreamSession', () => {
  const ws = L.newStreamSession('id-1', 'WS');
  assert.deepEqual([ws.kind, ws.connected, ws.statusLabel, ws.afterSeq, ws.frames, ws.mergedText, ws.selectedSeq],
    ['ws', true, 'Connecting WebSocket...', 0, [], '', null]);
  const sse = L.newStreamSession('id-2', 'SSE');
  assert.deepEqual([sse.kind, sse.statusLabel], ['sse', 'Connecting SSE...']);
  assert.equal(L.newStreamSession('id-3', 'GET').kind, 'sse');
});

test('applyStreamPoll appends frames, raises afterSeq and reports changes', () => {
  const s = L.newStreamSession('a', 'WS');
  const cases = [
    // reply, expected change, afterSeq, frame count, connected, label
    [{ exists: true, connected: true, status_label: 'Connected', elapsed_ms: 40, new_frames: [] },
      { gone: false, added: 0, connectedChanged: false }, 0, 0, true, 'Connected'],
    [{ exists: true, connected: true, status_label: 'Connected', elapsed_ms: 90, new_frames: [frame(1, 'a'), frame(2, 'b')] },
      { gone: false, added: 2, connectedChanged: false }, 2, 2, true, 'Connected'],
    [{ exists: true, connected: false, status_label: 'Disconnected', elapsed_ms: 1234, merged_text: 'hi', new_frames: [frame(3, 'Disconnected by client', { direction: 'system' })] },
      { gone: false, added: 1, connectedChanged: true }, 3, 3, false, 'Disconnected'],
    [{ exists: false, status_label: 'Idle' }, { gone: true, added: 0, connectedChanged: false }, 3, 3, false, 'Disconnected'],
  ];
  for (const [reply, change, after, count, connected, label] of cases) {
    assert.deepEqual(L.applyStreamPoll(s, reply), change, JSON.stringify(reply));
    assert.deepEqual([s.afterSeq, s.frames.length, s.connected, s.statusLabel], [after, count, connected, label]);
  }
  assert.equal(s.elapsedMs, 1234);
  assert.equal(s.mergedText, 'hi');
});

test('a poll for a session the backend lost shows it ended', () => {
  const s = L.newStreamSession('b', 'SSE');
  assert.deepEqual(L.applyStreamPoll(s, { exists: false }), { gone: true, added: 0, connectedChanged: true });
  assert.equal(s.connected, false);
  const t = L.newStreamSession('c', 'SSE');
  assert.equal(L.endStreamSession(t), true);
  assert.deepEqual([t.connected, t.statusLabel], [false, 'Disconnected']);
  assert.equal(L.endStreamSession(t), false);
});

test('frame texts', () => {
  const dirs = [['in', 'IN', 'in'], ['out', 'OUT', 'out'], ['system', 'SYS', 'sys'], [undefined, 'SYS', 'sys']];
  for (const [d, label, cls] of dirs) assert.deepEqual([L.frameDirLabel(d), L.frameDirClass(d)], [label, cls]);
  const previews = [
    ['a\n  b\t\tc', 'a b c'],
    ['x'.repeat(130), 'x'.repeat(120)],
    ['é'.repeat(121), 'é'.repeat(120)],
    [null, ''],
    ['<b>hi</b>', '<b>hi</b>'],
  ];
  for (const [data, want] of previews) assert.equal(L.framePreview(data), want, String(data).slice(0, 20));
  const counters = [[0, 0, '0 frames • 0.0s'], [12, 1234, '12 frames • 1.2s'], [3, 99, '3 frames • 0.1s'], [1, undefined, '1 frames • 0.0s']];
  for (const [n, ms, want] of counters) assert.equal(L.frameCounterText(n, ms), want);
});

test('activeFrame follows the newest until a held frame is selected', () => {
  const s = L.newStreamSession('d', 'WS');
  assert.equal(L.activeFrame(s), null);
  assert.equal(L.activeFrameIndex(s), -1);
  s.frames.push(frame(1, 'a'), frame(2, 'b'));
  assert.equal(L.activeFrame(s).seq, 2);
  s.selectedSeq = 1;
  s.frames.push(frame(3, 'c'));
  assert.equal(L.activeFrame(s).seq, 1);
  assert.equal(L.activeFrameIndex(s), 0);
  s.selectedSeq = 99;
  assert.equal(L.activeFrame(s).seq, 3);
});

test('frameDetail and the assembled switch', () => {
  const details = [
    ['{"a":1,"b":[true]}', { json: true, text: '{\n  "a": 1,\n  "b": [\n    true\n  ]\n}' }],
    ['<binary 3 bytes>', { json: false, text: '<binary 3 bytes>' }],
    ['line1\nline2', { json: false, text: 'line1\nline2' }],
    ['42', { json: true, text: '42' }],
  ];
  for (const [data, want] of details) assert.deepEqual(L.frameDetail(frame(1, data)), want, data);
  const cases = [
    [{ kind: 'sse', mergedText: 'hi', subView: 'assembled' }, true],
    [{ kind: 'sse', mergedText: '', subView: 'assembled' }, false],
    [{ kind: 'ws', mergedText: 'hi', subView: 'assembled' }, false],
    [{ kind: 'sse', mergedText: 'hi', subView: 'frames' }, false],
  ];
  for (const [s, want] of cases) assert.equal(L.streamShowsAssembled(s), want, JSON.stringify(s));
});

test('frameWindow draws only the rows in view', () => {
  const cases = [
    // total, scrollTop, viewHeight, expected [start, end)
    [0, 0, 400, [0, 0]],
    [5, 0, 400, [0, 5]],
    [100000, 0, 290, [0, 19]],
    [100000, 2900, 290, [92, 119]],
    [100000, 29 * 99995, 290, [99987, 100000]],
    [50, 29 * 200, 290, [50, 50]],
  ];
  for (const [total, top, vh, [start, end]] of cases) {
    assert.deepEqual(L.frameWindow(total, top, vh, 29, 8), { start: start, end: end }, `${total},${top},${vh}`);
  }
});

test('listedFrameCount stops at the list bound', () => {
  const cases = [[0, 0], [10, 10], [L.FRAME_LIST_MAX, L.FRAME_LIST_MAX], [L.FRAME_LIST_MAX + 1, L.FRAME_LIST_MAX], [-3, 0]];
  for (const [n, want] of cases) assert.equal(L.listedFrameCount(n), want, String(n));
  assert.ok(L.FRAME_LIST_MAX * L.FRAME_ROW_HEIGHT < 16000000, 'under the browser height limit');
});

test('latestGate lets only the newest call draw', () => {
  const gate = L.latestGate();
  const first = gate.next();
  const second = gate.next();
  assert.equal(gate.isLatest(first), false);
  assert.equal(gate.isLatest(second), true);
  const other = L.latestGate();
  assert.equal(other.isLatest(other.next()), true);
});

test('answerGate takes an answer unless a later call was answered first', () => {
  // Each row: calls started, then the order their answers arrive, and which were taken.
  const cases = [
    { calls: 2, order: [1, 2], taken: [true, true] },
    { calls: 2, order: [2, 1], taken: [true, false] },
    { calls: 3, order: [2, 1, 3], taken: [true, false, true] },
    { calls: 3, order: [3, 2, 1], taken: [true, false, false] },
  ];
  for (const { calls, order, taken } of cases) {
    const gate = L.answerGate();
    const tickets = [];
    for (let i = 0; i < calls; i++) tickets.push(gate.next());
    assert.equal(gate.waiting(), true);
    assert.deepEqual(order.map((n) => gate.take(tickets[n - 1])), taken, order.join(','));
    assert.equal(gate.waiting(), false);
  }
  const gates = L.answerGates();
  const a1 = gates.next('a');
  const b1 = gates.next('b');
  const a2 = gates.next('a');
  assert.equal(gates.take('a', a2), true);
  assert.equal(gates.take('b', b1), true, 'another name has a gate of its own');
  assert.equal(gates.take('a', a1), false);
});
