// The update check, the version button and the update dialog. The dialog cannot be closed
// while a required update is shown or an install runs (see updateDialogLocked).
const Update = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  async function checkAppUpdate(manual) {
    state.updateChecking = true;
    state.updateError = null;
    renderUpdateModalIfOpen();
    try {
      const reply = await Core.rpc('/rpc/update/check');
      if (reply && reply.ok === true && reply.info && typeof reply.info === 'object') {
        state.updateInfo = reply.info;
        if (typeof reply.update_host === 'string') state.updateHost = reply.update_host;
        updateTopVersionPill();
        if (reply.info.force_update === true) holdPageForUpdate();
      } else {
        state.updateError = (reply && reply.error) || 'Could not check for updates.';
      }
    } catch (err) {
      state.updateError = Core.errorText(err);
    } finally {
      state.updateChecking = false;
    }
    renderUpdateModalIfOpen();
    if (manual && state.updateInfo && !Logic.updateOffered(state.updateInfo) && !state.updateError) {
      Core.showToast('Sorvel v' + String(state.updateInfo.current_version) + ' is up to date');
    }
  }

  function updateTopVersionPill() {
    const model = Logic.versionButtonModel(state.appVersion, state.updateInfo);
    const btn = $('btnUpdateApp');
    btn.classList.toggle('subtle', !model.available);
    btn.classList.toggle('has-update', model.available);
    btn.style.background = model.available ? '#111111' : '';
    btn.style.color = model.available ? '#FFFFFF' : '';
    btn.style.borderColor = model.available ? '#111111' : '';
    $('updateBadgeDot').classList.toggle('show', model.available);
    $('updateBadgeTxt').textContent = model.text;
    btn.title = model.title;
  }

  // A required update takes the page: whatever else is open closes (a pending question is
  // answered "cancel") and the dialog stays on its own until the update is dealt with.
  function holdPageForUpdate() {
    UrlSection.closeMethodMenu();
    Chrome.closeEnvMenu();
    CollectionOps.hideContextMenu();
    Dialogs.closeQueryHelp();
    if (Core.isBackdropOpen('quickPromptBackdrop')) CollectionOps.finishQuickPrompt(null);
    if (Core.isBackdropOpen('closeTabBackdrop')) TabActions.answerCloseTab('cancel');
    Dialogs.CLOSABLE_BACKDROPS.forEach(Dialogs.closeModal);
    Dialogs.openModal('updateBackdrop');
  }

  function openUpdateModal(forceCheck) {
    Dialogs.openModal('updateBackdrop');
    if (forceCheck || !state.updateInfo) checkAppUpdate(false);
    else renderUpdateModalIfOpen();
  }

  function renderUpdateModalIfOpen() {
    if (!Core.isBackdropOpen('updateBackdrop')) return;
    $('btnCloseUpdate').hidden = Dialogs.updateDialogLocked();
    const body = $('updateModalBody');
    body.textContent = '';
    const view = Logic.updateDialogState(state);
    if (view === 'installing') drawUpdateInstalling(body);
    else if (view === 'checking') {
      body.appendChild(h('div', { className: 'upd-checking', text: Logic.updateCheckingText(state.updateHost) }));
    } else if (view === 'error') drawUpdateError(body);
    else if (view === 'current') drawUpToDate(body);
    else drawUpdateAvailable(body);
  }

  function drawUpdateInstalling(body) {
    const info = state.updateInfo || {};
    body.appendChild(h('div', { className: 'upd-installing' }, [
      h('span', { className: 'spinner grey' }),
      h('div', { className: 'upd-installing-title', text: 'Downloading & verifying update…' }),
      h('div', { className: 'upd-installing-sub', text: 'Checking cryptographic SHA-256 signature and installing Sorvel v' +
        String(info.latest_version == null ? '' : info.latest_version) + '. The app will restart automatically.' }),
    ]));
  }

  function drawUpdateError(body) {
    body.appendChild(h('div', { className: 'upd-error selectable', id: 'updateErrorText', text: String(state.updateError) }));
    body.appendChild(h('div', { className: 'upd-foot' }, [
      h('button', { className: 'btn', type: 'button', id: 'btnUpdateRetry', text: 'Try Again', onclick: function () { checkAppUpdate(true); } }),
    ]));
  }

  function drawUpToDate(body) {
    const version = Logic.upToDateVersion(state);
    body.appendChild(h('div', { className: 'upd-box upd-current' }, [
      h('div', { className: 'upd-box-main' }, [
        h('div', { className: 'upd-title', text: 'You’re up to date' }),
        h('div', { className: 'upd-line' }, ['Sorvel ', h('b', { text: 'v' + version }), ' is currently the newest version available.']),
      ]),
      h('span', { className: 'upd-pill mono', text: 'v' + version }),
    ]));
    body.appendChild(h('div', { className: 'upd-foot' }, [
      h('span', { className: 'upd-verified', text: Logic.updateVerifiedText(state.updateHost) }),
      h('button', { className: 'btn', type: 'button', id: 'btnUpdateCheckAgain', text: 'Check Again', onclick: function () { checkAppUpdate(true); } }),
    ]));
  }

  function drawUpdateAvailable(body) {
    const info = state.updateInfo;
    const forced = info.force_update === true;
    if (forced) {
      body.appendChild(h('div', { className: 'upd-forced', text: 'Required Update · Versions below v' +
        String(info.min_supported_version == null ? '' : info.min_supported_version) + ' are no longer supported.' }));
    }
    body.appendChild(h('div', { className: 'upd-box' }, [
      h('div', { className: 'upd-box-head' }, [
        h('span', { className: 'upd-latest', text: 'Sorvel v' + String(info.latest_version == null ? '' : info.latest_version) }),
        h('span', { className: 'upd-current-line', text: Logic.updateCurrentLine(info) }),
      ]),
      // Notes are the manifest's text: shown as text, their line breaks kept.
      h('div', { className: 'upd-notes selectable', id: 'updateNotes', text: Logic.updateNotes(info) }),
    ]));
    if (state.updateResultMsg) {
      body.appendChild(h('div', { className: 'upd-result selectable', text: String(state.updateResultMsg) }));
    }
    const actions = [h('span', { className: 'upd-sha mono', text: Logic.updateShortDigest(info.sha256) }), h('span', { className: 'upd-spacer' })];
    if (!forced) {
      actions.push(h('button', { className: 'btn btn-subtle', type: 'button', id: 'btnUpdateLater', text: 'Later', onclick: Dialogs.closeUpdateDialog }));
    }
    actions.push(h('button', { className: 'btn btn-primary upd-install', type: 'button', id: 'btnUpdateInstall', text: 'Update & Restart', onclick: function () { installAppUpdate(info); } }));
    body.appendChild(h('div', { className: 'upd-foot' }, actions));
  }

  async function installAppUpdate(info) {
    if (state.updateInstalling) return;
    state.updateInstalling = true;
    state.updateError = null;
    state.updateResultMsg = null;
    renderUpdateModalIfOpen();
    try {
      const reply = await Core.rpc('/rpc/update/install', {
        download_url: info.download_url,
        sha256: info.sha256,
        version: info.latest_version,
      });
      if (reply && reply.ok === true) {
        state.updateResultMsg = reply.message || 'Update ready.';
        Core.showToast(state.updateResultMsg);
      } else {
        state.updateError = (reply && reply.error) || 'Update failed.';
      }
    } catch (err) {
      state.updateError = Core.errorText(err);
    } finally {
      state.updateInstalling = false;
    }
    renderUpdateModalIfOpen();
  }

  return { openUpdateModal, checkAppUpdate, updateTopVersionPill };
})();
