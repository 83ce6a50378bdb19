// Operations on collections, folders and requests started from the sidebar: the context
// menu, the quick name prompt, create / rename / duplicate / delete with their routes, and
// the re-linking of open tabs after a change.
const CollectionOps = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  // Calls a route whose reply carries the collection list; the list goes through `Replies`,
  // which takes it only when it is the newest answer.
  function collectionCall(path, body) {
    return Replies.call(['collections'], function () { return Core.rpcOrToast(path, body); });
  }

  // Whether the reply carried the collection list. A reply without one is an error: the
  // page keeps its list and shows why, so the sidebar never goes blank.
  function takeCollections(reply, fallbackError) {
    if (reply && Array.isArray(reply.collections)) return true;
    Core.showToast((reply && reply.error) || fallbackError || 'The backend sent no collections', true);
    return false;
  }

  // A success toast, unless the change was not written: then what the backend said of it (the
  // lasting notice, or its error's toast) stays shown.
  function toastDone(reply, text) {
    if (!Core.replyWriteFailed(reply)) Core.showToast(text);
  }

  // After a change the backend could not write and does not hold to write again, the open
  // tabs of the requests it touched turn unsaved: what they show is not on disk, and saving
  // them writes it again. One it holds is its own to write: the tabs stay saved, and the
  // lasting notice says what is not on disk yet.
  function keepTabsUnsaved(reply, touched) {
    if (!Core.replyWriteFailed(reply) || Logic.takenNotWritten(reply)) return;
    let changed = false;
    state.tabs.forEach(function (tab) {
      if (tab.request && !tab.dirty && touched(tab)) {
        tab.dirty = true;
        changed = true;
      }
    });
    if (changed) Boot.renderAll();
  }

  function replyOk(reply, fallbackError) {
    if (reply && reply.ok) return true;
    if (reply) Core.showToast(reply.error || fallbackError, true);
    return false;
  }

  function expandCollection(colId) {
    delete state.collapsedCols[colId];
  }

  function openFolderPath(colId, path) {
    Logic.openPathKeys(colId, path).forEach(function (key) { state.folderOpenState[key] = true; });
  }

  // ---- context menu ----

  // Where the focus was before the menu opened; it goes back there when the menu closes.
  let menuReturnTo = null;

  function showContextMenu(x, y, items) {
    const menu = $('ctxMenu');
    if (!menu.classList.contains('open')) menuReturnTo = document.activeElement;
    menu.textContent = '';
    (items || []).forEach(function (item) {
      if (item.sep) {
        menu.appendChild(h('div', { className: 'ctx-sep' }));
        return;
      }
      const btn = h('button', { className: item.danger ? 'ctx-item danger' : 'ctx-item', type: 'button', text: item.label });
      btn.addEventListener('click', function (ev) {
        ev.stopPropagation();
        hideContextMenu();
        item.run();
      });
      menu.appendChild(btn);
    });
    menu.classList.add('open');
    const pos = Logic.clampMenuPosition(x, y, menu.offsetWidth, menu.offsetHeight, window.innerWidth, window.innerHeight);
    menu.style.left = pos.left + 'px';
    menu.style.top = pos.top + 'px';
    const first = menu.querySelector('.ctx-item');
    if (first) first.focus();
  }

  // Focus left inside the closed menu goes back where it came from.
  function hideContextMenu() {
    const menu = $('ctxMenu');
    if (!menu.classList.contains('open')) return;
    menu.classList.remove('open');
    const back = menuReturnTo;
    menuReturnTo = null;
    if (!menu.contains(document.activeElement)) return;
    if (back && back.isConnected && back !== document.body && typeof back.focus === 'function') back.focus();
    else document.activeElement.blur();
  }

  // Up and Down move through the items (round at the ends), Home and End jump, Enter and
  // Space choose; Escape is the window's key, which closes the menu.
  function onContextMenuKey(ev) {
    const menu = $('ctxMenu');
    if (!menu.classList.contains('open')) return;
    const items = Array.prototype.slice.call(menu.querySelectorAll('.ctx-item'));
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement);
    if ((ev.key === 'Enter' || ev.key === ' ') && at >= 0) {
      ev.preventDefault();
      items[at].click();
      return;
    }
    let next = -1;
    if (ev.key === 'ArrowDown') next = at < 0 ? 0 : Logic.wrapIndex(at, 1, items.length);
    else if (ev.key === 'ArrowUp') next = at < 0 ? items.length - 1 : Logic.wrapIndex(at, -1, items.length);
    else if (ev.key === 'Home') next = 0;
    else if (ev.key === 'End') next = items.length - 1;
    if (next < 0) return;
    ev.preventDefault();
    items[next].focus();
  }

  function collectionMenuItems(col) {
    const id = col.id;
    return [
      { label: 'New Request', run: function () { createNewRequestInLocation(id, []); } },
      { label: 'New Folder…', run: function () { promptCreateFolder(id, []); } },
      { label: 'Rename Collection…', run: function () { promptRenameCollection(col); } },
      { label: 'Duplicate Collection', run: function () { duplicateCollectionAction(id); } },
      { sep: true },
      { label: 'Export Postman v2.1 (.json)…', run: function () { ImportExport.exportCollectionAction(id, 'postman', true); } },
      { label: 'Export Sorvel (.json)…', run: function () { ImportExport.exportCollectionAction(id, 'sorvel', true); } },
      { label: 'Copy Postman JSON', run: function () { ImportExport.exportCollectionAction(id, 'postman', false); } },
      { sep: true },
      { label: 'Delete Collection', danger: true, run: function () { deleteCollectionAction(id); } },
    ];
  }

  function folderMenuItems(colId, path, name) {
    return [
      { label: 'New Request', run: function () { createNewRequestInLocation(colId, path); } },
      { label: 'New Subfolder…', run: function () { promptCreateFolder(colId, path); } },
      { label: 'Rename Folder…', run: function () { promptRenameFolder(colId, path, name); } },
      { label: 'Duplicate Folder', run: function () { duplicateFolderAction(colId, path); } },
      { sep: true },
      { label: 'Delete Folder', danger: true, run: function () { deleteFolderAction(colId, path); } },
    ];
  }

  function requestMenuItems(colId, req, leaf) {
    return [
      { label: 'Open in New Tab', run: function () { openRequestInNewTab(Logic.deepCopy(req), colId); } },
      { label: 'Rename Request…', run: function () { promptRenameRequest(colId, req, leaf); } },
      { label: 'Duplicate Request', run: function () { duplicateRequestAction(colId, req.id); } },
      { label: 'Generate Code Snippet…', run: function () {
        Codegen.openCodegenModal(Logic.deepCopy(req));
      } },
      { sep: true },
      { label: 'Delete Request', danger: true, run: function () { deleteRequestAction(colId, req.id); } },
    ];
  }

  // ---- quick prompt ----

  let quickPromptResolve = null;

  // Yields the entered text, or null when cancelled. A prompt opened while another waits
  // answers the waiting one with null first, so no caller is left waiting.
  function openQuickPrompt(opts) {
    const o = opts || {};
    if (quickPromptResolve) finishQuickPrompt(null);
    $('quickPromptTitle').textContent = String(o.title == null ? '' : o.title);
    $('quickPromptLabel').textContent = String(o.label == null ? '' : o.label);
    $('btnConfirmQuickPrompt').textContent = o.confirmText || 'Save';
    const input = $('quickPromptInput');
    input.value = o.initialValue == null ? '' : String(o.initialValue);
    input.placeholder = o.placeholder == null ? '' : String(o.placeholder);
    Dialogs.openModal('quickPromptBackdrop');
    const answer = new Promise(function (resolve) { quickPromptResolve = resolve; });
    setTimeout(function () {
      input.focus();
      input.select();
    }, 15);
    return answer;
  }

  function finishQuickPrompt(value) {
    Dialogs.closeModal('quickPromptBackdrop');
    const resolve = quickPromptResolve;
    quickPromptResolve = null;
    if (resolve) resolve(value === undefined ? null : value);
  }

  // ---- tabs ----

  function syncOpenTabsWithCollections() {
    Logic.syncTabsWithCollections(state.tabs, state.collections);
  }

  function openRequestInNewTab(req, colId) {
    Logic.normalizeRows(req);
    state.tabs.push(Logic.tabForOpenedRequest(req, colId));
    state.activeTabIdx = state.tabs.length - 1;
    Boot.renderAll();
  }

  // ---- operations ----

  // After a delete, the tabs of requests gone from the backend's list are unlinked: on the
  // list as it is once every collection call is answered, never on an older one.
  async function detachOnCurrentList() {
    await Replies.current('collections');
    return Logic.detachTabsOfDeletedRequests(state.tabs, state.collections);
  }

  async function createNewRequestInLocation(colId, folderPath) {
    const req = Logic.createBlankRequest();
    req.folder_path = (folderPath || []).slice();
    const reply = await collectionCall('/rpc/collection/save-request', {
      collection_id: colId, new_collection_name: null, request: req,
    });
    if (!reply || !takeCollections(reply, 'Could not create the request')) return;
    expandCollection(colId);
    openFolderPath(colId, req.folder_path);
    TabActions.openRequestInTab(req, colId);
    keepTabsUnsaved(reply, function (tab) { return tab.request.id === req.id; });
    $('urlInput').focus();
  }

  async function promptCreateFolder(colId, parentPath) {
    const parent = (parentPath || []).slice();
    const answer = await openQuickPrompt({
      title: parent.length ? 'New Subfolder' : 'New Folder',
      label: parent.length ? 'Inside "' + parent.join(' / ') + '"' : 'Folder name',
      initialValue: '',
      placeholder: 'e.g. users or v1/auth',
      confirmText: 'Create',
    });
    const name = answer == null ? '' : String(answer).trim();
    if (name === '') return;
    const reply = await collectionCall('/rpc/collection/create-folder', { collection_id: colId, parent_path: parent, name: name });
    if (!reply) return;
    if (!reply.ok) {
      Core.showToast(reply.error || 'Could not create folder', true);
      return;
    }
    if (!takeCollections(reply, 'Could not create folder')) return;
    const made = Array.isArray(reply.folder_path) ? reply.folder_path : [];
    expandCollection(colId);
    openFolderPath(colId, made);
    Sidebar.renderSidebar();
    toastDone(reply, 'Created folder ' + (made.length ? made[made.length - 1] : name));
  }

  // The new name typed into the rename prompt; null when cancelled or left as it was.
  async function askNewName(title, label, current) {
    const answer = await openQuickPrompt({ title: title, label: label, initialValue: current, confirmText: 'Rename' });
    return Logic.renameAnswer(answer, current);
  }

  async function promptRenameCollection(col) {
    const name = await askNewName('Rename Collection', 'Collection name', col.name);
    if (name === null) return;
    const reply = await collectionCall('/rpc/collection/rename', { id: col.id, name: name });
    if (!replyOk(reply, 'Could not rename the collection') || !takeCollections(reply)) return;
    Boot.renderAll();
    toastDone(reply, 'Renamed collection');
  }

  async function duplicateCollectionAction(colId) {
    const reply = await collectionCall('/rpc/collection/duplicate', { id: colId });
    if (!replyOk(reply, 'Could not duplicate the collection') || !takeCollections(reply)) return;
    Sidebar.renderSidebar();
    toastDone(reply, 'Duplicated collection');
  }

  // Deletes a collection or a folder; the open tabs of its requests stay, now unsaved.
  // The list the reply brought is drawn at once; a slow call of another kind holds nothing.
  async function deleteGroup(route, body, failText) {
    const reply = await collectionCall(route, body);
    if (!reply || !takeCollections(reply, failText)) return;
    Boot.renderAll();
    if (await detachOnCurrentList() > 0) Boot.renderAll();
  }

  function deleteCollectionAction(colId) {
    return deleteGroup('/rpc/collection/delete', { id: colId }, 'Could not delete the collection');
  }

  async function promptRenameFolder(colId, folderPath, curLeaf) {
    const name = await askNewName('Rename Folder', 'Folder name', curLeaf);
    if (name === null) return;
    const reply = await collectionCall('/rpc/collection/rename-folder', {
      collection_id: colId, folder_path: folderPath, new_name: name,
    });
    if (!replyOk(reply, 'Could not rename the folder') || !takeCollections(reply)) return;
    const renamed = Array.isArray(reply.new_folder_path) ? reply.new_folder_path : [];
    if (renamed.length) state.folderOpenState[Logic.folderKey(colId, renamed)] = true;
    syncOpenTabsWithCollections();
    Boot.renderAll();
    keepTabsUnsaved(reply, function (tab) {
      return tab.collectionId === colId && renamed.length > 0 && Logic.isPathPrefix(renamed, tab.request.folder_path);
    });
    toastDone(reply, 'Renamed folder');
  }

  async function duplicateFolderAction(colId, folderPath) {
    const reply = await collectionCall('/rpc/collection/duplicate-folder', { collection_id: colId, folder_path: folderPath });
    if (!replyOk(reply, 'Could not duplicate the folder') || !takeCollections(reply)) return;
    if (Array.isArray(reply.folder_path)) state.folderOpenState[Logic.folderKey(colId, reply.folder_path)] = true;
    Sidebar.renderSidebar();
    toastDone(reply, 'Duplicated folder');
  }

  function deleteFolderAction(colId, folderPath) {
    return deleteGroup('/rpc/collection/delete-folder', { collection_id: colId, folder_path: folderPath },
      'Could not delete the folder');
  }

  async function promptRenameRequest(colId, req, curLeaf) {
    const leaf = await askNewName('Rename Request', 'Request name', curLeaf);
    if (leaf === null) return;
    const name = Logic.renamedRequestName(req, leaf);
    const reply = await collectionCall('/rpc/collection/rename-request', {
      collection_id: colId, request_id: req.id, new_name: name,
    });
    if (!replyOk(reply, 'Could not rename the request') || !takeCollections(reply)) return;
    state.tabs.forEach(function (tab) {
      if (tab.request && tab.request.id === req.id) tab.request.name = name;
    });
    Boot.renderAll();
    keepTabsUnsaved(reply, function (tab) { return tab.request.id === req.id; });
    toastDone(reply, 'Renamed request');
  }

  async function duplicateRequestAction(colId, reqId) {
    const reply = await collectionCall('/rpc/collection/duplicate-request', { collection_id: colId, request_id: reqId });
    if (!reply) return;
    if (!reply.ok || !reply.request) {
      Core.showToast(reply.error || 'Could not duplicate the request', true);
      return;
    }
    if (!takeCollections(reply)) return;
    TabActions.openRequestInTab(Logic.deepCopy(reply.request), colId);
    keepTabsUnsaved(reply, function (tab) { return tab.request.id === reply.request.id; });
    toastDone(reply, 'Duplicated request');
  }

  async function deleteRequestAction(colId, reqId) {
    const reply = await collectionCall('/rpc/collection/delete-request', { collection_id: colId, request_id: reqId });
    if (!reply || !takeCollections(reply, 'Could not delete the request')) return;
    Sidebar.renderSidebar();
    // Open tabs keep their copy, now unsaved.
    if (await detachOnCurrentList() > 0) Boot.renderAll();
  }

  return {
    collectionCall, takeCollections, expandCollection, openFolderPath, showContextMenu, collectionMenuItems, folderMenuItems,
    requestMenuItems, syncOpenTabsWithCollections, createNewRequestInLocation, deleteRequestAction,
    finishQuickPrompt, hideContextMenu, onContextMenuKey, openQuickPrompt, keepTabsUnsaved,
  };
})();
