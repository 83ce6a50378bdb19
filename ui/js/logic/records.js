// Record makers and row rules for the request records the page edits.
// Pure functions: nothing here touches the DOM, so node can load this file for tests.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'SSE', 'WS'];

  function randomHex() {
    return Math.floor(Math.random() * 16);
  }

  // The platform's random UUID when it has one; otherwise a version-4-shaped text.
  function uid() {
    const c = root.crypto;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, function (ch) {
      const r = randomHex();
      return (ch === 'x' ? r : (r & 0x3) | 0x8).toString(16);
    });
  }

  function emptyKv() {
    return { enabled: true, key: '', value: '', description: '' };
  }

  function emptyMultipart() {
    return { enabled: true, key: '', value: '', is_file: false };
  }

  function emptyExtractor() {
    return { enabled: true, source: 'body', path: '', variable: '', secret: false };
  }

  function isBlankText(s) {
    return String(s == null ? '' : s).trim() === '';
  }

  function isExtractorBlank(e) {
    if (!e) return true;
    return isBlankText(e.variable) && (e.source === 'status' || isBlankText(e.path));
  }

  function defaultBody() {
    return { body_type: 'none', raw: '', url_encoded: [emptyKv()], multipart: [emptyMultipart()] };
  }

  // The message a WebSocket request starts with. It is given to the request when it becomes a
  // WebSocket one without body text, and kept like a typed one: the box shows the request's
  // text as it is, so a box the user emptied stays empty through redraws and restarts.
  const WS_DEFAULT_MESSAGE = '{\n  "type": "ping"\n}';

  function becomeWebSocket(req) {
    req.method = 'WS';
    if (req.body && typeof req.body === 'object' && (req.body.raw == null || req.body.raw === '')) req.body.raw = WS_DEFAULT_MESSAGE;
    return req;
  }

  function createBlankRequest() {
    return {
      id: uid(),
      name: 'Untitled',
      method: 'GET',
      url: '',
      params: [emptyKv()],
      headers: [{ enabled: true, key: 'Accept', value: '*/*', description: '' }, emptyKv()],
      auth: { type: 'none' },
      body: defaultBody(),
      extractors: [emptyExtractor()],
      on_401_refresh_request_id: null,
    };
  }

  // A row list needs a trailing blank row when it is missing, empty, or ends in a row with
  // a key or a value (untrimmed: a row of blanks still counts as typed text).
  function needsTrailingRow(rows) {
    if (!Array.isArray(rows) || rows.length === 0) return true;
    const last = rows[rows.length - 1] || {};
    return (last.key != null && last.key !== '') || (last.value != null && last.value !== '');
  }

  function withTrailingRow(rows, make) {
    const list = Array.isArray(rows) ? rows : [];
    if (needsTrailingRow(list)) list.push(make());
    return list;
  }

  // Gives a request its editing form in place: every row list ends in one blank row.
  function normalizeRows(req) {
    if (!req || typeof req !== 'object') return req;
    req.params = withTrailingRow(req.params, emptyKv);
    req.headers = withTrailingRow(req.headers, emptyKv);
    if (!req.body || typeof req.body !== 'object') {
      req.body = { body_type: 'none', raw: '', url_encoded: [], multipart: [] };
    }
    req.body.url_encoded = withTrailingRow(req.body.url_encoded, emptyKv);
    req.body.multipart = withTrailingRow(req.body.multipart, emptyMultipart);
    if (!Array.isArray(req.extractors)) req.extractors = [];
    const ex = req.extractors;
    if (ex.length === 0 || !isExtractorBlank(ex[ex.length - 1])) ex.push(emptyExtractor());
    if (!Array.isArray(req.folder_path)) req.folder_path = [];
    if (req.on_401_refresh_request_id === undefined) req.on_401_refresh_request_id = null;
    return req;
  }

  function deepCopy(v) {
    return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
  }

  // Folder path and leaf name as shown to the user; legacy names may carry their folders
  // as "A / B / Leaf".
  function getEffectiveFolderAndName(req) {
    const r = req || {};
    const name = typeof r.name === 'string' ? r.name : '';
    const url = typeof r.url === 'string' ? r.url : '';
    const path = Array.isArray(r.folder_path) ? r.folder_path : [];
    if (path.length > 0) {
      return { path: path.slice(), name: name || url || 'Untitled' };
    }
    if (name.indexOf(' / ') >= 0) {
      const parts = name.split(' / ').map(function (p) { return p.trim(); })
        .filter(function (p) { return p !== ''; });
      if (parts.length >= 2) {
        return { path: parts.slice(0, -1), name: parts[parts.length - 1] };
      }
    }
    const leaf = (name !== '' && name !== 'Untitled') ? name : (url || 'Untitled');
    return { path: [], name: leaf };
  }

  function formatFullRequestPath(req) {
    const fn = getEffectiveFolderAndName(req);
    return fn.path.length ? fn.path.concat([fn.name]).join(' / ') : fn.name;
  }

  // For markup the page builds itself; the single quote is escaped too so that the result
  // is safe inside attributes quoted either way.
  function escapeHtml(s) {
    if (s === null || s === undefined) return '';
    return String(s)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  Object.assign(L, {
    METHODS: METHODS,
    uid: uid,
    emptyKv: emptyKv,
    emptyMultipart: emptyMultipart,
    emptyExtractor: emptyExtractor,
    isBlankText: isBlankText,
    isExtractorBlank: isExtractorBlank,
    createBlankRequest: createBlankRequest,
    WS_DEFAULT_MESSAGE: WS_DEFAULT_MESSAGE,
    becomeWebSocket: becomeWebSocket,
    normalizeRows: normalizeRows,
    deepCopy: deepCopy,
    getEffectiveFolderAndName: getEffectiveFolderAndName,
    formatFullRequestPath: formatFullRequestPath,
    escapeHtml: escapeHtml,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
