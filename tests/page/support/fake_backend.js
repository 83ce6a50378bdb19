// A stand-in for the backend's loopback server with the reply shapes the page reads.
// It serves the joined page with a fresh token, refuses calls without that token, keeps
// its data in memory (seeded like a first start, or from workspace.json in the data
// folder) and records every call so tests can look at what the page sent.
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');

const uuid = () => crypto.randomUUID();

function kv(key, value) {
  return { enabled: true, key: key, value: value, description: '' };
}

function blankKv() {
  return kv('', '');
}

function baseRequest(fields) {
  return Object.assign({
    id: uuid(),
    name: 'New Request',
    method: 'GET',
    url: '',
    params: [blankKv()],
    headers: [blankKv()],
    auth: { type: 'none' },
    body: { body_type: 'none', raw: '', url_encoded: [blankKv()], multipart: [{ enabled: true, key: '', value: '', is_file: false }] },
    extractors: [],
    on_401_refresh_request_id: null,
  }, fields);
}

function demoData() {
  const demoEnv = {
    id: uuid(),
    name: 'Demo Public API',
    variables: [
      { enabled: true, key: 'base_url', value: 'https://echo.example.test', secret: false },
      { enabled: true, key: 'json_api', value: 'https://rest.example.test', secret: false },
      { enabled: true, key: 'demo_token', value: 'blue-ocean-mild-lemon-9817', secret: true },
      { enabled: true, key: '', value: '', secret: false },
    ],
  };
  const localEnv = {
    id: uuid(),
    name: 'Localhost Dev',
    variables: [
      { enabled: true, key: 'base_url', value: 'http://localhost:8080', secret: false },
      { enabled: true, key: 'demo_token', value: 'qa-sandbox-value', secret: true },
      { enabled: true, key: '', value: '', secret: false },
    ],
  };
  const collection = {
    id: uuid(),
    name: 'Quick Start Examples',
    description: 'Sample requests to test environment variables, JSON body, and Auth',
    requests: [
      baseRequest({
        name: 'List Posts (GET + Params)',
        url: '{{json_api}}/posts',
        params: [kv('_limit', '5'), blankKv()],
        headers: [kv('Accept', 'application/json'), blankKv()],
      }),
      baseRequest({
        name: 'Echo JSON + Bearer Auth',
        method: 'POST',
        url: '{{base_url}}/post',
        headers: [kv('X-Client', 'sorvel-native'), blankKv()],
        auth: { type: 'bearer', token: '{{demo_token}}' },
        body: {
          body_type: 'json',
          raw: '{\n  "app": "sorvel",\n  "engine": "native",\n  "fast": true\n}',
          url_encoded: [blankKv()],
          multipart: [{ enabled: true, key: '', value: '', is_file: false }],
        },
      }),
    ],
  };
  return { collections: [collection], environments: [demoEnv, localEnv], activeEnvId: demoEnv.id };
}

function substitute(text, env) {
  return String(text).replace(/\{\{([^{}\n]+)\}\}/g, function (all, name) {
    const v = env && env.variables.find((x) => x.enabled && x.key.trim() === name.trim());
    return v ? v.value : all;
  });
}

function unresolvedNames(req, env) {
  const names = new Set();
  const text = JSON.stringify([req.url, req.params, req.headers, req.auth, req.body]);
  const re = /\{\{([^{}\n\\]+)\}\}/g;
  let m;
  while ((m = re.exec(text)) !== null) {
    const name = m[1].trim();
    const v = env && env.variables.find((x) => x.enabled && x.key.trim() === name);
    if (!v || v.value.trim() === '') names.add(name);
  }
  return Array.from(names).sort();
}

function normalizeUrl(url) {
  const t = url.trim();
  if (t === '' || /^https?:\/\//.test(t)) return t;
  if (t.startsWith(':')) return 'http://localhost' + t;
  if (/^(localhost|127\.|0\.0\.0\.0|\[::1\]|192\.168\.|10\.)/i.test(t)) return 'http://' + t;
  return 'https://' + t;
}

// Shell-like words: quotes group, a backslash before a line break continues the line.
function shellWords(text) {
  const words = [];
  let cur = null;
  let quote = null;
  const s = text.replace(/\\\r?\n/g, ' ');
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (quote) {
      if (c === quote) quote = null;
      else cur += c;
    } else if (c === '"' || c === "'") {
      quote = c;
      if (cur === null) cur = '';
    } else if (/\s/.test(c)) {
      if (cur !== null) words.push(cur);
      cur = null;
    } else {
      cur = (cur || '') + c;
    }
  }
  if (cur !== null) words.push(cur);
  return words;
}

function parseCurl(text) {
  if (!/^\s*\$?\s*curl/.test(text) && !text.trimStart().startsWith('curl')) {
    return { ok: false, error: 'Lệnh không bắt đầu bằng `curl`' };
  }
  const words = shellWords(text.trim().replace(/^\$\s*/, ''));
  words.shift();
  let method = null;
  let url = null;
  const headers = [];
  let data = null;
  for (let i = 0; i < words.length; i++) {
    const w = words[i];
    if (w === '-X' || w === '--request') method = words[++i];
    else if (w === '-H' || w === '--header') {
      const h = words[++i] || '';
      const colon = h.indexOf(':');
      headers.push(kv(h.slice(0, colon).trim(), h.slice(colon + 1).trim()));
    } else if (w === '-d' || w === '--data' || w === '--data-raw') data = words[++i];
    else if (!w.startsWith('-') && url === null) url = w;
  }
  if (!url) return { ok: false, error: 'Không tìm thấy URL trong lệnh cURL.' };
  const q = url.indexOf('?');
  const params = q < 0 ? [] : url.slice(q + 1).split('&').map((p) => {
    const eq = p.indexOf('=');
    return eq < 0 ? kv(decodeURIComponent(p), '') : kv(decodeURIComponent(p.slice(0, eq)), decodeURIComponent(p.slice(eq + 1)));
  });
  const req = baseRequest({
    name: url.replace(/^https?:\/\//, '').split('?')[0],
    method: (method || (data !== null ? 'POST' : 'GET')).toUpperCase(),
    url: q < 0 ? url : url.slice(0, q),
    params: params.concat([blankKv()]),
    headers: headers.concat([blankKv()]),
  });
  if (data !== null) req.body.body_type = 'raw_text', req.body.raw = data;
  return { ok: true, request: req };
}

function shellQuote(s) {
  return "'" + String(s).replace(/'/g, "'\\''") + "'";
}

function exportCurl(req, env) {
  const params = (req.params || []).filter((p) => p.enabled && p.key.trim() !== '');
  let url = normalizeUrl(substitute(req.url, env));
  if (params.length) {
    url += '?' + params.map((p) => encodeURIComponent(substitute(p.key, env)) + '=' + encodeURIComponent(substitute(p.value, env))).join('&');
  }
  const parts = ['curl', '-X', req.method, shellQuote(url)];
  (req.headers || []).filter((x) => x.enabled && x.key.trim() !== '').forEach((x) => {
    parts.push('-H', shellQuote(x.key + ': ' + substitute(x.value, env)));
  });
  return parts.join(' ');
}

function readWorkspace(dataDir) {
  if (!dataDir) return null;
  try {
    return JSON.parse(fs.readFileSync(path.join(dataDir, 'workspace.json'), 'utf8'));
  } catch (e) {
    return null;
  }
}

async function startFakeBackend(options) {
  const opts = options || {};
  const pageHtml = fs.readFileSync(opts.pageFile, 'utf8');
  const token = uuid();
  const page = pageHtml.split('__SESSION_TOKEN__').join(token);
  const demo = demoData();
  const saved = readWorkspace(opts.dataDir) || {};
  const data = {
    collections: demo.collections,
    environments: demo.environments,
    history: [],
    activeEnvId: demo.activeEnvId,
    openTabs: Array.isArray(saved.open_tabs) ? saved.open_tabs : [],
    activeTabIdx: Number.isInteger(saved.active_tab_idx) ? saved.active_tab_idx : 0,
    clipboard: '',
  };
  const calls = [];

  function activeEnv() {
    return data.environments.find((e) => e.id === data.activeEnvId) || null;
  }

  const routes = {
    'GET /rpc/bootstrap': () => ({
      app_version: '0.5.0',
      collections: data.collections,
      environments: data.environments,
      history: data.history,
      active_env_id: data.activeEnvId,
      open_tabs: data.openTabs,
      active_tab_idx: data.activeTabIdx,
      storage_dir: opts.dataDir || '/tmp/sorvel-fake',
    }),
    'GET /rpc/clipboard/read': () => ({ text: data.clipboard }),
    'POST /rpc/workspace/save': (b) => {
      if (!b || !Array.isArray(b.open_tabs) || !Number.isInteger(b.active_tab_idx)) {
        return [400, { ok: false, error: 'Invalid JSON' }];
      }
      data.openTabs = b.open_tabs;
      data.activeTabIdx = b.active_tab_idx;
      return { ok: true };
    },
    'POST /rpc/env/select': (b) => {
      data.activeEnvId = (b && b.env_id) || null;
      return { active_env_id: data.activeEnvId };
    },
    'POST /rpc/preview': (b) => {
      if (!b || !b.request) return [400, { error: 'Invalid JSON' }];
      const env = activeEnv();
      const names = unresolvedNames(b.request, env);
      let url = normalizeUrl(substitute(b.request.url || '', env));
      const params = (b.request.params || []).filter((p) => p.enabled && p.key.trim() !== '');
      if (params.length) url += '?' + params.map((p) => encodeURIComponent(substitute(p.key, env)) + '=' + encodeURIComponent(substitute(p.value, env))).join('&');
      return { resolved_url: names.length || url === '' ? null : url, unresolved_vars: names };
    },
    'POST /rpc/curl/parse': (b) => {
      if (!b || typeof b.curl !== 'string') return [400, { error: 'Invalid JSON' }];
      return parseCurl(b.curl);
    },
    'POST /rpc/curl/export': (b) => {
      if (!b || !b.request) return [400, { error: 'Invalid JSON' }];
      return { curl: exportCurl(b.request, activeEnv()) };
    },
    'POST /rpc/clipboard/write': (b) => {
      if (b && typeof b.text === 'string') data.clipboard = b.text;
      return { ok: true };
    },
    'POST /rpc/history/clear': () => {
      data.history = [];
      return { history: [] };
    },
    'POST /rpc/collection/create': (b) => {
      const name = b && typeof b.name === 'string' ? b.name.trim() : '';
      if (!b || typeof b.name !== 'string') return [400, { error: 'Invalid JSON' }];
      if (name === '') return [400, { error: 'Tên collection không được để trống.' }];
      data.collections.push({ id: uuid(), name: name, requests: [] });
      return { collections: data.collections };
    },
  };

  function reply(res, status, obj) {
    const body = Buffer.from(JSON.stringify(obj));
    res.writeHead(status, {
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
      Connection: 'close',
    });
    res.end(body);
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = req.url || '/';
      if (req.method === 'GET' && (url === '/' || url.startsWith('/?'))) {
        const body = Buffer.from(page);
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': body.length, Connection: 'close' });
        res.end(body);
        return;
      }
      if (url === '/favicon.ico') {
        res.writeHead(204, { 'Content-Type': 'text/plain', Connection: 'close' });
        res.end();
        return;
      }
      const sent = String(req.headers['x-zembralion-token'] || '').trim();
      if (sent !== token) {
        calls.push({ method: req.method, path: url, forbidden: true });
        reply(res, 403, { error: 'Forbidden' });
        return;
      }
      const raw = Buffer.concat(chunks).toString('utf8');
      let body = null;
      if (req.method === 'POST') {
        try {
          body = JSON.parse(raw);
        } catch (e) {
          body = undefined;
        }
      }
      calls.push({ method: req.method, path: url, body: body });
      const route = routes[req.method + ' ' + url];
      if (!route) {
        reply(res, 404, { error: 'Not Found' });
        return;
      }
      if (body === undefined) {
        reply(res, 400, { error: 'Invalid JSON' });
        return;
      }
      const out = route(body);
      if (Array.isArray(out)) reply(res, out[0], out[1]);
      else reply(res, 200, out);
    });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    kind: 'fake',
    url: 'http://127.0.0.1:' + port + '/',
    token: token,
    calls: calls,
    data: data,
    stop: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

module.exports = { startFakeBackend: startFakeBackend, parseCurl: parseCurl, shellWords: shellWords };
