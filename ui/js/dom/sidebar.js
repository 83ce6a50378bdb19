// The sidebar list: the collection tree or the send history, filtered by the search field.
// The pure tree logic gives a view of segments (one per collection) with known heights;
// only the rows in view (plus a margin) are made and exist in the DOM, absolutely placed in
// a spacer of the list's full height, so that a data folder of tens of thousands of
// requests draws and filters at once.
const Sidebar = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  const SIDEBAR_OVERSCAN_PX = 300;

  const sidebarView = { view: null, key: null, drawnKey: null, spacer: null };

  function activeRequestContext() {
    const tab = Core.activeTab();
    if (!tab || !tab.request) return { activeColId: null, activeReqId: null, activePath: [] };
    return {
      activeColId: tab.collectionId || null,
      activeReqId: tab.request.id || null,
      activePath: Logic.getEffectiveFolderAndName(tab.request).path,
    };
  }

  function sidebarModel() {
    if (state.sidebarMode === 'history') return Logic.buildHistoryView(state.history, state.sidebarFilter);
    const ctx = activeRequestContext();
    return Logic.buildCollectionView(state.collections, {
      query: state.sidebarFilter,
      collapsedCols: state.collapsedCols,
      folderOpenState: state.folderOpenState,
      activeColId: ctx.activeColId,
      activeReqId: ctx.activeReqId,
      activePath: ctx.activePath,
    });
  }

  function renderSidebarTopAction() {
    const action = $('btnSidebarTopAction');
    const history = state.sidebarMode === 'history';
    action.className = history ? 'row-icon-btn danger' : 'row-icon-btn';
    // Hidden, keeping its place, while there is no history to clear.
    action.style.visibility = history && state.history.length === 0 ? 'hidden' : '';
  }

  function renderSidebar() {
    $('sidebar').className = state.sidebarVisible ? 'sidebar' : 'sidebar hidden';
    renderSidebarTopAction();
    const list = $('sidebarList');
    const view = sidebarModel();
    // A new query or mode starts at the top; a redraw for the same view keeps the scroll.
    const key = state.sidebarMode + '\n' + String(state.sidebarFilter || '').trim().toLowerCase();
    const sameView = key === sidebarView.key;
    sidebarView.key = key;
    sidebarView.view = view;
    sidebarView.drawnKey = null;
    list.textContent = '';
    sidebarView.spacer = null;
    if (view.empty) {
      list.appendChild(h('div', { className: 'quiet-empty sidebar-empty', text: view.empty }));
      return;
    }
    const spacer = h('div', { className: 'sidebar-rows' });
    spacer.style.height = view.total + 'px';
    list.appendChild(spacer);
    sidebarView.spacer = spacer;
    if (!sameView) list.scrollTop = 0;
    if (!list.dataset.virtual) {
      list.dataset.virtual = '1';
      list.addEventListener('scroll', function () { drawSidebarRows(); });
      window.addEventListener('resize', function () { drawSidebarRows(); });
    }
    drawSidebarRows();
  }

  // Draws the rows in view; a scroll that keeps the same rows draws nothing.
  function drawSidebarRows() {
    const spacer = sidebarView.spacer;
    if (!spacer) return;
    const list = $('sidebarList');
    const height = list.clientHeight || window.innerHeight || 800;
    const top = Math.max(0, list.scrollTop - SIDEBAR_OVERSCAN_PX);
    const items = Logic.viewRowsBetween(sidebarView.view, top, list.scrollTop + height + SIDEBAR_OVERSCAN_PX);
    const drawnKey = items.length ? items[0].top + ':' + items.length : 'none';
    if (drawnKey === sidebarView.drawnKey) return;
    sidebarView.drawnKey = drawnKey;
    const frag = document.createDocumentFragment();
    items.forEach(function (item) {
      const el = buildSidebarRow(item.row);
      el.style.top = (item.top + (item.row.kind === 'col' ? 4 : 0)) + 'px';
      frag.appendChild(el);
    });
    spacer.textContent = '';
    spacer.appendChild(frag);
  }

  function buildSidebarRow(row) {
    switch (row.kind) {
      case 'col': return collectionRowEl(row);
      case 'folder': return folderRowEl(row);
      case 'hist': return historyRowEl(row);
      default: return requestRowEl(row);
    }
  }

  function rowIconButton(icon, title, extraClass, onClick) {
    const btn = h('button', { className: 'row-icon-btn' + (extraClass ? ' ' + extraClass : ''), type: 'button', title: title });
    btn.innerHTML = Core.ICONS[icon];
    btn.addEventListener('click', function (ev) {
      ev.stopPropagation();
      onClick(ev);
    });
    return btn;
  }

  function chevronEl(open) {
    const span = Core.iconNode(open ? 'chevronDown' : 'chevronRight');
    span.classList.add('row-chev');
    return span;
  }

  function openMenuAt(ev, items) {
    ev.preventDefault();
    ev.stopPropagation();
    CollectionOps.showContextMenu(ev.clientX, ev.clientY, items);
  }

  function collectionRowEl(row) {
    const col = row.col;
    const el = h('div', { className: 'group-row', 'data-dnd-col': row.colId, 'aria-expanded': row.collapsed ? 'false' : 'true' }, [
      chevronEl(!row.collapsed),
      h('span', { className: 'group-name', text: row.name }),
      h('span', { className: 'row-actions' }, [
        rowIconButton('plus', 'New request in collection', null, function () { CollectionOps.createNewRequestInLocation(row.colId, []); }),
        rowIconButton('more', 'Collection options', null, function (ev) { openMenuAt(ev, CollectionOps.collectionMenuItems(col)); }),
      ]),
    ]);
    el.addEventListener('click', function () {
      if (state.justFinishedDrag) return;
      // The stored state flips even while a search shows the collection open, so that
      // clearing the search shows what the user chose.
      state.collapsedCols[row.colId] = !state.collapsedCols[row.colId];
      renderSidebar();
    });
    el.addEventListener('contextmenu', function (ev) { openMenuAt(ev, CollectionOps.collectionMenuItems(col)); });
    return el;
  }

  function folderRowEl(row) {
    const count = h('span', { className: 'folder-count', text: String(row.count) });
    const folderIcon = Core.iconNode('folder');
    folderIcon.classList.add('folder-icon');
    const el = h('div', {
      className: 'folder-row',
      'data-dnd-folder': JSON.stringify(row.path),
      'data-dnd-folder-col': row.colId,
      'data-dnd-label': 'Folder: ' + row.name,
      'aria-expanded': row.open ? 'true' : 'false',
    }, [
      chevronEl(row.open),
      folderIcon,
      h('span', { className: 'folder-name', text: row.name }),
      count,
      h('span', { className: 'row-actions' }, [
        rowIconButton('plus', 'New request in ' + row.name, null, function () {
          CollectionOps.createNewRequestInLocation(row.colId, row.path.slice());
        }),
        rowIconButton('more', 'Folder options', null, function (ev) {
          openMenuAt(ev, CollectionOps.folderMenuItems(row.colId, row.path.slice(), row.name));
        }),
      ]),
    ]);
    el.style.paddingLeft = (12 + 14 * row.depth) + 'px';
    el.addEventListener('click', function () {
      if (state.justFinishedDrag) return;
      state.folderOpenState[Logic.folderKey(row.colId, row.path)] = !row.open;
      renderSidebar();
    });
    el.addEventListener('contextmenu', function (ev) {
      openMenuAt(ev, CollectionOps.folderMenuItems(row.colId, row.path.slice(), row.name));
    });
    return el;
  }

  function methodEl(method) {
    const m = String(method || 'GET');
    return h('span', { className: 's-method m-' + m, text: m });
  }

  function requestRowEl(row) {
    const req = row.req || {};
    const method = String(req.method || 'GET');
    const el = h('div', {
      className: row.active ? 's-item active' : 's-item',
      'data-dnd-req': req.id,
      'data-dnd-req-col': row.colId,
      'data-dnd-req-folder': JSON.stringify(row.folderPath || []),
      'data-dnd-label': method + ' ' + row.leaf,
    }, [
      methodEl(method),
      h('span', { className: 's-label', text: row.leaf, title: String(req.url == null ? '' : req.url) }),
      h('span', { className: 's-item-actions' }, [
        rowIconButton('more', 'Request options', null, function (ev) {
          openMenuAt(ev, CollectionOps.requestMenuItems(row.colId, req, row.leaf));
        }),
        rowIconButton('trash', 'Delete', 's-del danger', function () { CollectionOps.deleteRequestAction(row.colId, req.id); }),
      ]),
    ]);
    el.style.paddingLeft = (18 + 14 * row.depth) + 'px';
    el.addEventListener('click', function () {
      if (state.justFinishedDrag) return;
      TabActions.openRequestInTab(Logic.deepCopy(req), row.colId);
    });
    el.addEventListener('contextmenu', function (ev) { openMenuAt(ev, CollectionOps.requestMenuItems(row.colId, req, row.leaf)); });
    return el;
  }

  function historyRowEl(row) {
    const entry = row.entry || {};
    const req = entry.request || {};
    const el = h('div', { className: 's-item hist-item' }, [
      methodEl(req.method),
      h('span', { className: 's-label', text: row.label, title: row.label }),
      h('span', { className: 's-item-actions' }, [
        rowIconButton('trash', 'Delete', 's-del danger', function () { deleteHistoryEntry(entry.id); }),
      ]),
    ]);
    el.addEventListener('click', function (ev) {
      // The second click of a double-click opens nothing more: one copy came of the first.
      if (ev.detail > 1) return;
      // A copy with an id of its own: saving it never overwrites the request it came from.
      const copy = Logic.deepCopy(req) || Logic.createBlankRequest();
      copy.id = Logic.uid();
      TabActions.openRequestInTab(copy, null);
      // An entry that keeps only the start of a big body says so, here and above the body.
      const note = Logic.historyBodyCutNote(entry);
      if (note) {
        Core.activeTab().bodyCutNote = { text: note, raw: copy.body.raw };
        RequestPane.renderRequestPane();
        Core.showToast(note);
      }
    });
    return el;
  }

  async function deleteHistoryEntry(id) {
    const reply = await Replies.call(['history'], function () {
      return Core.rpcForList('/rpc/history/delete', { id: id }, 'history', 'Could not delete the history entry');
    });
    if (reply) renderSidebar();
  }

  return { renderSidebar, sidebarView };
})();
