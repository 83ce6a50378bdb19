// Moving requests and folders by dragging sidebar rows. The rows carry what a drag needs in
// their data fields; a press becomes a drag after 6 px, and the drop posts one move.
const SidebarDnd = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, state } = Core;

  const DND_START_PX = 6;
  const dnd = { candidate: null, active: false, target: null };

  function setupSidebarDragAndDrop() {
    $('sidebarList').addEventListener('mousedown', onDndPress);
    window.addEventListener('mousemove', onDndMove);
    window.addEventListener('mouseup', function () { endDrag(true); });
    // A button released outside the web view sends no mouseup here: leaving the window ends
    // the drag without a drop, so it never stays stuck to the pointer.
    window.addEventListener('blur', function () { endDrag(false); });
  }

  function pathFromData(textValue) {
    if (!textValue) return [];
    try {
      const v = JSON.parse(textValue);
      return Array.isArray(v) ? v.map(String) : [];
    } catch (e) {
      return [];
    }
  }

  function onDndPress(ev) {
    if (ev.button !== 0 || state.sidebarMode !== 'collections') return;
    if (String(state.sidebarFilter || '').trim() !== '') return;
    if (ev.target.closest('button')) return;
    const reqRow = ev.target.closest('[data-dnd-req]');
    const folderRow = reqRow ? null : ev.target.closest('[data-dnd-folder]');
    if (reqRow) {
      dnd.candidate = {
        type: 'request', row: reqRow, x: ev.clientX, y: ev.clientY,
        sourceColId: reqRow.dataset.dndReqCol, reqId: reqRow.dataset.dndReq,
        folderPath: pathFromData(reqRow.dataset.dndReqFolder), label: reqRow.dataset.dndLabel || 'Request',
      };
    } else if (folderRow) {
      dnd.candidate = {
        type: 'folder', row: folderRow, x: ev.clientX, y: ev.clientY,
        sourceColId: folderRow.dataset.dndFolderCol, reqId: null,
        folderPath: pathFromData(folderRow.dataset.dndFolder), label: folderRow.dataset.dndLabel || 'Folder',
      };
    }
  }

  function clearDropHighlights() {
    Array.prototype.forEach.call(
      $('sidebarList').querySelectorAll('.drop-before, .drop-after, .drop-target-folder'),
      function (el) { el.classList.remove('drop-before', 'drop-after', 'drop-target-folder'); });
  }

  function onDndMove(ev) {
    const c = dnd.candidate;
    if (!c) return;
    if (!dnd.active) {
      if (Math.hypot(ev.clientX - c.x, ev.clientY - c.y) < DND_START_PX) return;
      dnd.active = true;
      c.row.classList.add('dragging-src');
      const ghost = $('dndGhost');
      ghost.textContent = c.label;
      ghost.classList.add('show');
      document.body.classList.add('dnd-active');
    }
    const ghost = $('dndGhost');
    ghost.style.left = (ev.clientX + 12) + 'px';
    ghost.style.top = (ev.clientY + 12) + 'px';
    clearDropHighlights();
    dnd.target = findDropTarget(ev);
  }

  // The drop target under the pointer, inside the list only; highlights it.
  function findDropTarget(ev) {
    const c = dnd.candidate;
    const el = document.elementFromPoint(ev.clientX, ev.clientY);
    if (!el || !$('sidebarList').contains(el)) return null;
    const reqRow = el.closest('[data-dnd-req]');
    if (reqRow) {
      if (c.type !== 'request' || reqRow.dataset.dndReq === c.reqId) return null;
      const rect = reqRow.getBoundingClientRect();
      const upper = ev.clientY < rect.top + rect.height / 2;
      reqRow.classList.add(upper ? 'drop-before' : 'drop-after');
      return {
        mode: upper ? 'before-req' : 'after-req', targetColId: reqRow.dataset.dndReqCol,
        targetFolderPath: pathFromData(reqRow.dataset.dndReqFolder), refReqId: reqRow.dataset.dndReq,
      };
    }
    const folderRow = el.closest('[data-dnd-folder]');
    if (folderRow) {
      const colId = folderRow.dataset.dndFolderCol;
      const path = pathFromData(folderRow.dataset.dndFolder);
      if (c.type === 'folder' && Logic.folderDropRefused(c.sourceColId, c.folderPath, colId, path)) return null;
      folderRow.classList.add('drop-target-folder');
      return { mode: 'into-folder', targetColId: colId, targetFolderPath: path, refReqId: null };
    }
    const colRow = el.closest('[data-dnd-col]');
    if (colRow) {
      colRow.classList.add('drop-target-folder');
      return { mode: 'into-col', targetColId: colRow.dataset.dndCol, targetFolderPath: [], refReqId: null };
    }
    return null;
  }

  function endDrag(drop) {
    const c = dnd.candidate;
    const wasActive = dnd.active;
    const target = dnd.target;
    dnd.candidate = null;
    dnd.active = false;
    dnd.target = null;
    if (!c || !wasActive) return;
    c.row.classList.remove('dragging-src');
    const ghost = $('dndGhost');
    ghost.classList.remove('show');
    ghost.textContent = '';
    document.body.classList.remove('dnd-active');
    clearDropHighlights();
    // The click that follows the release must not open or fold the row under the pointer.
    state.justFinishedDrag = true;
    setTimeout(function () { state.justFinishedDrag = false; }, 60);
    if (drop && target) moveDraggedItem(c, target);
  }

  async function moveDraggedItem(c, target) {
    const before = c.type === 'request'
      ? Logic.beforeRequestIdFor(state.collections, target.mode, target.targetColId, target.refReqId) : null;
    const moved = movedRequestIds(c);
    const reply = await CollectionOps.collectionCall('/rpc/collection/move-item', {
      item_type: c.type,
      source_collection_id: c.sourceColId,
      request_id: c.type === 'request' ? c.reqId : null,
      folder_path: c.type === 'folder' ? c.folderPath : [],
      target_collection_id: target.targetColId,
      target_folder_path: target.targetFolderPath,
      before_request_id: before,
    });
    if (!reply) return;
    if (!reply.ok) {
      if (reply.error) Core.showToast(reply.error, true);
      return;
    }
    if (!CollectionOps.takeCollections(reply)) return;
    CollectionOps.expandCollection(target.targetColId);
    CollectionOps.openFolderPath(target.targetColId, target.targetFolderPath);
    CollectionOps.syncOpenTabsWithCollections();
    Boot.renderAll();
    CollectionOps.keepTabsUnsaved(reply, function (tab) { return moved.indexOf(tab.request.id) >= 0; });
  }

  // The ids of the requests a drag moves: the request, or every request under the folder.
  function movedRequestIds(c) {
    if (c.type === 'request') return [c.reqId];
    const col = Logic.findCollection(state.collections, c.sourceColId);
    return (col && Array.isArray(col.requests) ? col.requests : [])
      .filter(function (r) { return Logic.isPathPrefix(c.folderPath, r.folder_path); })
      .map(function (r) { return r.id; });
  }

  return { setupSidebarDragAndDrop };
})();
