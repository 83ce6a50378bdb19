// The code editor's decisions as pure functions of text, selection and key: what a key
// does (pairing, stepping over, tag closing, indentation, formatting) and what the status
// bar says. The DOM side only applies the returned edit.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const PAIR_MAP = { '{': '}', '[': ']', '(': ')', '"': '"', "'": "'" };
  const CLOSING_SET = new Set(['}', ']', ')', '"', "'", '>']);
  const VOID_HTML_TAGS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta',
    'param', 'source', 'track', 'wbr']);
  const INDENT = '  ';

  function isWordChar(c) {
    return c !== undefined && c !== '' && /\w/.test(c);
  }

  // Quotes of one kind on a line prefix, skipping every character after a backslash.
  function countUnescapedQuotesInLine(linePrefix, quoteChar) {
    const s = String(linePrefix == null ? '' : linePrefix);
    let n = 0;
    for (let i = 0; i < s.length; i++) {
      if (s[i] === '\\') { i++; continue; }
      if (s[i] === quoteChar) n++;
    }
    return n;
  }

  function lineStartAt(text, pos) {
    return text.lastIndexOf('\n', pos - 1) + 1;
  }

  function lineEndAt(text, pos) {
    const nl = text.indexOf('\n', pos);
    return nl < 0 ? text.length : nl;
  }

  function leadingIndent(line) {
    return /^[ \t]*/.exec(line)[0];
  }

  // An edit: replace text[start, end) by `insert`, then select [selStart, selEnd).
  function replaceEdit(start, end, insert, selStart, selEnd) {
    return { type: 'replace', start: start, end: end, text: insert, selStart: selStart,
      selEnd: selEnd === undefined ? selStart : selEnd };
  }

  function tabEdit(text, s, e, shift) {
    if (s === e && !shift) return replaceEdit(s, e, INDENT, s + INDENT.length);
    const blockStart = lineStartAt(text, s);
    // A selection ending right at a line start does not touch that line.
    const lastPos = e > s && text[e - 1] === '\n' ? e - 1 : e;
    const blockEnd = lineEndAt(text, lastPos);
    const block = text.slice(blockStart, blockEnd);
    const lines = block.split('\n');
    const out = lines.map(function (line) {
      if (!shift) return INDENT + line;
      const n = line.startsWith(INDENT) ? 2 : (line.startsWith(' ') ? 1 : 0);
      return line.slice(n);
    }).join('\n');
    if (out === block) return { type: 'select', selStart: s, selEnd: e };
    return replaceEdit(blockStart, blockEnd, out, blockStart, blockStart + out.length);
  }

  const OPEN_TAG_BEFORE = /<([A-Za-z][\w:-]*)(\s[^<>]*)?$/;

  function tagCloseEdit(text, s) {
    const before = text.slice(Math.max(0, s - 200), s);
    if (before.endsWith('/')) return null;
    const m = OPEN_TAG_BEFORE.exec(before);
    if (!m) return null;
    const name = m[1];
    if (VOID_HTML_TAGS.has(name.toLowerCase())) return null;
    const edit = replaceEdit(s, s, '></' + name + '>', s + 1);
    // The closer the editor put in, which typing it by hand steps over.
    edit.closer = '</' + name + '>';
    return edit;
  }

  // Closing tags the editor inserted, innermost last, each as its text and its distance
  // from the end of the text ({fromEnd, text}): typing before them leaves that distance as
  // it is. One is live while it is still there and the caret has not passed it.
  function liveClosers(closers, text, caret) {
    const t = String(text == null ? '' : text);
    return (closers || []).filter(function (c) {
      const start = t.length - c.fromEnd;
      return start >= 0 && caret < start + c.text.length && t.startsWith(c.text, start);
    });
  }

  // The closers after an edit that left `caret` in `text`, with the one a key put in.
  function trackClosers(closers, act, text, caret) {
    const t = String(text == null ? '' : text);
    const added = act && act.closer ? [{ fromEnd: t.length - act.selStart, text: act.closer }] : [];
    return liveClosers((closers || []).concat(added), t, caret);
  }

  // Where the inserted closer holding the caret (or right after it) starts, or -1.
  function closerAtCaret(closers, text, s) {
    const live = liveClosers(closers, text, s);
    for (let i = live.length - 1; i >= 0; i--) {
      const start = text.length - live[i].fromEnd;
      if (start <= s) return start;
    }
    return -1;
  }

  // Part of an inserted closer was stepped over and the key does not go on with it: what
  // was stepped over is typed again, then the key acts as it would there.
  function leaveCloser(t, s, closerStart, ev, mode) {
    const typed = t.slice(closerStart, s);
    const restored = t.slice(0, s) + typed + t.slice(s);
    const inner = editorKeyAction(restored, s, s, ev, mode, null);
    let out;
    let sel;
    if (!inner) {
      out = restored.slice(0, s) + ev.key + restored.slice(s);
      sel = { start: s + 1, end: s + 1 };
    } else if (inner.type === 'replace') {
      out = restored.slice(0, inner.start) + inner.text + restored.slice(inner.end);
      sel = { start: inner.selStart, end: inner.selEnd };
    } else if (inner.type === 'select') {
      out = restored;
      sel = { start: inner.selStart, end: inner.selEnd };
    } else {
      return null;
    }
    const r = textReplacement(t, out);
    return replaceEdit(r.start, r.end, r.text, sel.start, sel.end);
  }

  // Text put in at once (an input method, an on-screen keyboard) at a caret holding an
  // inserted closer: each character goes over the closer as its key would, and the rest is
  // typed as it is, without pairing. `text` holds the insert at [s, s + data.length) already
  // when `inText` is set (a composition, which cannot be refused). Gives the edit of `text`
  // (replace or select), or null when the plain insert is right.
  function closerInsertEdit(text, selStart, selEnd, data, closers, inText) {
    const t = String(text == null ? '' : text);
    const d = String(data == null ? '' : data);
    const s0 = selStart;
    const dLen = inText ? d.length : 0;
    if (selStart !== selEnd || d === '' || !closers || !closers.length || (inText && t.slice(s0, s0 + dLen) !== d)) return null;
    // Only the text from a closer's length before the caret to the end of the last closer
    // ending after it is worked on, without the insert: the rest stays as it is, and
    // closers are counted from the text's end.
    let hi = s0 + dLen;
    let back = 0;
    const ahead = closers.filter(function (c) {
      const end = t.length - c.fromEnd + c.text.length;
      return end > s0 + dLen && end <= t.length;
    });
    for (const c of ahead) {
      hi = Math.max(hi, t.length - c.fromEnd + c.text.length);
      back = Math.max(back, c.text.length);
    }
    const lo = Math.max(0, s0 - back);
    const tail = t.length - hi;
    const shown = t.slice(lo, hi);
    let u = t.slice(lo, s0) + t.slice(s0 + dLen, hi);
    let s = s0 - lo;
    let cl = liveClosers(ahead.map(function (c) { return { fromEnd: c.fromEnd - tail, text: c.text }; }), u, s);
    if (!cl.length) return null;
    for (let i = 0; i < d.length; i++) {
      const ch = d[i];
      const cs = closerAtCaret(cl, u, s);
      if (cs < 0) {
        u = u.slice(0, s) + d.slice(i) + u.slice(s);
        s += d.length - i;
        break;
      }
      const whole = cs === s && ch === '>' ? u.slice(s, u.indexOf('>', s) + 1) : '';
      if (u[s] === ch) {
        s++;
      } else if (cs < s) {
        // Leaving a closer part stepped over: what was stepped over is typed again.
        u = u.slice(0, s) + ch + u.slice(cs, s) + u.slice(s);
        s++;
      } else if (whole && u.slice(Math.max(0, s - whole.length + 1), s) === whole.slice(0, -1)) {
        u = u.slice(0, s) + '>' + u.slice(s + whole.length);
        s++;
      } else {
        u = u.slice(0, s) + ch + u.slice(s);
        s++;
      }
      cl = liveClosers(cl, u, s);
    }
    const r = textReplacement(shown, u, s);
    if (r.start === r.end && r.text === '') {
      if (inText && s === s0 - lo + dLen) return null;
      return { type: 'select', selStart: lo + s, selEnd: lo + s };
    }
    if (!inText && r.start === s0 - lo && r.end === r.start && r.text === d && s === r.start + d.length) return null;
    return replaceEdit(lo + r.start, lo + r.end, r.text, lo + s);
  }

  // The closers each recent state of the text left, newest last, with the text's length:
  // undo and redo give back those of the state they return to.
  const CLOSER_STATES = 100;

  function rememberClosers(states, length, closers) {
    if (!closers || !closers.length) return states;
    const last = states[states.length - 1];
    const same = last && last.length === length && last.closers.length === closers.length &&
      last.closers.every(function (c, i) { return c.fromEnd === closers[i].fromEnd && c.text === closers[i].text; });
    if (same) return states;
    states.push({ length: length, closers: closers.slice() });
    if (states.length > CLOSER_STATES) states.shift();
    return states;
  }

  // The closers of the newest remembered state whose closers are all in `text`, as live at
  // `caret`; none when no state fits.
  function closersOfState(states, text, caret) {
    const t = String(text == null ? '' : text);
    for (let i = states.length - 1; i >= 0; i--) {
      const st = states[i];
      if (st.length === t.length && liveClosers(st.closers, t, -1).length === st.closers.length) {
        return liveClosers(st.closers, t, caret);
      }
    }
    return [];
  }

  function enterEdit(text, s, e) {
    const lineStart = lineStartAt(text, s);
    const indent = leadingIndent(text.slice(lineStart, s));
    const prev = text[s - 1];
    const next = text[e];
    const betweenPair = (prev === '{' && next === '}') || (prev === '[' && next === ']') ||
      (prev === '(' && next === ')') || (prev === '>' && text.startsWith('</', e));
    if (betweenPair) {
      const insert = '\n' + indent + INDENT + '\n' + indent;
      return replaceEdit(s, e, insert, s + 1 + indent.length + INDENT.length);
    }
    const opensBlock = /[{[(]$/.test(text.slice(lineStart, s).replace(/\s+$/, ''));
    const insert = '\n' + indent + (opensBlock ? INDENT : '');
    return replaceEdit(s, e, insert, s + insert.length);
  }

  function isFormatKey(ev) {
    const k = String(ev.key || '').toLowerCase();
    return !!ev.shift && (!!ev.meta || !!ev.ctrl || !!ev.alt) && (k === 'f' || ev.code === 'KeyF');
  }

  // What one key-down does. `ev` holds key, code, shift, meta, ctrl, alt; mode is "json" or
  // "raw"; `closers` are the closing tags the editor inserted (see liveClosers), which keys
  // that type them step over. Returns null when the key is left to the browser, else one of:
  //   {type:'format'}                     re-write the whole text as indented JSON
  //   {type:'replace', start, end, text, selStart, selEnd}   with `closer` when it adds one
  //   {type:'select', selStart, selEnd}    the key is swallowed, only the selection moves
  //   {type:'deleteRange', start, end}     delete both characters of an empty pair
  function editorKeyAction(text, selStart, selEnd, ev, mode, closers) {
    const t = String(text == null ? '' : text);
    const s = Math.min(selStart, selEnd);
    const e = Math.max(selStart, selEnd);
    const key = ev.key;
    if (isFormatKey(ev)) return mode === 'json' ? { type: 'format' } : null;
    if (ev.meta || ev.ctrl) return null;
    const hasSel = e > s;
    const closerStart = hasSel || !closers ? -1 : closerAtCaret(closers, t, s);

    if (closerStart >= 0 && closerStart < s && t[s] !== key) {
      // Backspace takes back the last step; a key that does not go on with the closer
      // leaves it whole.
      if (key === 'Backspace') return { type: 'select', selStart: s - 1, selEnd: s - 1 };
      if (String(key).length === 1 || key === 'Enter' || key === 'Tab') return leaveCloser(t, s, closerStart, ev, mode);
    }

    if (key === 'Tab') return tabEdit(t, s, e, !!ev.shift);

    if (hasSel && Object.prototype.hasOwnProperty.call(PAIR_MAP, key)) {
      const inner = t.slice(s, e);
      return replaceEdit(s, e, key + inner + PAIR_MAP[key], s + 1, s + 1 + inner.length);
    }

    if (!hasSel && t[s] === key && ((key !== '>' && CLOSING_SET.has(key)) || closerStart >= 0)) {
      return { type: 'select', selStart: s + 1, selEnd: s + 1 };
    }

    if (!hasSel && Object.prototype.hasOwnProperty.call(PAIR_MAP, key)) {
      const after = t[s];
      if (key === '"' || key === "'") {
        const prefix = t.slice(lineStartAt(t, s), s);
        const ok = t[s - 1] !== '\\' && countUnescapedQuotesInLine(prefix, key) % 2 === 0 &&
          !isWordChar(after) && after !== '"' && after !== "'";
        return ok ? replaceEdit(s, s, key + key, s + 1) : null;
      }
      return isWordChar(after) ? null : replaceEdit(s, s, key + PAIR_MAP[key], s + 1);
    }

    if (!hasSel && key === '>') {
      // A closer typed whole by hand before the one the editor inserted takes its place.
      const inserted = closerStart === s ? t.slice(s, t.indexOf('>', s) + 1) : '';
      if (inserted && t.slice(Math.max(0, s - inserted.length + 1), s) === inserted.slice(0, -1)) {
        return replaceEdit(s, s + inserted.length, '>', s + 1);
      }
      return tagCloseEdit(t, s);
    }

    if (key === 'Backspace' && !hasSel && s > 0 && s < t.length) {
      const open = t[s - 1];
      if (Object.prototype.hasOwnProperty.call(PAIR_MAP, open) && PAIR_MAP[open] === t[s]) {
        return { type: 'deleteRange', start: s - 1, end: s + 1 };
      }
      return null;
    }

    if (key === 'Enter') return enterEdit(t, s, e);
    return null;
  }

  // Placeholders stand in for values while checking: a quoted one is a string, a bare one
  // a number.
  function jsonForValidation(text) {
    return String(text).replace(/"\{\{[^{}\n]*\}\}"/g, '"__env__"').replace(/\{\{[^{}\n]*\}\}/g, '0');
  }

  // The status bar's left text and its tone ("", "ok" or "warn").
  function editorStatus(text, mode) {
    const t = String(text == null ? '' : text);
    if (mode !== 'json') return { text: 'Raw / XML • Auto-tag on', tone: '' };
    if (t.trim() === '') return { text: 'JSON • Auto-pair on', tone: '' };
    try {
      JSON.parse(jsonForValidation(t));
      return { text: 'Valid JSON', tone: 'ok' };
    } catch (err) {
      const msg = String(err && err.message ? err.message : err).replace(/^JSON\.parse:\s*/, '');
      return { text: msg, tone: 'warn' };
    }
  }

  // Typographic quotes typed into JSON become plain ones; the caret keeps its place because
  // every replacement is one character for one.
  const CURLY_QUOTE = /[\u201C\u201D\u201E\u201F\u2033\u2018\u2019\u201A\u201B\u2032]/;
  function repairCurlyQuotes(text) {
    if (!CURLY_QUOTE.test(text)) return String(text);
    return String(text).replace(/[\u201C\u201D\u201E\u201F\u2033]/g, '"').replace(/[\u2018\u2019\u201A\u201B\u2032]/g, "'");
  }

  // The whole text re-written with two-space indentation, or null when it does not parse.
  function formatJsonText(text) {
    try {
      return JSON.stringify(JSON.parse(String(text)), null, 2);
    } catch (e) {
      return null;
    }
  }

  function lineCount(text) {
    let n = 1;
    const t = String(text == null ? '' : text);
    for (let i = t.indexOf('\n'); i >= 0; i = t.indexOf('\n', i + 1)) n++;
    return n;
  }

  // Offsets where each line of a text begins.
  function lineStartsOf(text) {
    const t = String(text == null ? '' : text);
    const starts = [0];
    for (let i = t.indexOf('\n'); i >= 0; i = t.indexOf('\n', i + 1)) starts.push(i + 1);
    return starts;
  }

  // The line starts after text[start, start + removedLength) was replaced by `inserted`,
  // from the starts before: lines before the edit keep theirs, the rest move.
  function editLineStarts(starts, start, removedLength, inserted) {
    const end = start + removedLength;
    const delta = inserted.length - removedLength;
    const at = lineAtOffset(starts, start) + 1;
    const out = starts.slice(0, at);
    for (let k = inserted.indexOf('\n'); k >= 0; k = inserted.indexOf('\n', k + 1)) out.push(start + k + 1);
    let j = at;
    while (j < starts.length && starts[j] <= end) j++;
    for (; j < starts.length; j++) out.push(starts[j] + delta);
    return out;
  }

  // The 0-based line holding offset `pos`, by halving over the line starts.
  function lineAtOffset(starts, pos) {
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= pos) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // Texts with more lines than this draw only the lines around the view.
  const EDITOR_WINDOW_LINES = 400;
  const EDITOR_WINDOW_MARGIN = 60;

  // The lines [first, end) an editor draws for a scroll position, with a margin on both
  // sides so that a short scroll needs no redraw; every line when the text is short.
  function editorWindow(scrollTop, viewHeight, lines, lineHeight, padTop) {
    if (lines <= EDITOR_WINDOW_LINES || !(lineHeight > 0)) return { first: 0, end: lines };
    const top = Math.max(0, (Number(scrollTop) || 0) - (Number(padTop) || 0));
    const shown = Math.ceil((viewHeight > 0 ? viewHeight : 600) / lineHeight);
    const first = Math.max(0, Math.floor(top / lineHeight) - EDITOR_WINDOW_MARGIN);
    return { first: first, end: Math.min(lines, Math.floor(top / lineHeight) + shown + EDITOR_WINDOW_MARGIN) };
  }

  // Past this many characters the editor keeps only a window of lines in its text area:
  // the browser lays out a text area's whole text on every edit, which costs about a
  // millisecond per kilobyte.
  const EDITOR_WINDOWED_CHARS = 16384;
  // Lines kept beyond the view on each side, and how close the view or the caret may come
  // to a window edge before the window is moved.
  const TEXT_WINDOW_MARGIN = 60;
  const TEXT_WINDOW_GUARD = 20;

  // The lines [first, end) the text area holds so that lines [viewFirst, viewEnd) and the
  // caret's line can be reached without leaving it. The current window is kept while they
  // stay at least `guard` lines (at least a view's height) inside it, so that scrolling and
  // typing move it only now and then.
  function editorTextWindow(current, viewFirst, viewEnd, focusLine, lines) {
    const shown = Math.max(1, viewEnd - viewFirst);
    const guard = Math.max(TEXT_WINDOW_GUARD, shown + 5);
    const margin = Math.max(TEXT_WINDOW_MARGIN, guard + 20);
    const inside = function (w, line) {
      return (w.first === 0 || line - w.first >= guard) && (w.end === lines || w.end - line > guard);
    };
    if (current && current.end <= lines && inside(current, viewFirst) && inside(current, Math.max(viewFirst, viewEnd - 1)) &&
        (focusLine === null || inside(current, focusLine))) {
      return current;
    }
    const lo = focusLine === null ? viewFirst : Math.min(viewFirst, focusLine);
    const hi = focusLine === null ? viewEnd : Math.max(viewEnd, focusLine + 1);
    // A caret far from the view cannot share a window with it: the caret wins.
    if (hi - lo > 2 * margin) return editorTextWindow(null, focusLine, focusLine + shown, focusLine, lines);
    return { first: Math.max(0, lo - margin), end: Math.min(lines, hi + margin) };
  }

  // Past this many characters a line is held in the text area only in part: the columns
  // around the view and the caret, the same columns of every line it holds. A copied API
  // response is often one line of hundreds of kilobytes.
  const EDITOR_LONG_LINE_CHARS = 4096;
  // Columns kept beyond the view on each side, and how close the view or the caret may
  // come to a cut edge before the columns are moved. Few: the browser lays out a line of
  // many coloured tokens in time that grows faster than its length.
  const COLUMN_WINDOW_MARGIN = 100;
  const COLUMN_WINDOW_GUARD = 40;
  const WHOLE_LINES = Object.freeze({ from: 0, to: Infinity });

  // The columns [from, to) of each line the text area holds, for the view's columns
  // [viewFirst, viewEnd), the caret's column (null when the caret is on none of its lines)
  // and the longest of its lines. Lines are held whole ({from: 0, to: Infinity}) unless one
  // is long. The current columns are kept while the view and the caret stay `guard`
  // columns inside them, as editorTextWindow does for lines.
  function editorColumnWindow(current, viewFirst, viewEnd, focusCol, longest) {
    if (longest <= EDITOR_LONG_LINE_CHARS) return WHOLE_LINES;
    const shown = Math.max(1, viewEnd - viewFirst);
    const guard = COLUMN_WINDOW_GUARD;
    const margin = COLUMN_WINDOW_MARGIN;
    const inside = function (w, col) {
      return (w.from === 0 || col - w.from >= guard) && (w.to >= longest || w.to - col > guard);
    };
    if (current && current.to !== Infinity && inside(current, viewFirst) && inside(current, viewEnd) &&
        (focusCol === null || inside(current, focusCol))) {
      return current;
    }
    const lo = focusCol === null ? viewFirst : Math.min(viewFirst, focusCol);
    const hi = focusCol === null ? viewEnd : Math.max(viewEnd, focusCol + 1);
    // A caret far from the view cannot share the columns with it: the caret wins.
    if (hi - lo > 2 * margin) return editorColumnWindow(null, focusCol, focusCol + shown, focusCol, longest);
    const to = hi + margin;
    return { from: Math.max(0, lo - margin), to: to >= longest ? Infinity : to };
  }

  // For highlighting the piece of a JSON line that starts at `at`: 0 when `at` lies outside
  // a string, 1 inside one, 2 inside one with text[at] escaped by a backslash.
  function jsonStringStateAt(text, lineStart, at) {
    let inString = false;
    for (let i = lineStart; i < at; i++) {
      const c = text.charCodeAt(i);
      if (inString) {
        if (c === 92) {
          if (++i === at) return 2;
        } else if (c === 34) {
          inString = false;
        }
      } else if (c === 34) {
        inString = true;
      }
    }
    return inString ? 1 : 0;
  }

  // Where the string holding `at` (in the state jsonStringStateAt gave) ends: past its
  // closing quote, at most `end`; -1 when `at` lies outside a string.
  function jsonStringEnd(text, at, end, state) {
    if (!state) return -1;
    for (let i = state === 2 ? at + 1 : at; i < end; i++) {
      const c = text.charCodeAt(i);
      if (c === 92) i++;
      else if (c === 34) return i + 1;
    }
    return end;
  }

  // The one replacement that turns `before` into `after`: before[start, end) becomes
  // `text`. The common head and tail are kept; with a caret hint the head stops at the
  // caret, so typing a character next to the same character is read where it was typed.
  function textReplacement(before, after, caretHint) {
    const a = String(before);
    const b = String(after);
    const most = Math.min(a.length, b.length);
    // After typing the caret ends the new text; after deleting it marks where text went.
    const grown = b.length - a.length;
    const limit = caretHint === undefined ? most : Math.min(most, Math.max(0, caretHint - Math.max(0, grown)));
    let head = 0;
    while (head < limit && a.charCodeAt(head) === b.charCodeAt(head)) head++;
    let tail = 0;
    while (tail < most - head && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail)) tail++;
    return { start: head, end: a.length - tail, text: b.slice(head, b.length - tail) };
  }

  // The editor's own undo history for texts it holds in a window. A step replaces
  // text[start, start + inserted.length) by `removed` when undone; `before` and `after` are
  // the selections around it. Typing and deleting next to the previous step of the same
  // kind joins that step, as a text area's own history does.
  const EDIT_HISTORY_STEPS = 500;

  function newEditHistory() {
    return { done: [], undone: [] };
  }

  function recordEdit(history, step) {
    const last = history.done[history.done.length - 1];
    history.undone = [];
    const joins = last && !last.closed && step.kind !== 'other' && last.kind === step.kind &&
      !/\n/.test(step.inserted);
    if (joins && step.kind === 'type' && step.removed === '' && last.start + last.inserted.length === step.start) {
      last.inserted += step.inserted;
      last.after = step.after;
      return history;
    }
    if (joins && step.kind === 'delete' && step.inserted === '') {
      if (step.start + step.removed.length === last.start && last.inserted === '') {
        last.start = step.start;
        last.removed = step.removed + last.removed;
        last.after = step.after;
        return history;
      }
      if (step.start === last.start && last.inserted === '') {
        last.removed += step.removed;
        last.after = step.after;
        return history;
      }
    }
    history.done.push(step);
    if (history.done.length > EDIT_HISTORY_STEPS) history.done.shift();
    return history;
  }

  // Ends the running step, so that the next edit starts a new one (after a caret move).
  function closeEditStep(history) {
    const last = history.done[history.done.length - 1];
    if (last) last.closed = true;
  }

  // Takes back the last step: the new text and the selection to show, or null.
  function undoEdit(history, text) {
    const step = history.done.pop();
    if (!step) return null;
    step.closed = true;
    history.undone.push(step);
    return { text: text.slice(0, step.start) + step.removed + text.slice(step.start + step.inserted.length),
      sel: step.before, start: step.start, end: step.start + step.removed.length };
  }

  function redoEdit(history, text) {
    const step = history.undone.pop();
    if (!step) return null;
    history.done.push(step);
    return { text: text.slice(0, step.start) + step.inserted + text.slice(step.start + step.removed.length),
      sel: step.after, start: step.start, end: step.start + step.inserted.length };
  }

  // 1-based line and column of a caret offset.
  function caretLineCol(text, pos) {
    const t = String(text == null ? '' : text).slice(0, pos);
    const nl = t.lastIndexOf('\n');
    return { line: lineCount(t), col: pos - (nl + 1) + 1 };
  }

  Object.assign(L, {
    PAIR_MAP: PAIR_MAP,
    CLOSING_SET: CLOSING_SET,
    VOID_HTML_TAGS: VOID_HTML_TAGS,
    countUnescapedQuotesInLine: countUnescapedQuotesInLine,
    editorKeyAction: editorKeyAction,
    liveClosers: liveClosers,
    trackClosers: trackClosers,
    closerInsertEdit: closerInsertEdit,
    rememberClosers: rememberClosers,
    closersOfState: closersOfState,
    jsonForValidation: jsonForValidation,
    editorStatus: editorStatus,
    repairCurlyQuotes: repairCurlyQuotes,
    lineStartsOf: lineStartsOf,
    lineAtOffset: lineAtOffset,
    editLineStarts: editLineStarts,
    editorWindow: editorWindow,
    EDITOR_WINDOW_LINES: EDITOR_WINDOW_LINES,
    EDITOR_WINDOWED_CHARS: EDITOR_WINDOWED_CHARS,
    editorTextWindow: editorTextWindow,
    EDITOR_LONG_LINE_CHARS: EDITOR_LONG_LINE_CHARS,
    editorColumnWindow: editorColumnWindow,
    jsonStringStateAt: jsonStringStateAt,
    jsonStringEnd: jsonStringEnd,
    textReplacement: textReplacement,
    newEditHistory: newEditHistory,
    recordEdit: recordEdit,
    closeEditStep: closeEditStep,
    undoEdit: undoEdit,
    redoEdit: redoEdit,
    formatJsonText: formatJsonText,
    lineCount: lineCount,
    caretLineCol: caretLineCol,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
