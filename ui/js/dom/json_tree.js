// The "Tree" view: a virtual list of fixed-height rows over the flattened JSON value, with
// carets, count tags, summaries, hover copy buttons, the path bar, the toolbar's Expand and
// Collapse, and filtering by text or expression from the shared filter box; for a big body,
// first a preview of its start.
const JsonTree = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { h } = Core;

  // A container's count tag; the count of one that a preview cut is only a lower bound.
  function treeCountText(row, cut) {
    const text = Logic.treeCountTag(row);
    return cut && cut.has(row.value) ? text.replace(/^\S+/, '$&+') : text;
  }

  function treeRowNode(row, index, top, selectedPath, cut) {
    const q = row.textQuery;
    const el = h('div', { className: 'jt-row' + (row.path === selectedPath ? ' selected' : ''), 'data-i': index });
    el.style.top = top + 'px';
    const guides = h('span', { className: 'jt-guides' });
    guides.style.width = (row.depth * 18) + 'px';
    el.appendChild(guides);
    const caret = h('span', { className: 'jt-caret' + (row.hasChildren ? '' : ' none') + (row.expanded ? ' open' : '') });
    caret.innerHTML = row.expanded ? Core.ICONS.chevronDown : Core.ICONS.chevronRight;
    el.appendChild(caret);
    if (row.isContainer) el.appendChild(h('span', { className: 'jt-badge', text: row.isArray ? '[]' : '{}' }));
    if (row.key === undefined) {
      el.appendChild(h('span', { className: 'jt-root', text: 'root' }));
    } else {
      const key = h('span', { className: row.isArrayItem ? 'jt-idx' : 'jt-key' });
      key.appendChild(JsonViewCommon.oneLineMarkedText(String(row.key), q));
      el.appendChild(key);
      el.appendChild(h('span', { className: 'jt-colon', text: ':' }));
    }
    if (row.isContainer) {
      el.appendChild(h('span', { className: 'jt-count' + (row.passed !== null ? ' filtered' : ''), text: treeCountText(row, cut) }));
      if (!row.expanded && row.hasChildren) {
        el.appendChild(h('span', { className: 'jt-summary' }, [JsonViewCommon.oneLineMarkedText(Logic.summarizeContainer(row.value), '')]));
      }
    } else {
      const d = Logic.scalarDisplay(row.value);
      const val = h('span', { className: 'jt-val ' + JsonViewCommon.scalarClass(row.value), title: d.title || null });
      val.appendChild(JsonViewCommon.oneLineMarkedText(d.text, q));
      el.appendChild(val);
    }
    el.appendChild(h('button', { className: 'jt-copy', type: 'button', text: 'Copy', title: 'Copy value' }));
    return el;
  }

  // The row after the last one when the row cap cut the list short: how many items are left
  // out, and the two views that show the whole body.
  function treeHiddenRowNode(hidden, index, top) {
    const el = h('div', { className: 'jt-row jt-more', 'data-i': index }, [
      h('span', { className: 'jt-more-text', text: Logic.treeHiddenText(hidden) + ' Show them all in' }),
      h('button', { className: 'jt-more-view', type: 'button', 'data-view': 'pretty', text: 'Pretty' }),
      h('button', { className: 'jt-more-view', type: 'button', 'data-view': 'raw', text: 'Raw' }),
    ]);
    el.style.top = top + 'px';
    return el;
  }

  // When a tree opens: the rows made before the first paint, then per slice of work between
  // tasks (about 8 ms, in steps of 2,000 rows).
  const TREE_FIRST_ROWS = 400;
  const TREE_SLICE_ROWS = 2000;
  const TREE_SLICE_MS = 8;

  // The tree's scrolling box and row list, and the path bar under them showing the root.
  function treeFrame(content, value) {
    const viewport = h('div', { className: 'jt-viewport selectable', id: 'jsonTreeViewport' });
    const list = h('div', { className: 'jt-list' });
    viewport.appendChild(list);
    content.appendChild(h('div', { className: 'json-explorer-box jt-box' }, [viewport]));
    const pathBar = JsonViewCommon.makePathBar({ valueMessage: 'Copied selected value' });
    content.appendChild(pathBar.el);
    pathBar.set('$', value);
    return { viewport: viewport, list: list, pathBar: pathBar };
  }

  // The first screen of a big body's tree, drawn from its start (`preview`: the containers
  // cut) while the whole is parsed; the full view replaces it, so nothing here is kept.
  function mountJsonTreePreview(content, value, cut) {
    const list = treeFrame(content, value).list;
    const walk = Logic.startJsonTreeRows(value, Logic.parseSmartJsonQuery(''), {
      expanded: Logic.buildDefaultTreeExpanded(value), overrides: new Map(), filterCache: new Map(), matchMap: null,
    });
    walk.step(TREE_FIRST_ROWS);
    const rows = walk.rows;
    const rowH = Logic.TREE_ROW_HEIGHT;
    const win = Logic.rowWindow(0, content.clientHeight, rows.length, rowH, Logic.TREE_OVERSCAN);
    const frag = document.createDocumentFragment();
    for (let i = win.from; i < win.to; i++) frag.appendChild(treeRowNode(rows[i], i, i * rowH, '$', cut));
    list.appendChild(frag);
    list.style.height = Math.max(1, rows.length * rowH) + 'px';
  }

  function mountVirtualJsonTree(content, bar, tab, resp, parsedJson, filterInputEl, preview) {
    if (preview) {
      mountJsonTreePreview(content, parsedJson, preview.cut);
      return;
    }
    // The remembered expansion belongs to the response it was made for.
    if (tab.treeExpandedFor !== resp || !(tab.treeExpanded instanceof Set)) {
      tab.treeExpanded = Logic.buildDefaultTreeExpanded(parsedJson);
      tab.treeExpandedFor = resp;
    }
    const rowH = Logic.TREE_ROW_HEIGHT;
    const frame = treeFrame(content, parsedJson);
    const viewport = frame.viewport;
    const list = frame.list;
    const pathBar = frame.pathBar;

    const overrides = new Map();
    let query = Logic.parseSmartJsonQuery(tab.respFilter || '');
    let filterCache = new Map();
    let matchMap = null;
    let rows = [];
    let drawn = null;
    let selectedPath = '$';
    // When the view opens, the rows past the first screens are made in slices after the
    // first paint; `walk` makes them.
    let walk = null;
    let sliceTimer = null;

    // The rows drawn: those of the walk, and the end row when the cap cut them short.
    function drawnCount() {
      return rows.length + (walk.hidden() ? 1 : 0);
    }

    function setListHeight() {
      list.style.height = Math.max(1, drawnCount() * rowH) + 'px';
    }

    function nextSlice() {
      sliceTimer = null;
      // A pane redrawn since has thrown this view away.
      if (!viewport.isConnected) return;
      const end = performance.now() + TREE_SLICE_MS;
      let finished = walk.done();
      while (!finished) {
        finished = walk.step(TREE_SLICE_ROWS);
        if (performance.now() >= end) break;
      }
      setListHeight();
      paint(false);
      if (!finished) sliceTimer = setTimeout(nextSlice, 0);
    }

    // Makes the rows for the current query and open paths: all of them at once, or with
    // `sliced` only those down to the end of the view before returning.
    function rebuild(sliced) {
      if (sliceTimer !== null) clearTimeout(sliceTimer);
      sliceTimer = null;
      if (query.mode === 'text' && !matchMap) matchMap = Logic.computeContainerMatchMap(parsedJson, query.textQuery);
      walk = Logic.startJsonTreeRows(parsedJson, query, {
        expanded: tab.treeExpanded, overrides: overrides, filterCache: filterCache, matchMap: matchMap,
      });
      rows = walk.rows;
      if (sliced) {
        const inView = Math.ceil((viewport.scrollTop + (viewport.clientHeight || 540)) / rowH) + Logic.TREE_OVERSCAN;
        if (!walk.step(Math.max(TREE_FIRST_ROWS, inView))) sliceTimer = setTimeout(nextSlice, 0);
      } else {
        walk.step(Infinity);
      }
      setListHeight();
      drawn = null;
    }

    function paint(force) {
      if (!rows.length) {
        list.textContent = '';
        list.appendChild(h('div', { className: 'code-empty', text: 'No matching keys or values' }));
        list.style.height = '80px';
        drawn = null;
        return;
      }
      const win = Logic.rowWindow(viewport.scrollTop, viewport.clientHeight, drawnCount(), rowH, Logic.TREE_OVERSCAN);
      if (!force && drawn && drawn.from === win.from && drawn.to === win.to) return;
      drawn = win;
      const frag = document.createDocumentFragment();
      for (let i = win.from; i < win.to; i++) {
        frag.appendChild(i < rows.length ? treeRowNode(rows[i], i, i * rowH, selectedPath) : treeHiddenRowNode(walk.hidden(), i, i * rowH));
      }
      list.textContent = '';
      list.appendChild(frag);
    }

    function refresh(sliced) {
      rebuild(sliced);
      paint(true);
    }

    function toggle(row) {
      if (!row.hasChildren) return;
      if (query.mode === 'text' || query.mode === 'expr') overrides.set(row.path, !row.expanded);
      else if (row.expanded) tab.treeExpanded.delete(row.path);
      else tab.treeExpanded.add(row.path);
      refresh();
    }

    list.addEventListener('click', function (ev) {
      const viewBtn = ev.target.closest ? ev.target.closest('.jt-more-view') : null;
      if (viewBtn) {
        Logic.chooseBodyView(tab, viewBtn.getAttribute('data-view'));
        ResponsePane.renderResponsePane();
        return;
      }
      const rowEl = ev.target.closest ? ev.target.closest('.jt-row') : null;
      if (!rowEl) return;
      const row = rows[Number(rowEl.getAttribute('data-i'))];
      if (!row) return;
      if (ev.target.closest('.jt-copy')) {
        JsonViewCommon.copyToClipboard(Logic.copyValueText(row.value), 'Copied ' + row.path);
        return;
      }
      if (ev.target.closest('.jt-caret')) {
        toggle(row);
        return;
      }
      selectedPath = row.path;
      pathBar.set(row.path, row.value);
      if (row.hasChildren) toggle(row);
      else paint(true);
    });
    viewport.addEventListener('scroll', JsonViewCommon.oncePerFrame(function () { paint(false); }), { passive: true });

    const expandBtn = bar.querySelector('#btnTreeExpand');
    const collapseBtn = bar.querySelector('#btnTreeCollapse');
    if (expandBtn) {
      expandBtn.addEventListener('click', function () {
        overrides.clear();
        const all = Logic.expandAllPaths(parsedJson);
        tab.treeExpanded = all.set;
        refresh();
        if (all.capped) Core.showToast('Expanded first ' + rows.length.toLocaleString() + ' nodes');
      });
    }
    if (collapseBtn) {
      collapseBtn.addEventListener('click', function () {
        overrides.clear();
        tab.treeExpanded = new Set(['$']);
        viewport.scrollTop = 0;
        refresh();
      });
    }
    ResponsePane.bindDebouncedFilter(filterInputEl, tab, resp.size_bytes, function (text) {
      query = Logic.parseSmartJsonQuery(text);
      overrides.clear();
      filterCache = new Map();
      matchMap = null;
      viewport.scrollTop = 0;
      refresh();
    });
    refresh(true);
    // The viewport's height is known only once it is laid out.
    requestAnimationFrame(function () { paint(false); });
  }

  return { mountVirtualJsonTree };
})();
