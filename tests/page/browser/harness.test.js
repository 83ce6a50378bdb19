'use strict';
// The session opener refuses a backend that answers a route the tests need with
// "Not implemented": the test fails instead of being skipped, and nothing is left running.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const path = require('node:path');
const { openSession, closeBrowser } = require('../support/harness.js');

test.after(closeBrowser);

const STAND_IN = path.join(__dirname, '..', 'support', 'unbuilt_backend.js');

const CASES = [
  { unbuilt: 'POST /rpc/send', routes: [['POST', '/rpc/send']], error: /does not answer POST \/rpc\/send$/ },
  { unbuilt: 'GET /rpc/bootstrap', routes: [], error: /does not answer GET \/rpc\/bootstrap$/ },
];

for (const c of CASES) {
  test('an unbuilt ' + c.unbuilt + ' fails the session', async () => {
    const saved = [process.env.SORVEL_HEADLESS, process.env.SORVEL_UNBUILT_ROUTES];
    process.env.SORVEL_HEADLESS = STAND_IN;
    process.env.SORVEL_UNBUILT_ROUTES = c.unbuilt;
    const server = http.createServer();
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const fixture = { close: () => new Promise((r) => server.close(r)) };
    try {
      await assert.rejects(openSession({ realRoutes: c.routes, closeOnFailure: [fixture] }), c.error);
      assert.equal(server.listening, false, 'the fixture server is closed');
    } finally {
      process.env.SORVEL_HEADLESS = saved[0];
      process.env.SORVEL_UNBUILT_ROUTES = saved[1] === undefined ? '' : saved[1];
      if (server.listening) server.close();
    }
  });
}
