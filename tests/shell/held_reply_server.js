// A local HTTP server for the real-window tests. A request to /held/NAME gets its reply only
// once /release/NAME has been asked for (each release lets the requests held until then go);
// any other path is answered at once. Every request but a release is logged, one path a line,
// to the file given; the port is printed once listening.
'use strict';
const http = require('http');
const fs = require('fs');

const logFile = process.argv[2];
const held = new Map(); // NAME -> replies waiting

// A reply large enough that the response pane has something to draw.
function replyBody(path) {
  const items = [];
  for (let i = 0; i < 200; i++) items.push({ id: i, name: 'item ' + i });
  return JSON.stringify({ path, items }, null, 2);
}

function answer(res, path) {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(replyBody(path));
}

const server = http.createServer((req, res) => {
  const path = req.url;
  const release = /^\/release\/([^/?]+)$/.exec(path);
  if (release) {
    const waiting = held.get(release[1]) || [];
    held.delete(release[1]);
    waiting.forEach((w) => answer(w.res, w.path));
    res.end(String(waiting.length));
    return;
  }
  fs.appendFileSync(logFile, path + '\n');
  const hold = /^\/held\/([^/?]+)/.exec(path);
  if (!hold) {
    answer(res, path);
    return;
  }
  if (!held.has(hold[1])) held.set(hold[1], []);
  held.get(hold[1]).push({ res, path });
});

server.listen(0, '127.0.0.1', () => console.log(server.address().port));
