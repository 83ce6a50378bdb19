// The lists every reply may carry (environments, collections, history, the active
// environment): which answer the page takes, when it must ask the backend again, and how
// a list of environments meets the edits the page has not saved yet.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  // Per list: a gate (the newest answer wins) and the calls on their way. An answer that
  // lost to a newer one, or one whose call overlapped another call for the same list (the
  // backend may have worked them in another order than they were answered), leaves the list
  // in doubt; once no call for it is on its way the page asks again (`resync`).
  function listBook() {
    const gates = L.answerGates();
    const flight = new Map();

    function lane(name) {
      let f = flight.get(name);
      if (!f) {
        f = { count: 0, doubt: false };
        flight.set(name, f);
      }
      return f;
    }

    // Tickets for a call about to start, one per list it may bring back.
    function start(names) {
      const tickets = {};
      names.forEach(function (name) {
        const f = lane(name);
        if (f.count > 0) f.doubt = true;
        f.count += 1;
        tickets[name] = gates.next(name);
      });
      return tickets;
    }

    // The call of `tickets` was answered, carrying the lists named in `carried` (none for a
    // failed call). `take`: the lists to apply now; `resync`: the page must ask again.
    function answer(tickets, carried) {
      const take = [];
      let resync = false;
      Object.keys(tickets || {}).forEach(function (name) {
        const f = lane(name);
        f.count = Math.max(0, f.count - 1);
        if (carried.indexOf(name) >= 0) {
          if (gates.take(name, tickets[name])) take.push(name);
          else f.doubt = true;
        }
        if (f.count === 0 && f.doubt) {
          f.doubt = false;
          resync = true;
        }
      });
      return { take: take, resync: resync };
    }

    // A list whose answer the page set aside (the user's own newer choice was on its way).
    function doubt(name) {
      lane(name).doubt = true;
    }

    // True when no call for the list is on its way and nothing left it in doubt.
    function settled(name) {
      const f = lane(name);
      return f.count === 0 && !f.doubt;
    }

    return { start: start, answer: answer, doubt: doubt, settled: settled };
  }

  const RESERVED = { id: true, variables: true };

  function same(a, b) {
    return JSON.stringify(a === undefined ? null : a) === JSON.stringify(b === undefined ? null : b);
  }

  function filledVars(env) {
    const vars = env && Array.isArray(env.variables) ? env.variables : [];
    return vars.filter(function (v) { return L.envVarFilled(v); });
  }

  // True when the page's copy of an environment differs from the backend's copy it last
  // took: rows left blank (the grid's trailing one) do not count.
  function environmentEdited(base, working) {
    if (!base || !working) return false;
    const strip = function (env) {
      const out = {};
      Object.keys(env).forEach(function (k) { if (k !== 'variables') out[k] = env[k]; });
      out.variables = filledVars(env);
      return JSON.stringify(out);
    };
    return strip(base) !== strip(working);
  }

  // Rows by key, with the n-th row of a repeated key as its own entry; rows without a key
  // are the page's own and are matched by nothing.
  function rowsByKey(vars) {
    const map = new Map();
    const seen = new Map();
    (Array.isArray(vars) ? vars : []).forEach(function (v) {
      const key = v && v.key != null ? String(v.key) : '';
      if (key === '') return;
      const n = seen.get(key) || 0;
      seen.set(key, n + 1);
      map.set(key + '\u0000' + n, v);
    });
    return map;
  }

  function keyIds(vars) {
    const seen = new Map();
    return (Array.isArray(vars) ? vars : []).map(function (v) {
      const key = v && v.key != null ? String(v.key) : '';
      if (key === '') return null;
      const n = seen.get(key) || 0;
      seen.set(key, n + 1);
      return key + '\u0000' + n;
    });
  }

  // Field by field: what the page changed since `base` is the page's, the rest is `incoming`'s.
  function mergeFields(base, working, incoming, skip) {
    const out = {};
    const keys = new Set(Object.keys(incoming || {}).concat(Object.keys(working || {})));
    keys.forEach(function (k) {
      if (skip && skip[k]) return;
      const mine = working ? working[k] : undefined;
      const before = base ? base[k] : undefined;
      const value = working && Object.prototype.hasOwnProperty.call(working, k) && !same(mine, before)
        ? mine : (incoming ? incoming[k] : undefined);
      if (value !== undefined) out[k] = value;
    });
    return out;
  }

  // One environment the page edits, met by the backend's newer copy: the page's changes since
  // `base` (the copy it last took) stay, in the page's row order; what the backend changed
  // meanwhile (a variable a send captured) is kept too, per variable and per field; variables
  // new on the backend come after the page's rows, before the blank last row.
  function mergeEnvironment(base, working, incoming) {
    const out = mergeFields(base, working, incoming, RESERVED);
    out.id = incoming.id;
    const baseRows = rowsByKey(base.variables);
    const newRows = rowsByKey(incoming.variables);
    const mineIds = keyIds(working.variables);
    const seen = new Set();
    const vars = [];
    (Array.isArray(working.variables) ? working.variables : []).forEach(function (row, i) {
      const id = mineIds[i];
      if (id === null) {
        vars.push(row);
        return;
      }
      seen.add(id);
      const before = baseRows.get(id);
      const theirs = newRows.get(id);
      if (!before) {
        vars.push(row);
      } else if (!theirs) {
        // Removed on the backend: gone, unless the page changed it since.
        if (!same(row, before)) vars.push(row);
      } else {
        vars.push(mergeFields(before, row, theirs, null));
      }
    });
    let tail = vars.length;
    while (tail > 0 && !L.envVarFilled(vars[tail - 1])) tail -= 1;
    const added = [];
    newRows.forEach(function (row, id) {
      if (!seen.has(id) && !baseRows.has(id)) added.push(row);
    });
    out.variables = vars.slice(0, tail).concat(added, vars.slice(tail));
    return out;
  }

  // The backend's list (`incoming`) as the page takes it: an environment the page edited
  // since it last took the backend's copy (`base`, by id) keeps those edits, merged with the
  // backend's copy; every other one is the backend's. One the backend no longer holds is gone.
  function mergeEnvironments(base, working, incoming) {
    const mine = Array.isArray(working) ? working : [];
    return (Array.isArray(incoming) ? incoming : []).map(function (env) {
      if (!env) return env;
      const b = base ? base[env.id] : null;
      const w = mine.find(function (e) { return e && e.id === env.id; });
      if (!b || !w || !environmentEdited(b, w)) return env;
      return mergeEnvironment(b, w, env);
    });
  }

  Object.assign(L, {
    listBook: listBook,
    environmentEdited: environmentEdited,
    mergeEnvironment: mergeEnvironment,
    mergeEnvironments: mergeEnvironments,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
