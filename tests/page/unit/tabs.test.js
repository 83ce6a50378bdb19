'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/tabs.js');

const req = (fields) => Object.assign(L.createBlankRequest(), fields);
const tab = (fields, opts) => L.makeTab(req(fields), opts);

test('makeTab sets exactly the tab fields', () => {
  const r = req({});
  assert.deepEqual(L.makeTab(r), {
    request: r, collectionId: null, dirty: false, reqSubTab: 'params', respSubTab: 'body',
    inFlightId: null, response: null, lastError: null, respFilter: '',
  });
  const t = L.makeTab(r, { collectionId: 'c', dirty: 1, reqSubTab: 'body', respSubTab: 'timing' });
  assert.equal(t.collectionId, 'c');
  assert.equal(t.dirty, true);
  assert.equal(t.reqSubTab, 'body');
  assert.equal(t.respSubTab, 'timing');
});

test('tabTitle', () => {
  const cases = [
    [{ name: 'Short', url: 'u' }, 'Short'],
    [{ name: '  Padded  ', url: 'u' }, 'Padded'],
    [{ name: 'x'.repeat(22), url: '' }, 'x'.repeat(22)],
    [{ name: 'y'.repeat(23), url: '' }, 'y'.repeat(22) + '…'],
    [{ name: 'List Posts (GET + Params)', url: '' }, 'List Posts (GET + Para…'],
    [{ name: '', url: 'https://api.example.com/v1/users' }, 'https://api.example.co…'],
    [{ name: '   ', url: 'h' }, 'h'],
    [{ name: '', url: '' }, 'Untitled'],
    [{}, 'Untitled'],
    [{ name: '😀'.repeat(23) }, '😀'.repeat(22) + '…'],
  ];
  for (const [r, want] of cases) assert.equal(L.tabTitle(r), want, JSON.stringify(r));
});

test('isPristineTab', () => {
  const cases = [
    [tab({}), true],
    [tab({}, { dirty: true }), false],
    [tab({ url: 'h' }), false],
    [tab({}, { collectionId: 'c' }), false],
    [undefined, false],
  ];
  cases.forEach(([t, want], i) => assert.equal(L.isPristineTab(t), want, 'case ' + i));
});

test('planOpenRequest', () => {
  const saved = req({ id: 'r1', url: 'h' });
  const cases = [
    { name: 'pristine active tab is replaced', tabs: [tab({})], active: 0, req: saved, col: 'c1', want: { action: 'replace', index: 0 } },
    { name: 'dirty active tab: append', tabs: [tab({}, { dirty: true })], active: 0, req: saved, col: 'c1', want: { action: 'append', index: 1 } },
    { name: 'already open in that collection: switch',
      tabs: [tab({ url: 'a' }), L.makeTab(req({ id: 'r1' }), { collectionId: 'c1' }), tab({})], active: 2, req: saved, col: 'c1',
      want: { action: 'switch', index: 1 } },
    { name: 'same id in another collection: not a switch',
      tabs: [L.makeTab(req({ id: 'r1' }), { collectionId: 'c2' })], active: 0, req: saved, col: 'c1', want: { action: 'append', index: 1 } },
    { name: 'no collection never switches',
      tabs: [L.makeTab(req({ id: 'r1', url: 'h' }))], active: 0, req: saved, col: null, want: { action: 'append', index: 1 } },
  ];
  for (const c of cases) assert.deepEqual(L.planOpenRequest(c.tabs, c.active, c.req, c.col), c.want, c.name);
});

test('tabForOpenedRequest picks the sub-tab from the body type', () => {
  const withBody = req({ body: { body_type: 'json', raw: '{}' } });
  assert.equal(L.tabForOpenedRequest(withBody, 'c').reqSubTab, 'body');
  assert.equal(L.tabForOpenedRequest(req({}), null).reqSubTab, 'params');
  const t = L.tabForOpenedRequest(withBody, 'c');
  assert.equal(t.request, withBody);
  assert.equal(t.collectionId, 'c');
  assert.equal(t.respSubTab, 'body');
  assert.equal(t.dirty, false);
});

test('detachTabsOfDeletedRequests: tabs whose request is gone turn unsaved and leave the collection', () => {
  const cols = [{ id: 'c1', requests: [{ id: 'r1' }] }, { id: 'c2', requests: [] }];
  const tabs = [
    tab({ id: 'r1' }, { collectionId: 'c1' }),
    tab({ id: 'r2' }, { collectionId: 'c1' }),
    tab({ id: 'r1' }, { collectionId: 'c2' }),
    tab({ id: 'r3' }, { collectionId: 'gone', dirty: true }),
    tab({ id: 'r4' }),
  ];
  assert.equal(L.detachTabsOfDeletedRequests(tabs, cols), 3);
  assert.deepEqual(tabs.map((t) => [t.collectionId, t.dirty]),
    [['c1', false], [null, true], [null, true], [null, true], [null, false]]);
  assert.equal(L.detachTabsOfDeletedRequests(tabs, cols), 0);
});

test('closeTabAt', () => {
  const five = ['a', 'b', 'c', 'd', 'e'];
  const cases = [
    { name: 'left of active keeps the number', tabs: five, active: 2, idx: 0, want: { tabs: ['b', 'c', 'd', 'e'], activeIdx: 2 } },
    { name: 'the active one', tabs: five, active: 2, idx: 2, want: { tabs: ['a', 'b', 'd', 'e'], activeIdx: 2 } },
    { name: 'last while active', tabs: five, active: 4, idx: 4, want: { tabs: ['a', 'b', 'c', 'd'], activeIdx: 3 } },
    { name: 'right of active', tabs: five, active: 1, idx: 3, want: { tabs: ['a', 'b', 'c', 'e'], activeIdx: 1 } },
    { name: 'only one tab', tabs: ['a'], active: 0, idx: 0, want: null },
    { name: 'index out of range', tabs: five, active: 0, idx: 7, want: null },
  ];
  for (const c of cases) assert.deepEqual(L.closeTabAt(c.tabs, c.active, c.idx), c.want, c.name);
});

test('tabsFromBootstrap', () => {
  const savedReq = { id: 's1', name: 'Saved', method: 'POST', url: 'h', params: [], headers: [] };
  const cases = [
    { name: 'saved tabs, index capped',
      reply: { open_tabs: [{ request: savedReq, collection_id: 'c', dirty: true, req_sub_tab: 'headers', resp_sub_tab: 'timing' },
                           { request: savedReq }], active_tab_idx: 9 },
      check: (out) => {
        assert.equal(out.tabs.length, 2);
        assert.equal(out.activeTabIdx, 1);
        assert.equal(out.tabs[0].collectionId, 'c');
        assert.equal(out.tabs[0].dirty, true);
        assert.equal(out.tabs[0].reqSubTab, 'headers');
        assert.equal(out.tabs[0].respSubTab, 'timing');
        assert.equal(out.tabs[1].collectionId, null);
        assert.equal(out.tabs[1].dirty, false);
        assert.equal(out.tabs[1].reqSubTab, 'params');
        assert.equal(out.tabs[1].respSubTab, 'body');
        assert.equal(out.tabs[0].request.params.length, 1, 'rows normalised');
        assert.notEqual(out.tabs[0].request, savedReq, 'deep copy');
      } },
    { name: 'missing index is 0', reply: { open_tabs: [{ request: savedReq }] },
      check: (out) => assert.equal(out.activeTabIdx, 0) },
    { name: 'first request of the first collection',
      reply: { open_tabs: [], collections: [{ id: 'c1', requests: [savedReq] }, { id: 'c2', requests: [] }] },
      check: (out) => {
        assert.equal(out.tabs.length, 1);
        assert.equal(out.tabs[0].request.id, 's1');
        assert.equal(out.tabs[0].collectionId, 'c1');
        assert.equal(out.tabs[0].dirty, false);
        assert.equal(out.tabs[0].reqSubTab, 'params');
      } },
    { name: 'empty first collection gives a blank tab',
      reply: { collections: [{ id: 'c1', requests: [] }, { id: 'c2', requests: [savedReq] }] },
      check: (out) => {
        assert.equal(out.tabs[0].request.name, 'Untitled');
        assert.equal(out.tabs[0].collectionId, null);
      } },
    { name: 'nothing at all', reply: {},
      check: (out) => {
        assert.equal(out.tabs.length, 1);
        assert.equal(out.tabs[0].request.method, 'GET');
        assert.equal(out.activeTabIdx, 0);
      } },
  ];
  for (const c of cases) c.check(L.tabsFromBootstrap(c.reply), c.name);
});

test('cloneRequestForBackend cuts the URL at its first "?" and copies deeply', () => {
  const t = tab({ url: 'https://h/p?x=1?y' });
  const copy = L.cloneRequestForBackend(t);
  assert.equal(copy.url, 'https://h/p');
  assert.equal(t.request.url, 'https://h/p?x=1?y');
  copy.params.push({});
  assert.notEqual(copy.params.length, t.request.params.length);
});

test('a stored save clears the unsaved mark only when the tab still holds what was sent', () => {
  // Each case: edits before the saves go out (one save each), then edits made while they are
  // on their way, the order the saves are answered in, and the mark left.
  const cases = [
    ['nothing typed meanwhile', ['abc'], [], [0], false],
    ['keys typed after the save went out', ['abc'], ['abcdef'], [0], true],
    ['keys typed, then undone', ['abc'], ['abcdef', 'abc'], [0], false],
    ['two saves answered in order', ['abc', 'abcdef'], [], [0, 1], false],
    ['the older save answered last', ['abc', 'abcdef'], [], [1, 0], false],
    ['the newer save alone answered, then a key', ['abc', 'abcdef'], ['abcdefg'], [1, 0], true],
  ];
  for (const [name, saved, typedAfter, order, dirty] of cases) {
    const t = tab({ url: 'https://api.test/x' }, { dirty: true });
    const saves = saved.map((url) => {
      t.request.url = 'https://api.test/' + url;
      return { sent: L.cloneRequestForBackend(t), ticket: L.tabCallTicket(t, 'save') };
    });
    typedAfter.forEach((url) => { t.request.url = 'https://api.test/' + url; });
    order.forEach((i) => L.markStored(t, saves[i].sent, saves[i].ticket));
    assert.equal(t.dirty, dirty, name);
  }
  // Keys in another order are the same request.
  assert.equal(L.requestFingerprint({ a: 1, b: { c: 2, d: [{ e: 1, f: 2 }] } }),
    L.requestFingerprint({ b: { d: [{ f: 2, e: 1 }], c: 2 }, a: 1 }));
});

test('workspacePayload', () => {
  const tabs = [
    L.makeTab(req({ id: 'a', url: 'h?q=1' }), { collectionId: 'c', dirty: true, reqSubTab: 'auth', respSubTab: 'diff' }),
    Object.assign(tab({ id: 'b' }), { reqSubTab: '', respSubTab: undefined, response: { status: 200 } }),
  ];
  const cases = [
    [5, 1], [1, 1], [0, 0], [undefined, 0],
  ];
  for (const [active, want] of cases) {
    const p = L.workspacePayload(tabs, active);
    assert.equal(p.active_tab_idx, want);
    assert.deepEqual(Object.keys(p.open_tabs[0]), ['request', 'collection_id', 'dirty', 'req_sub_tab', 'resp_sub_tab']);
    assert.equal(p.open_tabs[0].request.url, 'h');
    assert.equal(p.open_tabs[0].collection_id, 'c');
    assert.equal(p.open_tabs[0].dirty, true);
    assert.equal(p.open_tabs[0].req_sub_tab, 'auth');
    assert.equal(p.open_tabs[0].resp_sub_tab, 'diff');
    assert.equal(p.open_tabs[1].collection_id, null);
    assert.equal(p.open_tabs[1].req_sub_tab, 'params');
    assert.equal(p.open_tabs[1].resp_sub_tab, 'body');
    assert.equal(JSON.stringify(p).includes('"status"'), false, 'responses are not saved');
  }
  assert.deepEqual(L.workspacePayload([], 3), { open_tabs: [], active_tab_idx: 0 });
});

test('bodyTextTooLarge counts the bytes the body text takes in the call', () => {
  const max = L.MAX_BODY_TEXT_BYTES;
  assert.equal(max, 63 * 1024 * 1024);
  const body = (raw) => req({ body: { body_type: 'raw_text', raw: raw, url_encoded: [], multipart: [] } });
  const cases = [
    ['empty', '', false],
    ['ASCII at the limit', 'x'.repeat(max), false],
    ['ASCII one byte over', 'x'.repeat(max + 1), true],
    ['quotes take two bytes: at the limit', '"'.repeat(max / 2), false],
    ['quotes over', '"'.repeat(max / 2) + 'x', true],
    ['two-byte characters over', 'é'.repeat(max / 2) + 'x', true],
    ['other control characters take six', '\u0001'.repeat(max / 6 + 1), true],
    ['three-byte characters over, fewer units than bytes', '€'.repeat(max / 3 + 1), true],
    ['pairs: four bytes for two units', '😀'.repeat(max / 4), false],
    ['pairs over', '😀'.repeat(max / 4) + 'x', true],
    ['lone surrogates are escaped in six bytes', '\ud800'.repeat(max / 6 + 1), true],
  ];
  for (const [name, raw, want] of cases) assert.equal(L.bodyTextTooLarge(body(raw)), want, name);
  assert.equal(L.bodyTextTooLarge(req({})), false);
  // The count is what the call holds.
  for (const s of ['aé€😀', '"\\\n\t', '\u0001\u001f', '\ud800x\udc00', 'x\u2028']) {
    assert.equal(L.jsonEscapedLength(s), Buffer.byteLength(JSON.stringify(s)) - 2, JSON.stringify(s));
  }
});
