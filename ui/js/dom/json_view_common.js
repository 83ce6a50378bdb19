// What the tree, table and graph views share: match marks built from text nodes, copies
// to the clipboard that report a failed call as a failure, and the path bar with its
// Bind Variable, Copy Path and Copy Value actions.
const JsonViewCommon = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { h } = Core;

  // Text with every case-insensitive occurrence of the lower-case query `q` marked; the
  // pieces enter the DOM as text nodes only.
  function markedText(text, q) {
    const s = String(text);
    const frag = document.createDocumentFragment();
    if (!q) {
      frag.appendChild(document.createTextNode(s));
      return frag;
    }
    const lower = s.toLowerCase();
    let at = 0;
    for (;;) {
      const i = lower.indexOf(q, at);
      if (i < 0 || q.length === 0) break;
      if (i > at) frag.appendChild(document.createTextNode(s.slice(at, i)));
      frag.appendChild(h('mark', { className: 'j-hl', text: s.slice(i, i + q.length) }));
      at = i + q.length;
    }
    if (at < s.length) frag.appendChild(document.createTextNode(s.slice(at)));
    return frag;
  }

  // The same on one line: each line break shows as a mark.
  function oneLineMarkedText(text, q) {
    const frag = document.createDocumentFragment();
    Logic.splitLineBreaks(text).forEach(function (piece, i) {
      if (i > 0) frag.appendChild(h('span', { className: 'j-nl', text: '\u21B5' }));
      frag.appendChild(markedText(piece, q));
    });
    return frag;
  }

  // Puts text on the clipboard through the backend. The success toast shows only when the
  // backend confirmed the write; a rejected or refused call says so.
  async function copyToClipboard(text, okMessage) {
    let reply;
    try {
      reply = await Core.rpc('/rpc/clipboard/write', { text: String(text) });
    } catch (err) {
      Core.showToast('Copy failed: ' + Core.errorText(err), true);
      return false;
    }
    if (!reply || reply.ok !== true) {
      Core.showToast('Copy failed: ' + String(reply && reply.error ? reply.error : 'the clipboard did not take the text'), true);
      return false;
    }
    Core.showToast(okMessage);
    return true;
  }

  // A scroll handler that runs `fn` at most once per animation frame.
  function oncePerFrame(fn) {
    let frame = 0;
    return function () {
      if (frame) return;
      frame = requestAnimationFrame(function () {
        frame = 0;
        fn();
      });
    };
  }

  // The value's class for the token colours of the response views.
  function scalarClass(v) {
    if (v === null) return 'j-null';
    if (typeof v === 'string') return 'j-str';
    if (typeof v === 'number') return 'j-num';
    if (typeof v === 'boolean') return 'j-bool';
    return '';
  }

  const PATH_BAR_TEXT_MAX = 2000;

  // The 30 px bar under a view. `opts.valueMessage` is the toast of Copy Value; `opts.extra`
  // adds buttons. `set(path, value, shownText)` selects a node; `preset(path, value)` makes it
  // the target of the actions while the bar keeps its placeholder.
  function makePathBar(opts) {
    const o = opts || {};
    const text = h('span', { className: 'pb-path mono selectable', text: o.placeholder || '$' });
    // The placeholder is a sentence, not a path: it wraps instead of being cut.
    text.classList.toggle('pb-hint', !!o.placeholder);
    const count = h('span', { className: 'pb-count' });
    count.hidden = true;
    const sel = { path: null, value: undefined };
    const btn = function (label, id, fn) {
      return h('button', { className: 'btn btn-subtle btn-xs', type: 'button', id: id, text: label, onclick: fn });
    };
    const bind = btn('Bind Variable', 'btnPathBind', function () {
      if (sel.path === null) return;
      AuthCapture.openBindVariableModal(sel.path, sel.value);
    });
    const copyPath = btn('Copy Path', 'btnPathCopy', function () {
      if (sel.path === null) return;
      copyToClipboard(sel.path, 'Copied path: ' + sel.path);
    });
    const copyValue = btn('Copy Value', 'btnPathCopyValue', function () {
      if (sel.path === null) return;
      copyToClipboard(Logic.copyValueText(sel.value), o.valueMessage || 'Copied selected value');
    });
    const buttons = o.noValueCopy ? [bind, copyPath] : [bind, copyPath, copyValue];
    const el = h('div', { className: 'path-bar' }, [text, count, h('span', { className: 'pb-actions' }, buttons.concat(o.extra || []))]);
    return {
      el: el,
      selection: sel,
      set: function (path, value, shown) {
        sel.path = path;
        sel.value = value;
        const s = shown === undefined ? path : shown;
        text.textContent = s.length > PATH_BAR_TEXT_MAX ? s.slice(0, PATH_BAR_TEXT_MAX) + '…' : s;
        text.title = path;
        text.classList.remove('pb-hint');
      },
      preset: function (path, value) {
        sel.path = path;
        sel.value = value;
        text.textContent = o.placeholder || path;
        text.title = o.placeholder || path;
        text.classList.toggle('pb-hint', !!o.placeholder);
      },
      setCount: function (t) {
        count.textContent = t || '';
        count.hidden = !t;
      },
    };
  }

  return { markedText, oneLineMarkedText, copyToClipboard, oncePerFrame, scalarClass, makePathBar };
})();
