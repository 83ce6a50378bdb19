// Pretty-printed JSON records of about a given size, for the page tests and benchmarks of
// long bodies.
'use strict';

// An array of user records of about `bytes` characters, indented by `indent` (0: compact).
function jsonRecords(bytes, indent) {
  const items = [];
  let size = 2;
  for (let i = 0; size < bytes; i++) {
    const r = { id: i, name: 'user-' + i, email: 'user' + i + '@example.test', active: i % 3 === 0, tags: ['a', 'b'] };
    items.push(r);
    size += JSON.stringify(r, null, indent).length + 2;
  }
  return JSON.stringify(items, null, indent);
}

module.exports = { jsonRecords };
