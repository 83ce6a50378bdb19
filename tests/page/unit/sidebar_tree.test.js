'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/sidebar_tree.js');

const r = (id, name, extra) => Object.assign({ id: id, name: name, method: 'GET', url: 'https://x.test/' + id }, extra || {});

// Rows as short texts: "C name", "F depth name count open|closed", "R depth leaf".
function brief(rows) {
  return rows.map((row) => {
    if (row.kind === 'col') return 'C ' + row.name + (row.collapsed ? ' (collapsed)' : '');
    if (row.kind === 'folder') return 'F' + row.depth + ' ' + row.name + ' ' + row.count + ' ' + (row.open ? 'open' : 'closed');
    return 'R' + row.depth + ' ' + row.leaf + (row.active ? ' *' : '');
  });
}

const demo = {
  id: 'c1', name: 'Demo',
  folders: [['Users'], ['Empty'], ['Users', 'Admin']],
  requests: [
    r('r1', 'List', { folder_path: ['Users'] }),
    r('r2', 'Get admin', { folder_path: ['Users', 'Admin'] }),
    r('r3', 'Orders / Open / Mine'),
    r('r4', 'Root request'),
    r('r5', 'Untitled', { url: 'https://x.test/plain' }),
  ],
};

test('tree: folders from paths, legacy names, counts, empty declared folders', () => {
  const out = L.buildCollectionRows([demo], { folderOpenState: {}, collapsedCols: {} });
  assert.equal(out.empty, null);
  // Three top folders (Users, Empty, Orders): all start closed.
  assert.deepEqual(brief(out.rows), [
    'C Demo',
    'F0 Users 2 closed',
    'F0 Empty 0 closed',
    'F0 Orders 1 closed',
    'R0 Root request',
    'R0 https://x.test/plain',
  ]);
});

test('tree: the active request opens the folders on its path only', () => {
  const out = L.buildCollectionRows([demo], {
    activeColId: 'c1', activeReqId: 'r2', activePath: ['Users', 'Admin'],
  });
  assert.deepEqual(brief(out.rows), [
    'C Demo',
    'F0 Users 2 open',
    'F1 Admin 1 open',
    'R2 Get admin *',
    'R1 List',
    'F0 Empty 0 closed',
    'F0 Orders 1 closed',
    'R0 Root request',
    'R0 https://x.test/plain',
  ]);
  // The same path in another collection opens nothing here.
  const other = L.buildCollectionRows([demo], { activeColId: 'c2', activePath: ['Users'] });
  assert.equal(brief(other.rows)[1], 'F0 Users 2 closed');
});

test('tree: one top folder opens everything, nested ones too; stored state wins', () => {
  const col = { id: 'c', name: 'One', requests: [r('a', 'A', { folder_path: ['x', 'y'] }), r('b', 'B')] };
  assert.deepEqual(brief(L.buildCollectionRows([col], {}).rows), ['C One', 'F0 x 1 open', 'F1 y 1 open', 'R2 A', 'R0 B']);
  const stored = L.buildCollectionRows([col], { folderOpenState: { 'c::x/y': false } });
  assert.deepEqual(brief(stored.rows), ['C One', 'F0 x 1 open', 'F1 y 1 closed', 'R0 B']);
});

test('tree: collapsed collections show only their row unless a query is typed', () => {
  const col = { id: 'c', name: 'One', requests: [r('a', 'Alpha')] };
  assert.deepEqual(brief(L.buildCollectionRows([col], { collapsedCols: { c: true } }).rows), ['C One (collapsed)']);
  assert.deepEqual(brief(L.buildCollectionRows([col], { collapsedCols: { c: true }, query: 'alp' }).rows), ['C One', 'R0 Alpha']);
});

test('filter: full path, URL and collection name, trimmed and case-blind', () => {
  const cols = [demo, { id: 'c2', name: 'Billing', folders: [['Invoices']], requests: [r('b1', 'Pay', { url: 'https://pay.test/now' })] }];
  const cases = [
    ['', ['C Demo', 'C Billing']],
    ['  ADMIN ', ['C Demo', 'F0 Users 1 open', 'F1 Admin 1 open', 'R2 Get admin']],
    ['orders / open', ['C Demo', 'F0 Orders 1 open', 'F1 Open 1 open', 'R2 Mine']],
    ['pay.test', ['C Billing', 'R0 Pay']],
    ['invoices', ['C Billing', 'F0 Invoices 0 open']],
    // A collection name match shows everything in it, expanded.
    ['billing', ['C Billing', 'F0 Invoices 0 open', 'R0 Pay']],
    ['nothing-like-this', []],
  ];
  for (const [q, want] of cases) {
    const rows = brief(L.buildCollectionRows(cols, { query: q }).rows);
    if (q === '') assert.deepEqual(rows.filter((x) => x.startsWith('C ')), want);
    else assert.deepEqual(rows, want, q);
  }
});

test('no collections, no history', () => {
  assert.deepEqual(L.buildCollectionRows([], {}), { rows: [], empty: 'No collections' });
  assert.deepEqual(L.buildHistoryRows([], ''), { rows: [], empty: 'No history' });
});

test('history: filter on URL or name, label with enabled params', () => {
  const h = [
    { id: 'h1', request: { name: 'Users', url: 'https://a.test/users', params: [{ enabled: true, key: 'page', value: '2' }, { enabled: false, key: 'x', value: 'y' }] } },
    { id: 'h2', request: { name: 'Health', url: '' } },
  ];
  const all = L.buildHistoryRows(h, '');
  assert.deepEqual(all.rows.map((x) => x.label), ['https://a.test/users?page=2', 'Health']);
  assert.deepEqual(L.buildHistoryRows(h, 'HEAL').rows.map((x) => x.entry.id), ['h2']);
  assert.deepEqual(L.buildHistoryRows(h, 'a.test').rows.map((x) => x.entry.id), ['h1']);
  assert.equal(L.buildHistoryRows(h, 'zzz').empty, 'No history');
});

test('history: an entry that keeps only the start of its texts says so', () => {
  const entry = (raw, cut, fields) => ({ id: 'h', request: r('a', 'A', Object.assign({ body: { body_type: 'raw_text', raw: raw } }, fields)), cut_body_bytes: cut });
  const note = (kept, sent) => 'History keeps only the first ' + kept + ' of this request\'s body, header and parameter text; the request sent had ' + sent + '.';
  const row = (key, value) => ({ enabled: true, key: key, value: value, description: '' });
  const form = (type, rows) => ({ body: { body_type: type, raw: '', url_encoded: type === 'form_url_encoded' ? rows : [], multipart: type === 'multipart' ? rows : [] } });
  const cases = [
    [entry('x'.repeat(262144), 62914560), note('256.00 KB', '60.00 MB')],
    [entry('\u00e9'.repeat(500), 307200), note('1000 B', '300.00 KB')],
    [entry('ab', 1048578, { headers: [row('X-Big', 'h'.repeat(2048)), row('', '')], params: [row('q', 'p'.repeat(1024))] }),
      note('3.00 KB', '1.00 MB')],
    [entry('', 1048576, form('form_url_encoded', [row('a', 'u'.repeat(1536))])), note('1.50 KB', '1.00 MB')],
    [entry('', 1048576, form('multipart', [{ enabled: true, key: 'f', value: '/tmp/a-long-path.bin', is_file: true },
      { enabled: true, key: 'note', value: 'm'.repeat(100), is_file: false }])), note('100 B', '1.00 MB')],
    [entry('small', undefined), ''],
    [{ id: 'h' }, ''],
    [null, ''],
  ];
  for (const [e, want] of cases) assert.equal(L.historyBodyCutNote(e), want);
});

// As the backend counts them: only what the send put on the wire, whatever else the entry
// still holds from other body types, disabled rows or rows without a name.
test('history: the cut note counts only the texts that were sent', () => {
  const row = (key, value, enabled) => ({ enabled: enabled !== false, key: key, value: value, description: '' });
  const field = (key, value, enabled) => ({ enabled: enabled !== false, key: key, value: value, is_file: false });
  const entry = (type, body, fields) => ({
    id: 'h', cut_body_bytes: 1048576,
    request: r('a', 'A', Object.assign({ body: Object.assign({ body_type: type, raw: '', url_encoded: [], multipart: [] }, body) }, fields)),
  });
  const kept = (note) => note.replace(/^History keeps only the first (.*) of this .*$/, '$1');
  const stale = 's'.repeat(300 * 1024);
  const cases = [
    ['multipart beside the raw text from before the switch',
      entry('multipart', { raw: stale, multipart: [{ enabled: true, key: 'f', value: '/tmp/a.bin', is_file: true }, field('note', 'm'.repeat(1024))] }), '1.00 KB'],
    ['raw text beside form rows', entry('raw_text', { raw: 'r'.repeat(2048), url_encoded: [row('a', stale)], multipart: [field('b', stale)] }), '2.00 KB'],
    ['json body', entry('json', { raw: 'j'.repeat(100), url_encoded: [row('a', stale)] }), '100 B'],
    ['url-encoded rows, one disabled, one unnamed',
      entry('form_url_encoded', { raw: stale, url_encoded: [row('a', 'u'.repeat(512)), row('b', stale, false), row(' \u0085', stale), row('', '')] }), '512 B'],
    ['no body', entry('none', { raw: stale, multipart: [field('b', stale)] }, { params: [row('q', 'p'.repeat(10))] }), '10 B'],
    ['disabled and unnamed parameters and headers',
      entry('raw_text', { raw: 'x' }, { params: [row('off', stale, false), row('q', 'p')], headers: [row('\u3000', stale), row('X-A', 'h')] }), '3 B'],
  ];
  for (const [name, e, want] of cases) assert.equal(kept(L.historyBodyCutNote(e)), want, name);
});

test('deep folder paths from a file do not overflow the stack', () => {
  const path = Array.from({ length: 20000 }, (_, i) => 'f' + i);
  const col = { id: 'c', name: 'Deep', requests: [r('a', 'Leaf', { folder_path: path })] };
  const rows = L.buildCollectionRows([col], {}).rows;
  assert.equal(rows.length, 1 + 20000 + 1);
  assert.equal(rows[rows.length - 1].depth, 20000);
});

test('layout and visible range', () => {
  const rows = [{ kind: 'col' }, { kind: 'folder' }, { kind: 'req' }, { kind: 'req' }, { kind: 'col' }];
  const lay = L.layoutRows(rows);
  assert.deepEqual(lay.offsets, [0, 32, 60, 91, 122]);
  assert.equal(lay.total, 154);
  const cases = [
    [0, 40, 0, { first: 0, end: 2 }],
    [61, 30, 0, { first: 2, end: 3 }],
    [91, 10, 0, { first: 3, end: 4 }],
    [200, 50, 0, { first: 4, end: 5 }],
    [61, 30, 40, { first: 0, end: 5 }],
  ];
  for (const [top, height, over, want] of cases) {
    assert.deepEqual(L.visibleRange(lay.offsets, lay.total, top, height, over), want, JSON.stringify([top, height, over]));
  }
  assert.deepEqual(L.visibleRange([], 0, 0, 100, 0), { first: 0, end: 0 });
});

test('folder keys and opening a path', () => {
  assert.equal(L.folderKey('c1', ['a', 'b']), 'c1::a/b');
  assert.deepEqual(L.openPathKeys('c1', ['a', 'b', 'c']), ['c1::a', 'c1::a/b', 'c1::a/b/c']);
  assert.deepEqual(L.openPathKeys('c1', []), []);
});

test('drop rules: before-request id and folders into themselves', () => {
  const cols = [{ id: 'c', requests: [r('a', 'A', { folder_path: ['f'] }), r('b', 'B'), r('c2', 'C', { folder_path: ['f'] })] }];
  const cases = [
    ['before-req', 'b', 'b'],
    ['after-req', 'a', 'b'],   // the next in stored order, though a folder groups a and c2
    ['after-req', 'c2', null], // the last request
    ['into-folder', 'a', null],
    ['into-col', null, null],
  ];
  for (const [mode, ref, want] of cases) assert.equal(L.beforeRequestIdFor(cols, mode, 'c', ref), want, mode + ' ' + ref);
  const refused = [
    [['a'], ['a'], 'c', true],
    [['a'], ['a', 'b'], 'c', true],
    [['a'], ['ab'], 'c', false],
    [['a', 'b'], ['a'], 'c', false],
    [['a'], ['a', 'b'], 'other', false],
  ];
  for (const [drag, row, rowCol, want] of refused) {
    assert.equal(L.folderDropRefused('c', drag, rowCol, row), want, JSON.stringify([drag, row, rowCol]));
  }
});

test('open tabs follow their requests', () => {
  const tabs = [
    { collectionId: 'c1', dirty: false, request: { id: 'r1', name: 'Old', folder_path: [] } },
    { collectionId: 'c1', dirty: true, request: { id: 'r2', name: 'Edited', folder_path: [] } },
    { collectionId: null, dirty: false, request: { id: 'r1', name: 'Loose copy', folder_path: [] } },
    { collectionId: 'c1', dirty: false, request: { id: 'gone', name: 'Gone', folder_path: ['x'] } },
  ];
  const cols = [
    { id: 'c1', requests: [r('r2', 'Stored 2', { folder_path: ['f'] })] },
    { id: 'c2', requests: [r('r1', 'New name', { folder_path: ['a', 'b'] })] },
  ];
  L.syncTabsWithCollections(tabs, cols);
  assert.deepEqual(tabs.map((t) => [t.collectionId, t.request.name, t.request.folder_path]), [
    ['c2', 'New name', ['a', 'b']],
    ['c1', 'Edited', ['f']],
    [null, 'Loose copy', []],
    ['c1', 'Gone', ['x']],
  ]);
  assert.notEqual(tabs[0].request.folder_path, cols[1].requests[0].folder_path);
});

test('save replies: clean only when the collection holds the request', () => {
  const cols = [{ id: 'c1', requests: [r('q', 'Q')] }];
  const cases = [
    [{ collections: cols, collection_id: 'c1' }, 'c1', true, null],
    [{ collections: cols, collection_id: 'c1', save_error: 'disk full' }, 'c1', false, 'Not saved to disk: disk full'],
    // Taken and held by the backend, which writes it itself.
    [{ collections: cols, collection_id: 'c1', save_error: 'disk full', unwritten: { count: 1, reason: 'disk full' } }, 'c1', true, null],
    [{ collections: cols, collection_id: 'c1', save_error: 'disk full', unwritten: { count: 0, reason: '' } }, 'c1', false,
      'Not saved to disk: disk full'],
    [{ ok: false, error: 'Không tìm thấy Collection', save_error: 'disk full', unwritten: { count: 1, reason: 'disk full' } }, 'c1',
      false, 'Không tìm thấy Collection'],
    [{ ok: false, error: 'Không tìm thấy Collection' }, 'c9', false, 'Không tìm thấy Collection'],
    [{ collections: cols, collection_id: 'c9' }, 'c9', false, 'Not saved: the collection no longer exists'],
    [{ collection_id: 'c1' }, 'c1', false, 'Could not save the request'],
    [{ error: 'Invalid JSON' }, 'c1', false, 'Invalid JSON'],
    [null, 'c1', false, 'Could not save the request'],
  ];
  for (const [reply, colId, saved, error] of cases) {
    const out = L.saveReplyOutcome(reply, colId, 'q');
    assert.equal(out.saved, saved, JSON.stringify(reply));
    assert.equal(out.error, error, JSON.stringify(reply));
    assert.equal(out.unwritten, saved && !!reply.save_error, JSON.stringify(reply));
  }
  // A new collection's id comes from the reply.
  assert.equal(L.saveReplyOutcome({ collections: cols, collection_id: 'c1' }, null, 'q').collectionId, 'c1');
});

test('rename answers and renamed request names', () => {
  const cases = [[null, 'A', null], ['  ', 'A', null], [' A ', 'A', null], [' B ', 'A', 'B'], ['x', '', 'x']];
  for (const [answer, cur, want] of cases) assert.equal(L.renameAnswer(answer, cur), want, JSON.stringify([answer, cur]));
  assert.equal(L.renamedRequestName({ name: 'A / B / Leaf', folder_path: [] }, 'New'), 'A / B / New');
  assert.equal(L.renamedRequestName({ name: 'Leaf', folder_path: ['A'] }, 'New'), 'New');
  assert.equal(L.renamedRequestName({ name: 'Leaf' }, 'New'), 'New');
});

test('context menu stays 8 px inside the window', () => {
  const cases = [
    [100, 100, 188, 200, 1000, 800, { left: 100, top: 100 }],
    [950, 780, 188, 200, 1000, 800, { left: 804, top: 592 }],
    [-5, -5, 188, 200, 1000, 800, { left: 8, top: 8 }],
  ];
  for (const [x, y, w, h, W, H, want] of cases) assert.deepEqual(L.clampMenuPosition(x, y, w, h, W, H), want);
});

test('filter cache follows edits of the same record', () => {
  const req = r('a', 'Alpha');
  const col = { id: 'c', name: 'C', requests: [req] };
  assert.equal(L.buildCollectionRows([col], { query: 'alpha' }).rows.length, 2);
  req.name = 'Beta';
  assert.equal(L.buildCollectionRows([col], { query: 'alpha' }).rows.length, 0);
  assert.equal(L.buildCollectionRows([col], { query: 'beta' }).rows.length, 2);
});
