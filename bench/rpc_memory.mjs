// Does the backend give memory back? sorvel-headless sends 200 GETs of a
// 20 MB JSON body through /rpc/send one after another; its RSS and PSS are read
// idle (after one small send), right after the last big send and 5 s later.
// Also the time per big send (median and mean), to see what giving back costs.
//
//   node bench/rpc_memory.mjs [path/to/sorvel-headless] [count] [--compare [rounds]]
//     (default 200 sends; --compare runs the backend in turns with start-up's
//     malloc settings and with glibc's own, GLIBC_TUNABLES=glibc.malloc.perturb=0,
//     default 2 rounds of each, and prints the ratio of the send times)
//
// Loopback only; the data folder is made in the temporary folder.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const compareAt = args.indexOf('--compare');
const compareRounds = compareAt < 0 ? 0 : Number(args[compareAt + 1]) || 2;
const positional = args.filter((a, i) => compareAt < 0 || (i !== compareAt && !(i === compareAt + 1 && Number(a))));
const { startBackend } = createRequire(import.meta.url)('./page_bench.cjs');
const exe = positional[0] || process.env.SORVEL_HEADLESS || path.join(here, '../build-bench/src/main/sorvel-headless');
const count = Number(positional[1] || 200);

function bigJson(target) {
  const parts = [];
  let size = 2;
  for (let i = 0; size < target; i++) {
    const r = JSON.stringify({ id: i, name: 'user-' + i, email: 'user' + i + '@example.test', score: i * 1.5, tags: ['a', 'b'] });
    parts.push(r);
    size += r.length + 1;
  }
  return '[' + parts.join(',') + ']';
}

// Kilobytes of resident and proportional set size of a process.
function memoryOf(pid) {
  const text = fs.readFileSync('/proc/' + pid + '/smaps_rollup', 'utf8');
  const kb = (name) => Number(new RegExp('^' + name + ':\\s+(\\d+)', 'm').exec(text)[1]);
  return { rss: kb('Rss'), pss: kb('Pss') };
}

const mb = (kb) => (kb / 1024).toFixed(1);

const bodies = { '/big': bigJson(20 * 1024 * 1024), '/small': '[1]' };

// One backend run: `count` big sends; the figures, printed under `label`.
async function run(origin, label, extraEnv) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bench-memory-'));
  const { child, base } = await startBackend(dataDir, { exe: exe, env: extraEnv });
  try {
    const token = /SESSION_TOKEN = '([0-9a-f-]{36})'/.exec(await (await fetch(base + '/')).text())[1];
    const send = async (route) => {
      const res = await fetch(base + '/rpc/send', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Zembralion-Token': token },
        body: JSON.stringify({
          call_id: 'mem',
          request: {
            id: '6f1c9d2e-4b1a-4c3e-9f7a-2d5b8e0c1a34', name: 'Mem', method: 'GET', url: origin + route,
            params: [], headers: [], auth: { type: 'none' },
            body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
          },
        }),
      });
      const buf = await res.arrayBuffer();
      if (!Buffer.from(buf.slice(0, 10)).toString().startsWith('{"ok":true')) throw new Error('send failed');
      return buf.byteLength;
    };
    await send('/small');
    await new Promise((r) => setTimeout(r, 1000));
    const idle = memoryOf(child.pid);
    const times = [];
    let replyBytes = 0;
    for (let i = 0; i < count; i++) {
      const t0 = process.hrtime.bigint();
      replyBytes = await send('/big');
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    const after = memoryOf(child.pid);
    await new Promise((r) => setTimeout(r, 5000));
    const later = memoryOf(child.pid);
    times.sort((a, b) => a - b);
    const mean = times.reduce((a, b) => a + b, 0) / times.length;
    console.log(`== ${label}`);
    console.log(`${count} sends of ${(Buffer.byteLength(bodies['/big']) / 1048576).toFixed(1)} MB JSON (reply ${(replyBytes / 1048576).toFixed(1)} MB), load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
    console.log(`send ms: median ${times[times.length >> 1].toFixed(1)}, mean ${mean.toFixed(1)}, p90 ${times[Math.floor(times.length * 0.9)].toFixed(1)}`);
    console.log(`backend MB        RSS     PSS`);
    console.log(`idle          ${mb(idle.rss).padStart(7)} ${mb(idle.pss).padStart(7)}`);
    console.log(`after sends   ${mb(after.rss).padStart(7)} ${mb(after.pss).padStart(7)}`);
    console.log(`5 s later     ${mb(later.rss).padStart(7)} ${mb(later.pss).padStart(7)}   (+${mb(later.rss - idle.rss)} MB RSS over idle)`);
    return { median: times[times.length >> 1], mean, retained: later.rss - idle.rss };
  } finally {
    child.stdin.end();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

async function main() {
  const server = http.createServer((req, res) => {
    const body = bodies[req.url] ?? '';
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  try {
    if (!compareRounds) {
      await run(origin, "start-up's malloc settings", {});
      return;
    }
    // Turns, so that a change in the machine's load falls on both alike.
    const own = [];
    const glibc = [];
    for (let r = 0; r < compareRounds; r++) {
      own.push(await run(origin, `start-up's malloc settings, round ${r + 1}`, {}));
      glibc.push(await run(origin, `glibc's own malloc settings, round ${r + 1}`, { GLIBC_TUNABLES: 'glibc.malloc.perturb=0' }));
    }
    const sum = (rows, key) => rows.reduce((a, row) => a + row[key], 0);
    console.log('== comparison');
    for (const key of ['median', 'mean']) {
      console.log(`send ms ${key.padEnd(6)}: start-up ${(sum(own, key) / own.length).toFixed(1)}, glibc ${(sum(glibc, key) / glibc.length).toFixed(1)}, ratio ${(sum(own, key) / sum(glibc, key)).toFixed(3)}`);
    }
    console.log(`MB RSS kept 5 s later: start-up ${mb(sum(own, 'retained') / own.length)}, glibc ${mb(sum(glibc, 'retained') / glibc.length)}`);
  } finally {
    server.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
