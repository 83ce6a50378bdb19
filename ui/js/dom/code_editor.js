// The code editor: a transparent text area laid over a highlighted copy of its text, with
// a line gutter and a status bar. Key decisions come from Logic.editorKeyAction; every
// automatic edit goes through the browser's own undo stack.

// Inserts text over the selection so that the browser's undo reverts it; falls back to a
// direct replacement when the editing command is missing or refuses.
function insertAtCursorUndoable(ta, text, cursorDeltaFromInsertStart) {
  const start = ta.selectionStart;
  ta.focus();
  let done = false;
  try {
    done = typeof document.execCommand === 'function' && document.execCommand('insertText', false, text) === true;
  } catch (e) {
    done = false;
  }
  if (!done) ta.setRangeText(text, ta.selectionStart, ta.selectionEnd, 'end');
  const caret = start + (cursorDeltaFromInsertStart === undefined ? text.length : cursorDeltaFromInsertStart);
  ta.setSelectionRange(caret, caret);
  return done;
}

// Replaces the whole text in one undoable edit. Inserting many lines as text costs the
// browser one step per line break (seconds for a formatted document); as escaped markup it
// is one step. Falls back to a plain replacement when that does not give the text exactly.
function replaceAllUndoable(ta, text) {
  ta.focus();
  ta.setSelectionRange(0, ta.value.length);
  let done = false;
  try {
    done = typeof document.execCommand === 'function' && document.execCommand('insertHTML', false, escapeHtml(text)) === true;
  } catch (e) {
    done = false;
  }
  if (!done || ta.value !== text) ta.value = text;
  ta.setSelectionRange(text.length, text.length);
}

function createSmartCodeEditor(opts) {
  const o = opts || {};
  const mode = o.mode === 'raw' ? 'raw' : 'json';
  const onChange = typeof o.onChange === 'function' ? o.onChange : function () {};

  const gutter = h('div', { className: 'code-gutter' });
  const layer = h('pre', { className: 'code-layer', 'aria-hidden': 'true' });
  const ta = h('textarea', {
    className: 'code-input',
    spellcheck: 'false',
    autocomplete: 'off',
    autocapitalize: 'off',
    wrap: 'off',
    placeholder: o.placeholder || '',
  });
  ta.value = String(o.value == null ? '' : o.value);
  const statusLeft = h('span', { className: 'code-status-left' });
  const statusRight = h('span', { className: 'code-status-right' });
  const box = h('div', { className: 'code-box' }, [
    h('div', { className: 'code-main' }, [gutter, h('div', { className: 'code-canvas' }, [layer, ta])]),
    h('div', { className: 'code-status' }, [statusLeft, statusRight]),
  ]);

  let lastLineCount = -1;
  // Set while an automatic edit runs: its own input event is not reported separately.
  let applying = false;

  function updateCaret() {
    const lc = Logic.caretLineCol(ta.value, ta.selectionStart);
    statusRight.textContent = 'Ln ' + lc.line + ', Col ' + lc.col;
  }

  function syncVisuals() {
    if (mode === 'json') {
      const repaired = Logic.repairCurlyQuotes(ta.value);
      if (repaired !== ta.value) {
        const s = ta.selectionStart;
        const e = ta.selectionEnd;
        ta.value = repaired;
        ta.setSelectionRange(s, e);
      }
    }
    const text = ta.value;
    const lines = Logic.lineCount(text);
    if (lines !== lastLineCount) {
      lastLineCount = lines;
      let nums = '';
      for (let i = 1; i <= lines; i++) nums += i + '\n';
      gutter.textContent = nums;
    }
    const html = mode === 'json' ? Logic.tokenizeHighlightJsonEditor(text) : Logic.tokenizeHighlightRawEditor(text);
    layer.innerHTML = html + (text.endsWith('\n') ? ' ' : '');
    const status = Logic.editorStatus(text, mode);
    statusLeft.textContent = status.text;
    statusLeft.className = 'code-status-left' + (status.tone ? ' ' + status.tone : '');
    statusLeft.title = status.tone === 'warn' ? status.text : '';
    syncScroll();
    updateCaret();
  }

  function syncScroll() {
    layer.scrollTop = ta.scrollTop;
    layer.scrollLeft = ta.scrollLeft;
    gutter.scrollTop = ta.scrollTop;
  }

  function changed() {
    syncVisuals();
    onChange(ta.value);
  }

  function formatAll() {
    const pretty = Logic.formatJsonText(ta.value);
    if (pretty === null) {
      showToast('Invalid JSON', true);
      return;
    }
    applying = true;
    replaceAllUndoable(ta, pretty);
    applying = false;
    changed();
  }

  ta.addEventListener('keydown', function (ev) {
    if (ev.isComposing) return;
    const act = Logic.editorKeyAction(ta.value, ta.selectionStart, ta.selectionEnd, {
      key: ev.key, code: ev.code, shift: ev.shiftKey, meta: ev.metaKey, ctrl: ev.ctrlKey, alt: ev.altKey,
    }, mode);
    if (!act) return;
    ev.preventDefault();
    if (act.type === 'format') {
      formatAll();
      return;
    }
    if (act.type === 'select') {
      ta.setSelectionRange(act.selStart, act.selEnd);
      updateCaret();
      return;
    }
    if (act.type === 'deleteRange') {
      ta.setSelectionRange(act.start, act.end);
      applying = true;
      let done = false;
      try {
        done = document.execCommand('delete', false) === true;
      } catch (e) {
        done = false;
      }
      if (!done) ta.setRangeText('', act.start, act.end, 'end');
      applying = false;
      changed();
      return;
    }
    ta.setSelectionRange(act.start, act.end);
    applying = true;
    insertAtCursorUndoable(ta, act.text, act.selStart - act.start);
    applying = false;
    ta.setSelectionRange(act.selStart, act.selEnd);
    changed();
  });
  // Typed text, paste, cut, undo and redo arrive here.
  ta.addEventListener('input', function () {
    if (applying) return;
    syncVisuals();
    onChange(ta.value);
  });
  ta.addEventListener('scroll', syncScroll, { passive: true });
  ta.addEventListener('click', updateCaret);
  ta.addEventListener('keyup', updateCaret);
  ta.addEventListener('focus', function () { box.classList.add('focused'); });
  ta.addEventListener('blur', function () { box.classList.remove('focused'); });

  syncVisuals();
  box.textarea = ta;
  return box;
}
