// The Auth and Capture sub-tabs and the dialog that binds a response value to a variable.
const AuthCapture = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  const AUTH_MODES = [['none', 'None'], ['bearer', 'Bearer'], ['basic', 'Basic'], ['api_key', 'API Key']];

  function freshAuth(type) {
    if (type === 'bearer') return { type: 'bearer', token: '' };
    if (type === 'basic') return { type: 'basic', username: '', password: '' };
    if (type === 'api_key') return { type: 'api_key', key: 'X-API-Key', value: '', add_to: 'header' };
    return { type: 'none' };
  }

  function formRow(label, control) {
    return h('label', { className: 'f-row' }, [h('span', { className: 'f-label', text: label }), control]);
  }

  function authInput(auth, field, opts) {
    const o = opts || {};
    const input = h('input', {
      className: 'f-input' + (o.mono ? ' mono' : ''), type: o.password ? 'password' : 'text',
      spellcheck: 'false', autocomplete: 'off', placeholder: o.placeholder || null, 'data-field': field,
    });
    input.value = String(auth[field] == null ? '' : auth[field]);
    input.addEventListener('input', function () {
      const tab = Core.activeTab();
      auth[field] = input.value;
      if (tab) RequestPane.afterRequestEdit(tab);
    });
    return input;
  }

  function renderAuthEditor(container, tab) {
    const req = tab.request;
    if (!req.auth || typeof req.auth !== 'object') req.auth = { type: 'none' };
    const auth = req.auth;
    container.appendChild(h('div', { className: 'subbar' }, [RequestPane.segmentedControl(AUTH_MODES, auth.type || 'none', function (mode) {
      req.auth = freshAuth(mode);
      RequestPane.redrawAfterEdit(tab);
    })]));

    const fields = h('div', { className: 'auth-fields' });
    if (auth.type === 'bearer') {
      fields.appendChild(formRow('Token', authInput(auth, 'token', { mono: true, placeholder: 'Bearer token or {{variable}}' })));
    } else if (auth.type === 'basic') {
      fields.appendChild(formRow('Username', authInput(auth, 'username')));
      fields.appendChild(formRow('Password', authInput(auth, 'password', { password: true })));
    } else if (auth.type === 'api_key') {
      fields.appendChild(formRow('Key', authInput(auth, 'key', { mono: true })));
      fields.appendChild(formRow('Value', authInput(auth, 'value', { mono: true })));
      const addTo = h('select', { className: 'f-input', 'data-field': 'add_to' }, [
        h('option', { value: 'header', text: 'Header' }), h('option', { value: 'query', text: 'Query Params' })]);
      addTo.value = auth.add_to === 'query' ? 'query' : 'header';
      addTo.addEventListener('change', function () {
        auth.add_to = addTo.value;
        RequestPane.afterRequestEdit(tab);
      });
      fields.appendChild(formRow('Add to', addTo));
    } else {
      fields.appendChild(h('div', { className: 'quiet-note', text: 'No authentication' }));
    }
    container.appendChild(fields);

    // The refresh request: run before a send whose placeholders are empty, or after a 401.
    const select = h('select', { className: 'f-input', id: 'refreshRequestSelect' }, [h('option', { value: '', text: 'Disabled' })]);
    let selected = false;
    Logic.refreshRequestOptions(state.collections, req.id).forEach(function (opt) {
      const o = h('option', { value: opt.id, text: opt.label });
      if (!selected && opt.id === req.on_401_refresh_request_id) {
        o.selected = true;
        selected = true;
      }
      select.appendChild(o);
    });
    if (!selected) select.value = '';
    select.addEventListener('change', function () {
      req.on_401_refresh_request_id = select.value === '' ? null : select.value;
      RequestPane.afterRequestEdit(tab, false);
    });
    const caption = h('div', { className: 'f-caption' }, [
      'Runs the selected saved request automatically if a referenced ', h('code', { text: '{{variable}}' }),
      ' is empty or if this API returns ', h('code', { text: '401 Unauthorized' }),
      ', updates captured variables, and retries once.',
    ]);
    container.appendChild(h('div', { className: 'refresh-card' }, [formRow('Auto-Refresh (401)', select), caption]));
  }

  function renderCaptureEditor(container, tab) {
    const req = Logic.normalizeRows(tab.request);
    const list = req.extractors;
    const bar = h('div', { className: 'subbar' }, [
      h('span', { className: 'subbar-note', text: 'Automatically save response fields into the active Environment on every run' }),
    ]);
    if (tab.response) {
      bar.appendChild(h('div', { className: 'subbar-spacer' }));
      bar.appendChild(h('button', {
        className: 'btn btn-subtle btn-sm', type: 'button', id: 'btnApplyCapture', text: 'Apply to Current Response',
        onclick: function () { applyExtractorsToCurrentResponse(tab); },
      }));
    }
    container.appendChild(bar);
    const grid = h('div', { className: 'cap-grid' }, [
      h('div', { className: 'cap-head' }, [h('span'), h('span', { text: 'Source' }), h('span', { text: 'JSONPath / Header' }),
        h('span', { text: 'Variable' }), h('span', { text: 'Secret' }), h('span')]),
    ]);
    const body = h('div', { className: 'cap-body' });
    grid.appendChild(body);
    container.appendChild(grid);

    function changed() {
      RequestPane.afterRequestEdit(tab, false);
    }

    function refreshLine(line, ex) {
      line.classList.toggle('ghost', list[list.length - 1] === ex && Logic.isExtractorBlank(ex));
      line.querySelector('.row-check').checked = !!ex.enabled;
    }

    function makeLine(ex) {
      const check = h('input', { className: 'row-check', type: 'checkbox' });
      const source = h('select', { className: 'cap-source' }, [
        h('option', { value: 'body', text: 'Body JSON' }), h('option', { value: 'header', text: 'Header' }),
        h('option', { value: 'status', text: 'Status' })]);
      source.value = ex.source === 'header' || ex.source === 'status' ? ex.source : 'body';
      const path = RequestPane.textField('cap-path mono', ex.path, '');
      const variable = RequestPane.textField('cap-var mono', ex.variable, 'variable_name');
      const secret = h('input', { className: 'cap-secret', type: 'checkbox' });
      secret.checked = !!ex.secret;
      const line = h('div', { className: 'cap-row' }, [check, source, path, variable, h('span', { className: 'cap-secret-cell' }, [secret])]);

      function drawPath() {
        if (ex.source === 'status') {
          path.disabled = true;
          path.value = 'HTTP Status Code';
          path.classList.add('status-path');
        } else {
          path.disabled = false;
          if (path.classList.contains('status-path')) path.value = ex.path || '';
          path.classList.remove('status-path');
          path.placeholder = ex.source === 'header' ? 'x-auth-token or cookie:sid' : '$.data.accessToken';
        }
        const hint = ex.source === 'body' && !ex.variable && String(ex.path || '').trim() !== '';
        variable.placeholder = hint ? Logic.inferVarNameFromPath(ex.path) : 'variable_name';
      }

      function edited() {
        if (list[list.length - 1] === ex && !Logic.isExtractorBlank(ex)) {
          const blank = Logic.emptyExtractor();
          list.push(blank);
          body.appendChild(makeLine(blank));
        }
        refreshLine(line, ex);
        changed();
      }

      check.addEventListener('click', function (ev) {
        if (line.classList.contains('ghost')) {
          ev.preventDefault();
          return;
        }
        ex.enabled = check.checked;
        edited();
      });
      source.addEventListener('change', function () {
        ex.source = source.value;
        if (ex.source === 'status') ex.path = '';
        drawPath();
        edited();
      });
      path.addEventListener('input', function () {
        ex.path = path.value;
        drawPath();
        edited();
      });
      variable.addEventListener('input', function () {
        ex.variable = Logic.stripBraces(variable.value);
        drawPath();
        edited();
      });
      secret.addEventListener('change', function () {
        ex.secret = secret.checked;
        edited();
      });
      line.appendChild(RequestPane.removeButton(function () {
        const idx = list.indexOf(ex);
        if (idx < 0) return;
        list.splice(idx, 1);
        line.remove();
        if (list.length === 0 || !Logic.isExtractorBlank(list[list.length - 1])) {
          const blank = Logic.emptyExtractor();
          list.push(blank);
          body.appendChild(makeLine(blank));
        }
        if (body.lastChild) refreshLine(body.lastChild, list[list.length - 1]);
        changed();
      }));
      drawPath();
      refreshLine(line, ex);
      return line;
    }

    list.forEach(function (ex) { body.appendChild(makeLine(ex)); });
    Array.prototype.forEach.call(body.children, function (line, i) { refreshLine(line, list[i]); });
  }

  // Sets a variable in the active environment; the reply's lists go through `Replies`.
  function upsertVar(key, value, secret) {
    return Replies.call(['environments', 'activeEnv'], function () {
      return Core.rpc('/rpc/env/upsert-var', { key: key, value: value, secret: secret });
    });
  }

  async function applyExtractorsToCurrentResponse(tab) {
    const resp = tab.response;
    if (!resp) return;
    const values = Logic.extractFromResponse(tab.request.extractors, resp, Logic.getParsedJson(resp));
    let applied = 0;
    let unwritten = false;
    try {
      for (const v of values) {
        const reply = await upsertVar(v.key, v.value, v.secret);
        unwritten = unwritten || Core.replyWriteFailed(reply);
        applied++;
      }
    } catch (err) {
      Core.showToast('Could not update variables: ' + Core.errorText(err), true);
      Chrome.renderChromeBar();
      return;
    }
    Chrome.renderChromeBar();
    Preview.schedulePreview();
    if (applied === 0) Core.showToast('No matching fields in current response', true);
    else if (!unwritten) Core.showToast('Updated ' + applied + (applied === 1 ? ' variable' : ' variables'));
  }

  function bindTargetEnvName() {
    const active = Logic.findEnvironment(state.environments, state.activeEnvId);
    if (active) return String(active.name);
    if (state.environments.length) return String(state.environments[0].name);
    return 'Local';
  }

  function openBindVariableModal(pathStr, currentVal) {
    const tab = Core.activeTab();
    const suggestion = Logic.inferVarNameFromPath(pathStr);
    const valueText = Logic.valueText(currentVal);
    const envName = bindTargetEnvName();
    const reqName = tab && tab.request.name ? tab.request.name : 'this request';

    const pathInput = h('input', { className: 'f-input mono', type: 'text', id: 'bindPathInput', spellcheck: 'false', autocomplete: 'off' });
    pathInput.value = String(pathStr == null ? '' : pathStr);
    const nameInput = h('input', { className: 'f-input mono', type: 'text', id: 'bindNameInput', spellcheck: 'false', autocomplete: 'off', placeholder: 'access_token' });
    nameInput.value = suggestion;
    const checkbox = function (id, label, on) {
      const box = h('input', { type: 'checkbox', id: id });
      box.checked = on;
      return { box: box, row: h('label', { className: 'check-row' }, [box, h('span', { text: label })]) };
    };
    const setNow = checkbox('bindSetNow', 'Set current value into ' + envName + ' immediately', true);
    const autoCapture = checkbox('bindAutoCapture', 'Auto-capture on every future run of ' + reqName, true);
    const secret = checkbox('bindSecret', 'Mark variable as Secret', Logic.looksSecret(suggestion));

    const confirm = h('button', { className: 'btn btn-primary', type: 'button', id: 'btnConfirmBind', text: 'Bind Variable' });
    const cancel = h('button', { className: 'btn btn-subtle', type: 'button', text: 'Cancel' });
    const body = $('bindVarBody');
    body.textContent = '';
    body.appendChild(formRow('JSONPath', pathInput));
    body.appendChild(h('label', { className: 'f-row' }, [
      h('span', { className: 'f-label' }, ['Variable Name (', h('code', { text: '{{...}}' }), ' in ' + envName + ')']),
      nameInput,
    ]));
    body.appendChild(h('div', { className: 'bind-value selectable', text: 'Value: ' + Logic.bindPreviewText(valueText) }));
    body.appendChild(setNow.row);
    body.appendChild(autoCapture.row);
    body.appendChild(secret.row);
    body.appendChild(h('div', { className: 'dialog-foot inline' }, [cancel, confirm]));

    async function finish() {
      const name = Logic.stripBraces(nameInput.value.trim()).trim();
      if (name === '') {
        Core.showToast('Please enter a variable name', true);
        return;
      }
      const path = pathInput.value.trim();
      let unwritten = false;
      if (setNow.box.checked) {
        try {
          const reply = await upsertVar(name, valueText, secret.box.checked);
          unwritten = Core.replyWriteFailed(reply);
        } catch (err) {
          Core.showToast('Could not update the variable: ' + Core.errorText(err), true);
          return;
        }
      }
      const t = Core.activeTab();
      if (autoCapture.box.checked && path !== '' && t) {
        Logic.normalizeRows(t.request);
        Logic.upsertBoundExtractor(t.request, name, path, secret.box.checked);
        t.dirty = true;
      }
      Dialogs.closeModal('bindVarBackdrop');
      Chrome.renderChromeBar();
      UrlSection.renderUrlSection();
      RequestPane.renderRequestPane();
      Preview.schedulePreview();
      if (!unwritten) Core.showToast('Bound ' + path + ' → {{' + name + '}}');
    }

    confirm.addEventListener('click', finish);
    cancel.addEventListener('click', function () { Dialogs.closeModal('bindVarBackdrop'); });
    nameInput.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        finish();
      }
    });
    Dialogs.openModal('bindVarBackdrop', nameInput);
    setTimeout(function () {
      nameInput.focus();
      nameInput.select();
    }, 15);
  }

  return {
    formRow, renderAuthEditor, renderCaptureEditor, openBindVariableModal, applyExtractorsToCurrentResponse,
  };
})();
