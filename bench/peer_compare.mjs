// Sorvel beside the peer tools: the same sequential GETs against one local
// server through the backend's /rpc/send (the page's road: reply with the
// response record, history and environments), through the curl tool in one
// process (one kept-alive connection), and through newman (a collection of
// one request run as many iterations). Per-request time after start-up, for
// a 1 KB and a 200 KB JSON body, and the ratios.
//
//   node bench/peer_compare.mjs [path/to/sorvel-headless] [count]   (default 500)
//
// Needs tests/page/node_modules (npm ci there) for newman, and curl. Loopback only.
// The data folder is made in the temporary folder, so each send also writes
// history.json with its fsync, as on a user's disk; SORVEL_BENCH_TMP moves it
// (for example to /dev/shm, to see the backend's own share).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { startBackend } = createRequire(import.meta.url)('./page_bench.cjs');
const count = Number(process.argv[3] || 500);
const newmanBin = path.join(here, '../tests/page/node_modules/.bin/newman');
const tmp = process.env.SORVEL_BENCH_TMP || os.tmpdir();

// An array of small records, about `target` bytes.
function jsonRecords(target) {
  const parts = [];
  let size = 2;
  for (let i = 0; size + 80 < target; i++) {
    const r = JSON.stringify({ id: i, name: 'item ' + i, tags: ['a', 'b'], price: (i % 100) + 0.5, ok: true });
    parts.push(r);
    size += r.length + 1;
  }
  return '[' + parts.join(',') + ']';
}

function startServer(bodies) {
  const server = http.createServer((req, res) => {
    const body = bodies[req.url];
    if (body === undefined) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  });
  server.keepAliveTimeout = 60000;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// One /rpc/send on a fresh connection, as the page's fetch does; the whole reply is read.
function rpcSend(backend, token, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(backend.base + '/rpc/send', {
      method: 'POST', agent: false,
      headers: { 'Content-Type': 'application/json', 'X-Zembralion-Token': token, 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let n = 0;
      let head = '';
      res.on('data', (c) => {
        if (head.length < 16) head += c.toString('latin1', 0, 16);
        n += c.length;
      });
      res.on('end', () => (head.startsWith('{"ok":true') ? resolve(n) : reject(new Error('send failed: ' + head))));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function sendBody(url) {
  return JSON.stringify({
    call_id: 'bench',
    request: {
      id: '6f1c9d2e-4b1a-4c3e-9f7a-2d5b8e0c1a34', name: 'Bench', method: 'GET', url,
      params: [], headers: [], auth: { type: 'none' },
      body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
    },
  });
}

async function timeRpc(backend, token, url) {
  const body = sendBody(url);
  for (let i = 0; i < 20; i++) await rpcSend(backend, token, body);  // warm-up, history filling
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < count; i++) await rpcSend(backend, token, body);
  return Number(process.hrtime.bigint() - t0) / 1e6 / count;
}

// A child run to its end without blocking this process, which serves the bodies.
function run(cmd, args) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(cmd, args, { stdio: 'ignore' });
    child.once('error', reject);
    child.once('exit', (code) => {
      if (code !== 0) reject(new Error(cmd + ' failed: ' + code));
      else resolve(Number(process.hrtime.bigint() - t0) / 1e6);
    });
  });
}

async function timeCurl(url) {
  const config = path.join(tmp, 'sorvel-bench-peer-' + process.pid + '.cfg');
  fs.writeFileSync(config, ('url = "' + url + '"\noutput = "/dev/null"\n').repeat(count));
  try {
    return (await run('curl', ['-s', '-f', '--noproxy', '*', '--config', config])) / count;
  } finally {
    fs.rmSync(config, { force: true });
  }
}

// newman's own start-up is taken out: a run of one iteration is timed too,
// and the per-request figure is the difference over the extra iterations.
async function timeNewman(url) {
  const file = path.join(tmp, 'sorvel-bench-peer-' + process.pid + '.postman_collection.json');
  fs.writeFileSync(file, JSON.stringify({
    info: { name: 'bench', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
    item: [{ name: 'get', request: { method: 'GET', url } }],
  }));
  const runs = (n) => run(newmanBin, ['run', file, '-n', String(n), '--reporters', 'cli', '--reporter-cli-no-summary',
    '--reporter-cli-no-banner', '--reporter-cli-silent']);
  try {
    const one = await runs(1);
    const all = await runs(count + 1);
    return { perRequest: (all - one) / count, startup: one };
  } finally {
    fs.rmSync(file, { force: true });
  }
}

async function main() {
  const bodies = { '/kb': jsonRecords(1024), '/kb200': jsonRecords(200 * 1024) };
  const server = await startServer(bodies);
  const origin = 'http://127.0.0.1:' + server.address().port;
  const dataDir = fs.mkdtempSync(path.join(tmp, 'sorvel-bench-peer-'));
  const backend = await startBackend(dataDir);
  try {
    const page = await (await fetch(backend.base + '/')).text();
    const token = /SESSION_TOKEN = '([0-9a-f-]{36})'/.exec(page)[1];
    console.log(`${count} sequential GETs, ms per request (load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')})`);
    console.log('body      /rpc/send   curl (1 process)   newman   newman start-up   rpc:curl   newman:rpc');
    for (const [route, label] of [['/kb', '1 KB'], ['/kb200', '200 KB']]) {
      const url = origin + route;
      const rpc = await timeRpc(backend, token, url);
      const curl = await timeCurl(url);
      const newman = await timeNewman(url);
      console.log(label.padEnd(8) + rpc.toFixed(3).padStart(11) + curl.toFixed(3).padStart(19) +
        newman.perRequest.toFixed(3).padStart(9) + newman.startup.toFixed(0).padStart(18) +
        (rpc / curl).toFixed(2).padStart(11) + (newman.perRequest / rpc).toFixed(2).padStart(13));
    }
  } finally {
    backend.child.stdin.end();
    server.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
