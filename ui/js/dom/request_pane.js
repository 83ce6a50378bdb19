// The request pane: parameter, header and form grids that grow in place while typing, the
// body modes with the code editor and the multipart grid, and the WebSocket message box.
const RequestPane = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h } = Core;

  // After an edit anywhere in the request: the parts of the page that show it.
  function afterRequestEdit(tab, withPreview) {
    tab.dirty = true;
    UrlSection.updateTabCounters();
    Chrome.renderChromeBar();
    UrlSection.renderUrlSection();
    if (withPreview !== false) Preview.schedulePreview();
  }

  function renderRequestPane() {
    const tab = Core.activeTab();
    if (!tab) return;
    Logic.normalizeRows(tab.request);
    UrlSection.updateTabCounters();
    const sub = tab.reqSubTab || 'params';
    Core.markActiveTab('reqSubTabs', sub);
    const content = $('reqContent');
    content.textContent = '';
    if (sub === 'params') renderKvGrid(content, tab.request.params, true);
    else if (sub === 'headers') renderKvGrid(content, tab.request.headers, false);
    else if (sub === 'body') renderBodyEditor(content, tab);
    else if (sub === 'auth') AuthCapture.renderAuthEditor(content, tab);
    else if (sub === 'capture') AuthCapture.renderCaptureEditor(content, tab);
  }

  // The URL field follows the parameter grid.
  function syncUrlFromParams() {
    const tab = Core.activeTab();
    if (!tab) return;
    tab.request.url = Logic.cutAtQuery(tab.request.url);
    $('urlInput').value = Logic.buildDisplayUrlWithParams(tab.request.url, tab.request.params);
  }

  function removeButton(onClick) {
    const btn = h('button', { className: 'row-remove', type: 'button', title: 'Remove' });
    btn.innerHTML = Core.ICONS.trash;
    btn.addEventListener('click', onClick);
    return btn;
  }

  function textField(cls, value, placeholder) {
    const input = h('input', { className: cls, type: 'text', spellcheck: 'false', autocomplete: 'off', placeholder: placeholder });
    input.value = String(value == null ? '' : value);
    return input;
  }

  function kvRowIsEmpty(row) {
    return !row.key && !row.value && !row.description;
  }

  // A key/value grid over a row list that ends in one blank row. Lines are added and removed
  // in place so that focus and caret survive typing.
  function renderKvGrid(container, rows, syncUrl) {
    const tab = Core.activeTab();
    const grid = h('div', { className: 'kv-grid' }, [
      h('div', { className: 'kv-head' }, [h('span'), h('span', { text: 'Key' }), h('span', { text: 'Value' }),
        h('span', { text: 'Description' }), h('span')]),
    ]);
    const body = h('div', { className: 'kv-body' });
    grid.appendChild(body);
    container.appendChild(grid);

    function refreshLine(line, row) {
      const ghost = rows[rows.length - 1] === row && kvRowIsEmpty(row);
      line.classList.toggle('ghost', ghost);
      line.querySelector('.row-check').checked = !!row.enabled;
    }

    function finish(line, row) {
      if (line && row) refreshLine(line, row);
      if (syncUrl) syncUrlFromParams();
      afterRequestEdit(tab);
    }

    function appendBlank() {
      const blank = Logic.emptyKv();
      rows.push(blank);
      body.appendChild(makeLine(blank));
    }

    function makeLine(row) {
      const check = h('input', { className: 'row-check', type: 'checkbox' });
      const key = textField('kv-key mono', row.key, 'Enter key');
      const value = textField('kv-value mono', row.value, 'Enter value');
      const desc = textField('kv-desc', row.description, 'Enter description');
      const line = h('div', { className: 'kv-row' }, [check, key, value, desc]);
      line.appendChild(removeButton(function () {
        const idx = rows.indexOf(row);
        if (idx < 0) return;
        rows.splice(idx, 1);
        line.remove();
        const last = rows[rows.length - 1];
        if (!last || last.key || last.value) appendBlank();
        body.lastChild && refreshLine(body.lastChild, rows[rows.length - 1]);
        finish(null, null);
      }));
      check.addEventListener('click', function (ev) {
        if (line.classList.contains('ghost')) {
          ev.preventDefault();
          return;
        }
        row.enabled = check.checked;
        finish(line, row);
      });
      const onType = function () {
        row.key = key.value;
        row.value = value.value;
        row.description = desc.value;
        if (rows[rows.length - 1] === row && !kvRowIsEmpty(row)) appendBlank();
        finish(line, row);
      };
      key.addEventListener('input', onType);
      value.addEventListener('input', onType);
      desc.addEventListener('input', onType);
      refreshLine(line, row);
      return line;
    }

    rows.forEach(function (row) { body.appendChild(makeLine(row)); });
    // Ghost state depends on the whole list; draw it once all lines exist.
    Array.prototype.forEach.call(body.children, function (line, i) { refreshLine(line, rows[i]); });
  }

  const BODY_MODES = [['none', 'None'], ['json', 'JSON'], ['form_url_encoded', 'URL Encoded'], ['multipart', 'Multipart'], ['raw_text', 'Raw']];
  const JSON_BODY_PLACEHOLDER = '{\n  "key": "value"\n}';
  const RAW_BODY_PLACEHOLDER = '<request>\n  \n</request>';
  const WS_DEFAULT_MESSAGE = '{\n  "type": "ping"\n}';
  const WS_PLACEHOLDER = '{\n  "action": "subscribe"\n}';

  function segmentedControl(options, current, onPick) {
    const group = h('div', { className: 'seg-group' });
    options.forEach(function (opt) {
      const btn = h('button', { className: 'seg-opt' + (opt[0] === current ? ' active' : ''), type: 'button', 'data-key': opt[0], text: opt[1] });
      btn.addEventListener('click', function () { onPick(opt[0]); });
      group.appendChild(btn);
    });
    return group;
  }

  function renderBodyEditor(container, tab) {
    const req = tab.request;
    if (req.method === 'WS') {
      renderWsMessageBox(container, tab);
      return;
    }
    const body = req.body;
    const type = body.body_type || 'none';
    const bar = h('div', { className: 'subbar' }, [segmentedControl(BODY_MODES, type, function (mode) {
      body.body_type = mode;
      tab.dirty = true;
      renderRequestPane();
      Chrome.renderChromeBar();
      UrlSection.renderUrlSection();
      Preview.schedulePreview();
    })]);
    if (type === 'json') {
      bar.appendChild(h('div', { className: 'subbar-spacer' }));
      bar.appendChild(h('button', {
        className: 'btn btn-subtle btn-sm', type: 'button', id: 'btnFormatJson', text: 'Format',
        onclick: function () {
          const pretty = Logic.formatJsonText(body.raw);
          if (pretty === null) {
            Core.showToast('Invalid JSON', true);
            return;
          }
          body.raw = pretty;
          tab.dirty = true;
          renderRequestPane();
          Chrome.renderChromeBar();
          UrlSection.renderUrlSection();
          Preview.schedulePreview();
        },
      }));
    }
    container.appendChild(bar);

    if (type === 'none') {
      container.appendChild(h('div', { className: 'quiet-empty', text: 'No body' }));
    } else if (type === 'json' || type === 'raw_text') {
      container.appendChild(CodeEditor.createSmartCodeEditor({
        value: body.raw,
        mode: type === 'json' ? 'json' : 'raw',
        placeholder: type === 'json' ? JSON_BODY_PLACEHOLDER : RAW_BODY_PLACEHOLDER,
        onChange: function (text) {
          body.raw = text;
          tab.dirty = true;
          Chrome.renderChromeBar();
          UrlSection.renderUrlSection();
          Preview.schedulePreview();
        },
      }));
    } else if (type === 'form_url_encoded') {
      renderKvGrid(container, body.url_encoded, false);
    } else if (type === 'multipart') {
      renderMultipartGrid(container, tab);
    }
  }

  function renderWsMessageBox(container, tab) {
    const req = tab.request;
    const session = tab.streamSession;
    const connected = !!(session && session.connected);
    let text = tab.wsDraft || (req.body && req.body.raw) || WS_DEFAULT_MESSAGE;

    const sendBtn = h('button', { className: 'btn btn-primary btn-sm', type: 'button', id: 'btnWsSendMsg', text: 'Send Frame' });
    if (!connected) sendBtn.style.opacity = '0.55';
    const bar = h('div', { className: 'subbar' }, [
      h('span', { className: 'subbar-title', text: 'WebSocket Message Payload' }),
      h('div', { className: 'subbar-spacer' }),
      h('button', {
        className: 'btn btn-subtle btn-sm', type: 'button', text: 'Format JSON',
        onclick: function () {
          const pretty = Logic.formatJsonText(text);
          if (pretty === null) {
            Core.showToast('Invalid JSON', true);
            return;
          }
          tab.wsDraft = pretty;
          req.body.raw = pretty;
          renderRequestPane();
        },
      }),
      sendBtn,
    ]);
    sendBtn.addEventListener('click', async function () {
      const s = tab.streamSession;
      if (!s || !s.connected) {
        Core.showToast('Connect WebSocket first', true);
        return;
      }
      try {
        const reply = await Core.rpc('/rpc/stream/send', { session_id: s.id, message: text });
        if (!reply || !reply.ok) Core.showToast((reply && reply.error) || 'Send failed', true);
      } catch (err) {
        Core.showToast('Send failed: ' + Core.errorText(err), true);
      }
    });
    container.appendChild(bar);
    container.appendChild(CodeEditor.createSmartCodeEditor({
      value: text,
      mode: 'json',
      placeholder: WS_PLACEHOLDER,
      onChange: function (t) {
        text = t;
        tab.wsDraft = t;
        req.body.raw = t;
      },
    }));
  }

  function renderMultipartGrid(container, tab) {
    Logic.normalizeRows(tab.request);
    const rows = tab.request.body.multipart;
    const grid = h('div', { className: 'mp-grid' }, [
      h('div', { className: 'mp-head' }, [h('span'), h('span', { text: 'Field' }), h('span', { text: 'Type' }),
        h('span', { text: 'Value' }), h('span')]),
    ]);
    const body = h('div', { className: 'mp-body' });
    grid.appendChild(body);
    container.appendChild(grid);

    const isEmpty = function (row) { return !row.key && !row.value; };

    function refreshLine(line, row) {
      line.classList.toggle('ghost', rows[rows.length - 1] === row && isEmpty(row));
      line.querySelector('.row-check').checked = !!row.enabled;
    }

    function appendBlank() {
      const blank = Logic.emptyMultipart();
      rows.push(blank);
      body.appendChild(makeLine(blank));
    }

    function makeLine(row) {
      const check = h('input', { className: 'row-check', type: 'checkbox' });
      const key = textField('mp-key mono', row.key, 'Enter field');
      const typeBtn = h('button', { className: 'mp-type', type: 'button' });
      const value = textField('mp-value mono', row.value, '');
      const choose = h('button', { className: 'btn btn-subtle btn-sm mp-choose', type: 'button', text: 'Choose' });
      const valueCell = h('div', { className: 'mp-value-cell' }, [value, choose]);
      const line = h('div', { className: 'mp-row' }, [check, key, typeBtn, valueCell]);

      function drawType() {
        typeBtn.textContent = row.is_file ? 'File' : 'Text';
        value.placeholder = row.is_file ? 'File path' : 'Enter value';
        choose.hidden = !row.is_file;
      }

      line.appendChild(removeButton(function () {
        const idx = rows.indexOf(row);
        if (idx < 0) return;
        rows.splice(idx, 1);
        line.remove();
        const last = rows[rows.length - 1];
        if (!last || last.key || last.value) appendBlank();
        if (body.lastChild) refreshLine(body.lastChild, rows[rows.length - 1]);
        afterRequestEdit(tab);
      }));
      check.addEventListener('click', function (ev) {
        if (line.classList.contains('ghost')) {
          ev.preventDefault();
          return;
        }
        row.enabled = check.checked;
        refreshLine(line, row);
        afterRequestEdit(tab);
      });
      typeBtn.addEventListener('click', function () {
        row.is_file = !row.is_file;
        tab.dirty = true;
        drawType();
        Chrome.renderChromeBar();
        UrlSection.renderUrlSection();
        Preview.schedulePreview();
      });
      const onType = function () {
        row.key = key.value;
        row.value = value.value;
        if (rows[rows.length - 1] === row && !isEmpty(row)) appendBlank();
        refreshLine(line, row);
        afterRequestEdit(tab);
      };
      key.addEventListener('input', onType);
      value.addEventListener('input', onType);
      choose.addEventListener('click', async function () {
        let reply;
        try {
          reply = await Core.rpc('/rpc/pick-file', {});
        } catch (err) {
          Core.showToast('Could not open the file dialog: ' + Core.errorText(err), true);
          return;
        }
        const path = reply && typeof reply.path === 'string' ? reply.path : '';
        if (path === '') return;
        row.value = path;
        value.value = path;
        if (rows[rows.length - 1] === row) appendBlank();
        refreshLine(line, row);
        afterRequestEdit(tab);
      });
      drawType();
      refreshLine(line, row);
      return line;
    }

    rows.forEach(function (row) { body.appendChild(makeLine(row)); });
    Array.prototype.forEach.call(body.children, function (line, i) { refreshLine(line, rows[i]); });
  }

  return { afterRequestEdit, renderRequestPane, removeButton, textField, segmentedControl };
})();
