// Does the backend give memory back? sorvel-headless sends 200 GETs of a
// 20 MB JSON body through /rpc/send one after another; its RSS and PSS are read
// idle (after one small send), right after the last big send and 5 s later.
// Also the time per big send (median and mean), to see what giving back costs.
//
//   node bench/rpc_memory.mjs [path/to/sorvel-headless] [count]   (default 200)
//
// Loopback only; the data folder is made in the temporary folder.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const exe = process.argv[2] || process.env.SORVEL_HEADLESS || path.join(here, '../build-bench/src/main/sorvel-headless');
const count = Number(process.argv[3] || 200);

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

async function main() {
  const bodies = { '/big': bigJson(20 * 1024 * 1024), '/small': '[1]' };
  const server = http.createServer((req, res) => {
    const body = bodies[req.url] ?? '';
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-bench-memory-'));
  const child = spawn(exe, [], { env: { ...process.env, SORVEL_DATA_DIR: dataDir }, stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once('data', (c) => {
      const m = /^PORT (\d+)/.exec(c.toString());
      if (m) resolve(m[1]);
      else reject(new Error('no port'));
    });
    child.once('error', reject);
  });
  const base = 'http://127.0.0.1:' + port;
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
    console.log(`${count} sends of ${(Buffer.byteLength(bodies['/big']) / 1048576).toFixed(1)} MB JSON (reply ${(replyBytes / 1048576).toFixed(1)} MB), load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
    console.log(`send ms: median ${times[times.length >> 1].toFixed(1)}, mean ${mean.toFixed(1)}, p90 ${times[Math.floor(times.length * 0.9)].toFixed(1)}`);
    console.log(`backend MB        RSS     PSS`);
    console.log(`idle          ${mb(idle.rss).padStart(7)} ${mb(idle.pss).padStart(7)}`);
    console.log(`after sends   ${mb(after.rss).padStart(7)} ${mb(after.pss).padStart(7)}`);
    console.log(`5 s later     ${mb(later.rss).padStart(7)} ${mb(later.pss).padStart(7)}   (+${mb(later.rss - idle.rss)} MB RSS over idle)`);
  } finally {
    child.stdin.end();
    server.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
