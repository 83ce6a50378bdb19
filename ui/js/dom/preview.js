// The resolved-URL line under the URL bar and the debounced workspace save.
const Preview = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  const PREVIEW_DELAY_MS = 80;
  const WORKSPACE_SAVE_DELAY_MS = 220;

  let previewTimer = null;
  let workspaceSaveTimer = null;
  // Until the boot sequence has the workspace, there is nothing to save: a failed start
  // must not overwrite the tabs stored on disk.
  let saveAllowed = false;
  // Why the last workspace save failed (null when it worked): a failure is told once.
  let saveFailure = null;

  function allowWorkspaceSave() {
    saveAllowed = true;
  }

  // Sends the tabs as they stand now. One save at a time, so that an older one never lands
  // after a newer one; a refused or failed save is told (once), and a call with no reply
  // leaves the page as it is.
  function sendWorkspaceSave() {
    const payload = Logic.workspacePayload(state.tabs, state.activeTabIdx);
    return Core.rpc('/rpc/workspace/save', payload).then(function (reply) {
      const outcome = Logic.workspaceSaveOutcome(saveFailure, reply);
      saveFailure = outcome.failure;
      if (outcome.toast) Core.showToast(outcome.toast, true);
    }).catch(function () {});
  }
  const workspaceSaveChain = Logic.makeSaveChain(sendWorkspaceSave);

  function scheduleWorkspaceSave() {
    if (!saveAllowed) return;
    if (workspaceSaveTimer !== null) clearTimeout(workspaceSaveTimer);
    workspaceSaveTimer = setTimeout(function () {
      workspaceSaveTimer = null;
      workspaceSaveChain.request('workspace');
    }, WORKSPACE_SAVE_DELAY_MS);
  }

  // Sends a save still waiting on the timer; resolves once every save has been answered.
  function flushWorkspaceSave() {
    if (workspaceSaveTimer !== null) {
      clearTimeout(workspaceSaveTimer);
      workspaceSaveTimer = null;
      workspaceSaveChain.request('workspace');
    }
    return workspaceSaveChain.idle();
  }

  function schedulePreview() {
    scheduleWorkspaceSave();
    if (previewTimer !== null) clearTimeout(previewTimer);
    previewTimer = setTimeout(function () {
      previewTimer = null;
      runPreview();
    }, PREVIEW_DELAY_MS);
  }

  // The line belongs to the active tab: an answer is drawn only while its tab is shown and
  // no preview of that tab started later has been answered (nor the line hidden) since.
  async function runPreview() {
    const tab = Core.activeTab();
    if (!tab) return;
    const line = $('envPreviewLine');
    const ticket = Logic.tabCallTicket(tab, 'preview');
    if (!Logic.requestNeedsPreview(tab.request)) {
      Logic.takeTabAnswer(tab, 'preview', ticket);
      // Written only when it changes: typing without placeholders comes here with most keys.
      if (!line.hidden) line.hidden = true;
      return;
    }
    // Without a backend the line keeps what it showed; the lost connection is told as for
    // every other call.
    const reply = await Core.rpcOrToast('/rpc/preview', { request: Logic.requestAsSent(Logic.cloneRequestForBackend(tab)) });
    if (reply && Logic.takeTabAnswer(tab, 'preview', ticket) && tab === Core.activeTab()) renderPreviewLine(reply);
  }

  function renderPreviewLine(reply) {
    const line = $('envPreviewLine');
    const model = Logic.previewLineModel(reply);
    line.textContent = '';
    if (model.kind === 'hidden') {
      line.hidden = true;
      return;
    }
    line.className = model.className;
    if (model.kind === 'missing') {
      const link = h('span', { className: 'configure-link', role: 'button', text: 'Configure' });
      link.addEventListener('click', function (ev) {
        ev.stopPropagation();
        EnvModal.openEnvModal();
      });
      line.appendChild(document.createTextNode(model.prefix));
      line.appendChild(h('span', { className: 'var-names', text: model.names }));
      line.appendChild(link);
    } else {
      line.textContent = model.text;
    }
    line.hidden = false;
  }

  return { allowWorkspaceSave, scheduleWorkspaceSave, flushWorkspaceSave, schedulePreview };
})();
