// The environments dialog: pick, create, rename, activate, delete and export environments,
// and edit their variables in a grid that saves by itself.
//
// Typing is never lost: handlers look the record and its rows up in `state` at the moment
// they run; saves go through one chain (one in flight, the newest state sent last), each
// carrying the backend's copy its edits were made on, and every reply's environments meet
// the unsaved edits through `Replies`, which keeps them; the 220 ms timer saves the
// environment it was started for, and a pending save is sent at once when the dialog
// redraws, switches environment or closes, and before anything reads the saved variables.
// An environment's edits are pending until the backend has taken them (one it took but
// could not write to disk, it writes again itself). Each environment's failed save is told
// once and made again on its own: by itself after a while, with the next edit, before
// anything resolves variables and before the app quits. An environment being deleted is
// saved no more.
const EnvModal = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  const ENV_SAVE_DELAY_MS = 220;
  const envSaveChain = Logic.makeSaveChain(sendEnvironmentSave);
  const envSaveTimer = { id: null, envId: null };
  // Each environment's run of failed saves, by id: one's success ends no other's.
  const retries = new Map();
  let envCloseWatch = null;
  const deleting = new Set();
  // Redraws the open grid's lines from its record (set by the grid drawn last).
  let syncGrid = null;

  function findEnv(id) {
    return Logic.findEnvironment(state.environments, id);
  }

  function envName(envId) {
    const env = findEnv(envId);
    return env ? String(env.name == null ? '' : env.name) : '';
  }

  function retryOf(envId) {
    let retry = retries.get(envId);
    if (!retry) {
      retry = Logic.saveRetry(function () {
        if (unsaved(findEnv(envId))) persistEnv(envId);
      });
      retries.set(envId, retry);
    }
    return retry;
  }

  // True when the page holds edits of the environment that the backend has not taken.
  function unsaved(env) {
    return !!env && !deleting.has(env.id) && Replies.envEdited(env);
  }

  // Sends the environment as it stands now, with the backend's copy its edits were made on;
  // resolves with what the answer says (saveAnswer).
  async function sendEnvironmentSave(envId) {
    const env = findEnv(envId);
    if (!env || deleting.has(envId)) return null;
    const sent = Logic.deepCopy(env);
    const body = Logic.environmentSaveBody(sent, Replies.envBaseOf(envId));
    let answer = null;
    const reply = await Replies.call(['environments'], async function () {
      answer = await Core.rpcAnswer('/rpc/env/save', body);
      return answer.reply || null;
    }, { from: 'envSave', sent: sent });
    const outcome = Logic.saveAnswer(answer, function (r) { return Array.isArray(r.environments); });
    if (outcome.stored) retryOf(envId).stored();
    else envSaveFailed(envId, outcome);
    if (reply && Array.isArray(reply.environments)) {
      Chrome.renderChromeBar();
      Preview.schedulePreview();
    }
    return outcome;
  }

  // Told once while it fails in the same way; made again after a while unless the backend
  // refused it as sent (the next edit, a send and the save before quitting still make it).
  function envSaveFailed(envId, outcome) {
    if (retryOf(envId).failed(outcome)) {
      Core.showToast('Could not save the environment "' + envName(envId) + '": ' + outcome.why, true);
    }
  }

  function persistEnv(envId) {
    return envSaveChain.request(envId).catch(function (err) {
      const outcome = { stored: false, why: Core.errorText(err), again: true, kind: 'no reply' };
      envSaveFailed(envId, outcome);
      return outcome;
    });
  }

  // Sends every environment whose edits the backend has not taken (the one waiting on the
  // timer among them): {ids, answered}, the latter resolving once their saves are answered.
  function saveUnsaved() {
    if (envSaveTimer.id !== null) {
      clearTimeout(envSaveTimer.id);
      envSaveTimer.id = null;
    }
    const ids = state.environments.filter(unsaved).map(function (env) { return env.id; });
    return { ids: ids, answered: Promise.all(ids.map(persistEnv)) };
  }

  function scheduleEnvSave(envId) {
    if (envSaveTimer.id !== null && envSaveTimer.envId !== envId) flushEnvSave();
    if (envSaveTimer.id !== null) clearTimeout(envSaveTimer.id);
    envSaveTimer.envId = envId;
    envSaveTimer.id = setTimeout(function () {
      envSaveTimer.id = null;
      persistEnv(envId);
    }, ENV_SAVE_DELAY_MS);
  }

  // Sends a save still waiting on the timer; resolves when every save has been answered.
  function flushEnvSave() {
    if (envSaveTimer.id !== null) {
      clearTimeout(envSaveTimer.id);
      envSaveTimer.id = null;
      persistEnv(envSaveTimer.envId);
    }
    return envSaveChain.idle();
  }

  // Before the app quits: also every environment a failed save left unsaved.
  async function saveBeforeExit() {
    await saveUnsaved().answered;
    await envSaveChain.idle();
  }

  // Resolves once every environment edit and choice made so far has reached the backend:
  // what resolves variables there (a send, the preview, a compare, a snippet, a stream) waits
  // for it. A save the backend does not take even now stops it: {ok: false, why}; it must
  // not resolve from values the user no longer sees. Nor does it wait longer than one save
  // may: saves queued behind one that gets no answer would each wait their own bound.
  async function landed() {
    const asked = saveUnsaved();
    const answered = await Logic.inTime(
      Promise.all([asked.answered, envSaveChain.idle(), Replies.choicesLanded()]), Logic.SAVE_ANSWER_MS);
    for (const id of asked.ids) {
      if (!unsaved(findEnv(id))) continue;
      const retry = retries.get(id);
      const why = answered ? (retry ? retry.failing() : null) : Logic.NO_ANSWER;
      if (why !== null) return { ok: false, why: 'the environment "' + envName(id) + '" is not saved: ' + why };
    }
    if (answered) return { ok: true, why: null };
    const what = Replies.choicePending() ? 'the choice of environment is' : 'the environments are';
    return { ok: false, why: what + ' not saved: ' + Logic.NO_ANSWER };
  }

  function openEnvModal() {
    watchEnvDialogClose();
    const active = findEnv(state.activeEnvId);
    const first = state.environments[0];
    state.editingEnvId = active ? active.id : (first ? first.id : null);
    renderEnvBody();
    Dialogs.openModal('envBackdrop');
  }

  // However the dialog closes (close button, backdrop, Escape, another feature), a pending
  // save goes out.
  function watchEnvDialogClose() {
    if (envCloseWatch || typeof MutationObserver !== 'function') return;
    const backdrop = $('envBackdrop');
    envCloseWatch = new MutationObserver(function () {
      if (!backdrop.classList.contains('open')) flushEnvSave();
    });
    envCloseWatch.observe(backdrop, { attributes: true, attributeFilter: ['class'] });
  }

  function renderEnvBody() {
    flushEnvSave();
    const body = $('envBody');
    body.textContent = '';
    body.appendChild(envSubBar());
    const env = findEnv(state.editingEnvId);
    if (!env) return;
    if (!Array.isArray(env.variables)) env.variables = [];
    Logic.ensureTrailingBlankVar(env.variables);
    body.appendChild(envNameRow(env));
    body.appendChild(envVarGrid(env.id));
  }

  // After a reply changed the environments or the active one, the open dialog shows them;
  // the field being typed in is left as it is.
  function syncWithLists() {
    if (!Core.isBackdropOpen('envBackdrop')) return;
    const env = findEnv(state.editingEnvId);
    if (!env) {
      const first = state.environments[0];
      state.editingEnvId = first ? first.id : null;
      renderEnvBody();
      return;
    }
    const body = $('envBody');
    const focused = document.activeElement;
    const bar = body.querySelector('.env-subbar');
    if (bar && !bar.contains(focused) && bar.getAttribute('data-sig') !== subBarSig()) bar.replaceWith(envSubBar());
    const row = body.querySelector('.env-name-row');
    const nameInput = $('envNameInput');
    const activeShown = !!(row && row.querySelector('.env-active-label'));
    if (row && !row.contains(focused) && !deleting.has(env.id) &&
        (activeShown !== (state.activeEnvId === env.id) || nameInput.value !== String(env.name == null ? '' : env.name))) {
      row.replaceWith(envNameRow(env));
    }
    if (syncGrid) syncGrid();
  }

  function subBarSig() {
    return JSON.stringify([state.editingEnvId, state.environments.map(function (env) { return [env.id, env.name]; })]);
  }

  function envSubBar() {
    const seg = h('div', { className: 'seg-group env-seg' });
    state.environments.forEach(function (env) {
      const btn = h('button', {
        className: env.id === state.editingEnvId ? 'seg-opt active' : 'seg-opt',
        type: 'button', 'data-env-id': env.id, text: String(env.name == null ? '' : env.name),
      });
      btn.addEventListener('click', function () {
        state.editingEnvId = env.id;
        renderEnvBody();
      });
      seg.appendChild(btn);
    });
    const add = h('button', { className: 'btn btn-subtle env-new-btn', id: 'btnNewEnv', type: 'button', text: 'New Environment' });
    add.addEventListener('click', createEnvironment);
    return h('div', { className: 'subbar env-subbar', 'data-sig': subBarSig() }, [seg, add]);
  }

  async function createEnvironment() {
    await flushEnvSave();
    const env = Logic.newEnvironmentRecord(state.environments, Logic.uid());
    const reply = await Replies.call(['environments'], function () {
      return Core.rpcForList('/rpc/env/save', env, 'environments', 'Could not create the environment');
    });
    if (!reply) return;
    state.editingEnvId = env.id;
    await Replies.chooseEnvironment(env.id);
    Chrome.renderChromeBar();
    renderEnvBody();
    Preview.schedulePreview();
  }

  function envNameRow(env) {
    const envId = env.id;
    const name = h('input', {
      className: 'text-input env-name-input', id: 'envNameInput', type: 'text',
      spellcheck: 'false', autocomplete: 'off',
    });
    name.value = String(env.name == null ? '' : env.name);
    // The change is committed as the focus leaves the field, often for a click elsewhere in
    // the dialog: only the name's texts change, so that the click lands on what it was
    // aimed at.
    name.addEventListener('change', function () {
      const cur = findEnv(envId);
      if (!cur) return;
      cur.name = Logic.envNameFromInput(name.value);
      persistEnv(envId);
      name.value = cur.name;
      $('envBody').querySelectorAll('.env-seg .seg-opt').forEach(function (btn) {
        if (btn.getAttribute('data-env-id') === envId) btn.textContent = cur.name;
      });
    });
    const parts = [name];
    if (state.activeEnvId === envId) {
      parts.push(h('span', { className: 'env-active-label', text: 'Active' }));
    } else {
      const setActive = h('button', { className: 'btn env-set-active', type: 'button', text: 'Set Active' });
      setActive.addEventListener('click', function () {
        Replies.chooseEnvironment(envId).then(function () {
          Chrome.renderChromeBar();
          Preview.schedulePreview();
        });
        Chrome.renderChromeBar();
        renderEnvBody();
        Preview.schedulePreview();
      });
      parts.push(setActive);
    }
    parts.push(h('span', { className: 'subbar-spacer' }));
    const exportDotenv = h('button', { className: 'btn btn-subtle', type: 'button', title: 'Save as .env file', text: 'Export .env' });
    exportDotenv.addEventListener('click', function () { exportEnvironment(envId, 'dotenv'); });
    const exportJson = h('button', { className: 'btn btn-subtle', type: 'button', title: 'Save as Postman Environment JSON', text: 'Export JSON' });
    exportJson.addEventListener('click', function () { exportEnvironment(envId, 'postman'); });
    const del = h('button', { className: 'btn btn-subtle btn-danger', type: 'button', text: 'Delete' });
    del.addEventListener('click', function () { deleteEnvironment(envId); });
    parts.push(exportDotenv, exportJson, del);
    return h('div', { className: 'env-name-row' }, parts);
  }

  // Its pending save is dropped and its grid takes no keys while the delete runs: a save
  // after the delete would write the environment again.
  async function deleteEnvironment(envId) {
    if (deleting.has(envId)) return;
    deleting.add(envId);
    if (envSaveTimer.id !== null && envSaveTimer.envId === envId) {
      clearTimeout(envSaveTimer.id);
      envSaveTimer.id = null;
    }
    retryOf(envId).stored();
    $('envBody').querySelectorAll('.env-var-grid input, .env-name-input').forEach(function (input) { input.readOnly = true; });
    $('envBody').querySelectorAll('.env-var-grid button').forEach(function (btn) { btn.disabled = true; });
    await flushEnvSave();
    const reply = await Replies.call(['environments', 'activeEnv'], function () {
      return Core.rpcForList('/rpc/env/delete', { id: envId }, 'environments', 'Could not delete the environment');
    });
    if (!reply) {
      deleting.delete(envId);
      if (Core.isBackdropOpen('envBackdrop') && state.editingEnvId === envId) renderEnvBody();
      return;
    }
    retries.delete(envId);
    if (state.editingEnvId === envId || !findEnv(state.editingEnvId)) {
      state.editingEnvId = state.environments[0] ? state.environments[0].id : null;
    }
    Chrome.renderChromeBar();
    renderEnvBody();
    Preview.schedulePreview();
  }

  // Saves first, so that the export holds what the grid shows.
  async function exportEnvironment(envId, format) {
    if (envSaveTimer.id !== null && envSaveTimer.envId === envId) flushEnvSave();
    await persistEnv(envId);
    const reply = await Core.rpcOrToast('/rpc/export/env', { env_id: envId, format: format, save_to_file: true });
    if (!reply || reply.cancelled) return;
    if (reply.ok) Core.showToast('Saved ' + Core.exportedFileName(reply));
    else Core.showToast(reply.error || 'Export failed', true);
  }

  // The grid's own check box: a button drawn as "cb", "cb checked" or "cb ghost".
  function envCheckBox(label) {
    const box = h('button', { className: 'cb', type: 'button', role: 'checkbox', 'aria-label': label, title: label });
    box.innerHTML = Core.ICONS.check;
    return box;
  }

  function setEnvCheckBox(box, checked, ghost) {
    box.className = ghost ? 'cb ghost' : (checked ? 'cb checked' : 'cb');
    box.setAttribute('aria-checked', !ghost && checked ? 'true' : 'false');
    box.tabIndex = ghost ? -1 : 0;
  }

  function envVarGrid(envId) {
    const rowsEl = h('div', { className: 'env-var-rows' });
    const grid = h('div', { className: 'env-var-grid' }, [
      h('div', { className: 'kv-head env-var-head' }, [
        h('span'), h('span', { text: 'Variable' }), h('span', { text: 'Value' }), h('span', { text: 'Secret' }), h('span'),
      ]),
      rowsEl,
    ]);

    // The record and the row a line edits, looked up now: replies may have replaced them.
    function current(line) {
      const env = findEnv(envId);
      if (!env || !Array.isArray(env.variables)) return null;
      const idx = Array.prototype.indexOf.call(rowsEl.children, line);
      const row = env.variables[idx];
      return row ? { env: env, row: row, idx: idx } : null;
    }

    function refreshLine(line, ghost, row) {
      line.classList.toggle('ghost', ghost);
      setEnvCheckBox(line.firstChild, !!row.enabled, ghost);
    }

    function refreshAll() {
      const env = findEnv(envId);
      if (!env) return;
      Array.prototype.forEach.call(rowsEl.children, function (line, i) {
        const row = env.variables[i];
        if (row) refreshLine(line, i === env.variables.length - 1 && !Logic.envVarFilled(row), row);
      });
    }

    function makeLine(row) {
      const check = envCheckBox('Enabled');
      const key = h('input', { className: 'kv-in env-key mono', type: 'text', placeholder: 'base_url', spellcheck: 'false', autocomplete: 'off' });
      key.value = String(row.key == null ? '' : row.key);
      const value = h('input', {
        className: 'kv-in env-value mono', type: row.secret ? 'password' : 'text', placeholder: 'Value',
        spellcheck: 'false', autocomplete: 'off',
      });
      value.value = String(row.value == null ? '' : row.value);
      const secret = envCheckBox('Secret');
      setEnvCheckBox(secret, !!row.secret, false);
      const remove = h('button', { className: 'kv-rm', type: 'button', title: 'Remove' });
      remove.innerHTML = Core.ICONS.trash;
      const line = h('div', { className: 'kv-line' }, [
        check, key, value, h('span', { className: 'env-secret-cell' }, [secret]), remove,
      ]);

      check.addEventListener('click', function () {
        const cur = current(line);
        if (!cur || line.classList.contains('ghost')) return;
        cur.row.enabled = !cur.row.enabled;
        setEnvCheckBox(check, cur.row.enabled, false);
        persistEnv(envId);
      });
      const onType = function () {
        const cur = current(line);
        if (!cur) return;
        cur.row.key = key.value;
        cur.row.value = value.value;
        if (cur.idx === cur.env.variables.length - 1 && Logic.envVarFilled(cur.row)) {
          const blank = Logic.blankEnvVar();
          cur.env.variables.push(blank);
          rowsEl.appendChild(makeLine(blank));
        }
        refreshAll();
        scheduleEnvSave(envId);
      };
      key.addEventListener('input', onType);
      value.addEventListener('input', onType);
      secret.addEventListener('click', function () {
        const cur = current(line);
        if (!cur) return;
        cur.row.secret = !cur.row.secret;
        setEnvCheckBox(secret, cur.row.secret, false);
        value.type = cur.row.secret ? 'password' : 'text';
        persistEnv(envId);
      });
      remove.addEventListener('click', function () {
        const cur = current(line);
        if (!cur || line.classList.contains('ghost')) return;
        cur.env.variables.splice(cur.idx, 1);
        line.remove();
        if (Logic.ensureTrailingBlankVar(cur.env.variables)) {
          rowsEl.appendChild(makeLine(cur.env.variables[cur.env.variables.length - 1]));
        }
        refreshAll();
        persistEnv(envId);
      });
      return line;
    }

    // A line shows its row again, except in the field the focus is in.
    function showRow(line, row) {
      const key = line.children[1];
      const value = line.children[2];
      const secret = line.children[3].firstChild;
      const keyText = String(row.key == null ? '' : row.key);
      const valueText = String(row.value == null ? '' : row.value);
      if (key !== document.activeElement && key.value !== keyText) key.value = keyText;
      if (value !== document.activeElement && value.value !== valueText) value.value = valueText;
      value.type = row.secret ? 'password' : 'text';
      setEnvCheckBox(secret, !!row.secret, false);
    }

    syncGrid = function () {
      const cur = findEnv(envId);
      if (!cur || !rowsEl.isConnected) return;
      if (!Array.isArray(cur.variables)) cur.variables = [];
      Logic.ensureTrailingBlankVar(cur.variables);
      cur.variables.forEach(function (row, i) {
        const line = rowsEl.children[i];
        if (line) showRow(line, row);
        else rowsEl.appendChild(makeLine(row));
      });
      while (rowsEl.children.length > cur.variables.length) rowsEl.lastChild.remove();
      refreshAll();
    };

    const env = findEnv(envId);
    env.variables.forEach(function (row) { rowsEl.appendChild(makeLine(row)); });
    refreshAll();
    return grid;
  }

  return { openEnvModal, flushEnvSave, saveBeforeExit, landed, syncWithLists };
})();
