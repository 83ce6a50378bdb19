// The render cycle and the boot sequence.

function renderAll() {
  renderChromeBar();
  renderSidebarRegion();
  renderUrlSection();
  renderRequestRegion();
  renderResponseRegion();
  schedulePreview();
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
  state.tabs = [Logic.makeTab(createBlankRequest())];
  state.activeTabIdx = 0;
  renderAll();
  const content = $('respContent');
  content.textContent = '';
  content.appendChild(h('div', { className: 'quiet-empty', text: msg }));
  showToast(msg, true);
}

async function init() {
  applyPlatformLabels();
  setupEvents();
  on('btnUpdateApp', 'click', openUpdateDialog);
  on('btnCloseUpdate', 'click', closeUpdateDialog);
  on('updateBackdrop', 'click', function (ev) {
    if (ev.target === ev.currentTarget) closeUpdateDialog();
  });

  let reply;
  try {
    reply = await rpcReply(EARLY_BOOTSTRAP);
  } catch (err) {
    showBootFailure(err && err.message ? err.message : String(err));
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
  renderVersionButton();
  setTimeout(function () { callFeature('checkAppUpdate', null, false); }, 1200);

  state.collections = Array.isArray(reply.collections) ? reply.collections : [];
  state.environments = Array.isArray(reply.environments) ? reply.environments : [];
  state.history = Array.isArray(reply.history) ? reply.history : [];
  state.activeEnvId = reply.active_env_id || null;

  const opened = Logic.tabsFromBootstrap(reply);
  state.tabs = opened.tabs;
  state.activeTabIdx = opened.activeTabIdx;

  bootFinished = true;
  renderAll();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', init);
} else {
  init();
}
