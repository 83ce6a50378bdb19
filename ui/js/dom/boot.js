// The render cycle and the boot sequence.
const Boot = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  function renderAll() {
    TypingPause.flush();
    Chrome.renderChromeBar();
    Regions.renderSidebarRegion();
    UrlSection.renderUrlSection();
    RequestPane.renderRequestPane();
    ResponsePane.renderResponsePane();
    Preview.schedulePreview();
  }

  // After an event behind the user (a reply, a cancel, a failed send, a stream starting or
  // ending): what it changed. The request pane is left as it is unless it shows something
  // the event changed, so typing in it goes on.
  function renderAfterEvent() {
    TypingPause.flush();
    Chrome.renderChromeBar();
    Regions.renderSidebarRegion();
    UrlSection.renderUrlSection();
    RequestPane.refreshRequestPane();
    ResponsePane.renderResponsePane();
    Preview.schedulePreview();
  }

  function applyPlatformLabels() {
    const labels = Logic.shortcutLabels(navigator.userAgent);
    $('kbdCmdK').textContent = labels.cmdK;
    $('kbdSaveReq').textContent = labels.save;
    $('btnCmdPalette').title = labels.paletteTitle;
    $('btnNewTab').title = labels.newTabTitle;
  }

  // Without a snapshot the page still opens one blank tab, but it never saves the workspace,
  // so the tabs stored on disk survive a failed start.
  function showBootFailure(message) {
    const msg = 'Could not load the workspace: ' + message;
    state.tabs = [Logic.makeTab(Logic.createBlankRequest())];
    state.activeTabIdx = 0;
    renderAll();
    const content = $('respContent');
    content.textContent = '';
    content.appendChild(h('div', { className: 'quiet-empty', text: msg }));
    Core.showToast(msg, true);
  }

  async function init() {
    applyPlatformLabels();
    Events.setupEvents();
    Events.on('btnUpdateApp', 'click', function () { Update.openUpdateModal(false); });
    Events.on('btnCloseUpdate', 'click', Dialogs.closeUpdateDialog);
    Events.on('updateBackdrop', 'click', function (ev) {
      if (ev.target === ev.currentTarget) Dialogs.closeUpdateDialog();
    });

    // Streams that a page before this one left running (it was reloaded, or its web process
    // died) would go on unseen; they stop before this page can start any.
    const streamsStopped = Core.rpc('/rpc/stream/stop-all', {}).catch(function () {});

    let reply;
    try {
      reply = await Core.rpcReply(EarlyBoot.EARLY_BOOTSTRAP);
    } catch (err) {
      showBootFailure(Core.errorText(err));
      return;
    }
    reply = reply || {};
    if (typeof reply.error === 'string') {
      showBootFailure(reply.error);
      return;
    }
    state.appVersion = typeof reply.app_version === 'string' && reply.app_version !== ''
      ? reply.app_version : '0.4.0';
    state.updateHost = typeof reply.update_host === 'string' ? reply.update_host : '';
    Update.updateTopVersionPill();
    setTimeout(function () { Update.checkAppUpdate(false); }, 1200);

    Replies.begin(reply);

    const opened = Logic.tabsFromBootstrap(reply);
    state.tabs = opened.tabs;
    state.activeTabIdx = opened.activeTabIdx;

    await streamsStopped;
    Preview.allowWorkspaceSave();
    renderAll();
    // Data files the backend could not load stay on disk unread: the user is told which.
    if (Array.isArray(reply.load_notes) && reply.load_notes.length) {
      Core.showToast(reply.load_notes.map(String).join('\n'), true);
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', init);
  } else {
    init();
  }

  return { renderAll, renderAfterEvent };
})();
