// The page's core: the one state record, the channel to the backend, the toast, and small
// DOM helpers shared by every feature file (the session token comes from early_boot.js).
//
// Each file of the DOM layer keeps its functions in its own scope and offers what other
// files use through one object named after it (this one is `Core`); files call each other
// only through those objects. Every file takes `$`, `h` and `state` from here by name.
const Core = (function () {
  'use strict';
  const Logic = SorvelLogic;

  // Eight icons shared by all features; fixed markup, never built from outside text.
  const ICONS = {
    trash: '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"><path d="M2.5 4.5h11M6 4.5V3h4v1.5M4 4.5l.7 8.5h6.6l.7-8.5"/></svg>',
    plus: '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"><path d="M8 3v10M3 8h10"/></svg>',
    chevronDown: '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M4 6l4 4 4-4"/></svg>',
    chevronRight: '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><path d="M6 4l4 4-4 4"/></svg>',
    folder: '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linejoin="round"><path d="M1.5 4.5v8h13v-6.5h-6.5l-1.5-1.5z"/></svg>',
    more: '<svg viewBox="0 0 16 16" fill="currentColor"><circle cx="3.5" cy="8" r="1.3"/><circle cx="8" cy="8" r="1.3"/><circle cx="12.5" cy="8" r="1.3"/></svg>',
    check: '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M3 8.5l3.2 3L13 4.5"/></svg>',
    close: '<svg viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"><path d="M4 4l8 8M12 4l-8 8"/></svg>',
  };

  const state = {
    collections: [],
    collapsedCols: {},
    folderOpenState: {},
    environments: [],
    history: [],
    activeEnvId: null,
    sidebarVisible: true,
    sidebarMode: 'collections',
    sidebarFilter: '',
    tabs: [],
    activeTabIdx: 0,
    editingEnvId: null,
    importTab: 'curl',
    codegenLang: 'fetch',
    codegenResolveVars: true,
    codegenTargetReq: null,
    appVersion: '0.4.0',
    updateHost: '',
  };

  function activeTab() {
    return state.tabs[state.activeTabIdx];
  }

  function $(id) {
    return document.getElementById(id);
  }

  // Builds an element; text goes in through textContent only.
  function h(tag, attrs, children) {
    const node = document.createElement(tag);
    if (attrs) {
      Object.keys(attrs).forEach(function (k) {
        const v = attrs[k];
        if (v === null || v === undefined || v === false) return;
        if (k === 'className') node.className = v;
        else if (k === 'text') node.textContent = v;
        else if (k === 'title') node.title = v;
        else if (k.slice(0, 2) === 'on') {
          // Handlers only as functions: an attribute text would be run as script.
          if (typeof v === 'function') node.addEventListener(k.slice(2), v);
        } else node.setAttribute(k, v === true ? '' : String(v));
      });
    }
    (children || []).forEach(function (c) {
      if (c === null || c === undefined) return;
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    });
    return node;
  }

  function iconNode(name) {
    const span = document.createElement('span');
    span.className = 'icon';
    span.innerHTML = ICONS[name];
    return span;
  }

  // The page's channel to the backend (the boot call is made early, from the head): relative
  // /rpc/ paths, the token header on every call, the parsed reply whatever its status. Every
  // reply that says what the backend has not written to disk updates the lasting notice.
  async function rpc(path, bodyObj) {
    const call = unwritten.start();
    return rpcReply(fetch(path, rpcInit(bodyObj)), call);
  }

  function rpcInit(bodyObj) {
    const init = {
      method: bodyObj === undefined ? 'GET' : 'POST',
      headers: { 'Content-Type': 'application/json' },
    };
    init.headers[EarlyBoot.TOKEN_HEADER] = EarlyBoot.SESSION_TOKEN;
    if (bodyObj !== undefined) init.body = JSON.stringify(bodyObj);
    return init;
  }

  // A call whose caller tells what became of it (a save): {status, reply}, or {error} when
  // no reply came (the call aborted, or an answer that is not JSON). Nothing is shown here.
  // Only small saves come here, which the backend answers at once: one with no answer within
  // the bound is given up, so that what waits on it (a send, the chain of saves) goes on.
  async function rpcAnswer(path, bodyObj) {
    const call = unwritten.start();
    const abort = new AbortController();
    const timer = setTimeout(function () { abort.abort(); }, Logic.SAVE_ANSWER_MS);
    try {
      const response = await fetch(path, Object.assign(rpcInit(bodyObj), { signal: abort.signal }));
      const reply = await replyJson(response);
      noteUnwritten(call, Logic.unwrittenOf(reply));
      return { status: response.status, reply: reply };
    } catch (err) {
      return { error: abort.signal.aborted ? Logic.NO_ANSWER : errorText(err) };
    } finally {
      clearTimeout(timer);
    }
  }

  // A reply that is not JSON fails with its HTTP status, which says more than the parser's
  // text; the error carries the status, so that callers can tell it from no reply at all.
  async function replyJson(response) {
    try {
      return await response.json();
    } catch (err) {
      if (!(err instanceof SyntaxError)) throw err;
      const status = 'HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : '');
      throw Object.assign(new Error(status + ', reply not JSON'), { status: response.status });
    }
  }

  // The parsed reply of a call already made (`call`: its number, taken as it went out).
  async function rpcReply(response, call) {
    const numbered = call === undefined ? unwritten.start() : call;
    const reply = await replyJson(await response);
    noteUnwritten(numbered, Logic.unwrittenOf(reply));
    toastWriteFailure(reply);
    return reply;
  }

  // A data file that could not be written: the change stays in memory and the backend writes
  // it again. The notice says so when the reply tells what is not written; else a toast.
  function toastWriteFailure(reply) {
    if (replyWriteFailed(reply) && !Logic.unwrittenOf(reply)) showToast(reply.save_error, true);
  }

  // The records the backend holds but has not written: one notice for as long as it lasts,
  // looked up again every little while until all is written.
  const UNWRITTEN_POLL_MS = 2000;
  const unwritten = Logic.unwrittenBook();
  let unwrittenTimer = null;

  function noteUnwritten(call, told) {
    if (unwritten.take(call, told)) drawUnwritten();
    if (unwritten.shown().count > 0 && unwrittenTimer === null) {
      unwrittenTimer = setTimeout(lookUnwrittenAgain, UNWRITTEN_POLL_MS);
    }
  }

  async function lookUnwrittenAgain() {
    const call = unwritten.start();
    let told = null;
    try {
      const response = await fetch('/rpc/unwritten', rpcInit(undefined));
      told = Logic.unwrittenOf({ unwritten: await response.json() });
    } catch (err) {
      told = null;
    }
    unwrittenTimer = null;
    noteUnwritten(call, told);
  }

  function drawUnwritten() {
    const el = $('unwrittenNotice');
    const shown = unwritten.shown();
    const t = Logic.unwrittenText(shown);
    setText(el, t || '');
    const detail = Logic.unwrittenDetail(shown);
    if (el.title !== detail) el.title = detail;
    if (el.hidden !== !t) el.hidden = !t;
  }

  // True when the backend kept the change in memory only ("save_error"): the caller says no
  // success over that message, and what it changed is not shown as saved.
  function replyWriteFailed(reply) {
    return !!reply && typeof reply.save_error === 'string' && reply.save_error !== '';
  }

  // What a failed call says: its message, or the value itself.
  function errorText(err) {
    return err && err.message ? err.message : String(err);
  }

  // Calls a route; a failed call (no reply, or a reply that is not JSON) is told to the user
  // and answered with null.
  async function rpcOrToast(path, body) {
    try {
      return (await rpc(path, body)) || {};
    } catch (err) {
      showToast('Request to the backend failed: ' + errorText(err), true);
      return null;
    }
  }

  // Calls a route whose reply carries the list `key`. A reply without it is told (its error,
  // or `failText`) and answered with null, so that the page keeps what it shows.
  async function rpcForList(path, body, key, failText) {
    const reply = await rpcOrToast(path, body);
    if (!reply) return null;
    if (!Array.isArray(reply[key])) {
      showToast(reply.error || failText, true);
      return null;
    }
    return reply;
  }

  let toastTimer = null;

  function showToast(msg, isErr) {
    const el = $('toast');
    el.textContent = String(msg == null ? '' : msg);
    el.className = isErr ? 'toast show err' : 'toast show';
    if (toastTimer !== null) clearTimeout(toastTimer);
    toastTimer = setTimeout(function () {
      toastTimer = null;
      el.className = isErr ? 'toast err' : 'toast';
    }, 2200);
  }

  // The name of the file an export wrote: the one chosen in the save dialog ("saved_path"),
  // not the name it suggested ("filename").
  function exportedFileName(reply) {
    const path = reply && typeof reply.saved_path === 'string' ? reply.saved_path : '';
    const name = path.slice(path.lastIndexOf('/') + 1);
    return name || String(reply && reply.filename != null ? reply.filename : '');
  }

  // Dialog frames: a backdrop with class "open" is on screen (Dialogs opens and closes them).
  function isBackdropOpen(id) {
    return $(id).classList.contains('open');
  }

  // Marks the button of strip `stripId` whose "data-key" is `key` as the active one.
  function markActiveTab(stripId, key) {
    Array.prototype.forEach.call($(stripId).querySelectorAll('[data-key]'), function (btn) {
      btn.classList.toggle('active', btn.getAttribute('data-key') === key);
    });
  }

  // Writes that leave an element alone when it already shows the value: a write, even of the
  // same text, makes the engine lay out and paint the page around it again, and most redraws
  // after a key change nothing but the field typed into.
  function setText(el, text) {
    const t = String(text);
    if (el.textContent !== t) el.textContent = t;
  }

  function setClass(el, className) {
    if (el.className !== className) el.className = className;
  }

  return {
    ICONS, state, activeTab, $, h, iconNode, rpc, rpcAnswer, rpcReply, replyWriteFailed, toastWriteFailure, errorText,
    rpcOrToast, rpcForList, showToast, exportedFileName, isBackdropOpen, markActiveTab,
    setText, setClass,
  };
})();
