// The window-level key handler.
const Shortcuts = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, state } = Core;

  function onEscapeKey() {
    const methodOpen = $('methodMenu').classList.contains('open');
    UrlSection.closeMethodMenu();
    Chrome.closeEnvMenu();
    // Focus left inside the closed menu goes back to its trigger.
    if (methodOpen && $('methodMenu').contains(document.activeElement)) $('methodTrigger').focus();
    CollectionOps.hideContextMenu();
    if (Core.isBackdropOpen('quickPromptBackdrop')) CollectionOps.finishQuickPrompt(null);
    Dialogs.CLOSABLE_BACKDROPS.forEach(Dialogs.closeModal);
    Dialogs.closeUpdateDialog();
    Dialogs.closeQueryHelp();
  }

  function onShortcutKey(ev) {
    if (Core.isBackdropOpen('closeTabBackdrop')) {
      TabActions.onCloseTabDialogKey(ev);
      return;
    }
    const action = Logic.shortcutAction(ev);
    if (!action) return;
    if (Dialogs.pageHeldByUpdate()) {
      // The required update's dialog stays in charge; the keys do nothing else either.
      ev.preventDefault();
      return;
    }
    switch (action) {
      case 'escape':
        onEscapeKey();
        break;
      case 'togglePalette':
        Palette.togglePalette();
        break;
      case 'send': {
        const tab = Core.activeTab();
        const session = tab && tab.streamSession;
        if (tab && tab.request.method === 'WS' && session && session.connected) {
          const sendFrame = $('btnWsSendMsg');
          if (sendFrame) sendFrame.click();
        } else {
          Send.sendCurrentRequest();
        }
        break;
      }
      case 'save':
        SaveDialog.saveActiveRequest();
        break;
      case 'newTab':
        TabActions.addNewTab();
        break;
      case 'closeTab':
        // With one tab left the key stays with the system.
        if (state.tabs.length <= 1) return;
        TabActions.requestCloseTab(state.activeTabIdx);
        break;
      case 'selectUrl': {
        const field = $('urlInput');
        field.focus();
        field.select();
        break;
      }
      default:
        return;
    }
    ev.preventDefault();
  }

  return { onShortcutKey };
})();
