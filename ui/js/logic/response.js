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

  // Lines of a text and, for each line that opens a foldable block, the block.
  function buildPrettyCodeModel(text) {
    const lines = String(text).split('\n');
    const blocks = new Map();
    const open = [];
    for (let i = 0; i < lines.length; i++) {
      const t = lines[i].trim();
      if (t === '') continue;
      const first = t[0];
      if ((first === '}' || first === ']') && open.length) {
        const top = open[open.length - 1];
        if ((top.openChar === '{' && first === '}') || (top.openChar === '[' && first === ']')) {
          open.pop();
          blocks.set(top.start, {
            start: top.start,
            end: i,
            openChar: top.openChar,
            closeChar: first,
            trailingComma: t.endsWith(','),
            innerCount: i - top.start - 1,
          });
        }
      }
      const last = t[t.length - 1];
      if (last === '{' || last === '[') open.push({ start: i, openChar: last });
    }
    return { lines: lines, blocks: blocks };
  }

  function getPrettyCodeModel(resp) {
    const m = memo(resp);
    if (!m.codeModel) m.codeModel = buildPrettyCodeModel(getPrettyText(resp));
    return m.codeModel;
  }

  // Lines cut into entries of at most 420 characters; only the first piece of a line
  // carries its number.
  function chunkLines(lines) {
    const out = [];
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i];
      if (line.length <= CHUNK) {
        out.push({ num: i + 1, text: line, line: i });
        continue;
      }
      for (let at = 0; at < line.length; at += CHUNK) {
        out.push({ num: at === 0 ? i + 1 : null, text: line.slice(at, at + CHUNK), line: i });
      }
    }
    return out;
  }

  function getPlainChunkedLines(resp, isRaw) {
    const m = memo(resp);
    const key = isRaw ? 'rawChunks' : 'prettyChunks';
    if (!m[key]) {
      const src = isRaw ? String(resp.body_raw == null ? '' : resp.body_raw) : getPrettyText(resp);
      m[key] = chunkLines(src.split('\n'));
    }
    return m[key];
  }

  // Lower-cased texts of a row list, made once per list for filtering.
  function loweredTexts(rows) {
    if (!rows.__lower) {
      Object.defineProperty(rows, '__lower', {
        value: rows.map(function (r) { return r.text.toLowerCase(); }),
        enumerable: false,
      });
    }
    return rows.__lower;
  }

  // The rows the pretty-json view shows: one per model line, except that a line too long
  // to highlight is cut into chunks like the plain views.
  function prettyJsonRows(model) {
    if (!model.rows) {
      const rows = [];
      for (let i = 0; i < model.lines.length; i++) {
        const line = model.lines[i];
        if (line.length <= LINE_HIGHLIGHT_LIMIT) {
          rows.push({ num: i + 1, text: line, line: i });
        } else {
          for (let at = 0; at < line.length; at += CHUNK) {
            rows.push({ num: at === 0 ? i + 1 : null, text: line.slice(at, at + CHUNK), line: i, long: true });
          }
        }
      }
      Object.defineProperty(model, 'rows', { value: rows, enumerable: false });
    }
    return model.rows;
  }

  // Indices (into rows) of the rows on screen: with a filter every matching row, folding
  // ignored; without one every row but the inner and closing lines of folded blocks.
  function visibleRowIndices(rows, filter, blocks, folded) {
    const out = [];
    if (filter) {
      const lower = loweredTexts(rows);
      for (let i = 0; i < rows.length; i++) if (lower[i].indexOf(filter) >= 0) out.push(i);
      return out;
    }
    if (!blocks || !folded || folded.size === 0) {
      for (let i = 0; i < rows.length; i++) out.push(i);
      return out;
    }
    let skipUntilLine = -1;
    for (let i = 0; i < rows.length; i++) {
      const line = rows[i].line;
      if (line <= skipUntilLine) continue;
      out.push(i);
      if (rows[i].num !== null && folded.has(line) && blocks.has(line)) skipUntilLine = blocks.get(line).end;
    }
    return out;
  }

  // The slice of visible rows to draw for a scroll position.
  function virtualWindow(scrollTop, viewportHeight, count) {
    const height = viewportHeight > 0 ? viewportHeight : 540;
    const first = Math.floor(Math.max(0, scrollTop) / ROW_HEIGHT);
    const last = Math.ceil((Math.max(0, scrollTop) + height) / ROW_HEIGHT);
    return {
      from: Math.max(0, first - OVERSCAN),
      to: Math.min(count, last + OVERSCAN),
    };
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
  // so a late reply never ends a newer send.
  function applySendReply(tab, callId, reply) {
    const r = reply && typeof reply === 'object' ? reply : {};
    if (r.cancelled && tab.inFlightId !== callId) return { dropped: true };
    if (tab.inFlightId === callId) tab.inFlightId = null;
    const lists = {};
    if (Array.isArray(r.history)) lists.history = r.history;
    if (Array.isArray(r.environments)) lists.environments = r.environments;
    if (Object.prototype.hasOwnProperty.call(r, 'active_env_id')) lists.activeEnvId = r.active_env_id || null;
    if (r.ok === true) {
      tab.response = r.response || null;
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
    getPrettyText: getPrettyText,
    buildPrettyCodeModel: buildPrettyCodeModel,
    getPrettyCodeModel: getPrettyCodeModel,
    chunkLines: chunkLines,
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
