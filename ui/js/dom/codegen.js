// The code-snippet dialog: the target request shown as code in the chosen language, with
// or without the active environment's values. Only the newest request's reply is drawn.
const Codegen = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  const codegenCalls = Logic.latestGate();

  function codegenTarget() {
    if (state.codegenTargetReq) return state.codegenTargetReq;
    const tab = Core.activeTab();
    return tab ? Logic.cloneRequestForBackend(tab) : Logic.createBlankRequest();
  }

  function openCodegenModal(customReq) {
    state.codegenTargetReq = customReq || null;
    state.codegenTargetReq = codegenTarget();
    $('codegenBody').textContent = '';
    Dialogs.openModal('codegenBackdrop');
    renderCodegenBody();
  }

  async function renderCodegenBody() {
    Core.markActiveTab('codegenTabs', state.codegenLang);
    const ticket = codegenCalls.next();
    const body = $('codegenBody');
    const lang = state.codegenLang;
    let snippet;
    try {
      const resolveVars = !!state.codegenResolveVars;
      const saved = resolveVars ? await EnvModal.landed() : { ok: true };
      if (saved.ok) {
        const reply = await Core.rpc('/rpc/codegen', { lang: lang, request: codegenTarget(), resolve_vars: resolveVars });
        if (reply && reply.ok === true) snippet = typeof reply.code === 'string' ? reply.code : '';
        else snippet = (reply && reply.error) || '// Failed to generate snippet';
      } else {
        snippet = '// Not resolved: ' + saved.why;
      }
    } catch (err) {
      snippet = '// Failed to generate snippet: ' + Core.errorText(err);
    }
    if (!codegenCalls.isLatest(ticket)) return;

    const resolve = h('input', { type: 'checkbox', id: 'chkCodegenResolve' });
    resolve.checked = !!state.codegenResolveVars;
    resolve.addEventListener('change', function () {
      state.codegenResolveVars = resolve.checked;
      renderCodegenBody();
    });
    body.textContent = '';
    body.appendChild(h('div', { className: 'codegen-row' }, [
      h('label', { className: 'imp-check' }, [resolve, h('span', { text: 'Resolve active environment ' }),
        h('span', { className: 'mono', text: '{{variables}}' })]),
      h('button', {
        className: 'btn btn-primary codegen-copy', type: 'button', id: 'btnCopySnippet', text: 'Copy Snippet',
        onclick: function () { return JsonViewCommon.copyToClipboard(snippet, 'Copied code snippet'); },
      }),
    ]));
    body.appendChild(h('pre', { className: 'codegen-pre selectable', id: 'codegenPre', 'data-lang': lang, text: snippet }));
  }

  return { openCodegenModal, renderCodegenBody };
})();
