// The JSON table's model: the arrays of a response that make sense as tables, the
// envelope's scalar pills, cell paths, the rows shown for a filter and a sort, the rows a
// windowed table draws, and the CSV text of what is shown.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.parseSmartJsonQuery && typeof require === 'function') require('./query.js');
  if (!L.formatChildPath && typeof require === 'function') require('./json_tree.js');

  const hasOwn = Object.prototype.hasOwnProperty;
  const TABLE_ROW_HEIGHT = 29;
  const TABLE_WINDOW_AFTER = 120;
  const MAX_SOURCE_DEPTH = 4;
  const MAX_PILLS = 6;

  function isContainer(v) {
    return v !== null && typeof v === 'object';
  }

  // A member step of a table path: "." and the key, or a quoted bracket step when the key
  // would be read as more than one step (it holds "." or "[") or is empty.
  function memberStep(key) {
    const k = String(key);
    return k === '' || /[.[]/.test(k) ? L.quotedStep(k) : '.' + k;
  }

  function discoverTableSources(rootVal) {
    const out = [];
    if (Array.isArray(rootVal)) {
      if (rootVal.length) out.push({ path: '$', label: 'root (' + rootVal.length + ')', data: rootVal, isArray: true });
      return out;
    }
    if (!L.isPlainObject(rootVal)) return out;
    // Depth first in key order, down to depth 4, never into arrays.
    const stack = [{ v: rootVal, path: '$', label: '', depth: 0, keys: Object.keys(rootVal), i: 0 }];
    while (stack.length) {
      const f = stack[stack.length - 1];
      if (f.i >= f.keys.length) {
        stack.pop();
        continue;
      }
      const k = f.keys[f.i++];
      const v = f.v[k];
      const path = f.path + memberStep(k);
      const label = f.depth === 0 ? k : f.label + '.' + k;
      if (Array.isArray(v)) {
        if (v.length) out.push({ path: path, label: label + ' (' + v.length + ')', data: v, isArray: true });
      } else if (L.isPlainObject(v) && f.depth + 1 < MAX_SOURCE_DEPTH) {
        stack.push({ v: v, path: path, label: label, depth: f.depth + 1, keys: Object.keys(v), i: 0 });
      }
    }
    out.push({ path: '$', label: 'root', data: rootVal, isArray: false });
    return out;
  }

  function pickSource(sources, path) {
    for (let i = 0; i < sources.length; i++) if (sources[i].path === path) return sources[i];
    return sources[0] || null;
  }

  function collectEnvelopePrimitives(rootVal) {
    const pills = [];
    if (!L.isPlainObject(rootVal)) return pills;
    const keys = Object.keys(rootVal);
    for (let i = 0; i < keys.length && pills.length < MAX_PILLS; i++) {
      const v = rootVal[keys[i]];
      if (!isContainer(v)) pills.push({ key: keys[i], value: v });
      else if (L.isPlainObject(v)) {
        const inner = Object.keys(v);
        for (let j = 0; j < inner.length && pills.length < MAX_PILLS; j++) {
          if (!isContainer(v[inner[j]])) pills.push({ key: keys[i] + '.' + inner[j], value: v[inner[j]] });
        }
      }
    }
    return pills;
  }

  function isObjectArray(arr) {
    if (!Array.isArray(arr)) return false;
    for (let i = 0; i < arr.length; i++) if (!L.isPlainObject(arr[i])) return false;
    return true;
  }

  // Columns of an array of objects: the union of the rows' keys in first-seen order.
  function tableColumns(arr) {
    const seen = new Set();
    const cols = [];
    for (let i = 0; i < arr.length; i++) {
      const keys = Object.keys(arr[i]);
      for (let j = 0; j < keys.length; j++) {
        if (!seen.has(keys[j])) {
          seen.add(keys[j]);
          cols.push(keys[j]);
        }
      }
    }
    return cols;
  }

  function ownMember(obj, key) {
    return isContainer(obj) && hasOwn.call(obj, key) ? obj[key] : undefined;
  }

  // Rows of an array of objects for a filter and a sort: [{index, item}]. `sort` is the
  // clicked column {column, asc} or null; a clicked column reads the row's own member of
  // that name, an expression's sort field is a path.
  function objectTableRows(arr, query, sort) {
    const q = query || { mode: 'none' };
    let rows;
    if (q.mode === 'expr') {
      rows = [];
      for (let i = 0; i < arr.length; i++) if (q.predicate(arr[i], i)) rows.push({ index: i, item: arr[i] });
    } else if (q.mode === 'text') {
      rows = [];
      for (let i = 0; i < arr.length; i++) if (L.subtreeMatches(i, arr[i], q.textQuery)) rows.push({ index: i, item: arr[i] });
    } else {
      rows = arr.map(function (item, i) { return { index: i, item: item }; });
    }
    let sortColumn = null;
    let sortAsc = true;
    if (sort && sort.column !== null && sort.column !== undefined) {
      sortColumn = sort.column;
      sortAsc = !!sort.asc;
      rows = L.sortByKey(rows, function (r) { return ownMember(r.item, sortColumn); }, sortAsc);
    } else if (q.mode === 'expr' && q.sortField !== null && q.sortField !== undefined) {
      sortColumn = q.sortField;
      sortAsc = q.sortAsc;
      rows = L.sortByKey(rows, function (r) { return L.resolveQueryField(r.item, sortColumn); }, sortAsc);
    }
    if (q.mode === 'expr' && q.limit !== null && q.limit !== undefined && rows.length > q.limit) rows = rows.slice(0, q.limit);
    return { rows: rows, sortColumn: sortColumn, sortAsc: sortAsc, filtered: q.mode === 'expr' || q.mode === 'text' };
  }

  // Clicking a header: sort by it ascending, or flip when it is already the clicked column.
  function nextSort(sort, column) {
    if (sort && sort.column === column) return { column: column, asc: !sort.asc };
    return { column: column, asc: true };
  }

  function objectCellPath(sourcePath, index, column) {
    return sourcePath + '[' + index + ']' + memberStep(column);
  }

  function scalarCellPath(sourcePath, index) {
    return sourcePath + '[' + index + ']';
  }

  function memberCellPath(sourcePath, key) {
    return sourcePath + memberStep(key);
  }

  // The rows a windowed table draws and the heights of the spacers standing for the rest.
  function tableWindow(scrollTop, viewportHeight, count, overscan) {
    const w = L.rowWindow(scrollTop, viewportHeight, count, TABLE_ROW_HEIGHT, overscan);
    return { from: w.from, to: w.to, before: w.from * TABLE_ROW_HEIGHT, after: (count - w.to) * TABLE_ROW_HEIGHT };
  }

  function csvText(v) {
    if (v === null || v === undefined) return '';
    if (typeof v === 'object') return L.stringifyJson(v);
    return String(v);
  }

  // One CSV field; names and values alike, so no text can shift the columns.
  function csvField(text) {
    const t = String(text);
    return /[",\n\r]/.test(t) ? '"' + t.replace(/"/g, '""') + '"' : t;
  }

  function convertJsonSourceToCsv(data) {
    if (Array.isArray(data) && data.length && isContainer(data[0])) {
      const seen = new Set();
      const cols = [];
      data.forEach(function (el) {
        if (!isContainer(el)) return;
        Object.keys(el).forEach(function (k) {
          if (!seen.has(k)) {
            seen.add(k);
            cols.push(k);
          }
        });
      });
      const lines = [cols.map(csvField).join(',')];
      data.forEach(function (el) {
        lines.push(cols.map(function (c) { return csvField(csvText(ownMember(el, c))); }).join(','));
      });
      return lines.join('\n');
    }
    if (L.isPlainObject(data)) {
      const lines = ['key,value'];
      Object.keys(data).forEach(function (k) { lines.push(csvField(k) + ',' + csvField(csvText(data[k]))); });
      return lines.join('\n');
    }
    if (Array.isArray(data)) return data.map(function (el) { return csvField(csvText(el)); }).join(',');
    return csvField(csvText(data));
  }

  Object.assign(L, {
    TABLE_ROW_HEIGHT: TABLE_ROW_HEIGHT,
    TABLE_WINDOW_AFTER: TABLE_WINDOW_AFTER,
    discoverTableSources: discoverTableSources,
    pickSource: pickSource,
    collectEnvelopePrimitives: collectEnvelopePrimitives,
    isObjectArray: isObjectArray,
    tableColumns: tableColumns,
    objectTableRows: objectTableRows,
    nextSort: nextSort,
    objectCellPath: objectCellPath,
    scalarCellPath: scalarCellPath,
    memberCellPath: memberCellPath,
    tableWindow: tableWindow,
    csvField: csvField,
    convertJsonSourceToCsv: convertJsonSourceToCsv,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
