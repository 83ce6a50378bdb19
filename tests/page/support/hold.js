// Holds the replies of the page's calls (Playwright's `page.route`), so that a test can type or
// make other calls while one is on its way, then let it go.
'use strict';
const assert = require('node:assert/strict');
const { pollUntil } = require('./harness.js');

// Holds the replies of the calls to `glob` that `match` picks (the first `count`), either
// after the backend has done the call ("after") or before it reaches it ("before").
async function hold(page, glob, opts) {
  const o = Object.assign({ when: 'after', count: 1 }, opts || {});
  const match = o.match || (() => true);
  const held = [];
  await page.route(glob, async (route) => {
    const req = route.request();
    let body = null;
    try {
      body = JSON.parse(req.postData() || 'null');
    } catch (e) {
      body = null;
    }
    if (held.length >= o.count || !match(body)) return route.continue();
    const entry = { body: body, release: null };
    held.push(entry);
    if (o.when === 'before') {
      entry.release = () => route.continue();
    } else {
      const response = await route.fetch();
      entry.release = () => route.fulfill({ response: response });
    }
  });
  return {
    held: held,
    async waitHeld(n) {
      await pollUntil(() => held.length >= (n || 1) && held[(n || 1) - 1].release);
      assert.ok(held.length >= (n || 1) && held[(n || 1) - 1].release, 'a call to ' + glob + ' was held');
    },
    release(i) {
      return held[i || 0].release();
    },
  };
}

module.exports = { hold };
