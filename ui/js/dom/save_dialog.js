// Saving the active tab's request: straight into the tab's collection, or through the save
// dialog into a chosen or a new collection. "Saved" is said only when the reply's
// collection really holds the request.
const SaveDialog = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  // What to do once the dialog stored its tab (closing that tab, when the close dialog
  // sent the user here); any other opening of the dialog forgets it.
  let afterSaveDialog = null;

  async function saveActiveRequest() {
    const tab = Core.activeTab();
    if (tab) await saveTab(tab, null);
  }

  // Straight into the tab's collection; through the dialog when the tab has none, or names
  // one the page does not hold (its file could not be loaded, or it was deleted).
  // `afterSaved` runs once the tab is stored, unless keys typed meanwhile left it unsaved.
  async function saveTab(tab, afterSaved) {
    if (tab.collectionId && Logic.findCollection(state.collections, tab.collectionId)) {
      if (await saveTabInto(tab, tab.collectionId, null, null) && afterSaved && !tab.dirty) afterSaved();
      return;
    }
    openSaveDialogFor(tab, afterSaved);
  }

  function openSaveDialogFor(tab, onSaved) {
    afterSaveDialog = onSaved ? { tab: tab, run: onSaved } : null;
    renderSaveBody(tab);
    Dialogs.openModal('saveBackdrop');
  }

  // Posts the tab's request; returns whether it was stored. `shownName` names the
  // collection in the toast of a save from the dialog.
  async function saveTabInto(tab, colId, newName, shownName) {
    const req = Logic.cloneRequestForBackend(tab);
    const ticket = Logic.tabCallTicket(tab, 'save');
    const reply = await CollectionOps.collectionCall('/rpc/collection/save-request', {
      collection_id: colId, new_collection_name: newName, request: req,
    });
    if (!reply) return false;
    const outcome = Logic.saveReplyOutcome(reply, colId, req.id);
    if (!outcome.saved) {
      if (Core.isBackdropOpen('saveBackdrop')) renderSaveBody(tab);
      Sidebar.renderSidebar();
      Core.showToast(outcome.error, true);
      return false;
    }
    tab.collectionId = outcome.collectionId;
    Logic.markStored(tab, req, ticket);
    Dialogs.closeModal('saveBackdrop');
    Boot.renderAll();
    // Taken but not on disk yet: the lasting notice says so, not a success.
    if (!outcome.unwritten) Core.showToast(shownName === null ? 'Saved' : 'Saved to ' + shownName);
    const after = afterSaveDialog;
    if (shownName !== null && after && after.tab === tab) {
      afterSaveDialog = null;
      if (!tab.dirty) after.run();
    }
    return true;
  }

  function renderSaveBody(tab) {
    const body = $('saveBody');
    body.textContent = '';
    const list = h('div', { className: 'save-col-list' });
    state.collections.forEach(function (col) {
      const name = String(col.name == null ? '' : col.name);
      const btn = h('button', { className: 'save-col-btn', type: 'button', 'data-col-id': col.id }, [
        h('span', { className: 'save-col-name', text: name }),
        h('span', { className: 'save-col-count', text: String(Logic.countRequests(col)) }),
      ]);
      btn.addEventListener('click', function () { saveTabInto(tab, col.id, null, name); });
      list.appendChild(btn);
    });
    const input = h('input', {
      className: 'text-input', id: 'saveNewColInput', type: 'text', placeholder: 'Collection name',
      spellcheck: 'false', autocomplete: 'off',
    });
    const create = function () {
      const name = input.value.trim() || 'Collection';
      saveTabInto(tab, null, name, name);
    };
    input.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        create();
      }
    });
    const createBtn = h('button', { className: 'btn btn-primary save-create-btn', type: 'button', text: 'Create' });
    createBtn.addEventListener('click', create);
    body.appendChild(list);
    body.appendChild(h('div', { className: 'save-new-row' }, [
      h('label', { className: 'field-label', for: 'saveNewColInput', text: 'New Collection' }),
      h('div', { className: 'save-new-field' }, [input, createBtn]),
    ]));
  }

  return { saveTab, saveActiveRequest };
})();
