// Wiring of the page's fixed controls.

function on(id, type, fn) {
  $(id).addEventListener(type, fn);
}

function sendActive() {
  callFeature('sendCurrentRequest');
}

async function createCollectionFromForm() {
  const input = $('newFolderInput');
  const name = input.value.trim();
  if (name === '') return;
  const reply = await rpcOrToast('/rpc/collection/create', { name: name });
  // A reply without the list keeps the sidebar as it is and says why.
  if (!reply || !takeCollections(reply, 'Could not create the collection')) return;
  input.value = '';
  $('newFolderForm').classList.remove('open');
  renderSidebarRegion();
}

async function clearHistoryFromSidebar() {
  await rpc('/rpc/history/clear', {});
  state.history = [];
  renderSidebarRegion();
}

function setupEvents() {
  setupResizers();
  setupTabStrip();
  callFeature('setupSidebarDragAndDrop');

  on('methodTrigger', 'click', function (ev) {
    ev.stopPropagation();
    toggleMethodMenu();
  });
  on('urlInput', 'input', onUrlInput);
  on('urlInput', 'focus', noteUrlFieldFocus);
  on('methodMenu', 'keydown', onMethodMenuKey);
  on('urlInput', 'keydown', function (ev) {
    if (ev.key === 'Enter' && !ev.metaKey && !ev.ctrlKey) {
      ev.preventDefault();
      if (!importCurlFromUrlField()) sendActive();
    }
  });
  on('reqNameInput', 'input', onNameInput);
  on('btnSend', 'click', sendActive);
  on('btnNewTab', 'click', addNewTab);

  on('btnToggleSidebar', 'click', function () {
    state.sidebarVisible = !state.sidebarVisible;
    renderSidebarRegion();
  });
  on('tabColBtn', 'click', function () {
    state.sidebarMode = 'collections';
    renderSidebarRegion();
  });
  on('tabHistBtn', 'click', function () {
    state.sidebarMode = 'history';
    renderSidebarRegion();
  });
  on('sidebarSearch', 'input', function () {
    state.sidebarFilter = $('sidebarSearch').value;
    renderSidebarRegion();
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

  on('btnCopyCurl', 'click', copyActiveRequestAsCurl);
  on('btnOpenCodegen', 'click', openCodegenDialog);
  Array.prototype.forEach.call($('codegenTabs').querySelectorAll('[data-key]'), function (btn) {
    btn.addEventListener('click', function () {
      state.codegenLang = btn.getAttribute('data-key');
      callFeature('renderCodegenBody', function () { markDialogTabs('codegenTabs', state.codegenLang); });
    });
  });
  on('btnSaveReq', 'click', function () { callFeature('saveActiveRequest'); });

  setupCloseTabDialog();
  on('btnConfirmQuickPrompt', 'click', function () { answerQuickPrompt($('quickPromptInput').value); });
  on('btnCancelQuickPrompt', 'click', function () { answerQuickPrompt(null); });
  on('btnCloseQuickPrompt', 'click', function () { answerQuickPrompt(null); });
  on('quickPromptInput', 'keydown', function (ev) {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      answerQuickPrompt($('quickPromptInput').value);
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      ev.stopPropagation();
      answerQuickPrompt(null);
    }
  });

  Array.prototype.forEach.call($('reqSubTabs').querySelectorAll('[data-key]'), function (btn) {
    btn.addEventListener('click', function () {
      const tab = activeTab();
      if (!tab) return;
      tab.reqSubTab = btn.getAttribute('data-key');
      renderRequestRegion();
    });
  });
  Array.prototype.forEach.call($('respSubTabs').querySelectorAll('[data-key]'), function (btn) {
    btn.addEventListener('click', function () {
      const tab = activeTab();
      if (!tab) return;
      tab.respSubTab = btn.getAttribute('data-key');
      renderResponseRegion();
    });
  });

  on('btnOpenImport', 'click', function () { openImportDialog('curl'); });
  Array.prototype.forEach.call($('importTabs').querySelectorAll('[data-key]'), function (btn) {
    btn.addEventListener('click', function () {
      state.importTab = btn.getAttribute('data-key');
      callFeature('renderImportBody', function () { markDialogTabs('importTabs', state.importTab); });
    });
  });
  on('btnOpenVars', 'click', openEnvironmentsDialog);
  on('btnCompareEnvs', 'click', openCompareDialog);
  on('btnCmdPalette', 'click', openPalette);

  on('cmdkInput', 'input', function () {
    state.cmdkIdx = 0;
    callFeature('renderCommandPaletteList', null, $('cmdkInput').value);
  });
  on('cmdkInput', 'keydown', function (ev) {
    if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      ev.preventDefault();
      movePaletteHighlight(ev.key === 'ArrowDown' ? 1 : -1);
    } else if (ev.key === 'Enter') {
      ev.preventDefault();
      runHighlightedPaletteEntry();
    }
  });

  [['btnCloseImport', 'importBackdrop'], ['btnCloseEnv', 'envBackdrop'], ['btnCloseSave', 'saveBackdrop'],
   ['btnCloseCompare', 'compareBackdrop'], ['btnCloseBindVar', 'bindVarBackdrop'],
   ['btnCloseCodegen', 'codegenBackdrop']].forEach(function (pair) {
    on(pair[0], 'click', function () { closeBackdrop(pair[1]); });
  });
  CLOSABLE_BACKDROPS.forEach(function (id) {
    on(id, 'click', function (ev) {
      if (ev.target === ev.currentTarget) closeBackdrop(id);
    });
  });
  on('quickPromptBackdrop', 'click', function (ev) {
    if (ev.target === ev.currentTarget) answerQuickPrompt(null);
  });

  on('envTrigger', 'click', function (ev) {
    ev.stopPropagation();
    toggleEnvMenu();
  });
  document.addEventListener('click', function () {
    $('methodMenu').classList.remove('open');
    closeEnvMenu();
    closeQueryHelp();
    hideContextMenuAny();
  });

  window.addEventListener('keydown', onShortcutKey);
}
