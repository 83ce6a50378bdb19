// Wiring of the page's fixed controls.
const Events = (function () {
  'use strict';
  const { $, state } = Core;

  function on(id, type, fn) {
    $(id).addEventListener(type, fn);
  }

  // A click on a button of strip `stripId` passes its "data-key" to `pick`.
  function onStripKey(stripId, pick) {
    Array.prototype.forEach.call($(stripId).querySelectorAll('[data-key]'), function (btn) {
      btn.addEventListener('click', function () { pick(btn.getAttribute('data-key')); });
    });
  }

  async function createCollectionFromForm() {
    const input = $('newFolderInput');
    const name = input.value.trim();
    if (name === '') return;
    const reply = await Replies.call(['collections'], function () {
      return Core.rpcOrToast('/rpc/collection/create', { name: name });
    });
    // A reply without the list keeps the sidebar as it is and says why.
    if (!reply || !CollectionOps.takeCollections(reply, 'Could not create the collection')) return;
    input.value = '';
    $('newFolderForm').classList.remove('open');
    Regions.renderSidebarRegion();
  }

  // The list shown is the reply's, not an empty one: a send answered meanwhile may have
  // added an entry after the clear.
  async function clearHistoryFromSidebar() {
    const reply = await Replies.call(['history'], function () {
      return Core.rpcForList('/rpc/history/clear', {}, 'history', 'Could not clear the history');
    });
    if (reply) Regions.renderSidebarRegion();
  }

  function setupEvents() {
    Dialogs.setupDialogs();
    Resizers.setupResizers();
    Chrome.setupTabStrip();
    SidebarDnd.setupSidebarDragAndDrop();

    on('methodTrigger', 'click', function (ev) {
      ev.stopPropagation();
      UrlSection.toggleMethodMenu();
    });
    on('urlInput', 'input', UrlSection.onUrlInput);
    on('urlInput', 'paste', UrlSection.onUrlPaste);
    on('urlInput', 'focus', UrlSection.noteUrlFieldFocus);
    on('methodMenu', 'keydown', UrlSection.onMethodMenuKey);
    on('ctxMenu', 'keydown', CollectionOps.onContextMenuKey);
    on('urlInput', 'keydown', function (ev) {
      if (ev.key === 'Enter' && !ev.metaKey && !ev.ctrlKey) {
        ev.preventDefault();
        if (!UrlSection.importCurlFromUrlField()) Send.sendCurrentRequest();
      }
    });
    on('reqNameInput', 'input', UrlSection.onNameInput);
    on('btnSend', 'click', function () { Send.sendCurrentRequest(); });
    on('btnNewTab', 'click', TabActions.addNewTab);

    on('btnToggleSidebar', 'click', function () {
      state.sidebarVisible = !state.sidebarVisible;
      Regions.renderSidebarRegion();
    });
    on('tabColBtn', 'click', function () {
      state.sidebarMode = 'collections';
      Regions.renderSidebarRegion();
    });
    on('tabHistBtn', 'click', function () {
      state.sidebarMode = 'history';
      Regions.renderSidebarRegion();
    });
    on('sidebarSearch', 'input', function () {
      state.sidebarFilter = $('sidebarSearch').value;
      Regions.renderSidebarRegion();
    });
    on('btnSidebarTopAction', 'click', function () {
      if (state.sidebarMode === 'history') {
        clearHistoryFromSidebar();
        return;
      }
      const form = $('newFolderForm');
      const opening = !form.classList.contains('open');
      form.classList.toggle('open', opening);
      if (opening) $('newFolderInput').focus();
    });
    on('btnCreateFolder', 'click', createCollectionFromForm);
    on('newFolderInput', 'keydown', function (ev) {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        createCollectionFromForm();
      }
    });

    on('btnCopyCurl', 'click', TabActions.copyActiveRequestAsCurl);
    on('btnOpenCodegen', 'click', function () { Codegen.openCodegenModal(); });
    onStripKey('codegenTabs', function (key) {
      state.codegenLang = key;
      Codegen.renderCodegenBody();
    });
    on('btnSaveReq', 'click', function () { SaveDialog.saveActiveRequest(); });

    TabActions.setupCloseTabDialog();
    on('btnConfirmQuickPrompt', 'click', function () { CollectionOps.finishQuickPrompt($('quickPromptInput').value); });
    on('btnCancelQuickPrompt', 'click', function () { CollectionOps.finishQuickPrompt(null); });
    on('btnCloseQuickPrompt', 'click', function () { CollectionOps.finishQuickPrompt(null); });
    on('quickPromptInput', 'keydown', function (ev) {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        CollectionOps.finishQuickPrompt($('quickPromptInput').value);
      } else if (ev.key === 'Escape') {
        ev.preventDefault();
        ev.stopPropagation();
        CollectionOps.finishQuickPrompt(null);
      }
    });

    // The chosen sub-tabs are kept with the open tabs, so a restart shows them.
    onStripKey('reqSubTabs', function (key) {
      const tab = Core.activeTab();
      if (!tab) return;
      tab.reqSubTab = key;
      RequestPane.renderRequestPane();
      Preview.scheduleWorkspaceSave();
    });
    onStripKey('respSubTabs', function (key) {
      const tab = Core.activeTab();
      if (!tab) return;
      tab.respSubTab = key;
      ResponsePane.renderResponsePane();
      Preview.scheduleWorkspaceSave();
    });

    on('btnOpenImport', 'click', function () { ImportExport.openImportModal('curl'); });
    onStripKey('importTabs', function (key) {
      state.importTab = key;
      ImportExport.renderImportBody();
    });
    on('btnOpenVars', 'click', EnvModal.openEnvModal);
    on('btnCompareEnvs', 'click', CompareDialog.openCompareModal);
    on('btnCmdPalette', 'click', Palette.openCommandPalette);

    on('cmdkInput', 'input', function () {
      state.cmdkIdx = 0;
      Palette.renderCommandPaletteList($('cmdkInput').value);
    });
    on('cmdkInput', 'keydown', function (ev) {
      if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
        ev.preventDefault();
        Palette.movePaletteHighlight(ev.key === 'ArrowDown' ? 1 : -1);
      } else if (ev.key === 'Enter') {
        ev.preventDefault();
        Palette.runHighlightedPaletteEntry();
      }
    });

    [['btnCloseImport', 'importBackdrop'], ['btnCloseEnv', 'envBackdrop'], ['btnCloseSave', 'saveBackdrop'],
     ['btnCloseCompare', 'compareBackdrop'], ['btnCloseBindVar', 'bindVarBackdrop'],
     ['btnCloseCodegen', 'codegenBackdrop']].forEach(function (pair) {
      on(pair[0], 'click', function () { Dialogs.closeModal(pair[1]); });
    });
    Dialogs.CLOSABLE_BACKDROPS.forEach(function (id) {
      on(id, 'click', function (ev) {
        if (ev.target === ev.currentTarget) Dialogs.closeModal(id);
      });
    });
    on('quickPromptBackdrop', 'click', function (ev) {
      if (ev.target === ev.currentTarget) CollectionOps.finishQuickPrompt(null);
    });

    on('envTrigger', 'click', function (ev) {
      ev.stopPropagation();
      Chrome.toggleEnvMenu();
    });
    document.addEventListener('click', function () {
      $('methodMenu').classList.remove('open');
      Chrome.closeEnvMenu();
      Dialogs.closeQueryHelp();
      CollectionOps.hideContextMenu();
    });

    window.addEventListener('keydown', Shortcuts.onShortcutKey);
  }

  return { on, setupEvents };
})();
