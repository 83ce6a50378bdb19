// Opening and closing the dialog frames, and the hold a required update keeps on the page.
// Each dialog's contents come from its feature file.
const Dialogs = (function () {
  'use strict';
  const { $, state } = Core;

  const CLOSABLE_BACKDROPS = [
    'importBackdrop', 'envBackdrop', 'saveBackdrop', 'compareBackdrop',
    'bindVarBackdrop', 'cmdkBackdrop', 'codegenBackdrop',
  ];

  function updateDialogLocked() {
    return !!((state.updateInfo && state.updateInfo.force_update) || state.updateInstalling);
  }

  function closeUpdateDialog() {
    if (!updateDialogLocked()) Core.closeBackdrop('updateBackdrop');
    refreshPageInert();
  }

  // A required update (or an install in progress) holds the page: no shortcut, palette
  // command or control behind its dialog may run until it is dealt with.
  function pageHeldByUpdate() {
    return Core.isBackdropOpen('updateBackdrop') && updateDialogLocked();
  }

  // Behind a dialog that must be answered, the page takes neither focus nor clicks.
  function refreshPageInert() {
    const hold = pageHeldByUpdate() || Core.isBackdropOpen('closeTabBackdrop');
    ['chromeBar', 'workspace'].forEach(function (id) { $(id).inert = hold; });
  }

  function closeQueryHelp() {
    const pop = $('qPopover');
    if (pop) pop.classList.remove('open');
    const btn = $('qHelpBtn');
    if (btn) btn.classList.remove('active');
  }

  return {
    CLOSABLE_BACKDROPS, updateDialogLocked, closeUpdateDialog, pageHeldByUpdate, refreshPageInert,
    closeQueryHelp,
  };
})();
