'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/env_edit.js');

test('trailing blank variable row', () => {
  const blank = () => L.blankEnvVar();
  const cases = [
    [[], 1, true],
    [[{ enabled: true, key: 'a', value: '', secret: false }], 2, true],
    [[{ enabled: true, key: '', value: 'v', secret: false }], 2, true],
    [[{ enabled: true, key: 'a', value: '1', secret: false }, blank()], 2, false],
    // A disabled blank row still counts as the trailing blank one.
    [[{ enabled: false, key: '', value: '', secret: true }], 1, false],
  ];
  for (const [vars, len, added] of cases) {
    const list = vars.slice();
    assert.equal(L.ensureTrailingBlankVar(list), added, JSON.stringify(vars));
    assert.equal(list.length, len);
    if (added) assert.deepEqual(list[list.length - 1], { enabled: true, key: '', value: '', secret: false });
  }
});

test('new environments count the existing ones; blank names fall back', () => {
  assert.deepEqual(L.newEnvironmentRecord([], 'id1'), { id: 'id1', name: 'Env 1', variables: [L.blankEnvVar()] });
  assert.equal(L.newEnvironmentRecord([{}, {}], 'x').name, 'Env 3');
  assert.equal(L.envNameFromInput('  Staging '), 'Staging');
  assert.equal(L.envNameFromInput('   '), 'Environment');
});

// A backend whose replies come back when the test says so.
function manualBackend() {
  const calls = [];
  return {
    calls,
    send(key) {
      return new Promise((resolve) => calls.push({ key, resolve }));
    },
  };
}

const tick = () => new Promise((r) => setImmediate(r));

test('save chain: one in flight, asks in the meantime fold into one later save', async () => {
  const state = { a: 'v1' };
  const sent = [];
  const backend = manualBackend();
  const chain = L.makeSaveChain((key) => {
    sent.push(state[key]);
    return backend.send(key);
  });
  const first = chain.request('a');
  await tick();
  assert.equal(backend.calls.length, 1);
  state.a = 'v2';
  const second = chain.request('a');
  state.a = 'v3';
  const third = chain.request('a');
  assert.equal(second, third);
  await tick();
  assert.equal(backend.calls.length, 1, 'nothing more is sent while one save runs');
  backend.calls[0].resolve('r1');
  assert.equal(await first, 'r1');
  await tick();
  assert.equal(backend.calls.length, 2);
  assert.deepEqual(sent, ['v1', 'v3'], 'the newest text goes last');
  assert.equal(chain.busy(), true);
  backend.calls[1].resolve('r2');
  assert.equal(await third, 'r2');
  await chain.idle();
  assert.equal(chain.busy(), false);
});

test('save chain: different keys wait their turn; a failure does not stop the chain', async () => {
  const backend = manualBackend();
  const chain = L.makeSaveChain((key) => backend.send(key));
  const a = chain.request('a');
  const b = chain.request('b');
  await tick();
  assert.deepEqual(backend.calls.map((c) => c.key), ['a']);
  const failing = L.makeSaveChain(async (key) => {
    if (key === 'x') throw new Error('down');
    return 'ok ' + key;
  });
  await assert.rejects(failing.request('x'), /down/);
  assert.equal(await failing.request('y'), 'ok y');
  backend.calls[0].resolve(1);
  await a;
  await tick();
  assert.deepEqual(backend.calls.map((c) => c.key), ['a', 'b']);
  backend.calls[1].resolve(2);
  assert.equal(await b, 2);
});
