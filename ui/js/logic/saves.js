// The saves the page makes by itself (environments, open tabs): what an answer says, and how
// a failure is told and made again; and what the page shows of the records the backend holds
// but has not written to disk. A save is pending until the backend has taken it.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const RETRY_FIRST_MS = 1000;
  const RETRY_MAX_MS = 16000;
  // How long a save may wait for its answer. The backend answers one in well under a second;
  // one not answered by then counts as not taken, so that nothing waiting on it waits for ever.
  const SAVE_ANSWER_MS = 15000;
  const NO_ANSWER = 'no answer within ' + SAVE_ANSWER_MS / 1000 + ' s';

  function text(v) {
    return typeof v === 'string' && v !== '' ? v : null;
  }

  // A reason without the paths in it: the same failure of another file is the same kind.
  function withoutPaths(why) {
    return String(why).replace(/\S*\/\S*/g, '…');
  }

  // What one save's answer says. `answer`: {status, reply}, or {error} when no reply came (the
  // call aborted, an answer that is not JSON); `accepted(reply)`: the route's own sign of
  // success. A change the backend took but could not write ("save_error") is taken: the
  // backend writes it again itself. `again`: worth making again as it is; a call the backend
  // refused as sent (4xx: not JSON, too large) would be refused again. `kind`: the failure
  // without what differs between files, so that it is told once while it lasts.
  function saveAnswer(answer, accepted) {
    const a = answer || {};
    if (a.error != null) return { stored: false, again: true, why: String(a.error), kind: 'no reply' };
    const r = a.reply && typeof a.reply === 'object' ? a.reply : {};
    const status = typeof a.status === 'number' ? a.status : 0;
    const ok = status >= 200 && status < 300;
    if (ok && accepted(r)) return { stored: true, again: false, why: null, kind: null };
    const why = text(r.save_error) || text(r.error) || (ok ? 'no reason given' : 'HTTP ' + status);
    let kind;
    if (status === 503) kind = 'busy';
    else if (status >= 500) kind = 'HTTP ' + status;
    else if (status >= 400) kind = 'refused: ' + withoutPaths(why);
    else kind = 'not taken: ' + withoutPaths(why);
    return { stored: false, again: !(status >= 400 && status < 500), why: why, kind: kind };
  }

  // Resolves true when `promise` settles within `ms`, false when the time runs out first.
  function inTime(promise, ms) {
    return new Promise(function (resolve) {
      const timer = setTimeout(function () { resolve(false); }, ms);
      const settled = function () {
        clearTimeout(timer);
        resolve(true);
      };
      Promise.resolve(promise).then(settled, settled);
    });
  }

  // The failures of one thing saved (an environment, the open tabs), `again` making its save
  // once more. `failed(outcome)` (from saveAnswer) says whether to tell it: when its saves
  // start failing or fail in another way, not again at each try; and, where it is worth it,
  // makes the save again after a while, longer each time. `stored()` ends the run of
  // failures; `failing()` is the last failure's reason while the run lasts.
  function saveRetry(again) {
    let failure = null;
    let delay = 0;
    let timer = null;
    function cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    }
    return {
      failed: function (outcome) {
        const kind = outcome.kind == null ? outcome.why : outcome.kind;
        const tell = failure === null || kind !== failure.kind;
        failure = { kind: kind, why: outcome.why };
        delay = delay ? Math.min(delay * 2, RETRY_MAX_MS) : RETRY_FIRST_MS;
        cancel();
        if (outcome.again) {
          timer = setTimeout(function () {
            timer = null;
            again();
          }, delay);
        }
        return tell;
      },
      stored: function () {
        failure = null;
        delay = 0;
        cancel();
      },
      failing: function () {
        return failure === null ? null : failure.why;
      },
    };
  }

  // The backend's set of records not written to disk, as a reply tells it ("unwritten"):
  // {count, reason} and, when the reply lists them, `items` ({kind, name, cause, reason,
  // waits_for}: each record held); null when the reply does not say.
  function unwrittenOf(reply) {
    const u = reply && typeof reply === 'object' ? reply.unwritten : null;
    if (!u || typeof u !== 'object' || typeof u.count !== 'number' || !(u.count >= 0)) return null;
    const out = { count: Math.floor(u.count), reason: typeof u.reason === 'string' ? u.reason : '' };
    if (Array.isArray(u.items)) {
      out.items = u.items.filter(function (i) { return i && typeof i === 'object'; }).map(function (i) {
        const item = {
          kind: typeof i.kind === 'string' ? i.kind : '', name: typeof i.name === 'string' ? i.name : null,
          cause: typeof i.cause === 'string' ? i.cause : '', reason: typeof i.reason === 'string' ? i.reason : '',
        };
        if (typeof i.waits_for === 'string') item.waits_for = i.waits_for;
        return item;
      });
    }
    return out;
  }

  // True when the backend took a change it could not write ("save_error"), and holds it in
  // that set to write it itself: the change is the backend's to save now, no longer the
  // page's. A refusal (an error, "ok": false) took nothing.
  function takenNotWritten(reply) {
    const r = reply && typeof reply === 'object' ? reply : {};
    const u = unwrittenOf(r);
    return typeof r.save_error === 'string' && r.save_error !== '' && r.ok !== false &&
      !(typeof r.error === 'string' && r.error !== '') && !!u && u.count > 0;
  }

  // What the page shows of that set, from replies that may come back in another order than
  // their calls went out: `start()` numbers a call as it goes out, `take(call, u)` applies
  // what its reply said and returns whether the shown set changed. A set that is not empty is
  // shown as it comes (the next look corrects an old one); all written is believed only from
  // a call that went out after the page heard of the failure, which an older reply may not
  // know of yet.
  function unwrittenBook() {
    let calls = 0;
    let heardAt = 0;
    let shown = { count: 0, reason: '' };
    return {
      start: function () {
        calls += 1;
        return calls;
      },
      take: function (call, u) {
        if (!u) return false;
        if (u.count === 0 && call <= heardAt) return false;
        if (u.count > 0) heardAt = calls;
        const changed = JSON.stringify(u) !== JSON.stringify(shown);
        shown = JSON.parse(JSON.stringify(u));
        return changed;
      },
      shown: function () {
        return JSON.parse(JSON.stringify(shown));
      },
    };
  }

  // How many held records the notice names; the rest are counted.
  const NOTICE_NAMED = 3;
  const NOTICE_NAME_CHARS = 40;

  function shortName(name) {
    const t = String(name);
    return t.length > NOTICE_NAME_CHARS ? t.slice(0, NOTICE_NAME_CHARS - 1) + '…' : t;
  }

  // A held record as the user knows it.
  function heldLabel(item) {
    let label;
    if (item.kind === 'history') label = 'the history';
    else if (item.kind === 'workspace') label = 'the open tabs';
    else if (item.kind === 'collection' || item.kind === 'environment') {
      label = item.name !== null ? item.kind + ' "' + shortName(item.name) + '"' : 'a ' + item.kind;
    } else label = 'a record';
    if (item.waits_for !== undefined) label += ' (waits for "' + shortName(item.waits_for) + '")';
    return label;
  }

  // Why a record is held, in the system's own words, without the file's path where the
  // backend could take it out.
  function heldCause(item) {
    return item.cause || item.reason;
  }

  function sentence(text) {
    return /[.!?]$/.test(text) ? text : text + '.';
  }

  // The lasting notice of that set; null when all is written. It names what is held (the
  // first few, the rest counted), says why once when all share the reason and else for each,
  // and what becomes of them.
  function unwrittenText(u) {
    if (!u || !(u.count > 0)) return null;
    const them = u.count === 1 ? 'it' : 'them';
    const head = 'Not saved to disk yet (' + u.count + ')';
    const tail = ' Sorvel saves ' + them + ' as soon as it can; quitting now loses ' + them + '.';
    const items = Array.isArray(u.items) ? u.items : [];
    if (items.length === 0) return sentence(u.reason ? head + ': ' + u.reason : head) + tail;
    // A record waiting for another is held by that one's failure: it brings no reason of its own.
    const causes = [];
    items.forEach(function (item) {
      const cause = heldCause(item);
      if (item.waits_for === undefined && cause && causes.indexOf(cause) < 0) causes.push(cause);
    });
    const shared = causes.length <= 1;
    const named = items.slice(0, NOTICE_NAMED).map(function (item) {
      const cause = heldCause(item);
      return heldLabel(item) + (!shared && item.waits_for === undefined && cause ? ': ' + cause : '');
    });
    if (items.length > NOTICE_NAMED) named.push('and ' + (items.length - NOTICE_NAMED) + ' more');
    const list = named.join(shared ? ', ' : '; ');
    return sentence(head + ': ' + list + (shared && causes.length ? ' — ' + causes[0] : '')) + tail;
  }

  // Each held record with the whole text of its failure, one a line ('' when the reply did
  // not list them): what the notice leaves out.
  function unwrittenDetail(u) {
    const items = u && Array.isArray(u.items) ? u.items : [];
    return items.map(function (item) { return heldLabel(item) + ': ' + (item.reason || item.cause); }).join('\n');
  }

  Object.assign(L, {
    SAVE_ANSWER_MS: SAVE_ANSWER_MS, NO_ANSWER: NO_ANSWER, inTime: inTime, saveAnswer: saveAnswer, saveRetry: saveRetry,
    unwrittenOf: unwrittenOf, takenNotWritten: takenNotWritten, unwrittenBook: unwrittenBook, unwrittenText: unwrittenText,
    unwrittenDetail: unwrittenDetail,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
