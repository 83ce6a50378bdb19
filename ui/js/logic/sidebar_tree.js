// The sidebar as data: which collections, folders and requests a query shows, the folder
// tree of a collection with its open and closed folders, the flat list of rows the list
// draws (only these rows exist; the DOM draws the few in view), the history list, and the
// small rules the collection operations and the drag and drop share.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.getEffectiveFolderAndName && typeof require === 'function') require('./records.js');
  if (!L.buildDisplayUrlWithParams && typeof require === 'function') require('./url.js');
  if (!L.takenNotWritten && typeof require === 'function') require('./saves.js');

  // Fixed row heights, so that the list can be laid out without measuring.
  const ROW_HEIGHT = { col: 32, folder: 28, req: 31, hist: 31 };

  function text(v) {
    return v == null ? '' : String(v);
  }

  function folderKey(colId, path) {
    return text(colId) + '::' + (Array.isArray(path) ? path : []).join('/');
  }

  // The keys that "opening the path" sets: one per prefix (a, then a/b, ...).
  function openPathKeys(colId, path) {
    const list = Array.isArray(path) ? path : [];
    const keys = [];
    for (let i = 1; i <= list.length; i++) keys.push(folderKey(colId, list.slice(0, i)));
    return keys;
  }

  function isPathPrefix(prefix, path) {
    const p = Array.isArray(prefix) ? prefix : [];
    const q = Array.isArray(path) ? path : [];
    if (p.length > q.length) return false;
    for (let i = 0; i < p.length; i++) if (p[i] !== q[i]) return false;
    return true;
  }

  // What the filter and the tree read of a request, worked out once per request record and
  // kept on it under a symbol. Replies bring new records, and an edit of the record's name,
  // URL or folder is noticed.
  const INFO = typeof Symbol === 'function' ? Symbol('sidebarInfo') : '__sidebarInfo';

  function requestInfo(req) {
    const cacheable = req && typeof req === 'object';
    if (cacheable) {
      const hit = req[INFO];
      if (hit && hit.name === req.name && hit.url === req.url && hit.folder === req.folder_path) return hit;
    }
    const fn = L.getEffectiveFolderAndName(req);
    const info = {
      name: req && req.name,
      url: req && req.url,
      folder: req && req.folder_path,
      path: fn.path,
      leaf: fn.name,
      search: null,
    };
    // A symbol key: JSON never writes it, so the record sent to the backend is unchanged.
    if (cacheable && Object.isExtensible(req)) req[INFO] = info;
    return info;
  }

  // The full path and the URL, lower-cased; made on the first query that reads it.
  function searchText(req) {
    const info = requestInfo(req);
    if (info.search === null) {
      const full = info.path.length ? info.path.concat([info.leaf]).join(' / ') : info.leaf;
      info.search = full.toLowerCase() + '\n' + text(req && req.url).toLowerCase();
    }
    return info.search;
  }

  function normalizeQuery(q) {
    return text(q).trim().toLowerCase();
  }

  // The requests and declared folders of one collection that a query shows; null when the
  // query leaves the collection out.
  function shownParts(col, query) {
    const reqs = Array.isArray(col.requests) ? col.requests : [];
    const folders = Array.isArray(col.folders) ? col.folders : [];
    if (query === '') return { requests: reqs, folders: folders };
    const colMatch = text(col.name).toLowerCase().indexOf(query) >= 0;
    if (colMatch) return { requests: reqs, folders: folders };
    const shownReqs = reqs.filter(function (r) { return searchText(r).indexOf(query) >= 0; });
    const shownFolders = folders.filter(function (f) {
      return Array.isArray(f) && f.join(' / ').toLowerCase().indexOf(query) >= 0;
    });
    if (shownReqs.length === 0 && shownFolders.length === 0) return null;
    return { requests: shownReqs, folders: shownFolders };
  }

  // Nodes know their parent rather than their whole path, and build their key and their
  // place on the active path from the parent's: a crafted file with very deep folders then
  // costs time in proportion to its size, not to its depth squared.
  function newNode(name, parent) {
    return {
      name: name, parent: parent, depth: parent ? parent.depth + 1 : 0,
      keyTail: !parent ? '' : (parent.depth === 0 ? name : parent.keyTail + '/' + name),
      children: new Map(), requests: [], totalCount: 0,
    };
  }

  function nodePath(node) {
    const path = new Array(node.depth);
    for (let n = node; n && n.depth > 0; n = n.parent) path[n.depth - 1] = n.name;
    return path;
  }

  // The folder tree of one collection: declared folders first (so empty ones show), then
  // each request under its effective folder, counting it on every folder along the way.
  function buildFolderTree(folders, requests) {
    const tree = newNode('', null);
    function child(node, name) {
      let next = node.children.get(name);
      if (!next) {
        next = newNode(name, node);
        node.children.set(name, next);
      }
      return next;
    }
    (folders || []).forEach(function (f) {
      if (!Array.isArray(f) || f.length === 0) return;
      let node = tree;
      f.forEach(function (name) { node = child(node, text(name)); });
    });
    const list = requests || [];
    for (let i = 0; i < list.length; i++) {
      const req = list[i];
      const path = requestInfo(req).path;
      let node = tree;
      node.totalCount++;
      for (let p = 0; p < path.length; p++) {
        node = child(node, text(path[p]));
        node.totalCount++;
      }
      node.requests.push(req);
    }
    return tree;
  }

  // Open state of a folder: a query opens everything; a stored flag wins; otherwise the
  // folder is open when it holds the active request or when the top folders are few.
  function folderIsOpen(node, colId, opts, closedByDefault, onActive) {
    if (opts.query !== '') return true;
    const key = text(colId) + '::' + node.keyTail;
    const stored = opts.folderOpenState || {};
    // Looking a key up flattens it; a key longer than every stored one cannot be there.
    if (key.length <= opts.longestStoredKey && Object.prototype.hasOwnProperty.call(stored, key)) return !!stored[key];
    return onActive || !closedByDefault;
  }

  // Appends the rows of one collection's tree: each folder row, then its contents when
  // open, then the node's own requests. An explicit stack, since folder paths come from
  // files and may be very deep.
  function pushTreeRows(rows, tree, colId, opts) {
    const closedByDefault = tree.children.size >= 2;
    const activePath = opts.activeColId === colId && Array.isArray(opts.activePath) ? opts.activePath : null;
    const stack = [{ node: tree, depth: 0, onActive: !!activePath }];
    while (stack.length) {
      const item = stack.pop();
      if (item.row) {
        rows.push(item.row);
        continue;
      }
      if (item.requestsOf) {
        item.requestsOf.requests.forEach(function (req) {
          const info = requestInfo(req);
          rows.push({
            kind: 'req', colId: colId, req: req, leaf: info.leaf, depth: item.depth, folderPath: info.path,
            active: !!opts.activeReqId && !!req && req.id === opts.activeReqId,
          });
        });
        continue;
      }
      const node = item.node;
      stack.push({ requestsOf: node, depth: item.depth });
      const kids = Array.from(node.children.values());
      for (let i = kids.length - 1; i >= 0; i--) {
        const kid = kids[i];
        const onActive = item.onActive && kid.depth <= activePath.length && activePath[kid.depth - 1] === kid.name;
        const open = folderIsOpen(kid, colId, opts, closedByDefault, onActive);
        if (open) stack.push({ node: kid, depth: item.depth + 1, onActive: onActive });
        stack.push({ row: folderRow(kid, colId, open, item.depth) });
      }
    }
  }

  function folderRow(node, colId, open, depth) {
    return {
      kind: 'folder', colId: colId, name: node.name, count: node.totalCount, open: open, depth: depth,
      // Worked out only for the rows that are drawn.
      get path() { return nodePath(node); },
    };
  }

  function viewOptions(options) {
    const o = Object.assign({}, options || {});
    o.query = normalizeQuery(o.query);
    o.longestStoredKey = Object.keys(o.folderOpenState || {}).reduce(function (m, k) { return Math.max(m, k.length); }, 0);
    return o;
  }

  // The tree of every request and folder of a collection is kept on the collection record;
  // the page never edits those records in place (replies bring new ones). A query that
  // shows a whole collection reuses it.
  const TREE = typeof Symbol === 'function' ? Symbol('sidebarTree') : '__sidebarTree';

  function treeFor(col, shown) {
    const reqs = Array.isArray(col.requests) ? col.requests : [];
    const folders = Array.isArray(col.folders) ? col.folders : [];
    const whole = shown.requests.length === reqs.length && shown.folders.length === folders.length;
    if (!whole) return buildFolderTree(shown.folders, shown.requests);
    const hit = col[TREE];
    if (hit && hit.requests === col.requests && hit.folders === col.folders && hit.count === reqs.length) {
      return hit.tree;
    }
    const tree = buildFolderTree(folders, reqs);
    if (Object.isExtensible(col)) col[TREE] = { requests: col.requests, folders: col.folders, count: reqs.length, tree: tree };
    return tree;
  }

  // Row counts of a tree as drawn, without making the rows: folder rows, and the requests
  // of every open folder.
  function countTreeRows(tree, colId, opts) {
    const closedByDefault = tree.children.size >= 2;
    const activePath = opts.activeColId === colId && Array.isArray(opts.activePath) ? opts.activePath : null;
    let folders = 0;
    let reqs = 0;
    const stack = [{ node: tree, onActive: !!activePath }];
    while (stack.length) {
      const item = stack.pop();
      reqs += item.node.requests.length;
      item.node.children.forEach(function (kid) {
        folders++;
        const onActive = item.onActive && kid.depth <= activePath.length && activePath[kid.depth - 1] === kid.name;
        if (folderIsOpen(kid, colId, opts, closedByDefault, onActive)) stack.push({ node: kid, onActive: onActive });
      });
    }
    return { folders: folders, reqs: reqs };
  }

  // The collections view: one segment per shown collection with its height; the rows of a
  // segment are made only when it comes into view (`segmentRows`).
  function buildCollectionView(collections, options) {
    const o = viewOptions(options);
    const cols = Array.isArray(collections) ? collections : [];
    if (cols.length === 0) return { segments: [], offsets: [], total: 0, empty: 'No collections', opts: o };
    const segments = [];
    const offsets = [];
    let y = 0;
    cols.forEach(function (col) {
      if (!col || typeof col !== 'object') return;
      const shown = shownParts(col, o.query);
      if (!shown) return;
      const collapsed = !!(o.collapsedCols || {})[col.id] && o.query === '';
      const tree = collapsed ? null : treeFor(col, shown);
      const counts = tree ? countTreeRows(tree, col.id, o) : { folders: 0, reqs: 0 };
      const height = ROW_HEIGHT.col + counts.folders * ROW_HEIGHT.folder + counts.reqs * ROW_HEIGHT.req;
      segments.push({ col: col, collapsed: collapsed, tree: tree, height: height, rows: null });
      offsets.push(y);
      y += height;
    });
    return { segments: segments, offsets: offsets, total: y, empty: null, opts: o };
  }

  function segmentRows(seg, opts) {
    if (seg.rows) return seg.rows;
    const col = seg.col;
    const rows = [{ kind: 'col', colId: col.id, col: col, name: text(col.name), collapsed: seg.collapsed, depth: 0 }];
    if (seg.tree) pushTreeRows(rows, seg.tree, col.id, opts);
    seg.rows = rows;
    seg.rowOffsets = layoutRows(rows).offsets;
    return rows;
  }

  // The rows whose boxes meet [top, bottom), each with its top offset in the whole list.
  function viewRowsBetween(view, top, bottom) {
    const out = [];
    const segs = view.segments;
    if (segs.length === 0) return out;
    let lo = 0;
    let hi = segs.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (view.offsets[mid] <= top) lo = mid; else hi = mid - 1;
    }
    for (let s = lo; s < segs.length && view.offsets[s] < bottom; s++) {
      const rows = segmentRows(segs[s], view.opts);
      const base = view.offsets[s];
      const local = segs[s].rowOffsets;
      const range = visibleRange(local, segs[s].height, top - base, bottom - top, 0);
      for (let i = range.first; i < range.end; i++) {
        if (base + local[i] < bottom) out.push({ row: rows[i], top: base + local[i] });
      }
    }
    return out;
  }

  // All rows of the collections view at once. opts: query (raw text), collapsedCols,
  // folderOpenState, activeColId, activeReqId, activePath.
  function buildCollectionRows(collections, options) {
    const view = buildCollectionView(collections, options);
    if (view.empty) return { rows: [], empty: view.empty };
    const rows = [];
    view.segments.forEach(function (seg) {
      segmentRows(seg, view.opts).forEach(function (row) { rows.push(row); });
    });
    return { rows: rows, empty: null };
  }

  // The history as a view of one segment.
  function buildHistoryView(history, query) {
    const model = buildHistoryRows(history, query);
    const lay = layoutRows(model.rows);
    const seg = { height: lay.total, rows: model.rows, rowOffsets: lay.offsets };
    return { segments: model.empty ? [] : [seg], offsets: [0], total: lay.total, empty: model.empty, opts: {} };
  }

  function filterHistory(history, query) {
    const q = normalizeQuery(query);
    const list = Array.isArray(history) ? history : [];
    if (q === '') return list.slice();
    return list.filter(function (e) {
      const r = (e && e.request) || {};
      return text(r.url).toLowerCase().indexOf(q) >= 0 || text(r.name).toLowerCase().indexOf(q) >= 0;
    });
  }

  function historyLabel(entry) {
    const r = (entry && entry.request) || {};
    const url = L.buildDisplayUrlWithParams ? L.buildDisplayUrlWithParams(text(r.url), r.params) : text(r.url);
    return url || text(r.name);
  }

  // A size as the response pane writes it: bytes below 1 KB, else KB or MB with two decimals.
  function byteSizeText(n) {
    if (n < 1024) return n + ' B';
    if (n < 1048576) return (n / 1024).toFixed(2) + ' KB';
    return (n / 1048576).toFixed(2) + ' MB';
  }

  // Blank as the backend tests a row's name: nothing but Unicode White_Space.
  const WHITE_SPACE_ONLY = /^[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]*$/;

  // A row goes out with the request when it is on and named.
  function rowGoesOut(row) {
    return !!row && row.enabled !== false && !WHITE_SPACE_ONLY.test(text(row.key));
  }

  // The texts of a request that the backend counts against the history's bound (parameter and
  // header values, the body text, the values of url-encoded and multipart text rows), split
  // into those its send put on the wire and those it did not, each in the order the backend
  // keeps them. The backend cuts the unsent ones first.
  function historyCountedTexts(req) {
    const r = req || {};
    const body = r.body || {};
    const type = body.body_type;
    const out = { sent: [], unsent: [] };
    const put = function (value, goesOut) { (goesOut ? out.sent : out.unsent).push(text(value)); };
    const rows = function (list, bodyGoesOut) {
      (Array.isArray(list) ? list : []).forEach(function (row) { put(row && row.value, bodyGoesOut && rowGoesOut(row)); });
    };
    rows(r.params, true);
    rows(r.headers, true);
    put(body.raw, type === 'json' || type === 'raw_text');
    rows(body.url_encoded, type === 'form_url_encoded');
    rows((Array.isArray(body.multipart) ? body.multipart : []).filter(function (f) { return f && !f.is_file; }), type === 'multipart');
    return out;
  }

  // What the page says when it opens a history entry that keeps only the start of the texts
  // its send put on the wire (the backend bounds what an entry keeps); '' for any other entry.
  function historyBodyCutNote(entry) {
    const total = entry && entry.cut_body_bytes;
    if (typeof total !== 'number') return '';
    const encoder = new TextEncoder();
    const kept = historyCountedTexts(entry.request).sent.reduce(function (n, t) { return n + encoder.encode(t).length; }, 0);
    return 'History keeps only the first ' + byteSizeText(kept) + ' of this request\'s body, header and parameter text; ' +
      'the request sent had ' + byteSizeText(total) + '.';
  }

  function buildHistoryRows(history, query) {
    const shown = filterHistory(history, query);
    if (shown.length === 0) return { rows: [], empty: 'No history' };
    return { rows: shown.map(function (e) { return { kind: 'hist', entry: e, label: historyLabel(e) }; }), empty: null };
  }

  // Top offsets of the rows and the total height.
  function layoutRows(rows) {
    const offsets = new Array(rows.length);
    let y = 0;
    for (let i = 0; i < rows.length; i++) {
      offsets[i] = y;
      y += ROW_HEIGHT[rows[i].kind] || ROW_HEIGHT.req;
    }
    return { offsets: offsets, total: y };
  }

  // The rows to draw for a viewport: [first, end) with `overscan` pixels above and below.
  function visibleRange(offsets, total, scrollTop, height, overscan) {
    const n = offsets.length;
    if (n === 0) return { first: 0, end: 0 };
    const pad = overscan || 0;
    const top = Math.max(0, scrollTop - pad);
    const bottom = Math.min(total, scrollTop + height + pad);
    let lo = 0;
    let hi = n - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (offsets[mid] <= top) lo = mid; else hi = mid - 1;
    }
    let end = lo;
    while (end < n && offsets[end] < bottom) end++;
    return { first: lo, end: Math.max(end, lo + 1) };
  }

  function findCollection(collections, id) {
    const list = Array.isArray(collections) ? collections : [];
    for (let i = 0; i < list.length; i++) if (list[i] && list[i].id === id) return list[i];
    return null;
  }

  // Whether a reply's collection list really holds the request: the only proof of a save.
  function collectionHoldsRequest(collections, colId, reqId) {
    const col = findCollection(collections, colId);
    return !!(col && Array.isArray(col.requests) && col.requests.some(function (r) { return r && r.id === reqId; }));
  }

  // Re-links open tabs after the collections changed: each tab of a collection follows its
  // request (first match, collections in order) to its collection and folder, and a clean
  // tab takes its name.
  function syncTabsWithCollections(tabs, collections) {
    const cols = Array.isArray(collections) ? collections : [];
    (Array.isArray(tabs) ? tabs : []).forEach(function (tab) {
      if (!tab || !tab.collectionId || !tab.request) return;
      for (let c = 0; c < cols.length; c++) {
        const reqs = Array.isArray(cols[c].requests) ? cols[c].requests : [];
        for (let r = 0; r < reqs.length; r++) {
          const found = reqs[r];
          if (!found || found.id !== tab.request.id) continue;
          tab.collectionId = cols[c].id;
          tab.request.folder_path = Array.isArray(found.folder_path) ? found.folder_path.slice() : [];
          if (!tab.dirty) tab.request.name = found.name;
          return;
        }
      }
    });
  }

  // The request a dragged request lands before, for a drop on a request row.
  function beforeRequestIdFor(collections, mode, targetColId, refReqId) {
    if (mode === 'before-req') return refReqId || null;
    if (mode !== 'after-req') return null;
    const col = findCollection(collections, targetColId);
    const reqs = col && Array.isArray(col.requests) ? col.requests : [];
    for (let i = 0; i < reqs.length; i++) {
      if (reqs[i] && reqs[i].id === refReqId) return reqs[i + 1] ? reqs[i + 1].id : null;
    }
    return null;
  }

  // A folder cannot be dropped onto itself or into its own subtree.
  function folderDropRefused(dragColId, dragPath, rowColId, rowPath) {
    return dragColId === rowColId && isPathPrefix(dragPath, rowPath);
  }

  // A menu placed at (x, y) and kept 8 px inside the window.
  function clampMenuPosition(x, y, menuW, menuH, winW, winH) {
    return {
      left: Math.max(8, Math.min(x, winW - menuW - 8)),
      top: Math.max(8, Math.min(y, winH - menuH - 8)),
    };
  }

  function countRequests(col) {
    return col && Array.isArray(col.requests) ? col.requests.length : 0;
  }

  // A rename answered with nothing, blanks, or the current name changes nothing.
  function renameAnswer(answer, current) {
    if (answer === null || answer === undefined) return null;
    const name = String(answer).trim();
    if (name === '' || name === text(current).trim()) return null;
    return name;
  }

  // The name a renamed request is stored under. A request of the older form keeps its
  // folders in its name ("A / B / Leaf"); only its leaf is renamed, so it stays in place.
  function renamedRequestName(req, leaf) {
    const hasPath = req && Array.isArray(req.folder_path) && req.folder_path.length > 0;
    if (hasPath) return leaf;
    const path = L.getEffectiveFolderAndName(req).path;
    return path.length ? path.concat([leaf]).join(' / ') : leaf;
  }

  // What a save reply proves. The tab turns clean only when the returned collection holds
  // the request; anything else keeps it dirty with the reason. One the backend took but could
  // not write yet is saved: the backend writes it itself, and the lasting notice says it is
  // not on disk meanwhile ("unwritten").
  function saveReplyOutcome(reply, colId, reqId) {
    const r = reply && typeof reply === 'object' ? reply : {};
    const collections = Array.isArray(r.collections) ? r.collections : null;
    const target = r.collection_id || colId || null;
    let error = null;
    if (typeof r.error === 'string' && r.error !== '') error = r.error;
    else if (r.ok === false || !collections) error = 'Could not save the request';
    else if (!collectionHoldsRequest(collections, target, reqId)) error = 'Not saved: the collection no longer exists';
    else if (typeof r.save_error === 'string' && r.save_error !== '' && !L.takenNotWritten(r)) {
      error = 'Not saved to disk: ' + r.save_error;
    }
    return {
      collections: collections, collectionId: target, saved: error === null, error: error,
      unwritten: error === null && L.takenNotWritten(r),
    };
  }

  Object.assign(L, {
    renamedRequestName: renamedRequestName,
    saveReplyOutcome: saveReplyOutcome,
    SIDEBAR_ROW_HEIGHT: ROW_HEIGHT,
    folderKey: folderKey,
    openPathKeys: openPathKeys,
    isPathPrefix: isPathPrefix,
    requestInfo: requestInfo,
    buildFolderTree: buildFolderTree,
    buildCollectionRows: buildCollectionRows,
    buildCollectionView: buildCollectionView,
    buildHistoryView: buildHistoryView,
    viewRowsBetween: viewRowsBetween,
    filterHistory: filterHistory,
    historyLabel: historyLabel,
    historyBodyCutNote: historyBodyCutNote,
    buildHistoryRows: buildHistoryRows,
    layoutRows: layoutRows,
    visibleRange: visibleRange,
    findCollection: findCollection,
    collectionHoldsRequest: collectionHoldsRequest,
    syncTabsWithCollections: syncTabsWithCollections,
    beforeRequestIdFor: beforeRequestIdFor,
    folderDropRefused: folderDropRefused,
    clampMenuPosition: clampMenuPosition,
    countRequests: countRequests,
    renameAnswer: renameAnswer,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
