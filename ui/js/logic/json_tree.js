// The JSON tree's model: node paths, text matching of keys and values, the default and
// "Expand" sets of open paths, container summaries, and the flattening of a parsed value
// into the rows the virtual list draws, under a text search or an expression. Every walk
// uses an explicit stack, so a deeply nested body cannot overflow the call stack.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.parseSmartJsonQuery && typeof require === 'function') require('./query.js');

  const IDENT = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
  const TREE_ROW_HEIGHT = 24;
  const TREE_OVERSCAN = 14;
  const MAX_ROWS = 200000;
  const AUTO_OPEN_ROWS = 60000;
  const EXPAND_BUDGET = 180000;

  function isContainer(v) {
    return v !== null && typeof v === 'object';
  }

  function containerSize(v) {
    return Array.isArray(v) ? v.length : Object.keys(v).length;
  }

  function isNonEmptyContainer(v) {
    return isContainer(v) && containerSize(v) > 0;
  }

  // A quoted bracket step that both the page's and the backend's path readers take back
  // to this very key: only the quote and the backslash need escaping.
  function quotedStep(key) {
    return '["' + String(key).replace(/["\\]/g, '\\$&') + '"]';
  }

  function formatChildPath(parentPath, keyOrIdx, isArrayItem) {
    if (isArrayItem) return parentPath + '[' + keyOrIdx + ']';
    const k = String(keyOrIdx);
    return IDENT.test(k) ? parentPath + '.' + k : parentPath + quotedStep(k);
  }

  function keyMatches(key, q) {
    return key !== undefined && key !== null && String(key).toLowerCase().indexOf(q) >= 0;
  }

  function scalarText(v) {
    return v === null ? 'null' : String(v);
  }

  function scalarMatches(key, v, q) {
    return keyMatches(key, q) || scalarText(v).toLowerCase().indexOf(q) >= 0;
  }

  function childEntries(v) {
    if (Array.isArray(v)) return { keys: null, n: v.length };
    const keys = Object.keys(v);
    return { keys: keys, n: keys.length };
  }

  // One bottom-up pass: for every container, whether its key or anything below matches.
  function computeContainerMatchMap(rootVal, q) {
    const map = new Map();
    if (!isContainer(rootVal)) return map;
    const stack = [{ v: rootVal, key: undefined, ch: childEntries(rootVal), i: 0, child: false }];
    while (stack.length) {
      const f = stack[stack.length - 1];
      if (f.i < f.ch.n) {
        const k = f.ch.keys ? f.ch.keys[f.i] : f.i;
        f.i++;
        const cv = f.v[k];
        if (isContainer(cv)) {
          stack.push({ v: cv, key: k, ch: childEntries(cv), i: 0, child: false });
        } else if (scalarMatches(k, cv, q)) {
          f.child = true;
        }
        continue;
      }
      stack.pop();
      const self = keyMatches(f.key, q);
      const entry = { matched: self || f.child, childMatch: f.child, selfMatch: self };
      map.set(f.v, entry);
      if (stack.length && entry.matched) stack[stack.length - 1].child = true;
    }
    return map;
  }

  // Whether a key or anything below it matches, stopping at the first match.
  function subtreeMatches(keyOrIdx, val, q) {
    if (keyMatches(keyOrIdx, q)) return true;
    if (!isContainer(val)) return scalarText(val).toLowerCase().indexOf(q) >= 0;
    const stack = [val];
    while (stack.length) {
      const v = stack.pop();
      const ch = childEntries(v);
      for (let i = 0; i < ch.n; i++) {
        const k = ch.keys ? ch.keys[i] : i;
        if (keyMatches(k, q)) return true;
        const cv = v[k];
        if (isContainer(cv)) stack.push(cv);
        else if (scalarText(cv).toLowerCase().indexOf(q) >= 0) return true;
      }
    }
    return false;
  }

  function buildDefaultTreeExpanded(rootVal) {
    const set = new Set(['$']);
    if (!isContainer(rootVal)) return set;
    // Depth is at most 2 here, so the walk is a short bounded recursion.
    function walk(v, path, depth) {
      if (!isNonEmptyContainer(v)) return;
      if (Array.isArray(v)) {
        if (depth === 0) {
          set.add(path);
          const n = v.length > 30 ? 1 : v.length;
          for (let i = 0; i < n; i++) walk(v[i], formatChildPath(path, i, true), 1);
        } else if (depth === 1) {
          set.add(path);
          const n = v.length > 30 ? 1 : v.length;
          for (let i = 0; i < n; i++) {
            if (isNonEmptyContainer(v[i])) set.add(formatChildPath(path, i, true));
          }
        }
        return;
      }
      const keys = Object.keys(v);
      if (depth > 2 || keys.length > 60) return;
      set.add(path);
      if (depth <= 1) keys.forEach(function (k) { walk(v[k], formatChildPath(path, k, false), depth + 1); });
    }
    walk(rootVal, '$', 0);
    return set;
  }

  // "Expand": every non-empty container's path, depth first, while the children counted so
  // far stay below the budget.
  function expandAllPaths(rootVal, budgetMax) {
    const max = budgetMax || EXPAND_BUDGET;
    const set = new Set(['$']);
    let budget = 0;
    if (!isNonEmptyContainer(rootVal)) return { set: set, capped: false };
    const stack = [{ v: rootVal, path: '$' }];
    while (stack.length) {
      const f = stack.pop();
      set.add(f.path);
      const ch = childEntries(f.v);
      budget += ch.n;
      if (budget >= max) return { set: set, capped: true };
      for (let i = ch.n - 1; i >= 0; i--) {
        const k = ch.keys ? ch.keys[i] : i;
        const cv = f.v[k];
        if (isNonEmptyContainer(cv)) stack.push({ v: cv, path: formatChildPath(f.path, k, !ch.keys) });
      }
    }
    return { set: set, capped: false };
  }

  function previewPiece(v, cut) {
    if (v === null) return 'null';
    if (Array.isArray(v)) return '[…]';
    if (typeof v === 'object') return '{…}';
    const t = JSON.stringify(v);
    return t.length > cut ? t.slice(0, cut) + '…"' : t;
  }

  function summarizeContainer(val) {
    if (Array.isArray(val)) {
      if (!val.length) return '[]';
      const parts = val.slice(0, 2).map(function (x) { return previewPiece(x, 36); });
      return '[ ' + parts.join(', ') + (val.length > 2 ? ', …' : '') + ' ]';
    }
    const keys = Object.keys(val);
    if (!keys.length) return '{}';
    const parts = keys.slice(0, 2).map(function (k) { return k + ': ' + previewPiece(val[k], 32); });
    return '{ ' + parts.join(', ') + (keys.length > 2 ? ', …' : '') + ' }';
  }

  function scalarJson(v) {
    return v === undefined ? 'null' : JSON.stringify(v);
  }

  // JSON text of a parsed value, as JSON.stringify writes it, on an explicit stack: a body
  // nested deeper than the call stack allows still has a text.
  function stringifyJson(value, indent) {
    if (value === null || typeof value !== 'object') return scalarJson(value);
    const pad = indent ? ' '.repeat(indent) : '';
    const out = [];
    const open = function (v, depth) {
      out.push(Array.isArray(v) ? '[' : '{');
      const keys = Array.isArray(v) ? null : Object.keys(v);
      return { v: v, keys: keys, n: keys ? keys.length : v.length, i: 0, depth: depth };
    };
    const stack = [open(value, 0)];
    while (stack.length) {
      const f = stack[stack.length - 1];
      if (f.i >= f.n) {
        stack.pop();
        if (f.n && pad) out.push('\n' + pad.repeat(f.depth));
        out.push(f.keys ? '}' : ']');
        continue;
      }
      const i = f.i++;
      if (i > 0) out.push(',');
      if (pad) out.push('\n' + pad.repeat(f.depth + 1));
      let child;
      if (f.keys) {
        out.push(JSON.stringify(f.keys[i]) + (pad ? ': ' : ':'));
        child = f.v[f.keys[i]];
      } else child = f.v[i];
      if (child !== null && typeof child === 'object') stack.push(open(child, f.depth + 1));
      else out.push(scalarJson(child));
    }
    return out.join('');
  }

  // The text the copy actions put on the clipboard: a string unchanged, anything else as
  // indented JSON.
  function copyValueText(v) {
    if (typeof v === 'string') return v;
    if (v === undefined) return '';
    return stringifyJson(v, 2);
  }

  // A row's number of items or keys; an object's keys are counted only when it is drawn.
  function rowSize(row) {
    if (row.size < 0) row.size = Object.keys(row.value).length;
    return row.size;
  }

  function hasOwnKey(obj) {
    for (const k in obj) if (Object.prototype.hasOwnProperty.call(obj, k)) return true;
    return false;
  }

  function countTag(row) {
    const size = rowSize(row);
    if (row.passed !== null) return row.passed + ' / ' + size + ' items';
    const unit = row.isArray ? ' item' : ' key';
    return size + unit + (size === 1 ? '' : 's');
  }

  // The rows on screen for one state of the filter box and the open paths. `ctx` holds
  // the open paths (`expanded`), the search overrides (`overrides`, a Map that this call may
  // add to) and an optional cache of filtered arrays for the same query (`filterCache`).
  function flattenJsonTree(rootVal, query, ctx) {
    const walk = startJsonTreeRows(rootVal, query, ctx);
    walk.step(Infinity);
    return walk.rows;
  }

  // The same rows made a part at a time, so that a view can draw the first ones before a
  // body of a hundred thousand items is walked: `rows` grows in order, `step(n)` makes up to
  // n more rows and returns whether the walk is done, `done()` tells the same, and
  // `hidden()` how many items the row cap left out once it ended the walk (0 when the rows
  // are complete).
  function startJsonTreeRows(rootVal, query, ctx) {
    const q = query || { mode: 'none' };
    const text = q.mode === 'text' ? q.textQuery : '';
    const expr = q.mode === 'expr' ? q : null;
    const expanded = ctx.expanded || new Set();
    const overrides = ctx.overrides || new Map();
    const cache = ctx.filterCache || null;
    const maxRows = ctx.maxRows || MAX_ROWS;
    const matchMap = text ? (ctx.matchMap || computeContainerMatchMap(rootVal, text)) : null;
    const rows = [];

    function filteredItems(arr) {
      if (cache && cache.has(arr)) return cache.get(arr);
      const items = L.applyQueryToArray(arr, expr);
      if (cache) cache.set(arr, items);
      return items;
    }

    // Makes the row of one node and, when it is open, the frame of its children.
    function visit(v, key, path, depth, isArrayItem, inSelected) {
      const container = isContainer(v);
      if (text) {
        if (container) {
          const m = matchMap.get(v);
          if (!m || !m.matched) return null;
        } else if (!scalarMatches(key, v, text)) return null;
      }
      const isArray = Array.isArray(v);
      let filtered = null;
      if (expr && isArray && !inSelected && v.length && L.isPlainObject(v[0])) filtered = filteredItems(v);
      const size = isArray ? v.length : (container ? -1 : 0);
      const hasChildren = filtered ? filtered.length > 0 : (isArray ? size > 0 : container && hasOwnKey(v));
      let open = false;
      if (hasChildren) {
        if (text) {
          if (overrides.has(path)) open = overrides.get(path);
          else open = matchMap.get(v).childMatch && rows.length < AUTO_OPEN_ROWS;
        } else if (expr) {
          if (overrides.has(path)) open = overrides.get(path);
          else if (filtered) open = true;
          else open = !inSelected && depth <= 2;
        } else open = expanded.has(path);
      }
      rows.push({
        path: path, key: key, value: v, isArray: isArray, isContainer: container, isArrayItem: isArrayItem,
        size: size, passed: filtered ? filtered.length : null, hasChildren: hasChildren, depth: depth,
        expanded: open, textQuery: text,
      });
      if (!open) return null;
      if (filtered) {
        const firstPath = formatChildPath(path, filtered[0].index, true);
        if (!overrides.has(firstPath)) overrides.set(firstPath, true);
        return { kind: 'filtered', v: v, items: filtered, n: filtered.length, i: 0, path: path, depth: depth, inSelected: true };
      }
      const ch = childEntries(v);
      return { kind: isArray ? 'array' : 'object', v: v, keys: ch.keys, n: ch.n, i: 0, path: path, depth: depth, inSelected: inSelected };
    }

    const stack = [];
    const top = visit(rootVal, undefined, '$', 0, false, false);
    if (top) stack.push(top);

    function done() {
      while (stack.length && stack[stack.length - 1].i >= stack[stack.length - 1].n) stack.pop();
      return stack.length === 0 || rows.length >= maxRows;
    }

    function step(n) {
      const limit = Math.min(maxRows, rows.length + n);
      while (stack.length && rows.length < limit) {
        const f = stack[stack.length - 1];
        if (f.i >= f.n) {
          stack.pop();
          continue;
        }
        const i = f.i++;
        let child;
        if (f.kind === 'filtered') {
          const e = f.items[i];
          child = visit(e.item, e.index, formatChildPath(f.path, e.index, true), f.depth + 1, true, true);
        } else if (f.kind === 'array') {
          child = visit(f.v[i], i, formatChildPath(f.path, i, true), f.depth + 1, true, f.inSelected);
        } else {
          const k = f.keys[i];
          child = visit(f.v[k], k, formatChildPath(f.path, k, false), f.depth + 1, false, f.inSelected);
        }
        if (child) stack.push(child);
      }
      return done();
    }

    // The children not yet visited of every container still open on the walk, counting
    // with a text query only those that would have shown.
    let hiddenItems = null;
    function hidden() {
      if (!done() || rows.length < maxRows || !stack.length) return 0;
      if (hiddenItems !== null) return hiddenItems;
      let n = 0;
      for (const f of stack) {
        if (!text || f.kind === 'filtered') {
          n += f.n - f.i;
          continue;
        }
        for (let i = f.i; i < f.n; i++) {
          const k = f.kind === 'array' ? i : f.keys[i];
          const cv = f.v[k];
          if (isContainer(cv) ? matchMap.get(cv).matched : scalarMatches(k, cv, text)) n++;
        }
      }
      hiddenItems = n;
      return n;
    }

    return { rows: rows, step: step, done: done, hidden: hidden };
  }

  // The line that ends a list the row cap cut short.
  function treeHiddenText(n) {
    return n.toLocaleString() + (n === 1 ? ' more item is' : ' more items are') + ' not shown: the tree stops at ' +
      MAX_ROWS.toLocaleString() + ' rows.';
  }

  // The rows to draw for a scroll position: the visible ones plus the overscan.
  function rowWindow(scrollTop, viewportHeight, count, rowHeight, overscan) {
    const h = viewportHeight > 0 ? viewportHeight : 540;
    const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
    const last = Math.ceil((Math.max(0, scrollTop) + h) / rowHeight);
    const from = Math.max(0, first - overscan);
    const to = Math.min(count, last + overscan);
    return { from: from, to: Math.max(from, to) };
  }

  // Text cut at its line breaks (CR LF as one), so that a row can show each as a mark and
  // stay one line high.
  const LINE_BREAK = /\r\n|[\n\r\u000B\u000C\u0085\u2028\u2029]/;

  function splitLineBreaks(text) {
    return String(text).split(LINE_BREAK);
  }

  // The scalar's shown text and its tooltip.
  function scalarDisplay(v) {
    if (v === null) return { text: 'null', title: '' };
    if (typeof v === 'string') {
      const shown = v.length > 360 ? v.slice(0, 360) + '…' : v;
      return { text: '"' + shown + '"', title: v.length > 100 ? v.slice(0, 1200) : '' };
    }
    return { text: String(v), title: '' };
  }

  Object.assign(L, {
    TREE_ROW_HEIGHT: TREE_ROW_HEIGHT,
    TREE_OVERSCAN: TREE_OVERSCAN,
    TREE_MAX_ROWS: MAX_ROWS,
    EXPAND_BUDGET: EXPAND_BUDGET,
    isNonEmptyContainer: isNonEmptyContainer,
    formatChildPath: formatChildPath,
    quotedStep: quotedStep,
    computeContainerMatchMap: computeContainerMatchMap,
    subtreeMatches: subtreeMatches,
    buildDefaultTreeExpanded: buildDefaultTreeExpanded,
    expandAllPaths: expandAllPaths,
    summarizeContainer: summarizeContainer,
    copyValueText: copyValueText,
    stringifyJson: stringifyJson,
    treeCountTag: countTag,
    treeHiddenText: treeHiddenText,
    treeRowSize: rowSize,
    flattenJsonTree: flattenJsonTree,
    startJsonTreeRows: startJsonTreeRows,
    rowWindow: rowWindow,
    scalarDisplay: scalarDisplay,
    splitLineBreaks: splitLineBreaks,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
