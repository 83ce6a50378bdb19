// A collection exported by the real backend, read by the Postman format's own SDK
// (postman-collection) and run by its runner (newman) against a local echo server:
// what the SDK reads is what was written, and what the runner sends is what the
// backend itself sends for the same requests. And the other way: a collection
// written in Postman, imported by the backend, sends what newman sends for it.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const crypto = require('node:crypto');
const util = require('node:util');
const { spawn } = require('node:child_process');
const sdk = require('postman-collection');
const newman = require('newman');

// ---- local servers -------------------------------------------------------------------

// Records every request it gets and answers 200 with a small JSON document.
function startEchoServer() {
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, rawHeaders: req.rawHeaders, body: Buffer.concat(chunks) });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"ok":true}');
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      base: 'http://127.0.0.1:' + server.address().port,
      seen: seen,
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

// The test backend on a data folder of its own; resolves with its address and token.
function startBackend(dataDir) {
  const exe = process.env.SORVEL_HEADLESS;
  if (!exe || !fs.existsSync(exe)) throw new Error('SORVEL_HEADLESS must name the sorvel-headless executable');
  return new Promise((resolve, reject) => {
    const child = spawn(exe, [], {
      env: Object.assign({}, process.env, { SORVEL_DATA_DIR: dataDir }),
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    let buf = '';
    const onData = async (chunk) => {
      buf += chunk.toString('utf8');
      const nl = buf.indexOf('\n');
      if (nl < 0) return;
      child.stdout.off('data', onData);
      child.stdout.resume();
      const m = /^PORT (\d+)/.exec(buf.slice(0, nl));
      if (!m) {
        child.kill();
        reject(new Error('sorvel-headless printed no port: ' + buf.slice(0, nl)));
        return;
      }
      const url = 'http://127.0.0.1:' + m[1];
      const page = await (await fetch(url + '/')).text();
      const token = /SESSION_TOKEN = '([0-9a-f-]{36})'/.exec(page)[1];
      resolve({
        call: async (route, body) => {
          const res = await fetch(url + route, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Zembralion-Token': token },
            body: JSON.stringify(body),
          });
          return res.json();
        },
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', () => done());
          child.stdin.end();
        }),
      });
    };
    child.stdout.on('data', onData);
    child.once('error', reject);
  });
}

// ---- the collection --------------------------------------------------------------------

const kv = (key, value, enabled = true, description = '') => ({ enabled, key, value, description });
const field = (key, value, isFile = false, enabled = true) => ({ enabled, key, value, is_file: isFile });

function request(name, folderPath, method, url, fields) {
  return Object.assign({
    id: crypto.randomUUID(), name, method, url, folder_path: folderPath, params: [], headers: [],
    auth: { type: 'none' }, body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
  }, fields);
}

function sampleCollection(echoBase, uploadPath) {
  return {
    id: crypto.randomUUID(),
    name: 'Interop "Shop"',
    description: 'Exported for the Postman tools',
    folders: [['Users'], ['Users', 'Admin'], ['Orders']],
    requests: [
      request('List users', ['Users'], 'GET', '{{baseUrl}}/users', {
        params: [kv('page', '2', true, 'page number'), kv('flag', ''), kv('off', '1', false), kv('q', '{{term}}')],
        headers: [kv('Accept', 'application/json', true, 'what we take'), kv('X-Off', 'no', false), kv('X-Trace', '{{trace}}')],
        auth: { type: 'bearer', token: '{{token}}' },
      }),
      request('Create user', ['Users', 'Admin'], 'POST', echoBase + '/v1/users', {
        headers: [kv('Content-Type', 'application/json')],
        auth: { type: 'basic', username: 'admin', password: '{{password}}' },
        body: { body_type: 'json', raw: '{\n  "name": "Ann",\n  "tags": ["a", "b"]\n}', url_encoded: [], multipart: [] },
      }),
      request('Update form', ['Orders'], 'PUT', '{{baseUrl}}/orders/42', {
        auth: { type: 'api_key', key: 'X-Api-Key', value: '{{apiKey}}', add_to: 'header' },
        body: {
          body_type: 'form_url_encoded', raw: '',
          url_encoded: [kv('status', 'shipped'), kv('note', 'left at door', false), kv('by', '{{user}}')], multipart: [],
        },
      }),
      request('Upload', ['Orders'], 'POST', '{{baseUrl}}/upload', {
        auth: { type: 'api_key', key: 'api_key', value: '{{apiKey}}', add_to: 'query' },
        body: {
          body_type: 'multipart', raw: '', url_encoded: [],
          multipart: [field('title', 'Invoice'), field('skip', 'x', false, false), field('file', uploadPath, true)],
        },
      }),
      request('Note', [], 'DELETE', '{{baseUrl}}/notes/7', {
        headers: [kv('Content-Type', 'text/plain')],
        body: { body_type: 'raw_text', raw: 'plain words\nsecond line', url_encoded: [], multipart: [] },
      }),
      request('Ping', [], 'HEAD', '{{baseUrl}}/ping', {}),
      // A query typed into the URL, and a row whose text needs escaping.
      request('Search', [], 'GET', '{{baseUrl}}/search?typed=a%2Fb', { params: [kv('ct', 'a/b;+ c&d')] }),
      // Sorvel sends a GET body; the runner drops one unless the item says otherwise.
      request('Lookup', [], 'GET', '{{baseUrl}}/lookup', {
        headers: [kv('Content-Type', 'application/json')],
        body: { body_type: 'json', raw: '{"ids": [1, 2]}', url_encoded: [], multipart: [] },
      }),
      // One Authorization: the auth's when its token has a value, else the row's.
      request('Me', ['Users'], 'GET', '{{baseUrl}}/me', {
        headers: [kv('Authorization', 'Token row')],
        auth: { type: 'bearer', token: '{{token}}' },
      }),
      request('Me without a token', ['Users'], 'GET', '{{baseUrl}}/me-row', {
        headers: [kv('authorization', 'Token row')],
        auth: { type: 'bearer', token: '{{noToken}}' },
      }),
      // A leftover JSON type beside a form: one Content-Type, the form's.
      request('Token', [], 'POST', '{{baseUrl}}/oauth/token', {
        headers: [kv('Content-Type', 'application/json')],
        body: {
          body_type: 'multipart', raw: '', url_encoded: [],
          multipart: [field('grant_type', 'client_credentials'), field('client_id', '{{user}}')],
        },
      }),
    ],
  };
}

function sampleEnvironment(echoBase) {
  return {
    id: crypto.randomUUID(),
    name: 'Interop',
    values: [
      { key: 'baseUrl', value: echoBase, type: 'default', enabled: true },
      { key: 'term', value: 'a b', type: 'default', enabled: true },
      { key: 'trace', value: 't-1', type: 'default', enabled: true },
      { key: 'token', value: 'tok-123', type: 'secret', enabled: true },
      { key: 'password', value: 'p@ss', type: 'secret', enabled: true },
      { key: 'apiKey', value: 'k-9', type: 'secret', enabled: true },
      { key: 'user', value: 'ann', type: 'default', enabled: true },
      { key: 'noToken', value: '', type: 'secret', enabled: true },
    ],
    _postman_variable_scope: 'environment',
  };
}

// ---- what a server received, in comparable form -----------------------------------------

function multipartParts(received) {
  const type = received.headers['content-type'] || '';
  const m = /boundary=(?:"([^"]+)"|([^;]+))/.exec(type);
  if (!m) return null;
  const boundary = '--' + (m[1] || m[2]);
  const text = received.body.toString('latin1');
  const parts = [];
  for (const chunk of text.split(boundary).slice(1)) {
    if (chunk.startsWith('--')) break;
    const at = chunk.indexOf('\r\n\r\n');
    const head = chunk.slice(2, at);
    const name = /name="([^"]*)"/.exec(head)[1];
    const filename = /filename="([^"]*)"/.exec(head);
    parts.push({ name, filename: filename ? filename[1] : null, content: chunk.slice(at + 4, -2) });
  }
  return parts;
}

// Every value of a header, in arrival order: node keeps only the first
// Content-Type or Authorization in `headers`.
function allValues(received, name) {
  const values = [];
  for (let k = 0; k < received.rawHeaders.length; k += 2) {
    if (received.rawHeaders[k].toLowerCase() === name) values.push(received.rawHeaders[k + 1]);
  }
  return values;
}

function summary(received) {
  const url = new URL(received.url, 'http://x');
  const type = (received.headers['content-type'] || '').split(';')[0].trim();
  let body = received.body.toString('utf8');
  if (type === 'application/x-www-form-urlencoded') body = [...new URLSearchParams(body)];
  if (type === 'multipart/form-data') body = multipartParts(received);
  return {
    method: received.method,
    path: url.pathname,
    query: [...url.searchParams],
    authorization: allValues(received, 'authorization'),
    accept: received.headers.accept || null,
    api_key: received.headers['x-api-key'] || null,
    trace: received.headers['x-trace'] || null,
    off: received.headers['x-off'] || null,
    content_type: type || null,
    content_types: allValues(received, 'content-type').map((v) => v.split(';')[0].trim()),
    body: body,
  };
}

// Sends each stored request through the backend; what the echo server got.
async function sentBySorvel(backend, echo, requests) {
  for (const r of requests) {
    const sent = await backend.call('/rpc/send', { call_id: crypto.randomUUID(), request: r });
    assert.ok(!sent.error, r.name + ': ' + JSON.stringify(sent).slice(0, 300));
  }
  return echo.seen.splice(0).map(summary);
}

// Each of Sorvel's sends is what newman sent to the same method and path.
function assertSentAsNewman(bySorvel, byNewman) {
  const key = (s) => s.method + ' ' + s.path;
  assert.deepEqual(byNewman.map(key).sort(), bySorvel.map(key).sort());
  for (const mine of bySorvel) {
    const theirs = byNewman.find((s) => key(s) === key(mine));
    assert.deepEqual(theirs, mine, key(mine));
  }
}

function runNewman(collection, environment) {
  return new Promise((resolve, reject) => {
    newman.run({ collection, environment, reporters: [], timeoutRequest: 10000 }, (err, summaryOut) => {
      if (err) reject(err);
      else resolve(summaryOut);
    });
  });
}

// ---- the test --------------------------------------------------------------------------

test('an exported collection reads back in the Postman SDK and runs in newman as Sorvel sends it', async () => {
  const echo = await startEchoServer();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-interop-'));
  const uploadPath = path.join(dataDir, 'invoice.txt');
  fs.writeFileSync(uploadPath, 'invoice body\n');
  const backend = await startBackend(dataDir);
  try {
    const source = sampleCollection(echo.base, uploadPath);
    const imported = await backend.call('/rpc/import/collection', { content: JSON.stringify(source), pick_file: false });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    const envImported = await backend.call('/rpc/import/env', {
      content: JSON.stringify(sampleEnvironment(echo.base)), pick_file: false,
    });
    assert.equal(envImported.ok, true, JSON.stringify(envImported));
    const stored = imported.collections.find((c) => c.id === imported.collection_id);

    const exported = await backend.call('/rpc/export/collection', { collection_id: imported.collection_id, format: 'postman' });
    assert.equal(exported.ok, true);
    const envExported = await backend.call('/rpc/export/env', { env_id: envImported.active_env_id, format: 'postman' });
    assert.equal(envExported.ok, true);
    const document = JSON.parse(exported.content);
    const environment = JSON.parse(envExported.content);

    // The SDK reads every URL, header, body and auth as written.
    const collection = new sdk.Collection(document);
    assert.equal(collection.name, source.name);
    const items = [];
    collection.forEachItem((item) => items.push(item));
    assert.deepEqual(items.map((i) => i.name).sort(), source.requests.map((r) => r.name).sort());
    const byName = Object.fromEntries(items.map((i) => [i.name, i]));

    const list = byName['List users'].request;
    assert.equal(list.method, 'GET');
    assert.equal(list.url.toString(), '{{baseUrl}}/users?page=2&flag&q={{term}}');
    assert.deepEqual(list.url.host, ['{{baseUrl}}']);
    assert.deepEqual(list.url.path, ['users']);
    assert.deepEqual(list.url.query.all().map((q) => [q.key, q.value, !!q.disabled]),
      [['page', '2', false], ['flag', null, false], ['off', '1', true], ['q', '{{term}}', false]]);
    assert.deepEqual(list.headers.all().map((h) => [h.key, h.value, !!h.disabled]),
      [['Accept', 'application/json', false], ['X-Off', 'no', true], ['X-Trace', '{{trace}}', false]]);
    assert.equal(list.auth.type, 'bearer');
    assert.equal(list.auth.parameters().get('token'), '{{token}}');

    const create = byName['Create user'].request;
    assert.equal(create.url.toString(), echo.base + '/v1/users');
    assert.equal(create.url.protocol, 'http');
    assert.deepEqual(create.url.host, ['127', '0', '0', '1']);
    assert.equal(create.url.port, echo.base.split(':')[2]);
    assert.deepEqual(create.url.path, ['v1', 'users']);
    assert.equal(create.body.mode, 'raw');
    assert.equal(create.body.raw, source.requests[1].body.raw);
    assert.equal(create.body.options.raw.language, 'json');
    assert.equal(create.auth.type, 'basic');
    assert.equal(create.auth.parameters().get('username'), 'admin');
    assert.equal(create.auth.parameters().get('password'), '{{password}}');

    const form = byName['Update form'].request;
    assert.equal(form.url.toString(), '{{baseUrl}}/orders/42');
    assert.equal(form.body.mode, 'urlencoded');
    assert.deepEqual(form.body.urlencoded.all().map((p) => [p.key, p.value, !!p.disabled]),
      [['status', 'shipped', false], ['note', 'left at door', true], ['by', '{{user}}', false]]);
    assert.equal(form.auth.type, 'apikey');
    assert.deepEqual(['key', 'value', 'in'].map((k) => form.auth.parameters().get(k)), ['X-Api-Key', '{{apiKey}}', 'header']);

    const upload = byName['Upload'].request;
    assert.equal(upload.body.mode, 'formdata');
    assert.deepEqual(upload.body.formdata.all().map((p) => [p.key, p.type, p.type === 'file' ? p.src : p.value, !!p.disabled]),
      [['title', 'text', 'Invoice', false], ['skip', 'text', 'x', true], ['file', 'file', uploadPath, false]]);
    assert.equal(upload.auth.parameters().get('in'), 'query');

    const note = byName['Note'].request;
    assert.equal(note.method, 'DELETE');
    assert.equal(note.body.raw, 'plain words\nsecond line');
    assert.equal(byName['Ping'].request.method, 'HEAD');
    assert.equal(byName['Ping'].request.auth.type, 'noauth');

    // Folders as declared.
    const outline = (group) => group.items.map((i) => (sdk.ItemGroup.isItemGroup(i) ? i.name + '[' + outline(i) + ']' : i.name)).join(',');
    assert.equal(outline(collection),
      'Users[Admin[Create user],List users,Me,Me without a token],Orders[Update form,Upload],Note,Ping,Search,Lookup,Token');

    // newman runs the export unchanged.
    const run = await runNewman(document, environment);
    assert.deepEqual(run.run.failures.map((f) => f.error && f.error.message), []);
    assert.equal(run.run.executions.length, source.requests.length);
    const byNewman = echo.seen.splice(0).map(summary);

    // Sorvel sends the same requests itself, with the same active environment.
    const bySorvel = await sentBySorvel(backend, echo, stored.requests);
    assertSentAsNewman(bySorvel, byNewman);
    // And they are what was meant.
    const listed = bySorvel.find((s) => s.path === '/users');
    assert.deepEqual(listed.query, [['page', '2'], ['flag', ''], ['q', 'a b']]);
    assert.deepEqual(listed.authorization, ['Bearer tok-123']);
    assert.equal(listed.off, null);
    assert.deepEqual(bySorvel.find((s) => s.path === '/v1/users').authorization,
      ['Basic ' + Buffer.from('admin:p@ss').toString('base64')]);
    assert.deepEqual(bySorvel.find((s) => s.path === '/me').authorization, ['Bearer tok-123']);
    assert.deepEqual(bySorvel.find((s) => s.path === '/me-row').authorization, ['Token row']);
    const token = bySorvel.find((s) => s.path === '/oauth/token');
    assert.deepEqual(token.content_types, ['multipart/form-data']);
    assert.deepEqual(token.body.map((p) => [p.name, p.content]), [['grant_type', 'client_credentials'], ['client_id', 'ann']]);
    assert.deepEqual(bySorvel.find((s) => s.path === '/search').query, [['typed', 'a/b'], ['ct', 'a/b;+ c&d']]);
    assert.equal(bySorvel.find((s) => s.path === '/lookup').body, '{"ids": [1, 2]}');
    const uploaded = bySorvel.find((s) => s.path === '/upload');
    assert.deepEqual(uploaded.query, [['api_key', 'k-9']]);
    assert.deepEqual(uploaded.body.map((p) => [p.name, p.filename, p.content]),
      [['title', null, 'Invoice'], ['file', 'invoice.txt', 'invoice body\n']]);
  } finally {
    await backend.stop();
    await echo.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

// A collection as Postman users write it: a token request with a leftover JSON
// header beside its form, and Authorization rows beside bearer, basic and API-key
// settings, some of whose variables are empty. Imported into Sorvel and sent there,
// each request goes out as newman sends the document itself.
function writtenCollection() {
  const bearer = (token) => ({ type: 'bearer', bearer: [{ key: 'token', value: token, type: 'string' }] });
  const get = (name, path, header, auth) => ({
    name, request: Object.assign({ method: 'GET', url: '{{baseUrl}}' + path, header }, auth ? { auth } : {}),
  });
  return {
    info: { name: 'Written in Postman', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
    auth: bearer('{{accessToken}}'),
    item: [
      {
        name: 'Get token',
        request: {
          method: 'POST',
          url: '{{baseUrl}}/oauth/token',
          header: [{ key: 'Content-Type', value: 'application/json' }],
          body: {
            mode: 'formdata',
            formdata: [
              { key: 'grant_type', value: 'client_credentials', type: 'text' },
              { key: 'client_id', value: '{{clientId}}', type: 'text' },
            ],
          },
          auth: { type: 'noauth' },
        },
      },
      { name: 'Mixed type', request: {
        method: 'PUT', url: '{{baseUrl}}/mixed', header: [{ key: 'content-type', value: 'multipart/mixed' }],
        body: { mode: 'formdata', formdata: [{ key: 'a', value: '1', type: 'text' }] },
      } },
      get('Inherited empty token', '/profile', [{ key: 'Authorization', value: 'Token {{rowToken}}' }]),
      get('Own token', '/orders', [{ key: 'AUTHORIZATION', value: 'Token {{rowToken}}' }], bearer('{{orderToken}}')),
      get('Basic', '/basic', [{ key: 'authorization', value: 'Token {{rowToken}}' }],
        { type: 'basic', basic: [{ key: 'username', value: 'ann' }, { key: 'password', value: '{{password}}' }] }),
      get('Key named Authorization', '/key', [{ key: 'Authorization', value: 'Token {{rowToken}}' }],
        { type: 'apikey', apikey: [{ key: 'key', value: 'Authorization' }, { key: 'value', value: 'Key {{clientId}}' }] }),
      get('Disabled row', '/disabled', [{ key: 'Authorization', value: 'Token {{rowToken}}', disabled: true }],
        bearer('{{orderToken}}')),
    ],
  };
}

test('a collection written in Postman, imported and sent, goes out as newman sends it', async () => {
  const echo = await startEchoServer();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-interop-'));
  const backend = await startBackend(dataDir);
  try {
    const document = writtenCollection();
    const environment = {
      id: crypto.randomUUID(),
      name: 'Written',
      values: [
        { key: 'baseUrl', value: echo.base, enabled: true },
        { key: 'accessToken', value: '', enabled: true },
        { key: 'rowToken', value: 'r-1', enabled: true },
        { key: 'orderToken', value: 'o-2', enabled: true },
        { key: 'password', value: 'p@ss', enabled: true },
        { key: 'clientId', value: 'c-3', enabled: true },
      ],
      _postman_variable_scope: 'environment',
    };
    const imported = await backend.call('/rpc/import/collection', { content: JSON.stringify(document), pick_file: false });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    const envImported = await backend.call('/rpc/import/env', { content: JSON.stringify(environment), pick_file: false });
    assert.equal(envImported.ok, true, JSON.stringify(envImported));
    const stored = imported.collections.find((c) => c.id === imported.collection_id);
    assert.equal(stored.requests.length, document.item.length);

    const run = await runNewman(document, environment);
    assert.deepEqual(run.run.failures.map((f) => f.error && f.error.message), []);
    const byNewman = echo.seen.splice(0).map(summary);
    const bySorvel = await sentBySorvel(backend, echo, stored.requests);
    assertSentAsNewman(bySorvel, byNewman);
    // And they are what was meant.
    const at = (p) => bySorvel.find((s) => s.path === p);
    assert.deepEqual(at('/oauth/token').content_types, ['multipart/form-data']);
    assert.deepEqual(at('/oauth/token').authorization, []);
    assert.deepEqual(at('/mixed').content_types, ['multipart/form-data']);
    assert.deepEqual(at('/profile').authorization, ['Token r-1']);
    assert.deepEqual(at('/orders').authorization, ['Bearer o-2']);
    assert.deepEqual(at('/basic').authorization, ['Basic ' + Buffer.from('ann:p@ss').toString('base64')]);
    assert.deepEqual(at('/key').authorization, ['Key c-3']);
    assert.deepEqual(at('/disabled').authorization, ['Bearer o-2']);
  } finally {
    await backend.stop();
    await echo.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

// A Postman collection as others write it, run by newman and imported by Sorvel: the raw and form
// bodies the runner treats on its own go out alike. A JSON body is compared as JSON (the runner
// leaves the blanks a comment stood beside).
test('an imported Postman collection sends the bodies newman sends', async () => {
  const echo = await startEchoServer();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-interop-'));
  const backend = await startBackend(dataDir);
  try {
    const item = (name, url, header, body) => ({ name, request: { method: 'POST', url: echo.base + url, header, body } });
    const source = {
      info: { name: 'Bodies', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
      item: [
        // No language: the Content-Type row marks the body as JSON, and the runner strips its comments.
        item('commented', '/commented', [{ key: 'Content-Type', value: 'application/json' }],
          { mode: 'raw', raw: '{\n  "a": 1, // one\n  /* the list */ "b": [1, 2]\n}' }),
        item('commented vendor type', '/vendor', [{ key: 'content-type', value: 'application/vnd.api+json; charset=utf-8' }],
          { mode: 'raw', raw: '// head\n{"data": {"type": "t"}}' }),
        // Every row off: no body and no Content-Type.
        item('form all off', '/form-off', [], {
          mode: 'urlencoded', urlencoded: [{ key: 'a', value: '1', disabled: true }, { key: 'b', value: '2', disabled: true }],
        }),
        item('multipart all off', '/multipart-off', [], {
          mode: 'formdata', formdata: [{ key: 't', value: 'v', type: 'text', disabled: true }],
        }),
        item('form one on', '/form-on', [], {
          mode: 'urlencoded', urlencoded: [{ key: 'a', value: '1', disabled: true }, { key: 'b', value: '2' }],
        }),
      ],
    };
    const imported = await backend.call('/rpc/import/collection', { content: JSON.stringify(source), pick_file: false });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    const stored = imported.collections.find((c) => c.id === imported.collection_id);

    const run = await runNewman(source, undefined);
    assert.deepEqual(run.run.failures.map((f) => f.error && f.error.message), []);
    const compared = (received) => {
      const s = summary(received);
      if (/json/.test(s.content_type || '')) {
        try { s.body = JSON.parse(s.body); } catch (e) { /* compared as sent */ }
      }
      return s;
    };
    const byNewman = echo.seen.splice(0).map(compared);
    for (const r of stored.requests) {
      const sent = await backend.call('/rpc/send', { call_id: crypto.randomUUID(), request: r });
      assert.ok(!sent.error, r.name + ': ' + JSON.stringify(sent).slice(0, 300));
    }
    const bySorvel = echo.seen.splice(0).map(compared);
    assert.equal(bySorvel.length, source.item.length);
    const differing = [];
    for (const mine of bySorvel) {
      const theirs = byNewman.find((s) => s.path === mine.path);
      if (!util.isDeepStrictEqual(mine, theirs)) differing.push({ sorvel: mine, newman: theirs });
    }
    assert.deepEqual(differing, []);
    assert.deepEqual(bySorvel.find((s) => s.path === '/commented').body, { a: 1, b: [1, 2] });
    const off = bySorvel.find((s) => s.path === '/form-off');
    assert.equal(off.content_type, null);
    assert.equal(off.body, '');
  } finally {
    await backend.stop();
    await echo.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
