// The window-level key handler.

function onEscapeKey() {
  const methodOpen = $('methodMenu').classList.contains('open');
  closeMethodMenu();
  closeEnvMenu();
  // Focus left inside the closed menu goes back to its trigger.
  if (methodOpen && $('methodMenu').contains(document.activeElement)) $('methodTrigger').focus();
  hideContextMenuAny();
  if (isBackdropOpen('quickPromptBackdrop')) answerQuickPrompt(null);
  CLOSABLE_BACKDROPS.forEach(closeBackdrop);
  closeUpdateDialog();
  closeQueryHelp();
}

function onShortcutKey(ev) {
  if (isBackdropOpen('closeTabBackdrop')) {
    onCloseTabDialogKey(ev);
    return;
  }
  const action = Logic.shortcutAction(ev);
  if (!action) return;
  if (pageHeldByUpdate()) {
    // The required update's dialog stays in charge; the keys do nothing else either.
    ev.preventDefault();
    return;
  }
  switch (action) {
    case 'escape':
      onEscapeKey();
      break;
    case 'togglePalette':
      togglePalette();
      break;
    case 'send': {
      const tab = activeTab();
      const session = tab && tab.streamSession;
      if (tab && tab.request.method === 'WS' && session && session.connected) {
        const sendFrame = $('btnWsSendMsg');
        if (sendFrame) sendFrame.click();
      } else {
        sendActive();
      }
      break;
    }
    case 'save':
      callFeature('saveActiveRequest');
      break;
    case 'newTab':
      addNewTab();
      break;
    case 'closeTab':
      // With one tab left the key stays with the system.
      if (state.tabs.length <= 1) return;
      requestCloseTab(state.activeTabIdx);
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
