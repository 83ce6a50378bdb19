// The compare dialog: the active request sent under two environments at once by the
// backend; the diff sub-tab shows the reply. A failed call clears the spinner and shows
// its error; only the latest compare of a tab is applied.
const CompareDialog = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  let compareSerial = 0;

  function openCompareModal() {
    const body = $('compareBody');
    body.textContent = '';
    const picks = Logic.compareDefaults(state.environments, state.activeEnvId);
    const select = function (id, value) {
      const sel = h('select', { className: 'f-input', id: id });
      sel.appendChild(h('option', { value: '', text: 'No Environment' }));
      state.environments.forEach(function (env) { sel.appendChild(h('option', { value: env.id, text: String(env.name == null ? '' : env.name) })); });
      sel.value = value;
      return sel;
    };
    const a = select('cmpEnvA', picks.left);
    const b = select('cmpEnvB', picks.right);
    body.appendChild(h('div', { className: 'cmp-note', text: 'The current request is sent under both environments at once by the backend, which returns both responses; the Diff tab then shows a structural JSON diff.' }));
    body.appendChild(h('div', { className: 'cmp-grid' }, [AuthCapture.formRow('Baseline (Left)', a), AuthCapture.formRow('Target (Right)', b)]));
    body.appendChild(h('button', { className: 'btn btn-primary cmp-run', type: 'button', id: 'btnRunCompare', text: 'Run Parallel Compare',
      onclick: function () { runCompare(a.value || null, b.value || null); } }));
    Dialogs.openModal('compareBackdrop');
  }

  async function runCompare(envA, envB) {
    const tab = Core.activeTab();
    if (!tab) return;
    Dialogs.closeModal('compareBackdrop');
    const serial = ++compareSerial;
    tab.compareSerial = serial;
    tab.respSubTab = 'diff';
    tab.comparingNow = true;
    ResponsePane.renderResponsePane();
    let result;
    try {
      const saved = await EnvModal.landed();
      if (saved.ok) {
        const reply = await Core.rpc('/rpc/compare-envs', { request: Logic.cloneRequestForBackend(tab), env_a_id: envA, env_b_id: envB });
        const err = Logic.compareReplyError(reply);
        result = err === null ? reply : { ok: false, error: err };
      } else {
        result = { ok: false, error: 'Not compared: ' + saved.why };
      }
    } catch (err) {
      result = { ok: false, error: Core.errorText(err) };
    }
    // A newer compare on this tab owns the pane now.
    if (tab.compareSerial !== serial) return;
    tab.comparingNow = false;
    tab.compareResult = result;
    Boot.renderAll();
  }

  return { openCompareModal };
})();
