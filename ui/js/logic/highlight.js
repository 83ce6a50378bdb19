// Highlighters for JSON, raw/XML text and filter matches. Every piece of outside text is
// escaped before it is wrapped, so the markup holds only the page's own span elements.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.escapeHtml && typeof require === 'function') require('./records.js');

  const HIGHLIGHT_LIMIT = 180000;

  function esc(s) {
    return L.escapeHtml(s);
  }

  function span(cls, innerHtml) {
    return '<span class="' + cls + '">' + innerHtml + '</span>';
  }

  // End of a {{name}} placeholder starting at i: the index after "}}" on the same line, or -1.
  function placeholderEnd(src, i) {
    if (src[i] !== '{' || src[i + 1] !== '{') return -1;
    const close = src.indexOf('}}', i + 2);
    if (close < 0) return -1;
    const nl = src.indexOf('\n', i + 2);
    if (nl >= 0 && nl < close) return -1;
    return close + 2;
  }

  // Escaped text with its placeholders wrapped as variables.
  function escWithVars(text) {
    const src = String(text);
    let out = '';
    let plain = 0;
    for (let i = src.indexOf('{{'); i >= 0; i = src.indexOf('{{', i)) {
      const end = placeholderEnd(src, i);
      if (end < 0) { i += 1; continue; }
      out += esc(src.slice(plain, i)) + span('j-var', esc(src.slice(i, end)));
      plain = end;
      i = end;
    }
    return out + esc(src.slice(plain));
  }

  // Walks JSON text token by token: `emit(cls, text)` gets each token with its class, and
  // the text between tokens with class null. With `vars`, a {{name}} placeholder is a token
  // of its own ("j-var").
  function eachJsonToken(text, vars, emit) {
    let i = 0;
    const n = text.length;
    while (i < n) {
      const c = text[i];
      const varEnd = vars && c === '{' ? placeholderEnd(text, i) : -1;
      if (varEnd >= 0) {
        emit('j-var', text.slice(i, varEnd));
        i = varEnd;
      } else if (c === '"') {
        let j = i + 1;
        while (j < n && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
        j = Math.min(j + 1, n);
        let k = j;
        while (k < n && (text[k] === ' ' || text[k] === '\t')) k++;
        emit(text[k] === ':' ? 'j-key' : 'j-str', text.slice(i, j));
        i = j;
      } else if (c === '-' || (c >= '0' && c <= '9')) {
        let j = i + 1;
        while (j < n && /[0-9.eE+-]/.test(text[j])) j++;
        emit('j-num', text.slice(i, j));
        i = j;
      } else if (/^(true|false|null)(?!\w)/.test(text.slice(i, i + 6))) {
        const word = text.startsWith('false', i) ? 'false' : text.slice(i, i + 4);
        emit(word === 'null' ? 'j-null' : 'j-bool', word);
        i += word.length;
      } else if ('{}[]:,'.indexOf(c) >= 0) {
        emit('j-punc', c);
        i += 1;
      } else {
        let j = i + 1;
        while (j < n && !/["{}[\]:,\-0-9tfn]/.test(text[j])) j++;
        emit(null, text.slice(i, j));
        i = j;
      }
    }
  }

  // One pass over JSON text (also JSON with placeholders in it).
  function tokenizeHighlightJsonEditor(src) {
    const text = String(src == null ? '' : src);
    if (text.length > HIGHLIGHT_LIMIT) return esc(text);
    let out = '';
    eachJsonToken(text, true, function (cls, token) {
      if (cls === null) out += esc(token);
      else out += span(cls, cls === 'j-key' || cls === 'j-str' ? escWithVars(token) : esc(token));
    });
    return out;
  }

  const TAG_RE = /<\/?[A-Za-z][\w:-]*(?:\s[^<>]*?)?\/?>/g;
  const ATTR_RE = /([A-Za-z_:][\w:.-]*)(\s*=\s*)("[^"&]*"|'[^'&]*')/g;

  function highlightTag(tag) {
    const m = /^(<\/?)([A-Za-z][\w:-]*)([\s\S]*?)(\/?>)$/.exec(tag);
    let attrs = '';
    let last = 0;
    const rest = m[3];
    ATTR_RE.lastIndex = 0;
    for (let a = ATTR_RE.exec(rest); a; a = ATTR_RE.exec(rest)) {
      attrs += escWithVars(rest.slice(last, a.index)) + span('x-attr', esc(a[1])) +
        span('j-punc', esc(a[2])) + span('j-str', escWithVars(a[3]));
      last = a.index + a[0].length;
    }
    attrs += escWithVars(rest.slice(last));
    return span('j-punc', esc(m[1])) + span('x-tag', esc(m[2])) + attrs + span('j-punc', esc(m[4]));
  }

  function tokenizeHighlightRawEditor(src) {
    const text = String(src == null ? '' : src);
    if (text.length > HIGHLIGHT_LIMIT) return esc(text);
    let out = '';
    let last = 0;
    TAG_RE.lastIndex = 0;
    for (let m = TAG_RE.exec(text); m; m = TAG_RE.exec(text)) {
      out += escWithVars(text.slice(last, m.index)) + highlightTag(m[0]);
      last = m.index + m[0].length;
    }
    return out + escWithVars(text.slice(last));
  }

  // Lower case that keeps every index in place (a few characters grow when lowered; they
  // stay as they are so that match positions map back onto the original text).
  function lowerSameLength(text) {
    const lower = text.toLowerCase();
    if (lower.length === text.length) return lower;
    let out = '';
    for (let i = 0; i < text.length; i++) {
      const l = text[i].toLowerCase();
      out += l.length === 1 ? l : text[i];
    }
    return out;
  }

  // Escaped text with every case-insensitive occurrence of the lower-case query marked.
  // Matching runs on the raw text, so a query never lands inside an entity.
  function highlightMatchHtml(text, q) {
    const src = String(text == null ? '' : text);
    const query = String(q == null ? '' : q);
    if (query === '') return esc(src);
    const lower = lowerSameLength(src);
    let out = '';
    let last = 0;
    for (let i = lower.indexOf(query); i >= 0; i = lower.indexOf(query, i + query.length)) {
      out += esc(src.slice(last, i)) + '<mark class="j-hl">' + esc(src.slice(i, i + query.length)) + '</mark>';
      last = i + query.length;
    }
    return out + esc(src.slice(last));
  }

  // One pretty-printed JSON line coloured token by token, with filter matches marked
  // inside each token.
  function highlightJsonLineWithFilter(line, q) {
    let out = '';
    eachJsonToken(String(line == null ? '' : line), false, function (cls, token) {
      const marked = highlightMatchHtml(token, q);
      out += cls === null ? marked : span(cls, marked);
    });
    return out;
  }

  // Highlighted markup cut into its lines (without their line breaks): an element open
  // across a break is closed at the line's end and opened again on the next line, so each
  // line shows on its own as it does in the whole.
  function splitHighlightedLines(html) {
    const src = String(html == null ? '' : html);
    const lines = [];
    const open = [];
    let line = '';
    let i = 0;
    while (i < src.length) {
      const lt = src.indexOf('<', i);
      const nl = src.indexOf('\n', i);
      if (nl >= 0 && (lt < 0 || nl < lt)) {
        line += src.slice(i, nl);
        for (let k = open.length - 1; k >= 0; k--) line += '</' + open[k].name + '>';
        lines.push(line);
        line = '';
        for (let k = 0; k < open.length; k++) line += open[k].tag;
        i = nl + 1;
        continue;
      }
      if (lt < 0) {
        line += src.slice(i);
        break;
      }
      const gt = src.indexOf('>', lt);
      const tag = src.slice(lt, gt < 0 ? src.length : gt + 1);
      line += src.slice(i, lt) + tag;
      if (tag[1] === '/') open.pop();
      else open.push({ tag: tag, name: /^<([A-Za-z0-9]+)/.exec(tag)[1] });
      i = lt + tag.length;
    }
    lines.push(line);
    return lines;
  }

  Object.assign(L, {
    HIGHLIGHT_LIMIT: HIGHLIGHT_LIMIT,
    escWithVars: escWithVars,
    tokenizeHighlightJsonEditor: tokenizeHighlightJsonEditor,
    tokenizeHighlightRawEditor: tokenizeHighlightRawEditor,
    lowerSameLength: lowerSameLength,
    highlightMatchHtml: highlightMatchHtml,
    highlightJsonLineWithFilter: highlightJsonLineWithFilter,
    splitHighlightedLines: splitHighlightedLines,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
