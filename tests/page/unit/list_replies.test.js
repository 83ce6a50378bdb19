'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
require('../../../ui/js/logic/latest.js');
require('../../../ui/js/logic/env_edit.js');
const L = require('../../../ui/js/logic/list_replies.js');

const row = (key, value, extra) => Object.assign({ enabled: true, key: key, value: value, secret: false }, extra || {});
const blank = () => row('', '');
const env = (id, name, vars) => ({ id: id, name: name, variables: vars });
const shown = (e) => e.name + ': ' + e.variables.map((v) => (v.enabled ? '' : '!') + v.key + '=' + v.value + (v.secret ? '*' : '')).join(' ');

test('an edited environment keeps the page edits and takes what the backend changed meanwhile', () => {
  const base = env('a', 'A', [row('host', 'old'), row('token', 't0'), row('gone', 'g')]);
  const cases = [
    // [what the page holds, what the backend sends, the merge]
    ['value typed, backend unchanged',
      env('a', 'A', [row('host', 'abc'), row('token', 't0'), row('gone', 'g'), blank()]),
      env('a', 'A', [row('host', 'old'), row('token', 't0'), row('gone', 'g')]),
      'A: host=abc token=t0 gone=g ='],
    ['value typed, a send captured another variable and added one',
      env('a', 'A', [row('host', 'abc'), row('token', 't0'), row('gone', 'g'), blank()]),
      env('a', 'A', [row('host', 'old'), row('token', 't1'), row('gone', 'g'), row('new', 'n')]),
      'A: host=abc token=t1 gone=g new=n ='],
    ['same variable: the page value, the backend secret flag',
      env('a', 'A', [row('host', 'abc'), row('token', 't0'), row('gone', 'g')]),
      env('a', 'A', [row('host', 'old', { secret: true }), row('token', 't0'), row('gone', 'g')]),
      'A: host=abc* token=t0 gone=g'],
    ['renamed by the page, removed on the backend when untouched',
      env('a', 'B', [row('hostx', 'old'), row('token', 't0'), row('gone', 'g')]),
      env('a', 'A', [row('host', 'old'), row('token', 't0')]),
      'B: hostx=old token=t0'],
    ['a row the page added and a row the page disabled',
      env('a', 'A', [row('host', 'old'), row('token', 't0', { enabled: false }), row('gone', 'g'), row('mine', '1')]),
      env('a', 'A2', [row('host', 'h2'), row('token', 't0'), row('gone', 'g')]),
      'A2: host=h2 !token=t0 gone=g mine=1'],
  ];
  for (const [name, working, incoming, want] of cases) {
    assert.equal(L.environmentEdited(base, working), true, name);
    assert.equal(shown(L.mergeEnvironment(base, working, incoming)), want, name);
  }
});

// The reply of the page's own save echoes what it sent: measured against that copy, it undoes
// nothing typed since and adds no row for a key half typed when it went out; measured against
// the backend's copy taken before, it would.
test('a save coming back is measured against the copy it sent', () => {
  const taken = env('a', 'A', [row('user', 'u'), row('v', 'old'), blank()]);
  const cases = [
    // [what was sent, what the page holds now, what the backend answers, the merge, the merge against `taken`]
    ['a key typed and undone while the save was answered',
      env('a', 'A', [row('user', 'u'), row('v', 'oldX'), blank()]),
      env('a', 'A', [row('user', 'u'), row('v', 'old'), blank()]),
      env('a', 'A', [row('user', 'u'), row('v', 'oldX'), blank()]),
      'A: user=u v=old =', 'A: user=u v=oldX ='],
    ['a key half typed when the save went out',
      env('a', 'A', [row('user', 'u'), row('v', 'old'), row('ba', ''), blank()]),
      env('a', 'A', [row('user', 'u'), row('v', 'old'), row('base', ''), blank()]),
      env('a', 'A', [row('user', 'u'), row('v', 'old'), row('ba', ''), blank()]),
      'A: user=u v=old base= =', 'A: user=u v=old base= ba= ='],
    ['a capture the backend kept beside the save',
      env('a', 'A', [row('user', 'u'), row('v', 'new'), blank()]),
      env('a', 'A', [row('user', 'u'), row('v', 'newer'), blank()]),
      env('a', 'A', [row('user', 'u'), row('v', 'new'), row('cap', 'c', { secret: true }), blank()]),
      'A: user=u v=newer cap=c* =', 'A: user=u v=newer cap=c* ='],
    ['a key renamed while the save was answered',
      env('a', 'A', [row('usr', 'u'), row('v', 'old'), blank()]),
      env('a', 'A', [row('user2', 'u'), row('v', 'old'), blank()]),
      env('a', 'A', [row('usr', 'u'), row('v', 'old'), blank()]),
      'A: user2=u v=old =', 'A: user2=u v=old usr=u ='],
  ];
  for (const [name, sent, working, incoming, want, wrong] of cases) {
    assert.equal(shown(L.mergeEnvironments({ a: sent }, [working], [incoming])[0]), want, name);
    assert.equal(shown(L.mergeEnvironments({ a: taken }, [working], [incoming])[0]), wrong, name + ' (against the copy taken before)');
  }
});

test('a list of environments: edits survive in every environment edited, the rest is the backend\'s', () => {
  const a0 = env('a', 'A', [row('x', '1')]);
  const b0 = env('b', 'B', [row('y', '2')]);
  const c0 = env('c', 'C', [row('z', '3')]);
  const base = { a: a0, b: b0, c: c0 };
  const working = [
    env('a', 'A', [row('x', '1typed'), blank()]),
    env('b', 'B', [row('y', '2typed'), blank()]),
    // Only the blank last row: not an edit.
    env('c', 'C', [row('z', '3'), blank()]),
  ];
  const incoming = [env('a', 'A', [row('x', '1')]), env('b', 'B', [row('y', '2'), row('cap', 'v')]),
    env('c', 'C', [row('z', '3new')]), env('d', 'D', [])];
  const merged = L.mergeEnvironments(base, working, incoming);
  assert.deepEqual(merged.map(shown), ['A: x=1typed =', 'B: y=2typed cap=v =', 'C: z=3new', 'D: ']);
  assert.equal(merged[2], incoming[2]);
  // An environment the backend no longer holds is gone, edited or not.
  assert.deepEqual(L.mergeEnvironments(base, working, [incoming[2]]).map(shown), ['C: z=3new']);
  // Without a copy taken from the backend, the backend's.
  assert.deepEqual(L.mergeEnvironments({}, working, incoming).map(shown), incoming.map(shown));
});

test('list book: the newest answer per list; a lost race or an overlap asks again once all are answered', () => {
  const cases = [
    // [steps, what each answer gives]; a step is "start name..." (its tickets are kept by
    // index) or "answer index carried..."
    ['one call alone', [['s', ['c']], ['a', 0, ['c']]], [{ take: ['c'], resync: false }]],
    ['a failed call carries nothing', [['s', ['c']], ['a', 0, []]], [{ take: [], resync: false }]],
    ['older answered last: dropped, then asks again',
      [['s', ['c']], ['s', ['c']], ['a', 1, ['c']], ['a', 0, ['c']]],
      [{ take: ['c'], resync: false }, { take: [], resync: true }]],
    ['in order but overlapping: asks again once both are in',
      [['s', ['c']], ['s', ['c']], ['a', 0, ['c']], ['a', 1, ['c']]],
      [{ take: ['c'], resync: false }, { take: ['c'], resync: true }]],
    ['calls on other lists do not overlap',
      [['s', ['c']], ['s', ['h', 'e']], ['a', 1, ['h']], ['a', 0, ['c']]],
      [{ take: ['h'], resync: false }, { take: ['c'], resync: false }]],
  ];
  for (const [name, steps, want] of cases) {
    const book = L.listBook();
    const tickets = [];
    const got = [];
    for (const step of steps) {
      if (step[0] === 's') tickets.push(book.start(step[1]));
      else got.push(book.answer(tickets[step[1]], step[2]));
    }
    assert.deepEqual(got, want, name);
  }
  const book = L.listBook();
  const t = book.start(['e']);
  assert.equal(book.settled('e'), false);
  book.answer(t, ['e']);
  assert.equal(book.settled('e'), true);
  book.doubt('e');
  assert.equal(book.settled('e'), false);
  assert.deepEqual(book.answer(book.start(['e']), ['e']), { take: ['e'], resync: true });
  assert.equal(book.settled('e'), true);
});
