// Tab records and the rules for opening, closing and restoring tabs, and the workspace
// payload that saves them. Pure functions over plain data.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.normalizeRows && typeof require === 'function') require('./records.js');
  if (!L.cutAtQuery && typeof require === 'function') require('./url.js');
  if (!L.answerGates && typeof require === 'function') require('./latest.js');

  const TITLE_MAX = 22;

  // Every way of making a tab sets exactly these fields.
  function makeTab(request, opts) {
    const o = opts || {};
    return {
      request: request,
      collectionId: o.collectionId || null,
      dirty: !!o.dirty,
      reqSubTab: o.reqSubTab || 'params',
      respSubTab: o.respSubTab || 'body',
      inFlightId: null,
      response: null,
      lastError: null,
      respFilter: '',
    };
  }

  // The request name trimmed, else its URL, else "Untitled".
  function requestTitle(req) {
    const r = req || {};
    const name = String(r.name == null ? '' : r.name).trim();
    return name || String(r.url == null ? '' : r.url) || 'Untitled';
  }

  function tabTitle(req) {
    const title = requestTitle(req);
    const chars = Array.from(title);
    return chars.length > TITLE_MAX ? chars.slice(0, TITLE_MAX).join('') + '…' : title;
  }

  // A tab nobody has touched: it may be replaced by the next request opened.
  function isPristineTab(tab) {
    if (!tab) return false;
    const url = tab.request && tab.request.url;
    return !tab.dirty && !url && !tab.collectionId;
  }

  // Decides where a request opened from a collection or an import goes.
  function planOpenRequest(tabs, activeIdx, req, colId) {
    const list = Array.isArray(tabs) ? tabs : [];
    if (colId && req) {
      for (let i = 0; i < list.length; i++) {
        const t = list[i];
        if (t.collectionId === colId && t.request && t.request.id === req.id) {
          return { action: 'switch', index: i };
        }
      }
    }
    if (isPristineTab(list[activeIdx])) return { action: 'replace', index: activeIdx };
    return { action: 'append', index: list.length };
  }

  function tabForOpenedRequest(req, colId) {
    const hasBody = req && req.body && req.body.body_type && req.body.body_type !== 'none';
    return makeTab(req, {
      collectionId: colId || null,
      reqSubTab: hasBody ? 'body' : 'params',
      respSubTab: 'body',
    });
  }

  // Returns the tabs and active index after closing tab idx, or null when nothing closes.
  function closeTabAt(tabs, activeIdx, idx) {
    const list = Array.isArray(tabs) ? tabs : [];
    if (list.length <= 1 || idx < 0 || idx >= list.length) return null;
    const rest = list.slice(0, idx).concat(list.slice(idx + 1));
    let active = activeIdx;
    if (active > rest.length - 1) active = rest.length - 1;
    if (active < 0) active = 0;
    return { tabs: rest, activeIdx: active };
  }

  // After a delete: a tab whose request no longer lives in its collection belongs to no
  // collection and is unsaved, so it never reads "Saved" and a save asks where to go.
  // Returns how many tabs changed.
  function detachTabsOfDeletedRequests(tabs, collections) {
    const cols = Array.isArray(collections) ? collections : [];
    let changed = 0;
    (Array.isArray(tabs) ? tabs : []).forEach(function (tab) {
      if (!tab || !tab.collectionId) return;
      const col = cols.find(function (c) { return c && c.id === tab.collectionId; });
      const reqs = col && Array.isArray(col.requests) ? col.requests : [];
      const id = tab.request && tab.request.id;
      if (reqs.some(function (r) { return r && r.id === id; })) return;
      tab.collectionId = null;
      tab.dirty = true;
      changed++;
    });
    return changed;
  }

  function capIndex(idx, length) {
    const n = Number.isInteger(idx) && idx > 0 ? idx : 0;
    return length > 0 ? Math.min(n, length - 1) : 0;
  }

  // The tabs the page opens with, from the bootstrap reply.
  function tabsFromBootstrap(reply) {
    const r = reply || {};
    const saved = Array.isArray(r.open_tabs) ? r.open_tabs : [];
    if (saved.length > 0) {
      const tabs = saved.map(function (entry) {
        const e = entry || {};
        return makeTab(L.normalizeRows(L.deepCopy(e.request) || L.createBlankRequest()), {
          collectionId: e.collection_id || null,
          dirty: !!e.dirty,
          reqSubTab: e.req_sub_tab || 'params',
          respSubTab: e.resp_sub_tab || 'body',
        });
      });
      return { tabs: tabs, activeTabIdx: capIndex(r.active_tab_idx, tabs.length) };
    }
    const cols = Array.isArray(r.collections) ? r.collections : [];
    const first = cols[0];
    if (first && Array.isArray(first.requests) && first.requests.length > 0) {
      const req = L.normalizeRows(L.deepCopy(first.requests[0]));
      return { tabs: [makeTab(req, { collectionId: first.id || null })], activeTabIdx: 0 };
    }
    return { tabs: [makeTab(L.createBlankRequest())], activeTabIdx: 0 };
  }

  // The copy of a tab's request the backend sees: the query lives in params, so the URL
  // is cut at its first "?".
  function cloneRequestForBackend(tab) {
    const req = L.deepCopy(tab && tab.request) || L.createBlankRequest();
    req.url = L.cutAtQuery(req.url);
    return req;
  }

  // What a tab shows from its calls (the response, the preview line, the saved mark) takes an
  // answer only when no call for the same thing started later has been answered already.
  const tabGates = new WeakMap();

  function gatesOf(tab) {
    let gates = tabGates.get(tab);
    if (!gates) {
      gates = L.answerGates();
      tabGates.set(tab, gates);
    }
    return gates;
  }

  // A ticket for a call about to start whose answer becomes the tab's `what`.
  function tabCallTicket(tab, what) {
    return gatesOf(tab).next(what);
  }

  // True when the answer to `ticket` is the newest of the tab's `what`.
  function takeTabAnswer(tab, what, ticket) {
    return gatesOf(tab).take(what, ticket);
  }

  // A request as compared for the unsaved mark: the copy a save sends, keys in one order.
  function requestFingerprint(req) {
    return JSON.stringify(req, function (key, value) {
      if (!value || typeof value !== 'object' || Array.isArray(value)) return value;
      const sorted = {};
      Object.keys(value).sort().forEach(function (k) { sorted[k] = value[k]; });
      return sorted;
    });
  }

  // A save of the tab's request (`sent`, from cloneRequestForBackend) was stored: the tab is
  // saved only when it holds exactly that now. Keys typed while the save was on its way keep
  // it unsaved, and an answer older than one already taken changes nothing.
  function markStored(tab, sent, ticket) {
    if (!takeTabAnswer(tab, 'save', ticket)) return;
    tab.dirty = requestFingerprint(cloneRequestForBackend(tab)) !== requestFingerprint(sent);
  }

  function workspacePayload(tabs, activeIdx) {
    const list = Array.isArray(tabs) ? tabs : [];
    return {
      open_tabs: list.map(function (tab) {
        return {
          request: cloneRequestForBackend(tab),
          collection_id: tab.collectionId || null,
          dirty: !!tab.dirty,
          req_sub_tab: tab.reqSubTab || 'params',
          resp_sub_tab: tab.respSubTab || 'body',
        };
      }),
      active_tab_idx: capIndex(activeIdx, list.length),
    };
  }

  // The backend takes a call of at most 64 MiB, and the body text travels in it escaped as
  // JSON. The page refuses body text whose escaped form would leave less than 1 MiB of the call
  // for the rest of the request, so a body the backend would refuse is not uploaded first.
  const MAX_CALL_BYTES = 64 * 1024 * 1024;
  const MAX_BODY_TEXT_BYTES = MAX_CALL_BYTES - 1024 * 1024;
  const BODY_TOO_LARGE = 'Request body too large';

  // The bytes a string takes in the call: JSON-escaped (JSON.stringify's escapes: two bytes for
  // " \ and the short control escapes, six for other control characters and lone surrogates),
  // then UTF-8.
  function jsonEscapedLength(s) {
    let n = 0;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x80) {
        if (c === 0x22 || c === 0x5c || c === 8 || c === 9 || c === 10 || c === 12 || c === 13) n += 2;
        else n += c < 0x20 ? 6 : 1;
      } else if (c < 0x800) {
        n += 2;
      } else if ((c & 0xfc00) === 0xd800 && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        n += 4;
        i++;
      } else {
        n += (c & 0xf800) === 0xd800 ? 6 : 3;
      }
    }
    return n;
  }

  // True when the request's body text would not fit its call; counted only when its length
  // leaves it in doubt (one to six bytes for each UTF-16 unit).
  function bodyTextTooLarge(request) {
    const raw = request && request.body && typeof request.body.raw === 'string' ? request.body.raw : '';
    if (raw.length > MAX_BODY_TEXT_BYTES) return true;
    if (raw.length * 6 <= MAX_BODY_TEXT_BYTES) return false;
    return jsonEscapedLength(raw) > MAX_BODY_TEXT_BYTES;
  }

  Object.assign(L, {
    TITLE_MAX: TITLE_MAX,
    MAX_BODY_TEXT_BYTES: MAX_BODY_TEXT_BYTES,
    BODY_TOO_LARGE: BODY_TOO_LARGE,
    makeTab: makeTab,
    requestTitle: requestTitle,
    tabTitle: tabTitle,
    isPristineTab: isPristineTab,
    planOpenRequest: planOpenRequest,
    tabForOpenedRequest: tabForOpenedRequest,
    closeTabAt: closeTabAt,
    detachTabsOfDeletedRequests: detachTabsOfDeletedRequests,
    capIndex: capIndex,
    tabsFromBootstrap: tabsFromBootstrap,
    cloneRequestForBackend: cloneRequestForBackend,
    tabCallTicket: tabCallTicket,
    takeTabAnswer: takeTabAnswer,
    requestFingerprint: requestFingerprint,
    markStored: markStored,
    workspacePayload: workspacePayload,
    jsonEscapedLength: jsonEscapedLength,
    bodyTextTooLarge: bodyTextTooLarge,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
