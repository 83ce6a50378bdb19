// The compare dialog: the active request sent under two environments at once by the
// backend; the diff sub-tab shows the reply. A failed call clears the spinner and shows
// its error; only the latest compare of a tab is applied.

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
  body.appendChild(h('div', { className: 'cmp-grid' }, [formRow('Baseline (Left)', a), formRow('Target (Right)', b)]));
  body.appendChild(h('button', { className: 'btn btn-primary cmp-run', type: 'button', id: 'btnRunCompare', text: 'Run Parallel Compare',
    onclick: function () { runCompare(a.value || null, b.value || null); } }));
  openBackdrop('compareBackdrop');
}

async function runCompare(envA, envB) {
  const tab = activeTab();
  if (!tab) return;
  closeBackdrop('compareBackdrop');
  const serial = ++compareSerial;
  tab.compareSerial = serial;
  tab.respSubTab = 'diff';
  tab.comparingNow = true;
  renderResponsePane();
  let result;
  try {
    const reply = await rpc('/rpc/compare-envs', { request: cloneRequestForBackend(tab), env_a_id: envA, env_b_id: envB });
    const err = Logic.compareReplyError(reply);
    result = err === null ? reply : { ok: false, error: err };
  } catch (err) {
    result = { ok: false, error: errorText(err) };
  }
  // A newer compare on this tab owns the pane now.
  if (tab.compareSerial !== serial) return;
  tab.comparingNow = false;
  tab.compareResult = result;
  renderAll();
}
