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
  // Edits of the tabs counted, and how many of them the backend has taken: the tabs are
  // unsaved while it has not taken the last. A failed save is told once and made again.
  let edits = 0;
  let storedEdits = 0;
  const retry = Logic.saveRetry(function () {
    if (storedEdits < edits) workspaceSaveChain.request('workspace');
  });

  function allowWorkspaceSave() {
    saveAllowed = true;
  }

  // Sends the tabs as they stand now. One save at a time, so that an older one never lands
  // after a newer one. One the backend took but could not write, it writes again itself. A
  // failed one (no reply, 5xx, busy) is told once while it fails in the same way and made
  // again after a while; one refused as sent waits for the next edit.
  async function sendWorkspaceSave() {
    const upTo = edits;
    const payload = Logic.workspacePayload(state.tabs, state.activeTabIdx);
    const answer = await Core.rpcAnswer('/rpc/workspace/save', payload);
    const outcome = Logic.saveAnswer(answer, function (r) { return r.ok === true; });
    if (outcome.stored) {
      storedEdits = Math.max(storedEdits, upTo);
      retry.stored();
      return;
    }
    if (retry.failed(outcome)) Core.showToast('Open tabs not saved: ' + outcome.why, true);
  }
  const workspaceSaveChain = Logic.makeSaveChain(sendWorkspaceSave);

  function scheduleWorkspaceSave() {
    if (!saveAllowed) return;
    edits += 1;
    if (workspaceSaveTimer !== null) clearTimeout(workspaceSaveTimer);
    workspaceSaveTimer = setTimeout(function () {
      workspaceSaveTimer = null;
      workspaceSaveChain.request('workspace');
    }, WORKSPACE_SAVE_DELAY_MS);
  }

  // Sends the tabs when the backend has not stored them yet (a save waiting on its timer, or
  // one that failed); resolves once every save has been answered.
  function flushWorkspaceSave() {
    if (workspaceSaveTimer !== null) {
      clearTimeout(workspaceSaveTimer);
      workspaceSaveTimer = null;
    }
    if (storedEdits < edits) workspaceSaveChain.request('workspace');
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
    // every other call. The backend resolves from the environments as saved: while an edit
    // of them is not saved, the line says so instead of showing older values.
    const saved = await EnvModal.landed();
    if (!saved.ok) {
      if (Logic.takeTabAnswer(tab, 'preview', ticket) && tab === Core.activeTab()) {
        renderPreviewLine(Logic.notResolvedLineModel(saved.why));
      }
      return;
    }
    const reply = await Core.rpcOrToast('/rpc/preview', { request: Logic.requestAsSent(Logic.cloneRequestForBackend(tab)) });
    if (reply && Logic.takeTabAnswer(tab, 'preview', ticket) && tab === Core.activeTab()) {
      renderPreviewLine(Logic.previewLineModel(reply));
    }
  }

  function renderPreviewLine(model) {
    const line = $('envPreviewLine');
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
