'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/saves.js');

const tabsStored = (r) => r.ok === true;
const envStored = (r) => Array.isArray(r.environments);

test('saveAnswer: stored only when the backend says so; what failed is made again unless refused as sent', () => {
  const cases = [
    // [name, answer, accepted, stored, again, why]
    ['tabs stored', { status: 200, reply: { ok: true } }, tabsStored, true, false, null],
    ['environment stored', { status: 200, reply: { environments: [] } }, envStored, true, false, null],
    ['the call aborted', { error: 'Failed to fetch' }, envStored, false, true, 'Failed to fetch'],
    ['a file not written', { status: 200, reply: { ok: false, error: 'disk full' } }, tabsStored, false, true, 'disk full'],
    ['kept in memory only', { status: 200, reply: { environments: [], save_error: 'E' } }, envStored, false, true, 'E'],
    ['the busy refusal', { status: 503, reply: { error: 'Server busy: too many large request bodies at once' } }, envStored,
      false, true, 'Server busy: too many large request bodies at once'],
    ['a 500 with no message', { status: 500, reply: {} }, tabsStored, false, true, 'HTTP 500'],
    ['too large: refused as sent', { status: 400, reply: { error: 'Request body too large' } }, tabsStored, false, false,
      'Request body too large'],
    ['forbidden', { status: 403, reply: { error: 'Forbidden' } }, envStored, false, false, 'Forbidden'],
    ['a 200 without the list', { status: 200, reply: {} }, envStored, false, true, 'no reason given'],
    ['a reply that is no object', { status: 200, reply: null }, tabsStored, false, true, 'no reason given'],
  ];
  for (const [name, answer, accepted, stored, again, why] of cases) {
    assert.deepEqual(L.saveAnswer(answer, accepted), { stored, again, why }, name);
  }
});

test('saveRetry tells a failure once until a save is stored, and makes it again later each time', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let tries = 0;
  const r = L.saveRetry(() => { tries += 1; });
  const failed = (why, again) => r.failed({ stored: false, again: again !== false, why: why });
  // Waits `ms` and says whether the save was made again by then.
  const madeAfter = (ms) => {
    const before = tries;
    t.mock.timers.tick(ms);
    return tries - before;
  };
  const steps = [
    // [failed with (null: stored), worth making again, told, ms until it is made again (null: not)]
    ['Request body too large', false, true, null],
    ['Request body too large', false, false, null],
    ['disk full', true, true, 4000],
    ['disk full', true, false, 8000],
    ['disk full', true, false, 16000],
    ['disk full', true, false, 16000],
    [null],
    ['disk full', true, true, 1000],
  ];
  for (const [why, again, told, delay] of steps) {
    if (why === null) {
      r.stored();
      continue;
    }
    assert.equal(failed(why, again), told, why);
    if (delay === null) {
      assert.equal(madeAfter(60000), 0, why + ': not made again by itself');
    } else {
      assert.equal(madeAfter(delay - 1), 0, why + ': not before ' + delay + ' ms');
      assert.equal(madeAfter(1), 1, why + ': made again after ' + delay + ' ms');
    }
  }
  // Stored while a new try waits: none is made.
  failed('disk full');
  r.stored();
  assert.equal(madeAfter(60000), 0);
});
