'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/saves.js');

const tabsStored = (r) => r.ok === true;
const envStored = (r) => Array.isArray(r.environments);

test('saveAnswer: taken when the backend holds it, written or not; what failed is made again unless refused as sent', () => {
  const cases = [
    // [name, answer, accepted, stored, again, why, kind]
    ['tabs stored', { status: 200, reply: { ok: true } }, tabsStored, true, false, null, null],
    ['environment stored', { status: 200, reply: { environments: [] } }, envStored, true, false, null, null],
    ['the call aborted', { error: 'Failed to fetch' }, envStored, false, true, 'Failed to fetch', 'no reply'],
    ['a file not written', { status: 200, reply: { ok: false, error: 'disk full' } }, tabsStored, false, true, 'disk full',
      'not taken: disk full'],
    ['an environment kept in memory only: the backend writes it',
      { status: 200, reply: { environments: [], save_error: 'E', unwritten: { count: 1, reason: 'E' } } }, envStored,
      true, false, null, null],
    ['the tabs kept in memory only: the backend writes them',
      { status: 200, reply: { ok: true, save_error: 'E', unwritten: { count: 2, reason: 'E' } } }, tabsStored,
      true, false, null, null],
    ['the busy refusal', { status: 503, reply: { error: 'Server busy: too many large request bodies at once' } }, envStored,
      false, true, 'Server busy: too many large request bodies at once', 'busy'],
    ['a 500 with no message', { status: 500, reply: {} }, tabsStored, false, true, 'HTTP 500', 'HTTP 500'],
    ['too large: refused as sent', { status: 400, reply: { error: 'Request body too large' } }, tabsStored, false, false,
      'Request body too large', 'refused: Request body too large'],
    ['forbidden', { status: 403, reply: { error: 'Forbidden' } }, envStored, false, false, 'Forbidden', 'refused: Forbidden'],
    ['a refusal naming a file: the kind leaves it out', { status: 400, reply: { error: 'Cannot read /d/environments/a-1.json now' } },
      envStored, false, false, 'Cannot read /d/environments/a-1.json now', 'refused: Cannot read … now'],
    ['a 200 without the list', { status: 200, reply: {} }, envStored, false, true, 'no reason given', 'not taken: no reason given'],
    ['a reply that is no object', { status: 200, reply: null }, tabsStored, false, true, 'no reason given',
      'not taken: no reason given'],
  ];
  for (const [name, answer, accepted, stored, again, why, kind] of cases) {
    assert.deepEqual(L.saveAnswer(answer, accepted), { stored, again, why, kind }, name);
  }
});

test('saveRetry tells a failure once while it fails in the same way, and makes it again later each time', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let tries = 0;
  const r = L.saveRetry(() => { tries += 1; });
  const failed = (kind, why, again) => r.failed({ stored: false, again: again !== false, why: why, kind: kind });
  // Waits `ms` and says whether the save was made again by then.
  const madeAfter = (ms) => {
    const before = tries;
    t.mock.timers.tick(ms);
    return tries - before;
  };
  const steps = [
    // [kind (null: stored), reason, worth making again, told, ms until it is made again (null: not)]
    ['refused: too large', 'Request body too large', false, true, null],
    ['refused: too large', 'Request body too large', false, false, null],
    ['busy', 'Server busy', true, true, 4000],
    ['busy', 'Server busy', true, false, 8000],
    ['no reply', 'Failed to fetch', true, true, 16000],
    ['no reply', 'net::ERR_FAILED', true, false, 16000],
    [null],
    ['busy', 'Server busy', true, true, 1000],
  ];
  for (const [kind, why, again, told, delay] of steps) {
    if (kind === null) {
      r.stored();
      assert.equal(r.failing(), null, 'stored: no failure left');
      continue;
    }
    assert.equal(failed(kind, why, again), told, why);
    assert.equal(r.failing(), why, why + ': the reason kept');
    if (delay === null) {
      assert.equal(madeAfter(60000), 0, why + ': not made again by itself');
    } else {
      assert.equal(madeAfter(delay - 1), 0, why + ': not before ' + delay + ' ms');
      assert.equal(madeAfter(1), 1, why + ': made again after ' + delay + ' ms');
    }
  }
  // Stored while a new try waits: none is made.
  failed('busy', 'Server busy');
  r.stored();
  assert.equal(madeAfter(60000), 0);
});

test('inTime: a wait ends at its bound; a save is given no more than 30 s', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  assert.ok(L.SAVE_ANSWER_MS > 0 && L.SAVE_ANSWER_MS <= 30000);
  assert.equal(L.NO_ANSWER, 'no answer within ' + L.SAVE_ANSWER_MS / 1000 + ' s');
  const never = new Promise(() => {});
  const cases = [
    // [name, promise, ms moved on, in time]
    ['settled at once', Promise.resolve(1), 0, true],
    ['failed at once', Promise.reject(new Error('x')), 0, true],
    ['never settles', never, 100, false],
  ];
  for (const [name, promise, ms, want] of cases) {
    const got = L.inTime(promise, 100);
    await Promise.resolve();
    t.mock.timers.tick(ms);
    assert.equal(await got, want, name);
  }
});

// A held record as a reply lists it: its failure's whole text names the file; the cause alone
// is what the system said.
const held = (kind, name, cause, waitsFor) => Object.assign({ kind: kind, name: name, cause: cause,
  reason: 'Lỗi ghi file /home/u/.sorvel/x.json: ' + cause }, waitsFor ? { waits_for: waitsFor } : {});
const FULL = 'No space left on device (os error 28)';
const DIR = 'Is a directory (os error 21)';
const KEEPS = (n) => n === 1 ? ' Sorvel saves it as soon as it can; quitting now loses it.'
  : ' Sorvel saves them as soon as it can; quitting now loses them.';

test('unwrittenOf reads what a reply says is not written', () => {
  const cases = [
    [{ unwritten: { count: 2, reason: 'disk full' } }, { count: 2, reason: 'disk full' }],
    [{ unwritten: { count: 0, reason: '' } }, { count: 0, reason: '' }],
    [{ unwritten: { count: 1 } }, { count: 1, reason: '' }],
    [{ unwritten: { count: 2, reason: 'r', items: [held('collection', 'S', 'c', 'T'), held('workspace', null, 'c'), 'odd'] } },
      { count: 2, reason: 'r', items: [held('collection', 'S', 'c', 'T'), held('workspace', null, 'c')] }],
    [{ unwritten: { count: 1, reason: 'r', items: [{ kind: 'history', name: 7, cause: null, waits_for: null }] } },
      { count: 1, reason: 'r', items: [{ kind: 'history', name: null, cause: '', reason: '' }] }],
    [{ save_error: 'disk full' }, null],
    [{ unwritten: { count: -1, reason: 'x' } }, null],
    [{ unwritten: { count: '1', reason: 'x' } }, null],
    [{ unwritten: null }, null],
    [null, null],
  ];
  for (const [reply, want] of cases) assert.deepEqual(L.unwrittenOf(reply), want, JSON.stringify(reply));
});

test('takenNotWritten: only a change the backend holds to write itself, never a refusal', () => {
  const held = { count: 1, reason: 'disk full' };
  const cases = [
    [{ ok: true, save_error: 'disk full', unwritten: held }, true],
    [{ collections: [], save_error: 'disk full', unwritten: held }, true],
    [{ ok: true, save_error: 'disk full', unwritten: { count: 0, reason: '' } }, false],
    [{ ok: true, save_error: 'disk full' }, false],
    [{ ok: true, unwritten: held }, false],
    [{ ok: false, save_error: 'disk full', unwritten: held }, false],
    [{ error: 'Not found', save_error: 'disk full', unwritten: held }, false],
    [null, false],
  ];
  for (const [reply, want] of cases) assert.equal(L.takenNotWritten(reply), want, JSON.stringify(reply));
});

test('unwrittenBook: a later set is shown; all written is believed only from a call made after the failure was heard', () => {
  const u = (count, reason) => ({ count: count, reason: reason || (count ? 'disk full' : '') });
  const cases = [
    // [name, steps: ['start', name] or ['take', name, set, changed], shown at the end]
    ['a failure, then all written', [['start', 'save'], ['take', 'save', u(1), true], ['start', 'look'], ['take', 'look', u(0), true]], u(0)],
    ['an older all written after the failure is set aside',
      [['start', 'look'], ['start', 'save'], ['take', 'save', u(2), true], ['take', 'look', u(0), false]], u(2)],
    ['a call made before the failure was heard but answered after it',
      [['start', 'save'], ['start', 'look'], ['take', 'save', u(1), true], ['take', 'look', u(0), false]], u(1)],
    ['the count and the reason follow the newest', [['start', 'a'], ['take', 'a', u(1), true], ['start', 'b'],
      ['take', 'b', u(3, 'read-only'), true], ['start', 'c'], ['take', 'c', u(3, 'read-only'), false]], u(3, 'read-only')],
    ['a reply that does not say changes nothing', [['start', 'a'], ['take', 'a', u(1), true], ['start', 'b'], ['take', 'b', null, false]], u(1)],
    ['nothing heard', [['start', 'a'], ['take', 'a', u(0), false]], u(0)],
    ['the same count of other records', [['start', 'a'], ['take', 'a', Object.assign(u(1), { items: [held('history', null, FULL)] }), true],
      ['start', 'b'], ['take', 'b', Object.assign(u(1), { items: [held('workspace', null, FULL)] }), true]],
      Object.assign(u(1), { items: [held('workspace', null, FULL)] })],
  ];
  for (const [name, steps, want] of cases) {
    const book = L.unwrittenBook();
    const calls = {};
    for (const [what, call, set, changed] of steps) {
      if (what === 'start') calls[call] = book.start();
      else assert.equal(book.take(calls[call], set), changed, name + ': ' + call);
    }
    assert.deepEqual(book.shown(), want, name);
  }
});

test('unwrittenText names what is held, says why once, and what becomes of it', () => {
  const cases = [
    // [name, set, notice]
    ['all written', { count: 0, reason: '' }, null],
    ['nothing said', null, null],
    ['a collection and the open tabs, one cause', { count: 2, reason: 'x', items: [held('collection', 'Orders', FULL), held('workspace', null, FULL)] },
      'Not saved to disk yet (2): collection "Orders", the open tabs — ' + FULL + '.' + KEEPS(2)],
    ['the history alone', { count: 1, reason: 'x', items: [held('history', null, FULL)] },
      'Not saved to disk yet (1): the history — ' + FULL + '.' + KEEPS(1)],
    ['an environment', { count: 1, reason: 'x', items: [held('environment', 'Local', DIR)] },
      'Not saved to disk yet (1): environment "Local" — ' + DIR + '.' + KEEPS(1)],
    ['causes that differ: each said', { count: 2, reason: 'x', items: [held('collection', 'Orders', FULL), held('workspace', null, DIR)] },
      'Not saved to disk yet (2): collection "Orders": ' + FULL + '; the open tabs: ' + DIR + '.' + KEEPS(2)],
    ['a long list: the first three named', { count: 5, reason: 'x', items: [held('collection', 'A', FULL), held('environment', 'B', FULL),
      held('history', null, FULL), held('workspace', null, FULL), held('collection', 'C', FULL)] },
      'Not saved to disk yet (5): collection "A", environment "B", the history, and 2 more — ' + FULL + '.' + KEEPS(5)],
    ['a collection waiting for another brings no cause of its own', { count: 2, reason: 'x',
      items: [held('collection', 'S', 'waits', 'T'), held('collection', 'T', FULL)] },
      'Not saved to disk yet (2): collection "S" (waits for "T"), collection "T" — ' + FULL + '.' + KEEPS(2)],
    ['a long name is cut', { count: 1, reason: 'x', items: [held('collection', 'N'.repeat(60), FULL)] },
      'Not saved to disk yet (1): collection "' + 'N'.repeat(39) + '…" — ' + FULL + '.' + KEEPS(1)],
    ['no name, no cause: the whole reason', { count: 1, reason: 'x', items: [{ kind: 'collection', name: null, cause: '', reason: 'Disk quota exceeded' }] },
      'Not saved to disk yet (1): a collection — Disk quota exceeded.' + KEEPS(1)],
    ['an older reply without the list: the count and the reason', { count: 3, reason: 'No space left on device' },
      'Not saved to disk yet (3): No space left on device.' + KEEPS(3)],
    ['neither list nor reason', { count: 2, reason: '' }, 'Not saved to disk yet (2).' + KEEPS(2)],
  ];
  for (const [name, u, want] of cases) assert.equal(L.unwrittenText(u), want, name);
  assert.equal(L.unwrittenDetail(cases[7][1]), 'collection "S" (waits for "T"): Lỗi ghi file /home/u/.sorvel/x.json: waits\n' +
    'collection "T": Lỗi ghi file /home/u/.sorvel/x.json: ' + FULL);
  assert.equal(L.unwrittenDetail({ count: 2, reason: 'x' }), '');
});
