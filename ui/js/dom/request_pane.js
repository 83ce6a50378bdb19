// The request pane: parameter, header and form grids that grow in place while typing, the
// body modes with the code editor and the multipart grid, and the WebSocket message box;
// drawn again for the same view, it keeps the focused field, its caret and its scroll.
const RequestPane = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  // After an edit anywhere in the request: the parts of the page that show it. An edit that
  // cannot change the resolved URL (`withPreview` false) only has the workspace saved.
  function afterRequestEdit(tab, withPreview) {
    tab.dirty = true;
    TypingPause.later({
      counters: UrlSection.updateTabCounters,
      chrome: Chrome.renderChromeBar,
      urlSection: UrlSection.renderUrlSection,
    });
    if (withPreview === false) Preview.scheduleWorkspaceSave();
    else Preview.schedulePreview();
  }

  // After an edit that changes what the pane shows: the pane is drawn anew too.
  function redrawAfterEdit(tab) {
    afterRequestEdit(tab);
    renderRequestPane();
  }

  // What the pane was last drawn for. Drawn again for the same tab and sub-tab, it keeps
  // the focused field (see takeFocus) and its scroll, and the body editor stays as it is.
  const drawnFor = { tab: null, sub: null, outside: null };
  // During a redraw: the body editor that stays in place, with what it edits.
  let keptEditor = null;
  const editorOwners = new WeakMap();

  function renderRequestPane() {
    TypingPause.flush();
    const tab = Core.activeTab();
    if (!tab) return;
    Logic.normalizeRows(tab.request);
    UrlSection.updateTabCounters();
    const sub = tab.reqSubTab || 'params';
    Core.markActiveTab('reqSubTabs', sub);
    const content = $('reqContent');
    const same = drawnFor.tab === tab && drawnFor.sub === sub;
    drawnFor.tab = tab;
    drawnFor.sub = sub;
    drawnFor.outside = outsideView(tab, sub);
    const focus = same ? takeFocus(content) : null;
    const scrollTop = content.scrollTop;
    keptEditor = same ? editorThatStays(content, tab) : null;
    // A kept editor is the last part of its pane: the rest is built before it, around it.
    const target = keptEditor ? document.createDocumentFragment() : content;
    if (keptEditor) {
      while (content.firstChild !== keptEditor) content.removeChild(content.firstChild);
      while (keptEditor.nextSibling) content.removeChild(keptEditor.nextSibling);
    } else {
      content.textContent = '';
    }
    paramGrid = null;
    if (sub === 'params') paramGrid = { tab: tab, grid: renderKvGrid(target, tab.request.params, true) };
    else if (sub === 'headers') renderKvGrid(target, tab.request.headers, false);
    else if (sub === 'body') renderBodyEditor(target, tab);
    else if (sub === 'auth') AuthCapture.renderAuthEditor(target, tab);
    else if (sub === 'capture') AuthCapture.renderCaptureEditor(target, tab);
    if (keptEditor) content.insertBefore(target, keptEditor);
    keptEditor = null;
    if (!same) return;
    content.scrollTop = scrollTop;
    if (focus) giveFocusBack(content, focus);
  }

  // What the pane shows from outside the request: the response (Capture's Apply button),
  // the saved requests (Auth's refresh request list).
  function outsideView(tab, sub) {
    if (sub === 'capture') return tab.response ? 'response' : '';
    if (sub === 'auth') return JSON.stringify(Logic.refreshRequestOptions(state.collections, tab.request.id));
    return '';
  }

  // After an event behind the user (a reply, a cancel, a stream event): the pane is drawn
  // again only when something it shows changed; the WebSocket send button follows the
  // connection in place.
  function refreshRequestPane() {
    TypingPause.flush();
    const tab = Core.activeTab();
    if (!tab) return;
    const sub = tab.reqSubTab || 'params';
    if (drawnFor.tab !== tab || drawnFor.sub !== sub || drawnFor.outside !== outsideView(tab, sub)) {
      renderRequestPane();
      return;
    }
    UrlSection.updateTabCounters();
    const wsSend = $('btnWsSendMsg');
    if (wsSend) {
      const session = tab.streamSession;
      wsSend.style.opacity = session && session.connected ? '' : '0.55';
    }
  }

  // The focused field of the pane, by its place in it, with its selection and scroll.
  function takeFocus(content) {
    const el = document.activeElement;
    if (!el || el === content || !content.contains(el)) return null;
    const path = [];
    for (let n = el; n !== content; n = n.parentElement) path.unshift(Array.prototype.indexOf.call(n.parentElement.children, n));
    const mark = { el: el, path: path, tag: el.tagName, className: el.className, type: el.type, sel: null };
    const box = el.closest('.code-box');
    if (box && box.codeEditor) {
      mark.sel = box.codeEditor.selection();
    } else if (typeof el.selectionStart === 'number') {
      mark.sel = { start: el.selectionStart, end: el.selectionEnd, dir: el.selectionDirection };
      mark.scrollLeft = el.scrollLeft;
    }
    return mark;
  }

  // Focus goes to the field that took the focused one's place, caret and selection as they
  // were; a field that stayed in place keeps them itself.
  function giveFocusBack(content, mark) {
    if (mark.el.isConnected) {
      if (document.activeElement !== mark.el) mark.el.focus({ preventScroll: true });
      return;
    }
    let n = content;
    for (let i = 0; n && i < mark.path.length; i++) n = n.children[mark.path[i]];
    if (!n || n.tagName !== mark.tag || n.className !== mark.className || n.type !== mark.type) return;
    n.focus({ preventScroll: true });
    if (!mark.sel) return;
    const box = n.closest('.code-box');
    if (box && box.codeEditor) {
      const length = box.codeEditor.text().length;
      box.codeEditor.select(Math.min(mark.sel.start, length), Math.min(mark.sel.end, length));
      return;
    }
    const length = n.value.length;
    n.setSelectionRange(Math.min(mark.sel.start, length), Math.min(mark.sel.end, length), mark.sel.dir || 'none');
    n.scrollLeft = mark.scrollLeft;
  }

  // The body editor drawn last stays when the pane is drawn again for the same body, mode
  // and text: its caret, selection and undo history go on.
  function editorThatStays(content, tab) {
    const box = content.lastElementChild;
    const owner = box && editorOwners.get(box);
    const body = tab.request.body;
    if (!owner || owner.body !== body || owner.mode !== body.body_type || tab.request.method === 'WS') return null;
    return box.codeEditor.text() === body.raw ? box : null;
  }

  // The parameter grid on screen and the tab it shows, while the pane shows one.
  let paramGrid = null;

  // The parameter grid follows the URL field as it is typed into: the rows whose text changed
  // are written, rows are added or taken away at the end, the rest stays as drawn. A pane that
  // shows something else is left alone.
  function syncParamRows(tab) {
    const shown = paramGrid && paramGrid.tab === tab && (tab.reqSubTab || 'params') === 'params' &&
      paramGrid.grid.body.isConnected;
    if (shown) paramGrid.grid.update(Logic.normalizeRows(tab.request).params);
  }

  // The URL field follows the parameter grid.
  function syncUrlFromParams() {
    const tab = Core.activeTab();
    if (!tab) return;
    tab.request.url = Logic.cutAtQuery(tab.request.url);
    const field = $('urlInput');
    const text = Logic.buildDisplayUrlWithParams(tab.request.url, tab.request.params);
    if (field.value !== text) field.value = text;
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

  // A grid over a row list that ends in one blank row, which grows another as soon as it is
  // typed into. Lines are added and removed in place so that focus and caret survive typing.
  // `layout`: `kind` (the class prefix), `heads`, `isEmpty(row)`, `blank()` (a new row),
  // `cells(row, edited)` (the line's inputs after its check box; they call `edited()` once
  // they changed the row), `onEdit()` (after every change) and, for a grid that follows a new
  // row list (see `update`), `fields` (the row's text fields), `inputs(line)` (their inputs)
  // and `list()` (the list it edits now, which it shows once `update` has run).
  // Gives the grid's body and `update(next)`.
  function renderRowGrid(container, rows, layout) {
    const grid = h('div', { className: layout.kind + '-grid' }, [
      h('div', { className: layout.kind + '-head' }, [h('span')].concat(layout.heads.map(function (text) {
        return h('span', { text: text });
      }), [h('span')])),
    ]);
    const body = h('div', { className: layout.kind + '-body' });
    grid.appendChild(body);
    container.appendChild(grid);

    function refreshLine(line, row) {
      line.classList.toggle('ghost', rows[rows.length - 1] === row && layout.isEmpty(row));
      line.querySelector('.row-check').checked = !!row.enabled;
    }

    function appendBlank() {
      const blank = layout.blank();
      rows.push(blank);
      body.appendChild(makeLine(blank));
    }

    // The list the grid edits: the one it shows, unless another took its place and waits to
    // be drawn (the URL field's rows as it is typed into, drawn once typing pauses).
    const editedList = layout.list || function () { return rows; };

    // The record of `list` that shows what `row` shows (the same place among the rows that
    // show the same), or null.
    function counterpart(row, list) {
      const at = rows.indexOf(row);
      if (at < 0) return null;
      const same = function (r) {
        return !!r.enabled === !!row.enabled && layout.fields.every(function (f) {
          return String(r[f] == null ? '' : r[f]) === String(row[f] == null ? '' : row[f]);
        });
      };
      const nth = rows.slice(0, at).filter(same).length;
      return list.filter(same)[nth] || null;
    }

    // A line clicked before the list that took the drawn one's place is drawn acts on the
    // record that shows what the line showed; then the grid shows the list.
    function actOnWaitingList(row, act) {
      const list = editedList();
      if (list === rows) return false;
      const target = counterpart(row, list);
      if (target) act(target, list);
      update(list);
      layout.onEdit();
      return true;
    }

    function makeLine(row) {
      const check = h('input', { className: 'row-check', type: 'checkbox' });
      const line = h('div', { className: layout.kind + '-row' }, [check]);
      layout.cells(row, function () {
        if (rows[rows.length - 1] === row && !layout.isEmpty(row)) appendBlank();
        refreshLine(line, row);
        layout.onEdit();
      }).forEach(function (cell) { line.appendChild(cell); });
      line.appendChild(removeButton(function () {
        if (actOnWaitingList(row, function (target, list) { list.splice(list.indexOf(target), 1); })) return;
        const idx = rows.indexOf(row);
        if (idx < 0) return;
        rows.splice(idx, 1);
        line.remove();
        const last = rows[rows.length - 1];
        if (!last || last.key || last.value) appendBlank();
        if (body.lastChild) refreshLine(body.lastChild, rows[rows.length - 1]);
        layout.onEdit();
      }));
      check.addEventListener('click', function (ev) {
        if (line.classList.contains('ghost')) {
          ev.preventDefault();
          return;
        }
        const enabled = check.checked;
        if (actOnWaitingList(row, function (target) { target.enabled = enabled; })) return;
        row.enabled = enabled;
        refreshLine(line, row);
        layout.onEdit();
      });
      refreshLine(line, row);
      return line;
    }

    rows.forEach(function (row) { body.appendChild(makeLine(row)); });
    // Ghost state depends on the whole list; draw it once all lines exist.
    Array.prototype.forEach.call(body.children, function (line, i) { refreshLine(line, rows[i]); });

    // Takes the list `next` in place of the one drawn. Each line keeps its row record, which
    // takes the new record's fields and its place in `next`, so the line's handlers edit the
    // list now shown; only the inputs whose text differs are written.
    // A field focused by a click before this list was drawn stays with the row it showed.
    function update(next) {
      const lines = body.children;
      const follow = focusedRowField(next);
      const kept = Math.min(lines.length, next.length);
      // `next` may hold records of the old list (rows kept as they were): their fields are
      // read before any record is rewritten, and each record ends up in one place only.
      const fresh = next.map(function (r) { return Object.assign({}, r); });
      for (let i = kept; i < next.length; i++) next[i] = fresh[i];
      for (let i = 0; i < kept; i++) {
        const row = rows[i];
        Object.keys(row).forEach(function (k) { if (!(k in fresh[i])) delete row[k]; });
        Object.assign(row, fresh[i]);
        next[i] = row;
        const inputs = layout.inputs(lines[i]);
        layout.fields.forEach(function (f, j) {
          const text = String(row[f] == null ? '' : row[f]);
          if (inputs[j].value !== text) inputs[j].value = text;
        });
      }
      while (lines.length > next.length) body.lastChild.remove();
      for (let i = kept; i < next.length; i++) body.appendChild(makeLine(next[i]));
      rows = next;
      Array.prototype.forEach.call(lines, function (line, i) { refreshLine(line, rows[i]); });
      if (follow) {
        const field = layout.inputs(lines[follow.to])[follow.field];
        field.focus({ preventScroll: true });
        field.setSelectionRange(follow.start, follow.end, follow.dir);
      }
    }

    // The focused field of a line and where the record it shows goes in `next`, when that
    // is another line.
    function focusedRowField(next) {
      const el = document.activeElement;
      const line = el && el.closest ? el.closest('.' + layout.kind + '-row') : null;
      const from = line && line.parentElement === body ? Array.prototype.indexOf.call(body.children, line) : -1;
      if (from < 0) return null;
      const field = layout.inputs(line).indexOf(el);
      const target = field < 0 ? null : counterpart(rows[from], next);
      const to = target ? next.indexOf(target) : -1;
      if (to < 0 || to === from) return null;
      return { to: to, field: field, start: el.selectionStart, end: el.selectionEnd, dir: el.selectionDirection || 'none' };
    }

    return { body: body, update: update };
  }

  // The key/value grid of parameters, headers and URL-encoded forms.
  function renderKvGrid(container, rows, syncUrl) {
    const tab = Core.activeTab();
    return renderRowGrid(container, rows, {
      kind: 'kv',
      heads: ['Key', 'Value', 'Description'],
      fields: ['key', 'value', 'description'],
      inputs: function (line) {
        return [line.querySelector('.kv-key'), line.querySelector('.kv-value'), line.querySelector('.kv-desc')];
      },
      isEmpty: kvRowIsEmpty,
      blank: Logic.emptyKv,
      list: syncUrl ? function () { return Logic.normalizeRows(tab.request).params; } : null,
      cells: function (row, edited) {
        const key = textField('kv-key mono', row.key, 'Enter key');
        const value = textField('kv-value mono', row.value, 'Enter value');
        const desc = textField('kv-desc', row.description, 'Enter description');
        const onType = function () {
          row.key = key.value;
          row.value = value.value;
          row.description = desc.value;
          edited();
        };
        key.addEventListener('input', onType);
        value.addEventListener('input', onType);
        desc.addEventListener('input', onType);
        return [key, value, desc];
      },
      onEdit: function () {
        if (syncUrl) syncUrlFromParams();
        afterRequestEdit(tab);
      },
    });
  }

  const BODY_MODES = [['none', 'None'], ['json', 'JSON'], ['form_url_encoded', 'URL Encoded'], ['multipart', 'Multipart'], ['raw_text', 'Raw']];
  const JSON_BODY_PLACEHOLDER = '{\n  "key": "value"\n}';
  const RAW_BODY_PLACEHOLDER = '<request>\n  \n</request>';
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
      redrawAfterEdit(tab);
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
          redrawAfterEdit(tab);
        },
      }));
    }
    container.appendChild(bar);
    // Opened from a history entry that kept only the start of the body, and not edited since.
    const cut = tab.bodyCutNote;
    if (cut && cut.raw === body.raw && type !== 'none') {
      container.appendChild(h('div', { className: 'body-cut-note', id: 'bodyCutNote', text: cut.text }));
    }

    if (type === 'none') {
      container.appendChild(h('div', { className: 'quiet-empty', text: 'No body' }));
    } else if (type === 'json' || type === 'raw_text') {
      if (keptEditor) return;
      const editor = CodeEditor.createSmartCodeEditor({
        value: body.raw,
        mode: type === 'json' ? 'json' : 'raw',
        placeholder: type === 'json' ? JSON_BODY_PLACEHOLDER : RAW_BODY_PLACEHOLDER,
        onChange: function (text) {
          body.raw = text;
          tab.dirty = true;
          TypingPause.later({ chrome: Chrome.renderChromeBar, urlSection: UrlSection.renderUrlSection });
          Preview.schedulePreview();
        },
      });
      editorOwners.set(editor, { body: body, mode: type });
      container.appendChild(editor);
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
    // An empty draft is a message the user emptied; only a body with no text field at all
    // gets the default (a request is given it as it becomes a WebSocket one).
    let text = typeof tab.wsDraft === 'string' ? tab.wsDraft
      : typeof req.body.raw === 'string' ? req.body.raw : Logic.WS_DEFAULT_MESSAGE;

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
          Preview.scheduleWorkspaceSave();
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
      // Kept with the open tabs (a restart shows it), without marking the tab unsaved.
      onChange: function (t) {
        text = t;
        tab.wsDraft = t;
        req.body.raw = t;
        Preview.scheduleWorkspaceSave();
      },
    }));
  }

  function renderMultipartGrid(container, tab) {
    Logic.normalizeRows(tab.request);
    renderRowGrid(container, tab.request.body.multipart, {
      kind: 'mp',
      heads: ['Field', 'Type', 'Value'],
      isEmpty: function (row) { return !row.key && !row.value; },
      blank: Logic.emptyMultipart,
      cells: function (row, edited) {
        const key = textField('mp-key mono', row.key, 'Enter field');
        const typeBtn = h('button', { className: 'mp-type', type: 'button' });
        const value = textField('mp-value mono', row.value, '');
        const choose = h('button', { className: 'btn btn-subtle btn-sm mp-choose', type: 'button', text: 'Choose' });

        // A file row shows the end of its path, the file's name, while the field is not
        // being edited: when drawn, when left, and when its width changes.
        function showPathEnd() {
          if (row.is_file && document.activeElement !== value) value.scrollLeft = value.scrollWidth;
        }

        function drawType() {
          typeBtn.textContent = row.is_file ? 'File' : 'Text';
          value.placeholder = row.is_file ? 'File path' : 'Enter value';
          choose.hidden = !row.is_file;
          value.classList.toggle('mp-file', !!row.is_file);
          value.scrollLeft = 0;
          showPathEnd();
        }

        typeBtn.addEventListener('click', function () {
          row.is_file = !row.is_file;
          delete row.content_type;
          tab.dirty = true;
          drawType();
          Chrome.renderChromeBar();
          UrlSection.renderUrlSection();
          Preview.schedulePreview();
        });
        const onType = function () {
          // A type given for one file does not follow the row to another.
          if (row.value !== value.value) delete row.content_type;
          row.key = key.value;
          row.value = value.value;
          edited();
        };
        key.addEventListener('input', onType);
        value.addEventListener('input', onType);
        // The engine brings a field back to its start as the focus leaves it, after "blur":
        // the end is shown again from "focusout", and on the next frame for an engine that
        // does so later still.
        value.addEventListener('focusout', function () {
          showPathEnd();
          requestAnimationFrame(showPathEnd);
        });
        new ResizeObserver(showPathEnd).observe(value);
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
          if (row.value !== path) delete row.content_type;
          row.value = path;
          value.value = path;
          showPathEnd();
          edited();
        });
        drawType();
        return [key, typeBtn, h('div', { className: 'mp-value-cell' }, [value, choose])];
      },
      onEdit: function () { afterRequestEdit(tab); },
    });
  }

  return { afterRequestEdit, redrawAfterEdit, renderRequestPane, refreshRequestPane, syncParamRows, removeButton, textField, segmentedControl };
})();
