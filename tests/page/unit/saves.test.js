'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/saves.js');

const tabsStored = (r) => r.ok === true;
const envStored = (r) => Array.isArray(r.environments);

test('saveAnswer: stored only when the backend says so; what failed is made again unless refused as sent', () => {
  const cases = [
    // [name, answer, accepted, stored, again, why, kind]
    ['tabs stored', { status: 200, reply: { ok: true } }, tabsStored, true, false, null, null],
    ['environment stored', { status: 200, reply: { environments: [] } }, envStored, true, false, null, null],
    ['the call aborted', { error: 'Failed to fetch' }, envStored, false, true, 'Failed to fetch', 'no reply'],
    ['a file not written', { status: 200, reply: { ok: false, error: 'disk full' } }, tabsStored, false, true, 'disk full',
      'not taken: disk full'],
    ['kept in memory only', { status: 200, reply: { environments: [], save_error: 'E' } }, envStored, false, true, 'E',
      'not taken: E'],
    ['kept in memory only, naming its file: the kind leaves it out',
      { status: 200, reply: { environments: [], save_error: 'Cannot write /d/environments/a-1.json: disk full' } }, envStored,
      false, true, 'Cannot write /d/environments/a-1.json: disk full', 'not taken: Cannot write … disk full'],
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
