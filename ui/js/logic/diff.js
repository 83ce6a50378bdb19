// Comparing two responses: the structural JSON diff with its visit budget, the line by
// line fallback, the meta bar's delta, and the environment compare's choices, banner and
// reply ordering.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.formatChildPath && typeof require === 'function') require('./json_tree.js');

  const DIFF_MAX_VISITS = 30000;
  const DIFF_TABLE_ROWS = 600;
  const LINE_DIFF_LINES = 4000;
  const LINE_DIFF_ROWS = 800;

  function typeName(v) {
    if (v === null) return 'null';
    if (Array.isArray(v)) return 'array';
    return typeof v;
  }

  function jsonText(v) {
    const t = JSON.stringify(v);
    return t === undefined ? String(v) : t;
  }

  function formatDiffValuePreview(val) {
    if (val === undefined) return '—';
    if (val === null || typeof val !== 'object') return jsonText(val);
    if (Array.isArray(val)) return '[Array(' + val.length + ')]';
    return '{Object(' + Object.keys(val).length + ')}';
  }

  function entry(kind, path, left, right) {
    return { kind: kind, path: path, left: left, right: right };
  }

  // The structural walk, depth first in the order of the recursive definition, on an
  // explicit stack so that deep bodies cannot overflow; it stops after `budget.max` visits.
  function computeJsonAstDiff(leftVal, rightVal, pathStr, out, budget) {
    const result = out || [];
    const b = budget || { visited: 0, max: DIFF_MAX_VISITS };
    const stack = [];

    // One visit; returns the frame of the two containers' children, or null.
    function visit(l, r, path) {
      if (b.visited >= b.max) return null;
      b.visited++;
      const tl = typeName(l);
      const tr = typeName(r);
      if (tl !== tr) {
        result.push(entry('chg', path, formatDiffValuePreview(l), formatDiffValuePreview(r)));
        return null;
      }
      if (tl === 'object') {
        const keys = Object.keys(l);
        const seen = new Set(keys);
        Object.keys(r).forEach(function (k) { if (!seen.has(k)) keys.push(k); });
        return { kind: 'object', l: l, r: r, path: path, keys: keys, n: keys.length, i: 0 };
      }
      if (tl === 'array') return { kind: 'array', l: l, r: r, path: path, n: Math.max(l.length, r.length), i: 0 };
      result.push(entry(l === r ? 'same' : 'chg', path, jsonText(l), jsonText(r)));
      return null;
    }

    const hasOwn = Object.prototype.hasOwnProperty;
    const first = visit(leftVal, rightVal, pathStr === undefined ? '$' : pathStr);
    if (first) stack.push(first);
    while (stack.length) {
      const f = stack[stack.length - 1];
      if (f.i >= f.n || b.visited >= b.max) {
        stack.pop();
        continue;
      }
      const i = f.i++;
      let inL;
      let inR;
      let lv;
      let rv;
      let path;
      if (f.kind === 'object') {
        const k = f.keys[i];
        path = L.formatChildPath(f.path, k, false);
        inL = hasOwn.call(f.l, k);
        inR = hasOwn.call(f.r, k);
        lv = inL ? f.l[k] : undefined;
        rv = inR ? f.r[k] : undefined;
      } else {
        path = f.path + '[' + i + ']';
        inL = i < f.l.length;
        inR = i < f.r.length;
        lv = f.l[i];
        rv = f.r[i];
      }
      if (!inL) result.push(entry('add', path, '—', formatDiffValuePreview(rv)));
      else if (!inR) result.push(entry('rem', path, formatDiffValuePreview(lv), '—'));
      else {
        const child = visit(lv, rv, path);
        if (child) stack.push(child);
      }
    }
    return result;
  }

  // The entries a diff table shows for a mode ("changes" drops the equal ones), at most 600.
  function diffEntriesShown(entries, mode) {
    const list = mode === 'all' ? entries : entries.filter(function (e) { return e.kind !== 'same'; });
    return { total: list.length, rows: list.slice(0, DIFF_TABLE_ROWS) };
  }

  // The line by line fallback: rows {num, left, right, changed}.
  function lineDiffRows(leftText, rightText, mode) {
    const a = String(leftText == null ? '' : leftText).split('\n');
    const b = String(rightText == null ? '' : rightText).split('\n');
    const n = Math.min(LINE_DIFF_LINES, Math.max(a.length, b.length));
    const rows = [];
    for (let i = 0; i < n && rows.length < LINE_DIFF_ROWS; i++) {
      const l = i < a.length ? a[i] : '';
      const r = i < b.length ? b[i] : '';
      if (mode !== 'all' && l === r) continue;
      rows.push({ num: i + 1, left: l, right: r, changed: l !== r });
    }
    return rows;
  }

  function durationDelta(leftResp, rightResp) {
    const d = (Number(rightResp && rightResp.duration_ms) || 0) - (Number(leftResp && leftResp.duration_ms) || 0);
    return { value: d, text: (d > 0 ? '+' : '') + d, slower: d > 0 };
  }

  // The compare dialog's starting choices: the active environment (else the first, else
  // none) on the left, the first other one on the right.
  function compareDefaults(envs, activeId) {
    const list = Array.isArray(envs) ? envs : [];
    let left = '';
    if (activeId && list.some(function (e) { return e.id === activeId; })) left = activeId;
    else if (list.length) left = list[0].id;
    let right = '';
    for (let i = 0; i < list.length; i++) {
      if (list[i].id !== left) {
        right = list[i].id;
        break;
      }
    }
    return { left: left, right: right };
  }

  function compareBannerText(result) {
    const side = function (s) { return String(s && s.name != null ? s.name : '') + ': ' + (s && s.ok ? 'OK' : String(s && s.error != null ? s.error : 'Failed')); };
    return side(result.left) + '  |  ' + side(result.right);
  }

  // Whether a compare reply is usable; a failed call or a malformed reply gives its error.
  function compareReplyError(reply) {
    if (!reply || typeof reply !== 'object') return 'Compare failed';
    if (reply.ok === true && reply.left && reply.right) return null;
    return typeof reply.error === 'string' && reply.error !== '' ? reply.error : 'Compare failed';
  }

  Object.assign(L, {
    DIFF_MAX_VISITS: DIFF_MAX_VISITS,
    DIFF_TABLE_ROWS: DIFF_TABLE_ROWS,
    computeJsonAstDiff: computeJsonAstDiff,
    formatDiffValuePreview: formatDiffValuePreview,
    diffEntriesShown: diffEntriesShown,
    lineDiffRows: lineDiffRows,
    durationDelta: durationDelta,
    compareDefaults: compareDefaults,
    compareBannerText: compareBannerText,
    compareReplyError: compareReplyError,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
