// Opening and closing the dialog frames. The dialogs' contents come from their feature
// files; until one exists, its opener shows the empty frame.

const CLOSABLE_BACKDROPS = [
  'importBackdrop', 'envBackdrop', 'saveBackdrop', 'compareBackdrop',
  'bindVarBackdrop', 'cmdkBackdrop', 'codegenBackdrop',
];

function markDialogTabs(stripId, key) {
  Array.prototype.forEach.call($(stripId).querySelectorAll('[data-key]'), function (btn) {
    btn.classList.toggle('active', btn.getAttribute('data-key') === key);
  });
}

function openImportDialog(tabKey) {
  callFeature('openImportModal', function (key) {
    state.importTab = key || 'curl';
    markDialogTabs('importTabs', state.importTab);
    openBackdrop('importBackdrop');
  }, tabKey || 'curl');
}

function openCodegenDialog() {
  callFeature('openCodegenModal', function () {
    markDialogTabs('codegenTabs', state.codegenLang);
    openBackdrop('codegenBackdrop');
  });
}

function openCompareDialog() {
  callFeature('openCompareModal', function () { openBackdrop('compareBackdrop'); });
}

function openPalette() {
  if (pageHeldByUpdate()) return;
  callFeature('openCommandPalette', function () {
    $('cmdkInput').value = '';
    state.cmdkIdx = 0;
    openBackdrop('cmdkBackdrop');
    setTimeout(function () { $('cmdkInput').focus(); }, 10);
  });
}

function closePalette() {
  closeBackdrop('cmdkBackdrop');
}

function togglePalette() {
  if (isBackdropOpen('cmdkBackdrop')) closePalette();
  else openPalette();
}

function updateDialogLocked() {
  return !!((state.updateInfo && state.updateInfo.force_update) || state.updateInstalling);
}

function closeUpdateDialog() {
  if (!updateDialogLocked()) closeBackdrop('updateBackdrop');
  refreshPageInert();
}

// A required update (or an install in progress) holds the page: no shortcut, palette
// command or control behind its dialog may run until it is dealt with.
function pageHeldByUpdate() {
  return isBackdropOpen('updateBackdrop') && updateDialogLocked();
}

// Behind a dialog that must be answered, the page takes neither focus nor clicks.
function refreshPageInert() {
  const hold = pageHeldByUpdate() || isBackdropOpen('closeTabBackdrop');
  ['chromeBar', 'workspace'].forEach(function (id) { $(id).inert = hold; });
}

function openUpdateDialog() {
  callFeature('openUpdateModal', function () { openBackdrop('updateBackdrop'); }, false);
}

function answerQuickPrompt(value) {
  callFeature('finishQuickPrompt', function () { closeBackdrop('quickPromptBackdrop'); }, value);
}

function hideContextMenuAny() {
  callFeature('hideContextMenu', function () { $('ctxMenu').classList.remove('open'); });
}

function closeQueryHelp() {
  const pop = $('qPopover');
  if (pop) pop.classList.remove('open');
  const btn = $('qHelpBtn');
  if (btn) btn.classList.remove('active');
}

// Rows of the palette list, in order; the palette draws them with class "cmdk-item".
function paletteRows() {
  return $('cmdkList').querySelectorAll('.cmdk-item');
}

function movePaletteHighlight(delta) {
  const count = paletteRows().length;
  if (count === 0) return;
  const cur = Number.isInteger(state.cmdkIdx) ? state.cmdkIdx : 0;
  state.cmdkIdx = ((cur + delta) % count + count) % count;
  callFeature('renderCommandPaletteList', null, $('cmdkInput').value);
}

function runHighlightedPaletteEntry() {
  const rows = paletteRows();
  const row = rows[Number.isInteger(state.cmdkIdx) ? state.cmdkIdx : 0];
  closePalette();
  if (row && !pageHeldByUpdate()) row.click();
}
