// Sorvel beside the peer tools: the same sequential requests against one local
// server through the backend's /rpc/send (the page's road: reply with the
// response record, history and environments), through the curl tool in one
// process (one kept-alive connection), and through newman (a collection of
// one request run as many iterations). Per-request time after start-up and the
// ratios, for GETs of a 1 KB, a 200 KB and a 20 MB JSON body and for a POST of
// a 60 MB text body; after the upload, a 1 KB GET again (the history keeps
// only the start of the big body, so the sends after it stay as fast).
// The sends are made by one curl process too, and curl times each request of
// both, so that sending and reading cost the same on both sides. (A Node client
// in this process, collecting garbage for its buffers many times a second,
// made the backend wait up to 140 ms on one 20 MB reply in some runs.) The
// local server runs in a process of its own, for the same reason.
//
//   node bench/peer_compare.mjs [path/to/sorvel-headless] [count]   (default 500)
//
// The big rows run fewer requests (count / 25 and count / 100, at least 5),
// /rpc/send and curl taking turns, and give the median; the small ones the mean.
// Needs tests/page/node_modules (npm ci there) for newman, and curl. Loopback only.
// The data folder is made in the temporary folder, so each send also writes
// history.json with its fsync, as on a user's disk; SORVEL_BENCH_TMP moves it
// (for example to /dev/shm, to see the backend's own share).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { startBackend } = createRequire(import.meta.url)('./page_bench.cjs');
const count = Number(process.argv[3] || 500);
const newmanLib = path.join(here, '../tests/page/node_modules/newman');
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

// The local server, in a process of its own so that no tool waits on this
// one's garbage collection: it serves the files `files` maps paths to, and
// reads each upload to its end and counts it. Run as the child's whole program.
function serve(files) {
  const http = require('node:http');
  const bodies = {};
  for (const [route, file] of Object.entries(files)) bodies[route] = require('node:fs').readFileSync(file);
  const server = http.createServer((req, res) => {
    if (req.method === 'POST') {
      let n = 0;
      req.on('data', (c) => { n += c.length; });
      req.on('end', () => {
        const body = JSON.stringify({ received: n });
        res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
        res.end(body);
      });
      return;
    }
    const body = bodies[req.url];
    if (body === undefined) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
    res.end(body);
  });
  server.keepAliveTimeout = 60000;
  server.listen(0, '127.0.0.1', () => console.log(server.address().port));
}

// Starts `serve` on the bodies (written to files beside `stem`); its origin and process.
async function startServer(bodies, stem) {
  const files = {};
  for (const [route, body] of Object.entries(bodies)) {
    files[route] = stem + route.replace('/', '.') + '.json';
    fs.writeFileSync(files[route], body);
  }
  const child = spawn(process.execPath, ['-e', '(' + serve.toString() + ')(' + JSON.stringify(files) + ')'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(String(d).trim()));
    child.once('error', reject);
  });
  for (const file of Object.values(files)) fs.rmSync(file, { force: true });
  return { origin: 'http://127.0.0.1:' + port, child };
}

function sendBody(url, upload) {
  return JSON.stringify({
    call_id: 'bench',
    request: {
      id: '6f1c9d2e-4b1a-4c3e-9f7a-2d5b8e0c1a34', name: 'Bench', method: upload ? 'POST' : 'GET', url,
      params: [], headers: [], auth: { type: 'none' },
      body: { body_type: upload ? 'raw_text' : 'none', raw: upload || '', url_encoded: [], multipart: [] },
    },
  });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const sendStem = path.join(tmp, 'sorvel-bench-peer-' + process.pid);

// `use` run with a file holding `body`, removed after.
async function withSendFile(body, use) {
  const file = sendStem + '.send.json';
  fs.writeFileSync(file, body);
  try {
    return await use(file);
  } finally {
    fs.rmSync(file, { force: true });
  }
}

// `n` /rpc/sends of `body` by one curl process, each on a fresh connection as
// the page's fetch makes them (the backend closes each after its reply);
// their times in ms. The whole reply is read; every reply must hold at least
// `least` bytes, and with `keep` the last one is kept and must say the send
// worked (else the caller checks the history: see checkAnswered).
async function rpcSends(backend, token, body, n, least, keep = true) {
  return withSendFile(body, (file) => rpcSendsOf(backend, token, file, n, least, keep));
}

// The same with the body in `file`: a big one is written once for many calls.
async function rpcSendsOf(backend, token, file, n, least, keep) {
  const stem = sendStem;
  // "Expect:" left empty: a large body goes at once, without waiting for a 100 Continue.
  const one = (output) => 'url = "' + backend.base + '/rpc/send"\noutput = "' + output + '"\n' +
    'header = "X-Zembralion-Token: ' + token + '"\nheader = "Content-Type: application/json"\nheader = "Expect:"\n' +
    'data-binary = "@' + file + '"\nwrite-out = "%{http_code} %{size_download} %{time_total}\\n"\n';
  // At most the last reply is kept: writing each to a file cost more than the sends.
  fs.writeFileSync(stem + '.rpc.cfg',
    [...Array(n - 1).fill(one('/dev/null')), one(keep ? stem + '.reply' : '/dev/null')].join('next\n'));
  try {
    const lines = (await capture('curl', ['-s', '--noproxy', '*', '--config', stem + '.rpc.cfg'])).trim().split('\n');
    const last = keep ? fs.readFileSync(stem + '.reply', 'latin1').slice(0, 16) : '{"ok":true';
    if (lines.length !== n || lines.some((l) => !l.startsWith('200 ') || Number(l.split(' ')[1]) < least) ||
        !last.startsWith('{"ok":true')) {
      throw new Error('send failed: ' + lines[0] + ' ' + last);
    }
    return lines.map((l) => Number(l.split(' ')[2]) * 1000);
  } finally {
    for (const ext of ['.reply', '.rpc.cfg']) fs.rmSync(stem + ext, { force: true });
  }
}

// The newest `n` history entries must be answered sends: a failed send keeps
// an entry without a status.
async function checkAnswered(backend, token, n) {
  const reply = await fetch(backend.base + '/rpc/bootstrap', { headers: { 'X-Zembralion-Token': token } });
  const newest = (await reply.json()).history.slice(0, n);
  if (newest.length !== n || newest.some((entry) => entry.status !== 200)) {
    throw new Error('a send failed: ' + JSON.stringify(newest.map((entry) => entry.status)));
  }
}

// Per request: the mean of `n` sends after `warm` ones.
async function timeRpc(backend, token, body, n, warm, least) {
  if (warm) await rpcSends(backend, token, body, warm, least);  // warm-up, history filling
  const times = await rpcSends(backend, token, body, n, least);
  return times.reduce((a, b) => a + b, 0) / n;
}

// A child's standard output.
function capture(cmd, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (c) => { out += c; });
    child.once('error', reject);
    child.once('close', (code) => (code === 0 ? resolve(out) : reject(new Error(cmd + ' failed: ' + code))));
  });
}

// One curl process for all `n` requests; with `file`, each posts that file's bytes.
// Each request's own time is taken, as for the sends: not the process's start
// nor its reading of the file, which curl does for every upload before the first.
async function curlTimesOf(url, n, file) {
  const config = path.join(tmp, 'sorvel-bench-peer-' + process.pid + '.cfg');
  // Uploads need an operation each ("next" between them), and each its own options.
  const one = 'url = "' + url + '"\noutput = "/dev/null"\nwrite-out = "%{http_code} %{time_total}\\n"\n' +
    (file ? 'noproxy = "*"\nfail\ndata-binary = "@' + file + '"\n' : '');
  fs.writeFileSync(config, Array(n).fill(one).join(file ? 'next\n' : ''));
  try {
    const lines = (await capture('curl', ['-s', '-f', '--noproxy', '*', '--config', config])).trim().split('\n');
    if (lines.length !== n || lines.some((l) => !l.startsWith('200 '))) throw new Error('curl failed: ' + lines[0]);
    return lines.map((l) => Number(l.split(' ')[1]) * 1000);
  } finally {
    fs.rmSync(config, { force: true });
  }
}

// Their mean.
async function timeCurl(url, n, file) {
  return (await curlTimesOf(url, n, file)).reduce((a, b) => a + b, 0) / n;
}

// newman run as a library in a process of its own, which times its
// iterations itself: the per-request figure runs from the first iteration's
// start to the run's end, and start-up is the rest of the process's time.
// (Timing a run of one iteration and taking it away from a longer run gave
// figures below zero for the upload, whose run of one iteration, some 15 s,
// varied by more than the five requests took.) Every request must be answered 200.
const newmanChild = `
const newman = require(process.argv[1]);
const [file, n] = [process.argv[2], Number(process.argv[3])];
let first = null;
newman.run({ collection: require(file), iterationCount: n, reporters: [] }, (err, summary) => {
  const end = performance.now();
  const answered = !err && summary.run.failures.length === 0 && summary.run.executions.length === n &&
    summary.run.executions.every((e) => e.response && e.response.code === 200);
  console.log(JSON.stringify({ answered, first, end }));
}).on('beforeIteration', () => { if (first === null) first = performance.now(); });
`;

async function timeNewman(url, n, upload) {
  const file = path.join(tmp, 'sorvel-bench-peer-' + process.pid + '.postman_collection.json');
  const request = upload ? { method: 'POST', url, body: { mode: 'raw', raw: upload } } : { method: 'GET', url };
  fs.writeFileSync(file, JSON.stringify({
    info: { name: 'bench', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
    item: [{ name: 'one', request }],
  }));
  try {
    const t0 = performance.now();
    const out = JSON.parse(await capture(process.execPath, ['-e', newmanChild, newmanLib, file, String(n)]));
    const started = performance.now() - t0;
    if (!out.answered || out.first === null) throw new Error('newman: a request failed');
    return { perRequest: (out.end - out.first) / n, startup: started - (out.end - out.first) };
  } finally {
    fs.rmSync(file, { force: true });
  }
}

async function main() {
  const bodies = { '/kb': jsonRecords(1024), '/kb200': jsonRecords(200 * 1024), '/mb20': Buffer.from(jsonRecords(20 * 1024 * 1024)) };
  const upload = 'u'.repeat(60 * 1024 * 1024);
  const uploadFile = path.join(tmp, 'sorvel-bench-peer-' + process.pid + '.upload');
  fs.writeFileSync(uploadFile, upload);
  const server = await startServer(bodies, path.join(tmp, 'sorvel-bench-peer-' + process.pid));
  const origin = server.origin;
  const dataDir = fs.mkdtempSync(path.join(tmp, 'sorvel-bench-peer-'));
  const backend = await startBackend(dataDir);
  const big = Math.max(5, Math.round(count / 25));
  const huge = Math.max(5, Math.round(count / 100));
  try {
    const page = await (await fetch(backend.base + '/')).text();
    const token = /SESSION_TOKEN = '([0-9a-f-]{36})'/.exec(page)[1];
    console.log(`ms per request (load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')})`);
    console.log('request                    n   /rpc/send   curl (1 process)   newman   newman start-up   rpc:curl   newman:rpc');
    const rows = [
      ['GET 1 KB', '/kb', null, count, 20, false],
      ['GET 200 KB', '/kb200', null, count, 20, false],
      ['GET 20 MB', '/mb20', null, big, 2, true],
      ['POST 60 MB', '/up', upload, huge, 1, true],
    ];
    const print = (label, n, rpc, curl, newman) => console.log(label.padEnd(22) + String(n).padStart(6) +
      rpc.toFixed(3).padStart(12) + curl.toFixed(3).padStart(19) + newman.perRequest.toFixed(3).padStart(9) +
      newman.startup.toFixed(0).padStart(18) + (rpc / curl).toFixed(2).padStart(11) + (newman.perRequest / rpc).toFixed(2).padStart(13));
    let small = null;
    for (const [label, route, sent, n, warm, useMedian] of rows) {
      const url = origin + route;
      // A reply holds the response body, or for the upload its small answer.
      const least = sent ? 10 : bodies[route].length;
      const body = sendBody(url, sent);
      const file = sent ? uploadFile : null;
      let rpc, curl;
      if (useMedian) {
        // The big rows take turns, in four rounds of a quarter of the requests
        // each, so that both see the machine in the same state: on this VM the
        // ratio of one batch of each went from 2.5 to 4.7 between rounds a
        // second apart with nothing else changed. Within a round curl keeps
        // its connection, as in the small rows.
        if (warm) await rpcSends(backend, token, body, warm, least);
        const rpcTimes = [];
        const curlTimes = [];
        const turn = Math.ceil(n / 4);
        // Each reply is read to its end and dropped: keeping one in a file cost
        // more than its send. The history then shows that all were answered.
        await withSendFile(body, async (bodyFile) => {
          for (let done = 0; done < n; done += turn) {
            const k = Math.min(turn, n - done);
            rpcTimes.push(...(await rpcSendsOf(backend, token, bodyFile, k, least, false)));
            curlTimes.push(...(await curlTimesOf(url, k, file)));
          }
        });
        await checkAnswered(backend, token, n);
        rpc = median(rpcTimes);
        curl = median(curlTimes);
      } else {
        rpc = await timeRpc(backend, token, body, n, warm, least);
        curl = await timeCurl(url, n, file);
      }
      const newman = await timeNewman(url, n, sent);
      print(label, n, rpc, curl, newman);
      if (!small) small = { curl, newman };
    }
    // A fresh history: one upload, then the small GETs again (the peers' figures of the first row).
    backend.child.stdin.end();
    const againDir = fs.mkdtempSync(path.join(tmp, 'sorvel-bench-peer-'));
    const again = await startBackend(againDir);
    const againToken = /SESSION_TOKEN = '([0-9a-f-]{36})'/.exec(await (await fetch(again.base + '/')).text())[1];
    await rpcSends(again, againToken, sendBody(origin + '/up', upload), 1, 10);
    const after = await timeRpc(again, againToken, sendBody(origin + '/kb'), count, 0, bodies['/kb'].length);
    print('GET 1 KB after 60 MB', count, after, small.curl, small.newman);
    again.child.stdin.end();
    fs.rmSync(againDir, { recursive: true, force: true });
  } finally {
    backend.child.stdin.end();
    server.child.kill();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(uploadFile, { force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
