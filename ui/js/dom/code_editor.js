// The code editor: a transparent text area laid over a highlighted copy of its text, with
// a line gutter and a status bar. Key decisions come from Logic.editorKeyAction; every
// automatic edit goes through the browser's own undo stack.
//
// The editor is as tall as its text and the pane around it scrolls. A long text is held in
// the editor itself and the text area gets only a window of lines around the view and the
// caret, placed at their height: the browser lays out a text area's whole text on every
// edit. When one of those lines is long, the text area and the layer hold only the same
// columns of each line, moved as the view or the caret nears their edges. The editor then
// keeps its own selection and undo history, and copies, cuts and pastes itself.
const CodeEditor = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { h, setText, setClass } = Core;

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
      done = typeof document.execCommand === 'function' && document.execCommand('insertHTML', false, Logic.escapeHtml(text)) === true;
    } catch (e) {
      done = false;
    }
    if (!done || ta.value !== text) ta.value = text;
    ta.setSelectionRange(text.length, text.length);
  }

  // Set while a mouse button is down: a window is not moved under a selection being dragged.
  let codeEditorPointerDown = false;
  document.addEventListener('mouseup', function () { codeEditorPointerDown = false; }, true);
  // A button let go outside the window sends no mouseup.
  window.addEventListener('blur', function () { codeEditorPointerDown = false; });
  // Names each editor's validity text and caret position among what waits for a pause in typing.
  let editorCount = 0;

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
    const statusLeft = h('span', { className: 'code-status-left' });
    const statusRight = h('span', { className: 'code-status-right' });
    const canvas = h('div', { className: 'code-canvas' }, [layer, ta]);
    const box = h('div', { className: 'code-box' }, [
      h('div', { className: 'code-main' }, [gutter, canvas]),
      h('div', { className: 'code-status' }, [statusLeft, statusRight]),
    ]);

    // Set while an automatic edit runs: its own input event is not reported separately.
    let applying = false;
    // The text, its line starts, and the lines the layer and gutter now draw. A short text
    // lives in the text area and `text` follows it after each change.
    let text = String(o.value == null ? '' : o.value);
    let starts = [0];
    let drawn = null;
    let drawnGutter = '';
    let statusTimer = null;
    const statusName = 'codeStatus' + (++editorCount);
    const caretName = 'codeCaret' + editorCount;
    // From a key's keydown to its keyup: the caret's line and column are written after the
    // keyup, once typing pauses. Written with the typed line they made the browser repaint the
    // whole editor, text area and layer, on every key; a held key that repeats writes them as
    // it goes.
    let keyHeld = false;
    const LINE_PX = 20;
    const PAD_TOP_PX = 10;
    const PAD_BOTTOM_PX = 24;
    // Past this size the validity check waits for a pause in typing.
    const STATUS_DELAY_CHARS = 65536;
    const STATUS_DELAY_MS = 250;

    // A long text: the lines [first, end) in the text area, the columns of them it holds,
    // where each held piece sits in the text area's value (v) and in the text (t) and its
    // length (n), what the text area was last given, the selection in the whole text, the
    // text area's selection as last set or read, and the undo history.
    let windowed = false;
    let win = null;
    const WHOLE_LINES = Logic.editorColumnWindow(null, 0, 0, null, 0);
    let cols = WHOLE_LINES;
    let segs = [{ v: 0, t: 0, n: 0 }];
    let winValue = '';
    let sel = { start: 0, end: 0, dir: 'none' };
    let shownSel = { start: 0, end: 0 };
    let pointerPlaced = false;
    let history = null;
    // Closing tags this editor inserted that typing them by hand steps over, until the caret
    // goes elsewhere or the text is changed other than by typing at it; and those each recent
    // state of the text had, which undo and redo give back.
    let closers = [];
    const closerStates = [];
    // Where a composition began: what it put in is known at its end.
    let composeFrom = null;

    function noteClosers() {
      Logic.rememberClosers(closerStates, text.length, closers);
    }

    function updateCaret() {
      const pos = windowed ? sel.start : ta.selectionStart;
      const line = Logic.lineAtOffset(starts, pos);
      setText(statusRight, 'Ln ' + (line + 1) + ', Col ' + (pos - starts[line] + 1));
    }

    function showStatus() {
      const status = Logic.editorStatus(text, mode);
      setText(statusLeft, status.text);
      setClass(statusLeft, 'code-status-left' + (status.tone ? ' ' + status.tone : ''));
      const title = status.tone === 'warn' ? status.text : '';
      if (statusLeft.title !== title) statusLeft.title = title;
    }

    function scheduleStatus() {
      if (statusTimer !== null) clearTimeout(statusTimer);
      statusTimer = null;
      if (text.length <= STATUS_DELAY_CHARS) {
        // Written with the typed line it made the browser paint the editor's bar as well.
        TypingPause.later({ [statusName]: showStatus });
        return;
      }
      statusTimer = setTimeout(function () {
        statusTimer = null;
        showStatus();
      }, STATUS_DELAY_MS);
    }

    function highlight(src) {
      return mode === 'json' ? Logic.tokenizeHighlightJsonEditor(src) : Logic.tokenizeHighlightRawEditor(src);
    }

    // The layer of a windowed text: blocks of lines between spacers. An edit redraws only the
    // blocks whose text changed, so the browser lays out only those again.
    const BLOCK_LINES = 16;
    let blocks = null;

    function drawBlocks(part) {
      const lines = starts.length;
      const b0 = Math.floor(part.first / BLOCK_LINES);
      const b1 = Math.ceil(part.end / BLOCK_LINES);
      if (!blocks || blocks.b0 !== b0 || blocks.b1 !== b1 || blocks.top.parentNode !== layer) {
        blocks = { b0: b0, b1: b1, els: [], srcs: [], top: document.createElement('div'), bottom: document.createElement('div'),
          topStyle: '', bottomHeight: '' };
        const nodes = [blocks.top];
        for (let b = b0; b < b1; b++) {
          const el = document.createElement('div');
          blocks.els.push(el);
          blocks.srcs.push(null);
          nodes.push(el);
        }
        nodes.push(blocks.bottom);
        layer.replaceChildren.apply(layer, nodes);
        lineEls = null;
      }
      // The top spacer is as wide as the text area's content so that both scroll alike sideways.
      const topStyle = 'width:' + Math.max(0, ta.scrollWidth - 24) + 'px;height:' + (b0 * BLOCK_LINES * LINE_PX) + 'px';
      if (topStyle !== blocks.topStyle) blocks.top.style.cssText = blocks.topStyle = topStyle;
      const bottomHeight = (Math.max(0, lines - b1 * BLOCK_LINES) * LINE_PX) + 'px';
      if (bottomHeight !== blocks.bottomHeight) blocks.bottom.style.height = blocks.bottomHeight = bottomHeight;
      for (let b = b0; b < b1; b++) {
        const first = b * BLOCK_LINES;
        const end = Math.min(lines, first + BLOCK_LINES);
        const i = b - b0;
        if (columnMode() && first < lines) {
          drawColumnBlock(i, first, end);
          continue;
        }
        const src = first >= lines ? '' : text.slice(starts[first], end < lines ? starts[end] - 1 : text.length);
        if (src === blocks.srcs[i]) continue;
        blocks.srcs[i] = src;
        // An empty last line still takes its height; a block past the text takes none.
        blocks.els[i].innerHTML = first >= lines ? '' : highlight(src) + (src === '' || src.endsWith('\n') ? ' ' : '');
      }
    }

    // Whether each cut line starts inside a JSON string, by line and cut column: an edit in
    // place lies past the cut, any other edit makes the window again and forgets them.
    let cutStates = new Map();
    function cutState(line, at) {
      const col = at - starts[line];
      const known = cutStates.get(line);
      if (known && known.col === col) return known.state;
      const state = Logic.jsonStringStateAt(text, starts[line], at);
      cutStates.set(line, { col: col, state: state });
      return state;
    }

    // A block of lines cut to the text area's columns. A piece that starts inside a JSON
    // string is coloured as one up to the string's end.
    function drawColumnBlock(i, first, end) {
      const pieces = [];
      let key = '';
      for (let line = first; line < end; line++) {
        const p = heldPiece(line);
        const q = mode === 'json' && p.start > starts[line] ? Logic.jsonStringEnd(text, p.start, p.end, cutState(line, p.start)) : -1;
        pieces.push(p.start, p.end, q);
        key += text.slice(p.start, p.end) + '\u0000' + q + '\n';
      }
      if (key === blocks.srcs[i]) return;
      blocks.srcs[i] = key;
      let html = '';
      for (let k = 0; k < pieces.length; k += 3) {
        const a = pieces[k];
        const b = pieces[k + 1];
        const q = pieces[k + 2];
        if (k > 0) html += '\n';
        if (q >= 0) html += '<span class="j-str">' + Logic.escapeHtml(text.slice(a, q)) + '</span>' + highlight(text.slice(q, b));
        else html += highlight(text.slice(a, b));
        // An empty last line still takes its height.
        if (a === b && k === pieces.length - 3) html += ' ';
      }
      blocks.els[i].innerHTML = html;
    }

    // A short text's layer: one element per line. An edit writes only the lines whose
    // markup changed (lines put in or taken out between them move the rest), so the browser
    // lays out and paints those lines, not the whole layer.
    let lineEls = null;
    let lineHtml = [];

    function drawWholeLines() {
      const parts = Logic.splitHighlightedLines(highlight(text));
      const n = parts.length;
      // Each line but the last keeps its break, so the layer's text is the text; an empty
      // last line still takes its height.
      for (let i = 0; i < n - 1; i++) parts[i] += '\n';
      if (text === '' || text.endsWith('\n')) parts[n - 1] += ' ';
      if (!lineEls || (lineEls.length ? lineEls[0].parentNode !== layer || layer.firstChild !== lineEls[0] : layer.firstChild)) {
        lineEls = [];
        lineHtml = [];
        layer.textContent = '';
      }
      const old = lineHtml.length;
      let head = 0;
      while (head < old && head < n && lineHtml[head] === parts[head]) head++;
      let tail = 0;
      while (tail < old - head && tail < n - head && lineHtml[old - 1 - tail] === parts[n - 1 - tail]) tail++;
      // Lines [head, old - tail) become [head, n - tail): the ones both hold are rewritten,
      // the rest put in or taken out.
      const both = Math.min(old - tail, n - tail) - head;
      for (let i = head; i < head + both; i++) {
        lineEls[i].innerHTML = parts[i];
        lineHtml[i] = parts[i];
      }
      if (n > old) {
        const before = lineEls[head + both] || null;
        const added = [];
        for (let i = head + both; i < n - tail; i++) {
          const el = document.createElement('div');
          el.innerHTML = parts[i];
          added.push(el);
        }
        const frag = document.createDocumentFragment();
        added.forEach(function (el) { frag.appendChild(el); });
        layer.insertBefore(frag, before);
        lineEls.splice.apply(lineEls, [head + both, 0].concat(added));
        lineHtml.splice.apply(lineHtml, [head + both, 0].concat(parts.slice(head + both, n - tail)));
      } else if (old > n) {
        const gone = lineEls.splice(head + both, old - n);
        gone.forEach(function (el) { el.remove(); });
        lineHtml.splice(head + both, old - n);
      }
    }

    // The highlighted layer and the gutter draw only the lines around the view of a long
    // text, between spacers that keep the full height, so typing costs the same at any size.
    function drawLines(force) {
      const lines = starts.length;
      // A short text is drawn whole: where the view is need not be measured.
      const short = !windowed && lines <= Logic.EDITOR_WINDOW_LINES;
      const view = short ? { top: 0, height: 0 } : visibleSpan();
      const part = Logic.editorWindow(view.top, view.height, lines, LINE_PX, PAD_TOP_PX);
      if (!force && drawn && drawn.first === part.first && drawn.end === part.end) return;
      drawn = part;
      const whole = part.first === 0 && part.end === lines;
      if (windowed) {
        drawBlocks(part);
      } else if (whole) {
        drawWholeLines();
      } else {
        lineEls = null;
        const to = part.end < lines ? starts[part.end] - 1 : text.length;
        // The spacers are as wide as the text area's content so that both scroll alike sideways.
        const wide = 'width:' + Math.max(0, ta.scrollWidth - 24) + 'px;';
        layer.innerHTML = '<div style="' + wide + 'height:' + (part.first * LINE_PX) + 'px"></div>' +
          highlight(text.slice(starts[part.first], to)) + (to === text.length && text.endsWith('\n') ? ' ' : '') +
          '<div style="height:' + ((lines - part.end) * LINE_PX) + 'px"></div>';
      }
      // The gutter changes only with the line count or the lines drawn: a key that adds no
      // line leaves it (and the layout around it) alone.
      const gutterKey = part.first + '/' + part.end + '/' + lines;
      if (gutterKey === drawnGutter) return;
      drawnGutter = gutterKey;
      if (whole) {
        let nums = '';
        for (let i = 1; i <= lines; i++) nums += i + '\n';
        gutter.textContent = nums;
      } else {
        let nums = '';
        for (let i = part.first + 1; i <= part.end; i++) nums += i + '\n';
        gutter.innerHTML = '<div style="height:' + (part.first * LINE_PX) + 'px"></div>' + nums +
          '<div style="height:' + ((lines - part.end) * LINE_PX) + 'px"></div>';
      }
    }

    // The editor grows with its text and the pane around it scrolls: the span of the text
    // area on screen is where the pane's view crosses it.
    function visibleSpan() {
      // A window of a long text sits somewhere in the canvas; the canvas spans the text.
      const own = windowed ? canvas : ta;
      const scroller = box.parentElement ? box.closest('.pane-content') : null;
      if (!scroller) return { top: own.scrollTop, height: own.clientHeight };
      if (scroller.codeEditorRedraw !== redrawOnScroll) {
        if (!scroller.codeEditorRedraw) {
          scroller.addEventListener('scroll', function () {
            if (typeof scroller.codeEditorRedraw === 'function') scroller.codeEditorRedraw();
          }, { passive: true });
        }
        scroller.codeEditorRedraw = redrawOnScroll;
      }
      const tr = own.getBoundingClientRect();
      const sr = scroller.getBoundingClientRect();
      return { top: own.scrollTop + Math.max(0, sr.top - tr.top), height: Math.min(sr.height, window.innerHeight || sr.height) };
    }

    let scrollFrame = 0;
    function redrawOnScroll() {
      if (scrollFrame || !box.isConnected) return;
      scrollFrame = requestAnimationFrame(function () {
        scrollFrame = 0;
        if (box.isConnected && windowed && !codeEditorPointerDown) {
          readSelection();
          fitWindow(false);
        }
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
      text = ta.value;
      starts = Logic.lineStartsOf(text);
      drawLines(true);
      scheduleStatus();
      if (!keyHeld) updateCaret();
      // Last: it reads the text area's scroll, which lays the page out once, after every write.
      syncScroll();
    }

    function syncScroll() {
      // A window holds its lines whole and never scrolls down; it scrolls sideways.
      if (windowed && ta.scrollTop !== 0) ta.scrollTop = 0;
      layer.scrollTop = ta.scrollTop;
      layer.scrollLeft = ta.scrollLeft;
      // Scrolling sideways in cut lines moves their columns as it nears an edge.
      if (windowed && columnMode()) redrawOnScroll();
      gutter.scrollTop = ta.scrollTop;
      if (drawn && (drawn.first !== 0 || drawn.end !== starts.length)) drawLines(false);
    }

    function changed() {
      syncVisuals();
      onChange(ta.value);
    }

    // ---- A long text held in a window ----

    function lineEnd(line) {
      return line + 1 < starts.length ? starts[line + 1] - 1 : text.length;
    }

    function columnMode() {
      return cols.from !== 0 || cols.to !== Infinity;
    }

    // The part [start, end) of a line that the text area and the layer show.
    function heldPiece(line) {
      if (line >= win.first && line < win.end && columnMode()) {
        const g = segs[line - win.first];
        return { start: g.t, end: g.t + g.n };
      }
      const e = lineEnd(line);
      return { start: Math.min(e, starts[line] + cols.from), end: Math.min(e, starts[line] + cols.to) };
    }

    // The text area's value for the window, and where its pieces come from.
    function buildWindowValue() {
      if (!columnMode()) {
        const from = starts[win.first];
        const value = text.slice(from, lineEnd(win.end - 1));
        segs = [{ v: 0, t: from, n: value.length }];
        return value;
      }
      const parts = [];
      segs = [];
      let v = 0;
      for (let line = win.first; line < win.end; line++) {
        const e = lineEnd(line);
        const a = Math.min(e, starts[line] + cols.from);
        const n = Math.min(e, starts[line] + cols.to) - a;
        parts.push(text.slice(a, a + n));
        segs.push({ v: v, t: a, n: n });
        v += n + 1;
      }
      return parts.join('\n');
    }

    // The piece of the value that holds offset `v`.
    function segAt(v) {
      let lo = 0;
      let hi = segs.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (segs[mid].v <= v) lo = mid;
        else hi = mid - 1;
      }
      return lo;
    }

    // The offset in the text of an offset in the text area.
    function toText(v) {
      const g = segs[segAt(v)];
      return g.t + Math.min(v - g.v, g.n);
    }

    // The offset in the text area that shows offset `pos` of the text, clamped to what it
    // holds; `exact` is false when it does not hold that place.
    function toValue(pos) {
      let g = segs[0];
      if (columnMode()) {
        const line = Logic.lineAtOffset(starts, pos);
        if (line < win.first) return { v: 0, exact: false };
        if (line >= win.end) return { v: winValue.length, exact: false };
        g = segs[line - win.first];
      }
      const d = pos - g.t;
      return { v: g.v + Math.min(g.n, Math.max(0, d)), exact: d >= 0 && d <= g.n };
    }

    // The width of one character of the editor's monospace font.
    let charPx = 0;
    function charWidth() {
      if (charPx > 0) return charPx;
      const ctx = document.createElement('canvas').getContext('2d');
      const style = getComputedStyle(ta);
      if (ctx && style.fontFamily) {
        ctx.font = style.fontSize + ' ' + style.fontFamily;
        charPx = ctx.measureText('0'.repeat(100)).width / 100;
      }
      if (!(charPx > 0)) return 7.5;
      return charPx;
    }

    // The columns to hold for the lines `next`, with the caret at text offset `focus` (or
    // null to follow the view alone).
    function columnsFor(next, focus) {
      let longest = 0;
      for (let line = next.first; line < next.end; line++) longest = Math.max(longest, lineEnd(line) - starts[line]);
      if (longest <= Logic.EDITOR_LONG_LINE_CHARS) return Logic.editorColumnWindow(null, 0, 0, null, longest);
      const px = charWidth();
      const viewFirst = cols.from + Math.floor(ta.scrollLeft / px);
      const viewEnd = viewFirst + Math.ceil((ta.clientWidth || 800) / px);
      let focusCol = null;
      if (focus !== null) {
        const line = Logic.lineAtOffset(starts, focus);
        if (line >= next.first && line < next.end) focusCol = focus - starts[line];
      }
      return Logic.editorColumnWindow(cols, viewFirst, viewEnd, focusCol, longest);
    }

    function focusOffset() {
      return sel.dir === 'backward' ? sel.start : sel.end;
    }

    function viewLines() {
      const view = visibleSpan();
      const first = Math.floor(Math.max(0, view.top - PAD_TOP_PX) / LINE_PX);
      return { first: first, end: first + Math.ceil((view.height || 200) / LINE_PX) + 1 };
    }

    // The whole selection lies in the window, so the text area's own editing can apply.
    function selectionInWindow() {
      return toValue(sel.start).exact && toValue(sel.end).exact;
    }

    // The text area shows the part of the selection inside the window; a caret outside it
    // is hidden rather than shown at the window's edge.
    function showSelection() {
      const s = toValue(sel.start);
      const e = toValue(sel.end);
      ta.setSelectionRange(s.v, e.v, sel.dir === 'backward' ? 'backward' : 'forward');
      shownSel = { start: ta.selectionStart, end: ta.selectionEnd };
      ta.classList.toggle('caret-away', s.v === e.v && !s.exact && !e.exact);
    }

    // Takes a selection the user made in the text area into the whole text. Growing a
    // selection that reaches past the window keeps its far end.
    function readSelection() {
      if (!windowed) return;
      const ns = ta.selectionStart;
      const ne = ta.selectionEnd;
      if (!pointerPlaced && ns === shownSel.start && ne === shownSel.end) return;
      let start = toText(ns);
      let end = toText(ne);
      if (!pointerPlaced && ns !== ne) {
        if (ns === shownSel.start && !toValue(sel.start).exact) start = sel.start;
        if (ne === shownSel.end && !toValue(sel.end).exact) end = sel.end;
      }
      pointerPlaced = false;
      sel = { start: start, end: end, dir: ta.selectionDirection };
      shownSel = { start: ns, end: ne };
      ta.classList.remove('caret-away');
      Logic.closeEditStep(history);
    }

    function placeTextArea() {
      // The canvas spans the whole text at once, so the pane can scroll to the caret before
      // the gutter is drawn.
      canvas.style.minHeight = (PAD_TOP_PX + starts.length * LINE_PX + PAD_BOTTOM_PX) + 'px';
      ta.style.top = (win.first * LINE_PX) + 'px';
      // A window that holds the last line reaches down to the box's bottom, so a click below
      // the text still lands in the text area.
      const last = win.end === starts.length;
      ta.style.height = last ? '' : (PAD_TOP_PX + (win.end - win.first) * LINE_PX + PAD_BOTTOM_PX) + 'px';
      ta.style.bottom = last ? '0' : '';
    }

    function showWindow(next, nextCols) {
      // Moved columns keep the view on the same columns of the text.
      const shift = nextCols.from !== cols.from || nextCols.to !== cols.to;
      const left = Math.max(0, ta.scrollLeft + (cols.from - nextCols.from) * (shift ? charWidth() : 0));
      win = { first: next.first, end: next.end };
      cols = nextCols;
      cutStates = new Map();
      const value = buildWindowValue();
      placeTextArea();
      if (ta.value !== value) ta.value = value;
      winValue = value;
      showSelection();
      if (left || shift) ta.scrollLeft = left;
      if (shift && drawn) {
        drawLines(true);
        layer.scrollLeft = ta.scrollLeft;
      }
    }

    // Moves the window when the view (and with `withCaret` the caret) nears its edges.
    function fitWindow(withCaret) {
      const v = viewLines();
      const focusLine = withCaret ? Logic.lineAtOffset(starts, focusOffset()) : null;
      const next = Logic.editorTextWindow(win, v.first, v.end, focusLine, starts.length);
      const nextCols = columnsFor(next, withCaret ? focusOffset() : null);
      if (next !== win || nextCols !== cols) showWindow(next, nextCols);
    }

    // Scrolls the text area sideways so that the caret's column is in view, when it holds
    // cut lines.
    function revealColumn() {
      if (!columnMode()) return;
      const at = toValue(focusOffset());
      if (!at.exact) return;
      const x = (at.v - segs[segAt(at.v)].v) * charWidth();
      if (x < ta.scrollLeft || x > ta.scrollLeft + ta.clientWidth - 40) {
        ta.scrollLeft = Math.max(0, Math.round(x - ta.clientWidth / 2));
        layer.scrollLeft = ta.scrollLeft;
      }
    }

    // Scrolls the pane so that the caret's line is in view.
    function revealCaret() {
      const pane = box.closest('.pane-content');
      if (!pane) return;
      const line = Logic.lineAtOffset(starts, focusOffset());
      const y = canvas.getBoundingClientRect().top + PAD_TOP_PX + line * LINE_PX;
      const pr = pane.getBoundingClientRect();
      if (y < pr.top || y + LINE_PX > pr.bottom) pane.scrollTop += Math.round(y - pr.top - pr.height / 2);
    }

    // After a change that did not come from typing in the text area: a window around the
    // caret, scrolled into view.
    function placeAroundCaret() {
      const v = viewLines();
      const focusLine = Logic.lineAtOffset(starts, focusOffset());
      const next = Logic.editorTextWindow(null, focusLine, focusLine + (v.end - v.first), focusLine, starts.length);
      showWindow(next, columnsFor(next, focusOffset()));
      revealCaret();
      revealColumn();
      fitWindow(true);
    }

    // After text[start, start + removedLength) became `inserted`.
    function afterWindowedChange(start, removedLength, inserted, typedInWindow) {
      starts = Logic.editLineStarts(starts, start, removedLength, inserted);
      // An edit inside one cut line leaves the lines as they were.
      if (typedInWindow && !columnMode()) {
        const end = Logic.lineAtOffset(starts, segs[0].t + winValue.length) + 1;
        if (end !== win.end) {
          win.end = end;
          placeTextArea();
        }
      } else if (!typedInWindow) {
        placeAroundCaret();
      }
      drawLines(true);
      scheduleStatus();
      syncScroll();
      updateCaret();
      onChange(text);
    }

    // text[start, end) becomes `put` as one step of the history, then `after` is selected.
    function commitEdit(start, end, put, after, kind) {
      Logic.recordEdit(history, { start: start, removed: text.slice(start, end), inserted: put,
        before: { start: sel.start, end: sel.end }, after: { start: after.start, end: after.end }, kind: kind });
      text = text.slice(0, start) + put + text.slice(end);
      sel = { start: after.start, end: after.end, dir: after.dir || 'none' };
    }

    // One edit of the whole text: text[start, end) becomes `insert`, then `after` is selected.
    function replaceText(start, end, insert, after, kind) {
      const put = mode === 'json' ? Logic.repairCurlyQuotes(insert) : insert;
      commitEdit(start, end, put, after, kind);
      afterWindowedChange(start, end - start, put, false);
    }

    function caretAfter(start, insert) {
      return { start: start + insert.length, end: start + insert.length };
    }

    // From here on the text lives in the editor and the text area holds a window of it.
    function enterWindowed() {
      windowed = true;
      history = Logic.newEditHistory();
      // Emptied first: no layout may ever see the whole text in the text area.
      ta.value = '';
      ta.classList.add('windowed');
      win = { first: 0, end: 1 };
      cols = WHOLE_LINES;
      segs = [{ v: 0, t: 0, n: 0 }];
      winValue = '';
    }

    // A text area edit grew the text past the limit: the same change as one step of the
    // editor's own history.
    function switchAfter(before, beforeSel, start, end, insert, after) {
      text = before;
      starts = Logic.lineStartsOf(text);
      enterWindowed();
      sel = { start: beforeSel.start, end: beforeSel.end, dir: 'none' };
      replaceText(start, end, insert, after, 'other');
    }

    function stepHistory(redo) {
      closers = [];
      const r = redo ? Logic.redoEdit(history, text) : Logic.undoEdit(history, text);
      if (!r) return;
      const removedLength = text.length - (r.text.length - (r.end - r.start));
      text = r.text;
      sel = { start: r.sel.start, end: r.sel.end, dir: 'none' };
      closers = Logic.closersOfState(closerStates, text, sel.start);
      noteClosers();
      afterWindowedChange(r.start, removedLength, text.slice(r.start, r.end), false);
    }

    // Typing, deleting, cutting and dropping inside the window: the text area already holds
    // the result; the whole text takes the same change.
    function takeWindowInput(ev) {
      const value = ta.value;
      const r = Logic.textReplacement(winValue, value, ta.selectionEnd);
      const type = String(ev.inputType || '');
      const kind = type === 'insertText' ? 'type' : (type === 'deleteContentBackward' || type === 'deleteContentForward' ? 'delete' : 'other');
      const inserted = r.text;
      const put = mode === 'json' ? Logic.repairCurlyQuotes(inserted) : inserted;
      const start = toText(r.start);
      const end = toText(r.end);
      // The text area keeps the result when the edit stays inside one held piece, adds no
      // line to cut lines and makes no line long; otherwise the window is made again.
      const k = segAt(r.start);
      const inPlace = put === inserted && r.end <= segs[k].v + segs[k].n && put.length <= Logic.EDITOR_LONG_LINE_CHARS &&
        (!columnMode() || put.indexOf('\n') < 0);
      if (!inPlace) {
        commitEdit(start, end, put, caretAfter(start, put), kind);
        afterWindowedChange(start, end - start, put, false);
        return;
      }
      const delta = put.length - (end - start);
      segs[k].n += delta;
      for (let j = k + 1; j < segs.length; j++) {
        segs[j].v += delta;
        segs[j].t += delta;
      }
      commitEdit(start, end, put, { start: toText(ta.selectionStart), end: toText(ta.selectionEnd),
        dir: ta.selectionDirection }, kind);
      winValue = value;
      shownSel = { start: ta.selectionStart, end: ta.selectionEnd };
      afterWindowedChange(start, end - start, put, true);
    }

    // Text put in by paste or drop, with line ends as a text area keeps them.
    function plainLines(s) {
      return String(s == null ? '' : s).replace(/\r\n?/g, '\n');
    }

    function formatAll() {
      closers = [];
      const pretty = Logic.formatJsonText(windowed ? text : ta.value);
      if (pretty === null) {
        Core.showToast('Invalid JSON', true);
        return;
      }
      if (windowed) {
        replaceText(0, text.length, pretty, caretAfter(0, pretty), 'other');
        return;
      }
      if (pretty.length > Logic.EDITOR_WINDOWED_CHARS) {
        switchAfter(ta.value, { start: ta.selectionStart, end: ta.selectionEnd }, 0, ta.value.length, pretty, caretAfter(0, pretty));
        return;
      }
      applying = true;
      replaceAllUndoable(ta, pretty);
      applying = false;
      changed();
    }

    const NAV_KEYS = { ArrowLeft: -1, ArrowUp: -1, Home: -1, PageUp: -1, ArrowRight: 1, ArrowDown: 1, End: 1, PageDown: 1 };

    // Keys that move the caret or edit at it, as opposed to modifiers and shortcuts.
    function movesOrEdits(ev) {
      const k = String(ev.key || '');
      if (NAV_KEYS[k] || k === 'Backspace' || k === 'Delete' || k === 'Enter' || k === 'Tab') return true;
      return k.length === 1 && !ev.ctrlKey && !ev.metaKey;
    }

    function selectWhole() {
      sel = { start: 0, end: text.length, dir: 'forward' };
      pointerPlaced = false;
      showSelection();
      updateCaret();
    }

    // Keys a windowed text handles itself: select all, undo and redo, the text's start and
    // end, and moves out of a selection that reaches past the window. True when handled.
    function windowedKey(ev) {
      const cmd = ev.ctrlKey || ev.metaKey;
      const k = String(ev.key || '').toLowerCase();
      if (cmd && !ev.altKey && k === 'a') {
        selectWhole();
        return true;
      }
      if (cmd && !ev.altKey && (k === 'z' || k === 'y')) {
        stepHistory(k === 'y' || ev.shiftKey);
        return true;
      }
      // Home and End of a cut line go to the line's own start and end.
      const lineKey = !cmd && !ev.altKey && columnMode() && (ev.key === 'Home' || ev.key === 'End');
      if ((cmd || lineKey) && (ev.key === 'Home' || ev.key === 'End')) {
        const line = Logic.lineAtOffset(starts, focusOffset());
        const to = lineKey ? (ev.key === 'Home' ? starts[line] : lineEnd(line)) : (ev.key === 'Home' ? 0 : text.length);
        const anchor = sel.dir === 'backward' ? sel.end : sel.start;
        sel = ev.shiftKey ? { start: Math.min(anchor, to), end: Math.max(anchor, to), dir: to < anchor ? 'backward' : 'forward' }
          : { start: to, end: to, dir: 'none' };
        Logic.closeEditStep(history);
        placeAroundCaret();
        updateCaret();
        return true;
      }
      if (!cmd && !ev.shiftKey && NAV_KEYS[ev.key] && sel.start !== sel.end && !selectionInWindow()) {
        const to = NAV_KEYS[ev.key] < 0 ? sel.start : sel.end;
        sel = { start: to, end: to, dir: 'none' };
        placeAroundCaret();
        updateCaret();
        return true;
      }
      return false;
    }

    ta.addEventListener('keydown', function (ev) {
      keyHeld = !ev.repeat;
      if (ev.isComposing) return;
      codeEditorPointerDown = false;
      if (NAV_KEYS[ev.key] || ((ev.ctrlKey || ev.metaKey) && ev.key !== 'Control' && ev.key !== 'Meta')) closers = [];
      if (windowed) {
        readSelection();
        if (windowedKey(ev)) {
          ev.preventDefault();
          return;
        }
      }
      const selStart = windowed ? sel.start : ta.selectionStart;
      const selEnd = windowed ? sel.end : ta.selectionEnd;
      const act = Logic.editorKeyAction(windowed ? text : ta.value, selStart, selEnd, {
        key: ev.key, code: ev.code, shift: ev.shiftKey, meta: ev.metaKey, ctrl: ev.ctrlKey, alt: ev.altKey,
      }, mode, closers);
      if (!act) {
        // The text area does this key itself: the caret must be inside the window, away
        // from its edges. A selection reaching past the window is edited in beforeinput.
        if (windowed && movesOrEdits(ev) && (sel.start === sel.end || selectionInWindow())) {
          if (!selectionInWindow()) placeAroundCaret();
          else fitWindow(true);
        }
        return;
      }
      ev.preventDefault();
      if (act.type === 'format') {
        formatAll();
        return;
      }
      applyKeyAction(act);
      closers = Logic.trackClosers(closers, act, windowed ? text : ta.value, windowed ? sel.start : ta.selectionStart);
      noteClosers();
    });

    // Text put in at once (an input method, an on-screen keyboard) at a caret holding an
    // inserted closer goes over it as its keys would. A composition cannot be refused: what it
    // put in is mended at its end. `ev` is the insert to refuse when it is handled here.
    function insertOverClosers(data, from, inText, ev) {
      if (!closers.length) return;
      const act = Logic.closerInsertEdit(windowed ? text : ta.value, from.start, from.end, plainLines(data), closers, inText);
      if (!act) return;
      if (ev) ev.preventDefault();
      applyKeyAction(act);
      closers = Logic.trackClosers(closers, act, windowed ? text : ta.value, windowed ? sel.start : ta.selectionStart);
      noteClosers();
    }

    function selectionNow() {
      if (!windowed) return { start: ta.selectionStart, end: ta.selectionEnd };
      readSelection();
      return { start: sel.start, end: sel.end };
    }

    ta.addEventListener('compositionstart', function () {
      composeFrom = selectionNow();
    });
    ta.addEventListener('compositionend', function (ev) {
      const from = composeFrom;
      composeFrom = null;
      if (from && typeof ev.data === 'string') insertOverClosers(ev.data, from, true, null);
    });

    function applyKeyAction(act) {
      if (act.type === 'select') {
        if (windowed) {
          sel = { start: act.selStart, end: act.selEnd, dir: 'none' };
          showSelection();
        } else {
          ta.setSelectionRange(act.selStart, act.selEnd);
        }
        updateCaret();
        return;
      }
      if (act.type === 'deleteRange') {
        if (windowed) {
          replaceText(act.start, act.end, '', { start: act.start, end: act.start }, 'other');
          return;
        }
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
      if (windowed) {
        replaceText(act.start, act.end, act.text, { start: act.selStart, end: act.selEnd }, 'other');
        return;
      }
      ta.setSelectionRange(act.start, act.end);
      applying = true;
      insertAtCursorUndoable(ta, act.text, act.selStart - act.start);
      applying = false;
      ta.setSelectionRange(act.selStart, act.selEnd);
      changed();
    }

    // Text put in at once at an inserted closer; for a long text, undo and redo from a menu
    // and edits of a selection reaching past the window.
    ta.addEventListener('beforeinput', function (ev) {
      const type = String(ev.inputType || '');
      if (closers.length && ev.cancelable && (type === 'insertText' || type === 'insertReplacementText')) {
        const data = ev.data != null ? ev.data : (ev.dataTransfer ? ev.dataTransfer.getData('text/plain') : '');
        insertOverClosers(data, selectionNow(), false, ev);
        if (ev.defaultPrevented) return;
      }
      if (!windowed) return;
      if (type === 'historyUndo' || type === 'historyRedo') {
        ev.preventDefault();
        stepHistory(type === 'historyRedo');
        return;
      }
      readSelection();
      // A drop lands where the pointer is, inside the window, whatever the selection.
      if (selectionInWindow() || type === 'insertFromDrop' || type === 'deleteByDrag') return;
      let insert = null;
      if (type.startsWith('delete')) insert = '';
      else if (type === 'insertLineBreak' || type === 'insertParagraph') insert = '\n';
      else if (type.startsWith('insert') && type !== 'insertCompositionText') {
        insert = ev.data != null ? ev.data : (ev.dataTransfer ? ev.dataTransfer.getData('text/plain') : '');
      }
      if (insert === null) return;
      ev.preventDefault();
      closers = [];
      insert = plainLines(insert);
      replaceText(sel.start, sel.end, insert, caretAfter(sel.start, insert), 'other');
    });
    // Typed text, paste, cut, undo and redo arrive here.
    ta.addEventListener('input', function (ev) {
      if (applying) return;
      const type = String(ev.inputType || '');
      // Typing, composing and deleting at the caret keep the closers ahead of it where they were.
      if (!/^(insertText|insertCompositionText|deleteContentBackward|deleteContentForward)$/.test(type)) closers = [];
      if (windowed) {
        takeWindowInput(ev);
        noteClosers();
        return;
      }
      if (ta.value.length > Logic.EDITOR_WINDOWED_CHARS) {
        const now = ta.value;
        const r = Logic.textReplacement(text, now, ta.selectionEnd);
        const after = { start: ta.selectionStart, end: ta.selectionEnd };
        switchAfter(text, { start: r.start, end: r.end }, r.start, r.end, r.text, after);
        return;
      }
      syncVisuals();
      if (type === 'historyUndo' || type === 'historyRedo') closers = Logic.closersOfState(closerStates, text, ta.selectionStart);
      noteClosers();
      onChange(ta.value);
    });
    // A paste that makes the text long never enters the text area whole.
    ta.addEventListener('paste', function (ev) {
      closers = [];
      if (!ev.clipboardData) return;
      const data = plainLines(ev.clipboardData.getData('text/plain'));
      if (!windowed) {
        const s = ta.selectionStart;
        const e = ta.selectionEnd;
        if (ta.value.length - (e - s) + data.length <= Logic.EDITOR_WINDOWED_CHARS) return;
        ev.preventDefault();
        switchAfter(ta.value, { start: s, end: e }, s, e, data, caretAfter(s, data));
        return;
      }
      ev.preventDefault();
      readSelection();
      replaceText(sel.start, sel.end, data, caretAfter(sel.start, data), 'other');
    });
    function copyOut(ev, cut) {
      if (cut) closers = [];
      if (!windowed || !ev.clipboardData) return;
      readSelection();
      if (sel.start === sel.end) return;
      ev.preventDefault();
      ev.clipboardData.setData('text/plain', text.slice(sel.start, sel.end));
      if (cut) replaceText(sel.start, sel.end, '', { start: sel.start, end: sel.start }, 'other');
    }
    ta.addEventListener('copy', function (ev) { copyOut(ev, false); });
    ta.addEventListener('cut', function (ev) { copyOut(ev, true); });
    // Only the main button places the caret or drags a selection: a right click keeps the
    // selection its menu acts on.
    ta.addEventListener('mousedown', function (ev) {
      closers = [];
      if (ev.button !== 0) return;
      codeEditorPointerDown = true;
      pointerPlaced = true;
    });
    ta.addEventListener('scroll', syncScroll, { passive: true });
    ta.addEventListener('click', function () {
      readSelection();
      updateCaret();
    });
    ta.addEventListener('keyup', function () {
      keyHeld = false;
      readSelection();
      TypingPause.later({ [caretName]: updateCaret });
    });
    ta.addEventListener('focus', function () { box.classList.add('focused'); });
    ta.addEventListener('blur', function () {
      closers = [];
      box.classList.remove('focused');
      // The key's keyup may go elsewhere.
      if (keyHeld) {
        keyHeld = false;
        updateCaret();
      }
    });

    if (mode === 'json') text = Logic.repairCurlyQuotes(text);
    if (text.length > Logic.EDITOR_WINDOWED_CHARS) {
      starts = Logic.lineStartsOf(text);
      enterWindowed();
      const first = Logic.editorTextWindow(null, 0, 10, 0, starts.length);
      showWindow(first, columnsFor(first, 0));
      drawLines(true);
      scheduleStatus();
      updateCaret();
    } else {
      ta.value = text;
      syncVisuals();
    }

    box.textarea = ta;
    // The whole text and its selection, also for a long text the text area holds in part.
    box.codeEditor = {
      text: function () { return windowed ? text : ta.value; },
      selection: function () {
        return windowed ? { start: sel.start, end: sel.end } : { start: ta.selectionStart, end: ta.selectionEnd };
      },
      select: function (start, end) {
        closers = [];
        const e = end === undefined ? start : end;
        if (!windowed) {
          ta.setSelectionRange(start, e);
          updateCaret();
          return;
        }
        sel = { start: start, end: e, dir: 'none' };
        Logic.closeEditStep(history);
        placeAroundCaret();
        updateCaret();
      },
      windowed: function () { return windowed; },
      // Select all, undo and redo from a menu: a long text does them itself, as for their
      // keys. False when the text area's own command applies.
      command: function (name) {
        if (!windowed) return false;
        readSelection();
        if (name === 'selectAll') selectWhole();
        else if (name === 'undo' || name === 'redo') stepHistory(name === 'redo');
        else return false;
        return true;
      },
    };
    return box;
  }

  return { createSmartCodeEditor };
})();
