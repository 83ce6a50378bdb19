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
  // Line starts of the current text, and the lines the layer and gutter now draw.
  let starts = [0];
  let drawn = null;
  let statusTimer = null;
  const LINE_PX = 20;
  const PAD_TOP_PX = 10;
  // Past this size the validity check waits for a pause in typing.
  const STATUS_DELAY_CHARS = 65536;
  const STATUS_DELAY_MS = 250;

  function updateCaret() {
    const pos = ta.selectionStart;
    const line = Logic.lineAtOffset(starts, pos);
    statusRight.textContent = 'Ln ' + (line + 1) + ', Col ' + (pos - starts[line] + 1);
  }

  function showStatus() {
    const status = Logic.editorStatus(ta.value, mode);
    statusLeft.textContent = status.text;
    statusLeft.className = 'code-status-left' + (status.tone ? ' ' + status.tone : '');
    statusLeft.title = status.tone === 'warn' ? status.text : '';
  }

  function scheduleStatus(text) {
    if (statusTimer !== null) clearTimeout(statusTimer);
    statusTimer = null;
    if (text.length <= STATUS_DELAY_CHARS) {
      showStatus();
      return;
    }
    statusTimer = setTimeout(function () {
      statusTimer = null;
      showStatus();
    }, STATUS_DELAY_MS);
  }

  // The highlighted layer and the gutter draw only the lines around the view of a long
  // text, between spacers that keep the full height, so typing costs the same at any size.
  function drawLines(force) {
    const text = ta.value;
    const lines = starts.length;
    const view = visibleSpan();
    const win = Logic.editorWindow(view.top, view.height, lines, LINE_PX, PAD_TOP_PX);
    if (!force && drawn && drawn.first === win.first && drawn.end === win.end) return;
    drawn = win;
    const whole = win.first === 0 && win.end === lines;
    const from = starts[win.first];
    const to = win.end < lines ? starts[win.end] - 1 : text.length;
    const slice = whole ? text : text.slice(from, to);
    const html = mode === 'json' ? Logic.tokenizeHighlightJsonEditor(slice) : Logic.tokenizeHighlightRawEditor(slice);
    if (whole) {
      layer.innerHTML = html + (text.endsWith('\n') ? ' ' : '');
    } else {
      // The spacers are as wide as the text area's content so that both scroll alike sideways.
      const wide = 'width:' + Math.max(0, ta.scrollWidth - 24) + 'px;';
      layer.innerHTML = '<div style="' + wide + 'height:' + (win.first * LINE_PX) + 'px"></div>' + html +
        (to === text.length && text.endsWith('\n') ? ' ' : '') +
        '<div style="height:' + ((lines - win.end) * LINE_PX) + 'px"></div>';
    }
    if (whole) {
      if (lines !== lastLineCount || force) {
        let nums = '';
        for (let i = 1; i <= lines; i++) nums += i + '\n';
        gutter.textContent = nums;
      }
    } else {
      let nums = '';
      for (let i = win.first + 1; i <= win.end; i++) nums += i + '\n';
      gutter.innerHTML = '<div style="height:' + (win.first * LINE_PX) + 'px"></div>' + nums +
        '<div style="height:' + ((lines - win.end) * LINE_PX) + 'px"></div>';
    }
    lastLineCount = lines;
  }

  // The editor grows with its text and the pane around it scrolls: the span of the text
  // area on screen is where the pane's view crosses it.
  function visibleSpan() {
    const scroller = box.parentElement ? box.closest('.pane-content') : null;
    if (!scroller) return { top: ta.scrollTop, height: ta.clientHeight };
    if (scroller.codeEditorRedraw !== redrawOnScroll) {
      if (!scroller.codeEditorRedraw) {
        scroller.addEventListener('scroll', function () {
          if (typeof scroller.codeEditorRedraw === 'function') scroller.codeEditorRedraw();
        }, { passive: true });
      }
      scroller.codeEditorRedraw = redrawOnScroll;
    }
    const tr = ta.getBoundingClientRect();
    const sr = scroller.getBoundingClientRect();
    return { top: ta.scrollTop + Math.max(0, sr.top - tr.top), height: Math.min(sr.height, window.innerHeight || sr.height) };
  }

  let scrollFrame = 0;
  function redrawOnScroll() {
    if (scrollFrame || !box.isConnected) return;
    scrollFrame = requestAnimationFrame(function () {
      scrollFrame = 0;
      if (box.isConnected && drawn && (drawn.first !== 0 || drawn.end !== starts.length)) drawLines(false);
    });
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
    starts = Logic.lineStartsOf(text);
    drawLines(true);
    scheduleStatus(text);
    syncScroll();
    updateCaret();
  }

  function syncScroll() {
    if (drawn && (drawn.first !== 0 || drawn.end !== starts.length)) drawLines(false);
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
