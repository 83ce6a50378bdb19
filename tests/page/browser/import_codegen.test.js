'use strict';
// The import dialog's four tabs, the collection export and the code-snippet dialog in
// headless Chromium against the backend, with a local server for OpenAPI addresses.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const crypto = require('node:crypto');
const { openSession, closeBrowser, waitUntil, screenshot, backendCall, tempDir } = require('../support/harness.js');

test.after(closeBrowser);

const ROUTES = [['POST', '/rpc/import/openapi'], ['POST', '/rpc/import/collection'], ['POST', '/rpc/import/env'],
  ['POST', '/rpc/export/collection'], ['POST', '/rpc/codegen'], ['POST', '/rpc/clipboard/write']];

const OPENAPI_JSON = JSON.stringify({
  openapi: '3.0.3',
  info: { title: 'Pets <b>API</b>', version: '1.0.0' },
  servers: [{ url: 'https://pets.example.test/v1' }],
  paths: {
    '/pets': { get: { summary: 'List pets', tags: ['Pets'] }, post: { summary: 'Add pet', tags: ['Pets'] } },
    '/pets/{id}': { get: { summary: 'Get pet', tags: ['Pets'], parameters: [{ name: 'id', in: 'path', required: true, schema: { type: 'integer' } }] } },
  },
});

const POSTMAN = {
  info: { name: 'Shop <i>PM</i>', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
  item: [
    { name: 'List orders', request: { method: 'GET', url: 'https://shop.example.test/orders?page=1' } },
    { name: 'Create order', request: { method: 'POST', url: 'https://shop.example.test/orders', body: { mode: 'raw', raw: '{"sku":"a"}' } } },
  ],
};

const POSTMAN_ENV = { name: 'PM Env', values: [{ key: 'host', value: 'https://pm.example.test', enabled: true }] };

function startDocServer() {
  const server = http.createServer((req, res) => {
    if (req.url === '/openapi.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(OPENAPI_JSON);
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('missing');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: 'http://127.0.0.1:' + server.address().port,
    close: () => new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    }),
  })));
}

// One environment (active) with `host` and `token`, one collection with one request.
function prepareData(dir) {
  const envId = crypto.randomUUID();
  fs.mkdirSync(path.join(dir, 'environments'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'collections'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'environments', 'dev.json'), JSON.stringify({
    id: envId, name: 'Dev', variables: [
      { enabled: true, key: 'host', value: 'https://dev.example.test', secret: false },
      { enabled: true, key: 'token', value: 'tok-123', secret: false },
    ],
  }));
  fs.writeFileSync(path.join(dir, 'collections', 'api.json'), JSON.stringify({
    id: 'c0000000-0000-4000-8000-000000000001', name: 'Core API', description: '', requests: [{
      id: crypto.randomUUID(), name: 'Get user', method: 'GET', url: '{{host}}/users/1', params: [],
      headers: [{ enabled: true, key: 'Authorization', value: 'Bearer {{token}}', description: '' }],
      auth: { type: 'none' }, body: { body_type: 'none', raw: '', url_encoded: [], multipart: [] },
    }],
  }));
  fs.writeFileSync(path.join(dir, 'workspace.json'), JSON.stringify({ active_env_id: envId, open_tabs: [], active_tab_idx: 0 }));
}

async function session(t, prepare, servers) {
  return openSession({ realRoutes: ROUTES, prepare: prepare, closeOnFailure: servers });
}

function toast(page) {
  return page.$eval('#toast', (e) => ({ text: e.textContent, err: e.classList.contains('err') }));
}

async function openImport(page, key) {
  await page.click('#btnOpenImport');
  await page.click(`#importTabs [data-key="${key}"]`);
  assert.equal(await page.$eval(`#importTabs [data-key="${key}"]`, (e) => e.classList.contains('active')), true);
}

const importOpen = (page) => page.$eval('#importBackdrop', (e) => e.classList.contains('open'));

async function clipboard(page) {
  return (await backendCall(page, '/rpc/clipboard/read')).text;
}

test('cURL tab: paste from the clipboard, the example, and import into a tab', async (t) => {
  const s = await session(t);
  try {
    const { page, backend } = s;
    await page.click('#btnOpenImport');
    assert.equal(await page.$eval('#importTabs [data-key="curl"]', (e) => e.classList.contains('active')), true);
    await page.clock.runFor(20);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'curlInputArea');
    await backend.command("clipboard curl -X PUT 'http://127.0.0.1:9/items/7' -H 'X-Trace: <b>t</b>'");
    await page.click('#btnCurlPaste');
    await waitUntil(page, () => document.getElementById('curlInputArea').value.startsWith('curl -X PUT'));
    await page.click('#btnCurlExample');
    const example = await page.$eval('#curlInputArea', (e) => e.value);
    assert.equal(example.split('\n').length, 4);
    assert.match(example, /^curl -X POST '.*\/post\?env=dev' \\\n  -H 'Authorization: Bearer mock-value' \\\n/);

    // A refused command keeps the dialog open and says why.
    await page.fill('#curlInputArea', 'CURL https://x');
    await page.click('#btnImportGo');
    await waitUntil(page, () => document.getElementById('toast').classList.contains('err'));
    assert.equal((await toast(page)).text, 'Lệnh không bắt đầu bằng `curl`');
    assert.equal(await importOpen(page), true);
    assert.equal(await page.$eval('#btnImportGo', (e) => e.disabled), false);

    await page.click('#btnCurlExample');
    await page.click('#btnImportGo');
    await waitUntil(page, () => !document.getElementById('importBackdrop').classList.contains('open'));
    assert.deepEqual(await page.evaluate(() => [Core.activeTab().request.method, Core.activeTab().request.url, Core.activeTab().dirty]),
      ['POST', 'https://httpbin.org/post', true]);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('OpenAPI tab: address, picked file and pasted text; failures restore the button and say why', async (t) => {
  const docs = await startDocServer();
  const s = await session(t, undefined, [docs]);
  const files = tempDir('sorvel-openapi-');
  try {
    const { page, backend } = s;
    await openImport(page, 'openapi');
    assert.equal(await page.$eval('#chkOpenApiUseEnv', (e) => e.checked), true);

    // Blank address: no call.
    await page.click('#btnOpenApiFetch');
    assert.deepEqual(await toast(page), { text: 'Enter an OpenAPI URL', err: true });
    assert.equal(s.rpcLog.filter((e) => e.path === '/rpc/import/openapi').length, 0);

    // A failing address: the button comes back and the reason shows.
    await page.fill('#openapiUrlInput', docs.base + '/nothing.json');
    await page.click('#btnOpenApiFetch');
    await waitUntil(page, () => !document.getElementById('btnOpenApiFetch').disabled && document.getElementById('toast').classList.contains('err'));
    assert.equal(await page.$eval('#btnOpenApiFetch', (e) => e.textContent), 'Fetch URL');
    assert.ok((await toast(page)).text.length > 0);

    // A call that gets no reply at all restores the button too.
    await page.route('**/rpc/import/openapi', (route) => route.abort());
    await page.fill('#openapiUrlInput', docs.base + '/openapi.json');
    await page.press('#openapiUrlInput', 'Enter');
    await waitUntil(page, () => !document.getElementById('btnOpenApiFetch').disabled && /^Failed to import OpenAPI URL: /.test(document.getElementById('toast').textContent));
    assert.equal(await page.$eval('#btnOpenApiFetch', (e) => e.textContent), 'Fetch URL');
    await page.unroute('**/rpc/import/openapi');

    // While waiting the button reads "Fetching…".
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/rpc/import/openapi', async (route) => { await held; await route.continue(); });
    await page.click('#btnOpenApiFetch');
    await waitUntil(page, () => document.getElementById('btnOpenApiFetch').textContent === 'Fetching…');
    assert.equal(await page.$eval('#btnOpenApiFetch', (e) => e.disabled), true);
    release();
    await waitUntil(page, () => !document.getElementById('importBackdrop').classList.contains('open'));
    await page.unroute('**/rpc/import/openapi');
    const call = s.rpcLog.filter((e) => e.path === '/rpc/import/openapi').at(-1).body;
    assert.deepEqual(call, { pick_file: false, url: docs.base + '/openapi.json', content: null, use_env_var: true });
    assert.match((await toast(page)).text, /^Imported Pets <b>API<\/b> \(3 endpoints\)$/);
    const col = await page.evaluate(() => Core.state.collections.at(-1));
    assert.equal(col.requests.length, 3);
    assert.equal(await page.evaluate(() => Core.activeTab().collectionId), col.id);
    assert.equal(await page.evaluate(() => Core.state.sidebarMode), 'collections');

    // A picked file, without the environment.
    const file = path.join(files, 'pets.json');
    fs.writeFileSync(file, OPENAPI_JSON);
    await openImport(page, 'openapi');
    await page.click('#chkOpenApiUseEnv');
    await backend.command('dialog ' + file);
    const before = await page.evaluate(() => Core.state.collections.length);
    await page.click('#btnOpenApiFile');
    await waitUntil(page, (n) => Core.state.collections.length === n + 1, before);
    assert.equal(s.rpcLog.filter((e) => e.path === '/rpc/import/openapi').at(-1).body.use_env_var, false);

    // A dismissed picker changes nothing and keeps the dialog open.
    await openImport(page, 'openapi');
    await backend.command('dialog-cancel');
    await page.click('#btnOpenApiFile');
    await waitUntil(page, () => !document.getElementById('btnOpenApiFile').disabled);
    assert.equal(await importOpen(page), true);

    // The example, pasted.
    await page.click('#btnOpenApiExample');
    assert.match(await page.$eval('#openapiText', (e) => e.value), /title: Users & Orders API[\s\S]*\$ref: '#\/components\/schemas\/CreateUserRequest'/);
    await page.click('#btnImportGo');
    await waitUntil(page, () => /^Imported Users & Orders API \(2 endpoints\)$/.test(document.getElementById('toast').textContent));

    // A reference into another file cannot be followed from pasted text: the import
    // goes ahead and its toast says what was left out.
    await openImport(page, 'openapi');
    await page.fill('#openapiText', JSON.stringify({
      openapi: '3.0.3', info: { title: 'Refs', version: '1' },
      paths: { '/a': { post: { requestBody: { content: { 'application/json': { schema: { $ref: 'other.yaml#/X' } } } }, responses: { 200: { description: 'ok' } } } } },
    }));
    await page.click('#btnImportGo');
    await waitUntil(page, () => /^Imported Refs \(1 endpoints\)\. Đã bỏ qua 1 tham chiếu/.test(document.getElementById('toast').textContent));

    // Rubbish pasted.
    await openImport(page, 'openapi');
    await page.fill('#openapiText', 'not: [an api');
    await page.click('#btnImportGo');
    await waitUntil(page, () => document.getElementById('toast').classList.contains('err'));
    assert.equal(await importOpen(page), true);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    await docs.close();
    fs.rmSync(files, { recursive: true, force: true });
  }
});

test('Postman and environment tabs: pasted and picked documents', async (t) => {
  const s = await session(t);
  const files = tempDir('sorvel-import-');
  try {
    const { page, backend } = s;
    // One clean tab: the imported collection's first request takes its place.
    assert.equal(await page.evaluate(() => Core.state.tabs.length), 1);
    await openImport(page, 'postman');
    await page.fill('#postmanText', JSON.stringify(POSTMAN));
    await page.click('#btnImportGo');
    await waitUntil(page, () => !document.getElementById('importBackdrop').classList.contains('open'));
    assert.equal((await toast(page)).text, 'Imported Shop <i>PM</i> (2)');
    assert.deepEqual(await page.evaluate(() => [Core.state.tabs.length, Core.activeTab().request.name, Core.activeTab().dirty, Core.activeTab().respSubTab]),
      [1, 'List orders', false, 'body']);
    assert.equal(await page.$$eval('#sidebar i', (els) => els.length), 0);

    // A dirty tab stays; the next import's request opens beside it.
    await page.evaluate(() => { Core.activeTab().dirty = true; });
    const pmFile = path.join(files, 'shop.postman_collection.json');
    fs.writeFileSync(pmFile, JSON.stringify(POSTMAN));
    await openImport(page, 'postman');
    await backend.command('dialog ' + pmFile);
    await page.click('#btnPostmanFile');
    await waitUntil(page, () => Core.state.tabs.length === 2);
    assert.equal(await page.evaluate(() => Core.state.activeTabIdx), 1);

    // Requests with methods Sorvel does not send come in as GET, and the toast says how many.
    await openImport(page, 'postman');
    await page.fill('#postmanText', JSON.stringify({
      info: { name: 'Cdn' },
      item: [{ name: 'Purge', request: { method: 'PURGE', url: 'https://cdn.test/a' } },
        { name: 'Find', request: { method: 'PROPFIND', url: 'https://dav.test/' } }],
    }));
    await page.click('#btnImportGo');
    await waitUntil(page, () => !document.getElementById('importBackdrop').classList.contains('open'));
    assert.deepEqual(await toast(page), {
      text: 'Imported Cdn (2). 2 request có method mà Sorvel không gửi được; các request này được nhập với method GET.',
      err: false,
    });

    // Invalid JSON pasted.
    await openImport(page, 'postman');
    await page.fill('#postmanText', '{oops');
    await page.click('#btnImportGo');
    await waitUntil(page, () => document.getElementById('toast').classList.contains('err'));
    assert.equal(await importOpen(page), true);

    // .env text under the name typed; it becomes the active environment.
    await page.click('#importTabs [data-key="dotenv"]');
    assert.equal(await page.$eval('#impEnvName', (e) => e.value), 'Staging');
    await page.fill('#impEnvName', ' Stage <b>2</b> ');
    await page.fill('#impEnvText', 'BASE_URL=https://stage.example.test\nAPI_TOKEN=abc\n');
    await page.click('#btnImportGo');
    await waitUntil(page, () => !document.getElementById('importBackdrop').classList.contains('open'));
    const env = await page.evaluate(() => Core.state.environments.find((e) => e.id === Core.state.activeEnvId));
    assert.equal(s.rpcLog.filter((e) => e.path === '/rpc/import/env').at(-1).body.name, ' Stage <b>2</b> ');
    assert.ok(env.variables.some((v) => v.key === 'BASE_URL' && v.value === 'https://stage.example.test'));
    assert.match((await toast(page)).text, /^Imported /);
    assert.equal(await page.$eval('#envLabel', (e) => e.textContent), env.name);

    // A Postman environment file.
    const envFile = path.join(files, 'pm.postman_environment.json');
    fs.writeFileSync(envFile, JSON.stringify(POSTMAN_ENV));
    await openImport(page, 'dotenv');
    await backend.command('dialog ' + envFile);
    await page.click('#btnEnvFile');
    await waitUntil(page, () => !document.getElementById('importBackdrop').classList.contains('open'));
    assert.ok(await page.evaluate(() => Core.state.environments.find((e) => e.id === Core.state.activeEnvId).variables.some((v) => v.key === 'host')));

    // Text that holds no pair is refused with the backend's message.
    await openImport(page, 'dotenv');
    await page.fill('#impEnvText', 'nothing here');
    await page.click('#btnImportGo');
    await waitUntil(page, () => document.getElementById('toast').classList.contains('err'));
    assert.equal((await toast(page)).text, 'Không tìm thấy cặp KEY=VALUE nào hợp lệ.');
    await screenshot(page, 'import-env');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    fs.rmSync(files, { recursive: true, force: true });
  }
});

// A failed import call says that the call failed (no reply, or the HTTP status of a reply
// that is not JSON), never that the input was wrong; a refusal says why; the input stays to
// try again.
test('a failed import call is told as the failure of the call, not of the input', async (t) => {
  const s = await session(t);
  try {
    const { page } = s;
    const failures = [
      { name: 'no reply', answer: (route) => route.abort(), toast: /^Import failed: no reply from the backend \(.+\)$/ },
      {
        name: 'HTTP 500 with a text body',
        answer: (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'Internal error' }),
        toast: /^Import failed: HTTP 500\b.*, reply not JSON$/,
      },
      // A refusal of the input still gives the backend's reason alone.
      {
        name: 'HTTP 400 with the backend\'s reason',
        answer: (route) => route.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"Invalid JSON"}' }),
        toast: /^Invalid JSON$/,
      },
    ];
    // Each import: its route, and how it is started with input the backend would take.
    const imports = [
      { name: 'cURL pasted into the URL field', route: '/rpc/curl/parse', field: '#urlInput', text: 'curl https://x.test/a' },
      { name: 'cURL tab', route: '/rpc/curl/parse', tab: 'curl', field: '#curlInputArea', text: 'curl https://x.test/a' },
      { name: 'OpenAPI tab', route: '/rpc/import/openapi', tab: 'openapi', field: '#openapiText', text: OPENAPI_JSON },
      { name: 'Postman tab', route: '/rpc/import/collection', tab: 'postman', field: '#postmanText', text: JSON.stringify(POSTMAN) },
      { name: 'environment tab', route: '/rpc/import/env', tab: 'dotenv', field: '#impEnvText', text: 'BASE_URL=https://x.test' },
    ];
    for (const imp of imports) {
      if (imp.tab) {
        if (!(await importOpen(page))) await page.click('#btnOpenImport');
        await page.click(`#importTabs [data-key="${imp.tab}"]`);
      }
      for (const failure of failures) {
        const row = imp.name + ', ' + failure.name;
        await page.route('**' + imp.route, failure.answer);
        await page.$eval('#toast', (e) => { e.textContent = ''; });
        await page.fill(imp.field, imp.text);
        if (imp.tab) await page.click('#btnImportGo');
        await waitUntil(page, () => document.getElementById('toast').textContent !== '');
        const shown = await toast(page);
        assert.match(shown.text, failure.toast, row);
        assert.equal(shown.err, true, row);
        await waitUntil(page, (f) => document.querySelector(f.field).value === f.text && (!f.tab || !document.getElementById('btnImportGo').disabled), imp);
        assert.equal(await importOpen(page), !!imp.tab, row);
        await page.unroute('**' + imp.route, failure.answer);
      }
    }
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('collection export to the clipboard and to a picked file', async (t) => {
  const s = await session(t, prepareData);
  const files = tempDir('sorvel-export-');
  try {
    const { page, backend } = s;
    const colId = 'c0000000-0000-4000-8000-000000000001';
    await page.evaluate((id) => ImportExport.exportCollectionAction(id, 'postman', false), colId);
    assert.equal((await toast(page)).text, 'Copied Postman JSON to clipboard');
    const copied = JSON.parse(await clipboard(page));
    assert.equal(copied.info.name, 'Core API');
    assert.equal(copied.item[0].name, 'Get user');

    const target = path.join(files, 'core.json');
    await backend.command('dialog ' + target);
    await page.evaluate((id) => ImportExport.exportCollectionAction(id, 'sorvel', true), colId);
    // The toast names the file chosen in the dialog, not the suggested name.
    assert.equal((await toast(page)).text, 'Saved core.json');
    assert.equal(JSON.parse(fs.readFileSync(target, 'utf8')).name, 'Core API');

    await backend.command('dialog-cancel');
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await page.evaluate((id) => ImportExport.exportCollectionAction(id, 'postman', true), colId);
    assert.equal((await toast(page)).text, '');

    await page.evaluate(() => ImportExport.exportCollectionAction('00000000-0000-4000-8000-000000000000', 'postman', false));
    assert.deepEqual(await toast(page), { text: 'Không tìm thấy Collection', err: true });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    fs.rmSync(files, { recursive: true, force: true });
  }
});

test('snippet dialog: languages, variable resolution, copy, and only the latest reply drawn', async (t) => {
  const s = await session(t, prepareData);
  try {
    const { page } = s;
    await page.evaluate(() => {
      const col = Core.state.collections[0];
      TabActions.openRequestInTab(JSON.parse(JSON.stringify(col.requests[0])), col.id);
    });
    await page.click('#btnOpenCodegen');
    const snippet = () => page.$eval('#codegenPre', (e) => e.textContent);
    await waitUntil(page, () => document.getElementById('codegenPre'));
    assert.equal(await page.$eval('#codegenTabs [data-key="fetch"]', (e) => e.classList.contains('active')), true);
    assert.match(await snippet(), /fetch\("https:\/\/dev\.example\.test\/users\/1"/);
    assert.match(await snippet(), /Bearer tok-123/);

    const expected = { axios: /axios/, python: /requests/, go: /http\.NewRequest/, dart: /http/, curl: /^curl /, fetch: /fetch\(/ };
    for (const [lang, re] of Object.entries(expected)) {
      await page.click(`#codegenTabs [data-key="${lang}"]`);
      await waitUntil(page, (l) => document.getElementById('codegenPre').getAttribute('data-lang') === l, lang);
      assert.match(await snippet(), re, lang);
    }

    // Unresolved: the placeholders stay.
    await page.click('#chkCodegenResolve');
    await waitUntil(page, () => document.getElementById('codegenPre').textContent.includes('{{host}}'));
    assert.equal(s.rpcLog.filter((e) => e.path === '/rpc/codegen').at(-1).body.resolve_vars, false);
    assert.equal(await page.$eval('#chkCodegenResolve', (e) => e.checked), false);

    await page.click('#btnCopySnippet');
    await waitUntil(page, () => document.getElementById('toast').textContent === 'Copied code snippet');
    assert.match(await clipboard(page), /\{\{host\}\}\/users\/1/);
    // A refused clipboard call is a failure, not "Copied".
    await page.route('**/rpc/clipboard/write', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Internal error"}' }));
    await page.click('#btnCopySnippet');
    await waitUntil(page, () => document.getElementById('toast').textContent.startsWith('Copy failed'));
    await page.unroute('**/rpc/clipboard/write');

    // A slow reply to an earlier switch never replaces the later one.
    let releaseFirst;
    const firstHeld = new Promise((r) => { releaseFirst = r; });
    let calls = 0;
    await page.route('**/rpc/codegen', async (route) => {
      calls += 1;
      if (calls === 1) await firstHeld;
      await route.continue();
    });
    await page.click('#codegenTabs [data-key="python"]');
    await page.click('#codegenTabs [data-key="go"]');
    await waitUntil(page, () => document.getElementById('codegenPre').getAttribute('data-lang') === 'go');
    releaseFirst();
    await new Promise((r) => setTimeout(r, 300));
    await waitUntil(page, () => true);
    assert.equal(await page.$eval('#codegenPre', (e) => e.getAttribute('data-lang')), 'go');
    assert.match(await snippet(), /http\.NewRequest/);
    await page.unroute('**/rpc/codegen');

    // An unknown language shows the backend's message, which is what Copy copies.
    await page.evaluate(() => { Core.state.codegenLang = 'cobol'; Codegen.renderCodegenBody(); });
    await waitUntil(page, () => document.getElementById('codegenPre').getAttribute('data-lang') === 'cobol');
    assert.match(await snippet(), /^Ngôn ngữ chưa hỗ trợ: cobol$/);
    await screenshot(page, 'codegen');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('the import and snippet dialogs keep their top through every tab, so a click lands on the tab aimed at', async (t) => {
  const s = await session(t, prepareData);
  try {
    const { page } = s;
    await page.evaluate(() => {
      const col = Core.state.collections[0];
      TabActions.openRequestInTab(JSON.parse(JSON.stringify(col.requests[0])), col.id);
    });
    // Each tab's content is drawn once its own text is there.
    const drawn = {
      import: (key) => document.querySelector('#importTabs .dialog-tab.active').dataset.key === key &&
        !!document.querySelector('#importBody .imp-text'),
      codegen: (key) => !!document.querySelector(`#codegenPre[data-lang="${key}"]`),
    };
    const dialogs = [
      { name: 'import', open: '#btnOpenImport', close: '#btnCloseImport', backdrop: 'importBackdrop', tabs: 'importTabs' },
      { name: 'codegen', open: '#btnOpenCodegen', close: '#btnCloseCodegen', backdrop: 'codegenBackdrop', tabs: 'codegenTabs' },
    ];
    for (const d of dialogs) {
      await page.click(d.open);
      const keys = await page.$$eval(`#${d.tabs} .dialog-tab`, (els) => els.map((e) => e.dataset.key));
      await waitUntil(page, drawn[d.name], keys[0]);
      const top = () => page.$eval(`#${d.backdrop} .dialog`, (e) => e.getBoundingClientRect().top);
      const first = await top();
      // Where each tab was when the dialog opened: each is clicked there in turn.
      const spots = await page.$$eval(`#${d.tabs} .dialog-tab`, (els) => els.map((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      }));
      for (const i of [...keys.keys()].slice(1).concat([0])) {
        await page.mouse.click(spots[i].x, spots[i].y);
        assert.equal(await page.$eval('#' + d.backdrop, (e) => e.classList.contains('open')), true, d.name + ' ' + keys[i]);
        assert.equal(await page.$eval(`#${d.tabs} .dialog-tab.active`, (e) => e.dataset.key), keys[i], d.name + ' tab clicked');
        await waitUntil(page, drawn[d.name], keys[i]);
        const now = await top();
        assert.ok(Math.abs(now - first) <= 1, `${d.name} ${keys[i]}: top ${now}, opened at ${first}`);
      }
      // A window shorter than the dialog: it stays inside the window and its body scrolls.
      await page.setViewportSize({ width: 1000, height: 300 });
      const fit = await page.$eval(`#${d.backdrop} .dialog`, (e) => {
        const r = e.getBoundingClientRect();
        const body = e.querySelector('.dialog-body');
        body.scrollTop = 40;
        return { top: r.top, bottom: r.bottom, scrolled: body.scrollTop };
      });
      assert.ok(fit.top >= 0 && fit.bottom <= 300, `${d.name} in a short window: ${fit.top}..${fit.bottom}`);
      assert.equal(fit.scrolled, 40, d.name + ' body scrolls');
      await page.setViewportSize({ width: 1320, height: 820 });
      await page.click(d.close);
    }
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
