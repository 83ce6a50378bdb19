// Responses as the page shows them: the memoised parse and pretty text, the pretty code
// model with its foldable blocks, chunked lines, the rows the virtual viewer shows, the
// window it draws, and how a send's reply changes a tab.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const CHUNK = 420;
  const ROW_HEIGHT = 20;
  const OVERSCAN = 18;
  const LINE_HIGHLIGHT_LIMIT = 2000;
  const FILTER_DELAY_SIZE = 65536;
  const FILTER_DELAY_MS = 160;

  // Remembered values live on the response record itself, out of sight of JSON.stringify,
  // for exactly as long as the response.
  function memo(resp) {
    if (!Object.prototype.hasOwnProperty.call(resp, '__sorvelMemo')) {
      Object.defineProperty(resp, '__sorvelMemo', { value: {}, enumerable: false, writable: false });
    }
    return resp.__sorvelMemo;
  }

  // Media types whose bodies are bytes, not text (an SVG image is text).
  const BINARY_TYPE = /^(image|audio|video|font)\/|octet-stream|\/pdf|zip|gzip|x-tar|x-7z|x-rar|protobuf|msgpack|wasm|vnd\.ms-|officedocument/;
  const TEXT_TYPE = /^text\/|json|xml|javascript|ecmascript|x-www-form-urlencoded|yaml|csv|html/;
  const SNIFF_CHARS = 4096;

  // Whether the start of a body looks like bytes: a NUL, or more than one character in ten
  // a replacement character (invalid UTF-8) or a control character other than blanks.
  function looksBinary(text, nulOnly) {
    const sample = String(text == null ? '' : text).slice(0, SNIFF_CHARS);
    let odd = 0;
    for (let i = 0; i < sample.length; i++) {
      const c = sample.charCodeAt(i);
      if (c === 0) return true;
      if (c === 0xfffd || (c < 0x20 && c !== 9 && c !== 10 && c !== 13 && c !== 12)) odd++;
    }
    return !nulOnly && odd * 10 > sample.length;
  }

  // What the body pane says instead of drawing a binary body as text, or null for text:
  // the content type and the size.
  function binaryBodyInfo(resp) {
    if (!resp || resp.is_json) return null;
    const type = String(resp.content_type == null ? '' : resp.content_type).trim();
    const essence = type.toLowerCase().split(';')[0].trim();
    const binary = TEXT_TYPE.test(essence) || /\+xml$/.test(essence)
      ? looksBinary(resp.body_raw, true)
      : BINARY_TYPE.test(essence) || looksBinary(resp.body_raw, false);
    if (!binary) return null;
    return { contentType: essence || 'unknown type', size: String(resp.human_size == null ? '' : resp.human_size) };
  }

  function getParsedJson(resp) {
    if (!resp || typeof resp !== 'object') return { ok: false, value: undefined };
    const m = memo(resp);
    if (!m.parsed) {
      m.parsed = { ok: false, value: undefined };
      if (resp.is_json) {
        try {
          m.parsed = { ok: true, value: JSON.parse(String(resp.body_raw == null ? '' : resp.body_raw)) };
        } catch (e) {
          m.parsed = { ok: false, value: undefined };
        }
      }
    }
    return m.parsed;
  }

  // Bodies from this size up are drawn first from their start (PREVIEW_CHARS of it) while
  // the whole is still unparsed; JSON.parse of a 20 MB body takes a fifth of a second.
  const PREVIEW_MIN_CHARS = 1 << 20;
  const PREVIEW_CHARS = 64 * 1024;

  // The tree of a big JSON body's start, for a first drawing, when the whole is not parsed
  // yet: { parsed, cut } (see parseJsonPrefix), or null to parse the whole now. A filter
  // needs every value, so a filtered view always waits for the whole.
  function treePreview(resp, viewMode, filterText) {
    if (!resp || !resp.is_json || typeof resp.body_raw !== 'string' || resp.body_raw.length < PREVIEW_MIN_CHARS) return null;
    if ((viewMode || 'tree') !== 'tree' || String(filterText || '').trim() !== '') return null;
    if (memo(resp).parsed || typeof L.parseJsonPrefix !== 'function') return null;
    const start = L.parseJsonPrefix(resp.body_raw, PREVIEW_CHARS);
    return start ? { parsed: { ok: true, value: start.value }, cut: start.cut } : null;
  }

  const JSON_VIEWS = ['tree', 'graph', 'table'];

  // The body view a tab asks for. A view the user picked (`respViewAuto` false) stays with
  // the tab; otherwise each response opens in the default view: Tree for JSON, Pretty for
  // anything else.
  function preferredBodyView(tab, resp) {
    if (tab.respViewMode && !tab.respViewAuto) return tab.respViewMode;
    return resp && resp.is_json ? 'tree' : 'pretty';
  }

  // Settles the tab's view for a response once its parse is known: a JSON view falls back to
  // Pretty when the body did not parse, and that fallback is a default, not a choice, so the
  // next JSON response opens in Tree again.
  function settleBodyView(tab, resp, parsedOk) {
    const wanted = preferredBodyView(tab, resp);
    if (!parsedOk && JSON_VIEWS.indexOf(wanted) >= 0) {
      tab.respViewMode = 'pretty';
      tab.respViewAuto = true;
    } else if (wanted !== tab.respViewMode) {
      tab.respViewMode = wanted;
      tab.respViewAuto = true;
    }
    return tab.respViewMode;
  }

  // The user picked a view: it stays for the responses that follow.
  function chooseBodyView(tab, mode) {
    tab.respViewMode = mode;
    tab.respViewAuto = false;
  }

  function getPrettyText(resp) {
    if (!resp) return '';
    if (typeof resp.body_pretty === 'string' && resp.body_pretty !== '') return resp.body_pretty;
    const m = memo(resp);
    if (m.pretty === undefined) {
      const p = getParsedJson(resp);
      m.pretty = p.ok ? JSON.stringify(p.value, null, 2) : String(resp.body_raw == null ? '' : resp.body_raw);
    }
    return m.pretty;
  }

  function isBlankCode(c) {
    return c === 32 || c === 9 || c === 13 || c === 10 || c === 11 || c === 12 || c === 0xA0 || c === 0xFEFF;
  }

  // Where each line of a text starts, plus one entry past the end (text length + 1), so
  // that line i is text.slice(starts[i], starts[i + 1] - 1). No line strings are made:
  // bodies of millions of lines are expected.
  function lineStarts(text) {
    let n = 1;
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n++;
    const starts = new Int32Array(n + 1);
    let k = 1;
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts[k++] = at + 1;
    starts[n] = text.length + 1;
    return starts;
  }

  // The lines of a text and, for each line that opens a foldable block, the block.
  function buildPrettyCodeModel(text) {
    const src = String(text);
    const starts = lineStarts(src);
    const lineCount = starts.length - 1;
    const blocks = new Map();
    const open = [];
    for (let i = 0; i < lineCount; i++) {
      let a = starts[i];
      let b = starts[i + 1] - 2;
      while (a <= b && isBlankCode(src.charCodeAt(a))) a++;
      if (a > b) continue;
      while (b > a && isBlankCode(src.charCodeAt(b))) b--;
      const first = src[a];
      if ((first === '}' || first === ']') && open.length) {
        const top = open[open.length - 1];
        if ((top.openChar === '{' && first === '}') || (top.openChar === '[' && first === ']')) {
          open.pop();
          blocks.set(top.start, {
            start: top.start,
            end: i,
            openChar: top.openChar,
            closeChar: first,
            trailingComma: src[b] === ',',
            innerCount: i - top.start - 1,
          });
        }
      }
      const last = src[b];
      if (last === '{' || last === '[') open.push({ start: i, openChar: last });
    }
    return { text: src, starts: starts, lineCount: lineCount, blocks: blocks };
  }

  function modelLine(model, i) {
    return model.text.slice(model.starts[i], model.starts[i + 1] - 1);
  }

  function getPrettyCodeModel(resp) {
    const m = memo(resp);
    if (!m.codeModel) m.codeModel = buildPrettyCodeModel(getPrettyText(resp));
    return m.codeModel;
  }

  // A row table over a text: row i is text.slice(begin[i], end[i]). Lines up to `limit`
  // characters are one row; a longer line is cut into rows of 420 characters, of which only
  // the first carries the line's number. Without a long line rows and lines coincide.
  function rowTable(text, starts, limit) {
    const lineCount = starts.length - 1;
    let extra = 0;
    for (let i = 0; i < lineCount; i++) {
      const len = starts[i + 1] - 1 - starts[i];
      if (len > limit) extra += Math.ceil(len / CHUNK) - 1;
    }
    if (extra === 0) return { text: text, count: lineCount, starts: starts, begin: null, end: null, lineOf: null, numbered: null, cut: null };
    const count = lineCount + extra;
    const begin = new Int32Array(count);
    const end = new Int32Array(count);
    const lineOf = new Int32Array(count);
    const numbered = new Uint8Array(count);
    const cut = new Uint8Array(count);
    let r = 0;
    for (let i = 0; i < lineCount; i++) {
      const a = starts[i];
      const b = starts[i + 1] - 1;
      if (b - a <= limit) {
        begin[r] = a; end[r] = b; lineOf[r] = i; numbered[r] = 1;
        r++;
        continue;
      }
      for (let at = a; at < b; at += CHUNK) {
        begin[r] = at; end[r] = Math.min(b, at + CHUNK); lineOf[r] = i; numbered[r] = at === a ? 1 : 0; cut[r] = 1;
        r++;
      }
    }
    return { text: text, count: count, starts: starts, begin: begin, end: end, lineOf: lineOf, numbered: numbered, cut: cut };
  }

  function rowBegin(rows, i) {
    return rows.begin ? rows.begin[i] : rows.starts[i];
  }

  function rowEnd(rows, i) {
    return rows.end ? rows.end[i] : rows.starts[i + 1] - 1;
  }

  function rowText(rows, i) {
    return rows.text.slice(rowBegin(rows, i), rowEnd(rows, i));
  }

  function rowLine(rows, i) {
    return rows.lineOf ? rows.lineOf[i] : i;
  }

  // The gutter number of a row, or null for the continuation of a cut line.
  function rowNum(rows, i) {
    if (rows.numbered && !rows.numbered[i]) return null;
    return rowLine(rows, i) + 1;
  }

  // Whether a row is a piece of a line that was cut (such rows are not highlighted).
  function rowIsCut(rows, i) {
    return !!(rows.cut && rows.cut[i]);
  }

  // The rows as plain records (for tests and small lists).
  function rowList(rows) {
    const out = [];
    for (let i = 0; i < rows.count; i++) out.push({ num: rowNum(rows, i), text: rowText(rows, i), line: rowLine(rows, i) });
    return out;
  }

  function chunkLines(text) {
    const src = String(text);
    return rowTable(src, lineStarts(src), CHUNK);
  }

  function getPlainChunkedLines(resp, isRaw) {
    const m = memo(resp);
    const key = isRaw ? 'rawChunks' : 'prettyChunks';
    if (!m[key]) m[key] = chunkLines(isRaw ? String(resp.body_raw == null ? '' : resp.body_raw) : getPrettyText(resp));
    return m[key];
  }

  // The rows the pretty-json view shows: one per model line, except that a line too long
  // to highlight is cut like the plain views.
  function prettyJsonRows(model) {
    if (!model.rows) {
      Object.defineProperty(model, 'rows', { value: rowTable(model.text, model.starts, LINE_HIGHLIGHT_LIMIT), enumerable: false });
    }
    return model.rows;
  }

  // The lower-cased text, made once per table; null when lowering would move characters
  // (then rows are lowered one by one).
  function loweredText(rows) {
    if (rows.lower === undefined) {
      const lower = rows.text.toLowerCase();
      Object.defineProperty(rows, 'lower', { value: lower.length === rows.text.length ? lower : null, enumerable: false });
    }
    return rows.lower;
  }

  // The row holding text offset p (rows are in text order).
  function rowAt(rows, p) {
    let lo = 0;
    let hi = rows.count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (rowBegin(rows, mid) <= p) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  function matchingRows(rows, filter) {
    const out = [];
    const lower = loweredText(rows);
    if (lower === null) {
      for (let i = 0; i < rows.count; i++) if (rowText(rows, i).toLowerCase().indexOf(filter) >= 0) out.push(i);
      return out;
    }
    // The text is searched, not the rows: a match may span the cuts of a long line, and
    // then every row it touches shows.
    const len = filter.length;
    let from = 0;
    for (;;) {
      const p = lower.indexOf(filter, from);
      if (p < 0) break;
      const first = rowAt(rows, p);
      const last = rowAt(rows, p + len - 1);
      for (let r = first; r <= last; r++) if (out.length === 0 || out[out.length - 1] < r) out.push(r);
      // Later matches that end inside row `last` add no row.
      from = Math.max(p + 1, rowEnd(rows, last) - len + 1);
    }
    return out;
  }

  // The rows on screen: with a filter every matching row, folding ignored; without one
  // every row but the inner and closing lines of folded blocks. Returns the row indices, or
  // null when every row shows (no list is built for that).
  function visibleRowIndices(rows, filter, blocks, folded) {
    if (filter) return Int32Array.from(matchingRows(rows, filter));
    if (!blocks || !folded || folded.size === 0) return null;
    const out = [];
    let skipUntilLine = -1;
    for (let i = 0; i < rows.count; i++) {
      const line = rowLine(rows, i);
      if (line <= skipUntilLine) {
        // Jump over a folded block in one step when rows and lines coincide.
        if (!rows.lineOf) i = skipUntilLine;
        continue;
      }
      out.push(i);
      if (rowNum(rows, i) !== null && folded.has(line) && blocks.has(line)) skipUntilLine = blocks.get(line).end;
    }
    return Int32Array.from(out);
  }

  // Browsers cap an element's height; past this the list keeps this height and scroll
  // positions map proportionally onto rows.
  const MAX_LIST_PX = 8000000;

  // The rows to draw for a scroll position: visible positions [from, to), the pixel top of
  // position `from`, and the list's height.
  function virtualWindow(scrollTop, viewportHeight, count) {
    const height = viewportHeight > 0 ? viewportHeight : 540;
    const top = Math.max(0, scrollTop);
    const full = count * ROW_HEIGHT;
    if (full <= MAX_LIST_PX) {
      const first = Math.floor(top / ROW_HEIGHT);
      const last = Math.ceil((top + height) / ROW_HEIGHT);
      const from = Math.max(0, first - OVERSCAN);
      return { from: from, to: Math.min(count, last + OVERSCAN), top: from * ROW_HEIGHT, height: Math.max(1, full) };
    }
    const maxScroll = Math.max(1, MAX_LIST_PX - height);
    const ratio = Math.min(1, top / maxScroll);
    const firstExact = ratio * Math.max(0, count - height / ROW_HEIGHT);
    const first = Math.floor(firstExact);
    const from = Math.max(0, first - OVERSCAN);
    const to = Math.min(count, Math.ceil(firstExact + height / ROW_HEIGHT) + OVERSCAN);
    return { from: from, to: to, top: top + (from - firstExact) * ROW_HEIGHT, height: MAX_LIST_PX };
  }

  function filterDelayMs(sizeBytes) {
    return Number(sizeBytes) > FILTER_DELAY_SIZE ? FILTER_DELAY_MS : 0;
  }

  function statusClass(status) {
    const s = Number(status);
    if (s >= 500) return 'err';
    if (s >= 400) return 'warn';
    return 'ok';
  }

  function statusText(resp) {
    const text = resp && resp.status_text ? String(resp.status_text) : '';
    return text ? resp.status + ' ' + text : String(resp ? resp.status : '');
  }

  // The Send button's face for a tab: its class, label and whether a spinner shows.
  function sendButtonFace(tab) {
    const t = tab || {};
    const session = t.streamSession;
    const method = t.request ? t.request.method : 'GET';
    if (session && session.connected) return { className: 'btn-send cancelling', label: 'Disconnect', spinner: false };
    if (t.inFlightId) return { className: 'btn-send cancelling', label: 'Cancel', spinner: true };
    if (method === 'WS') return { className: 'btn-send', label: 'Connect', spinner: false };
    if (method === 'SSE') return { className: 'btn-send', label: 'Stream', spinner: false };
    return { className: 'btn-send', label: 'Send', spinner: false };
  }

  function capturedNames(vars) {
    return (Array.isArray(vars) ? vars : []).map(function (v) {
      return '{{' + (v && v.variable != null ? v.variable : '') + '}}';
    }).join(', ');
  }

  // The toast after a successful send, telling what chaining did (null: none).
  function chainToastText(refreshedVia, extractedVars) {
    const vars = Array.isArray(extractedVars) ? extractedVars : [];
    if (refreshedVia && vars.length) return 'Refreshed via ' + refreshedVia + ' • Updated ' + capturedNames(vars);
    if (refreshedVia) return 'Auto-refreshed via ' + refreshedVia;
    if (vars.length) return 'Updated ' + capturedNames(vars);
    return null;
  }

  // Applies a "/rpc/send" reply to the tab that sent it. Returns what the page must do:
  // { dropped } for a stale cancelled reply, else { toast, isErr, lists } where lists holds
  // the history, environments and active id the page takes over (a key is present only
  // when the reply had it). The in-flight id is cleared only by the reply that carries it,
  // so a late reply never ends a newer send. `ticket` (from tabCallTicket(tab, 'response') as
  // the call started) lets the response and error through only when no send started later
  // has been answered already: a cancelled send's late answer leaves the newer one shown.
  function applySendReply(tab, callId, reply, ticket) {
    const r = reply && typeof reply === 'object' ? reply : {};
    if (r.cancelled && tab.inFlightId !== callId) return { dropped: true };
    if (tab.inFlightId === callId) tab.inFlightId = null;
    const lists = {};
    if (Array.isArray(r.history)) lists.history = r.history;
    if (Array.isArray(r.environments)) lists.environments = r.environments;
    if (Object.prototype.hasOwnProperty.call(r, 'active_env_id')) lists.activeEnvId = r.active_env_id || null;
    if (!r.cancelled && !L.takeTabAnswer(tab, 'response', ticket)) {
      return { dropped: false, lists: lists, toast: null, isErr: false };
    }
    if (r.ok === true) {
      tab.response = r.response || null;
      // A filter typed for the previous response would hide parts of this one.
      tab.respFilter = '';
      tab.lastError = null;
      tab.lastRefreshedVia = r.refreshed_via || null;
      tab.lastExtractedVars = Array.isArray(r.extracted_vars) ? r.extracted_vars : [];
      return { dropped: false, lists: lists, toast: chainToastText(tab.lastRefreshedVia, tab.lastExtractedVars), isErr: false };
    }
    if (!r.cancelled) {
      tab.lastError = typeof r.error === 'string' && r.error !== '' ? r.error : 'Request failed';
      tab.lastRefreshedVia = null;
      tab.lastExtractedVars = [];
    }
    return { dropped: false, lists: lists, toast: null, isErr: false };
  }

  // A send call that never got a reply (network failure, a reply that is not JSON): the
  // tab leaves its in-flight state when this call is still the one running.
  function applySendFailure(tab, callId, err) {
    if (tab.inFlightId === callId) tab.inFlightId = null;
    const why = err && err.message ? err.message : String(err == null ? 'unknown error' : err);
    return 'Send failed: ' + why;
  }

  Object.assign(L, {
    CHUNK: CHUNK,
    ROW_HEIGHT: ROW_HEIGHT,
    OVERSCAN: OVERSCAN,
    LINE_HIGHLIGHT_LIMIT: LINE_HIGHLIGHT_LIMIT,
    getParsedJson: getParsedJson,
    treePreview: treePreview,
    binaryBodyInfo: binaryBodyInfo,
    preferredBodyView: preferredBodyView,
    settleBodyView: settleBodyView,
    chooseBodyView: chooseBodyView,
    getPrettyText: getPrettyText,
    buildPrettyCodeModel: buildPrettyCodeModel,
    getPrettyCodeModel: getPrettyCodeModel,
    chunkLines: chunkLines,
    rowTable: rowTable,
    lineStarts: lineStarts,
    modelLine: modelLine,
    rowText: rowText,
    rowLine: rowLine,
    rowNum: rowNum,
    rowIsCut: rowIsCut,
    rowList: rowList,
    MAX_LIST_PX: MAX_LIST_PX,
    getPlainChunkedLines: getPlainChunkedLines,
    prettyJsonRows: prettyJsonRows,
    visibleRowIndices: visibleRowIndices,
    virtualWindow: virtualWindow,
    filterDelayMs: filterDelayMs,
    statusClass: statusClass,
    statusText: statusText,
    sendButtonFace: sendButtonFace,
    capturedNames: capturedNames,
    chainToastText: chainToastText,
    applySendReply: applySendReply,
    applySendFailure: applySendFailure,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
