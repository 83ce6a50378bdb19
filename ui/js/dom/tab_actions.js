// Tab actions: new, open, close, cURL import into a tab, and copying a request as cURL.
const TabActions = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, state } = Core;

  function addNewTab() {
    state.tabs.push(Logic.makeTab(Logic.createBlankRequest()));
    state.activeTabIdx = state.tabs.length - 1;
    Boot.renderAll();
    $('urlInput').focus();
  }

  function openRequestInTab(req, colId) {
    Logic.normalizeRows(req);
    const plan = Logic.planOpenRequest(state.tabs, state.activeTabIdx, req, colId);
    if (plan.action === 'switch') {
      state.activeTabIdx = plan.index;
      Boot.renderAll();
      return;
    }
    const tab = Logic.tabForOpenedRequest(req, colId);
    if (plan.action === 'replace') {
      state.tabs[plan.index] = tab;
    } else {
      state.tabs.push(tab);
    }
    state.activeTabIdx = plan.index;
    Boot.renderAll();
  }

  function closeTab(idx) {
    const next = Logic.closeTabAt(state.tabs, state.activeTabIdx, idx);
    if (!next) return;
    const closing = state.tabs[idx];
    // A closed tab's stream would otherwise keep running in the backend, polled unseen.
    Realtime.stopTabStream(closing, false);
    // So would its send; the reply, if it still comes, finds no tab waiting for it.
    if (closing && closing.inFlightId) {
      const callId = closing.inFlightId;
      closing.inFlightId = null;
      Core.rpc('/rpc/cancel', { call_id: callId }).catch(function (err) {
        Core.showToast('Cancel failed: ' + Core.errorText(err), true);
      });
    }
    state.tabs = next.tabs;
    state.activeTabIdx = next.activeIdx;
    Boot.renderAll();
  }

  // ---- closing a tab with unsaved edits ----

  // The tab the close dialog asks about.
  let closeTabAsked = null;

  // The close mark and Cmd+W: a tab with unsaved edits asks before it goes.
  function requestCloseTab(idx) {
    const tab = state.tabs[idx];
    if (!tab || state.tabs.length <= 1) return;
    if (!tab.dirty) {
      closeTab(idx);
      return;
    }
    closeTabAsked = tab;
    $('closeTabText').textContent = 'Do you want to save the changes you made to "' + Logic.requestTitle(tab.request) + '"?';
    Dialogs.openModal('closeTabBackdrop');
  }

  // "save", "discard" or "cancel".
  function answerCloseTab(answer) {
    const tab = closeTabAsked;
    closeTabAsked = null;
    Dialogs.closeModal('closeTabBackdrop');
    const idx = state.tabs.indexOf(tab);
    if (idx < 0 || answer === 'cancel') return;
    if (answer === 'discard') {
      closeTab(idx);
      return;
    }
    saveThenCloseTab(tab);
  }

  // The page's own save flow; the tab closes only once it is stored.
  function saveThenCloseTab(tab) {
    SaveDialog.saveTab(tab, function () {
      const at = state.tabs.indexOf(tab);
      if (at >= 0) closeTab(at);
    });
  }

  function setupCloseTabDialog() {
    Events.on('btnCloseTabSave', 'click', function () { answerCloseTab('save'); });
    Events.on('btnCloseTabDiscard', 'click', function () { answerCloseTab('discard'); });
    Events.on('btnCloseTabCancel', 'click', function () { answerCloseTab('cancel'); });
    Events.on('btnCloseCloseTab', 'click', function () { answerCloseTab('cancel'); });
    Events.on('closeTabBackdrop', 'click', function (ev) {
      if (ev.target === ev.currentTarget) answerCloseTab('cancel');
    });
  }

  // While the dialog asks, Enter saves and Escape cancels; no other shortcut reaches the
  // page. Enter on one of its buttons presses that button.
  function onCloseTabDialogKey(ev) {
    const key = String(ev.key || '');
    if (key === 'Escape') {
      ev.preventDefault();
      answerCloseTab('cancel');
    } else if (key === 'Enter' && !ev.metaKey && !ev.ctrlKey && !ev.altKey && !ev.shiftKey) {
      const focused = document.activeElement;
      if (focused && focused.tagName === 'BUTTON' && $('closeTabBackdrop').contains(focused)) return;
      ev.preventDefault();
      answerCloseTab('save');
    } else if (Logic.shortcutAction(ev)) {
      ev.preventDefault();
    }
  }

  async function importCurlString(text, beforeOpen) {
    const reply = await Core.rpc('/rpc/curl/parse', { curl: String(text == null ? '' : text) });
    if (reply && reply.ok && reply.request && typeof reply.request === 'object') {
      if (beforeOpen) beforeOpen();
      openRequestInTab(reply.request, null);
      const tab = Core.activeTab();
      if (tab) tab.dirty = true;
      Boot.renderAll();
      // The backend's note, such as a method read as GET, goes with the toast.
      const note = typeof reply.message === 'string' && reply.message !== '' ? '. ' + reply.message : '';
      Core.showToast('Imported cURL' + note);
      return true;
    }
    Core.showToast((reply && reply.error) || 'Invalid cURL command', true);
    return false;
  }

  async function copyActiveRequestAsCurl() {
    const tab = Core.activeTab();
    if (!tab) return;
    const reply = await Core.rpc('/rpc/curl/export', { request: Logic.cloneRequestForBackend(tab) });
    if (reply && typeof reply.curl === 'string' && reply.curl !== '') {
      await JsonViewCommon.copyToClipboard(reply.curl, 'Copied cURL');
    } else {
      Core.showToast((reply && reply.error) || 'Could not build the cURL command', true);
    }
  }

  return {
    addNewTab, openRequestInTab, requestCloseTab, answerCloseTab, setupCloseTabDialog, onCloseTabDialogKey,
    importCurlString, copyActiveRequestAsCurl, closeTab,
  };
})();
