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

test('saveRetry tells a failure once until a save is stored, and waits longer at each try', () => {
  const r = L.saveRetry();
  const steps = [
    // [failed with, or null for stored; told; delay]
    ['Request body too large', true, 1000],
    ['Request body too large', false, 2000],
    ['disk full', true, 4000],
    ['disk full', false, 8000],
    ['disk full', false, 16000],
    ['disk full', false, 16000],
    [null],
    ['disk full', true, 1000],
  ];
  for (const [why, tell, delay] of steps) {
    if (why === null) r.stored();
    else assert.deepEqual(r.failed(why), { tell, delay }, why);
  }
});
