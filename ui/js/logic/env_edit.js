// Editing environments in the environments dialog: the variable grid's trailing blank row,
// the records the dialog makes, and the chain that keeps saves in order.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  function blankEnvVar() {
    return { enabled: true, key: '', value: '', secret: false };
  }

  function envVarFilled(v) {
    return !!v && ((v.key != null && v.key !== '') || (v.value != null && v.value !== ''));
  }

  // The grid always ends in one row with an empty key and value. Returns whether a row
  // was added.
  function ensureTrailingBlankVar(vars) {
    if (vars.length === 0 || envVarFilled(vars[vars.length - 1])) {
      vars.push(blankEnvVar());
      return true;
    }
    return false;
  }

  function newEnvironmentRecord(environments, id) {
    const count = Array.isArray(environments) ? environments.length : 0;
    return { id: id, name: 'Env ' + (count + 1), variables: [blankEnvVar()] };
  }

  function envNameFromInput(value) {
    const name = String(value == null ? '' : value).trim();
    return name === '' ? 'Environment' : name;
  }

  // The body of an environment's save: the page's copy and, where the page has it, the
  // backend's copy its edits were made on, so that the backend applies just those edits to
  // what it holds (a variable a send captured meanwhile stays).
  function environmentSaveBody(env, base) {
    const body = { id: env.id, name: env.name, variables: env.variables };
    if (base && base.id === env.id) body.base = { id: base.id, name: base.name, variables: base.variables };
    return body;
  }

  // Saves run one at a time. A save asked for while another runs waits, and asks made in
  // the meantime for the same key fold into one, which `send` performs with the state of
  // that moment: the newest text is always sent last and no older reply can overtake it.
  // `request(key)` resolves with what `send(key)` returned for a save started after the ask.
  function makeSaveChain(send) {
    let running = false;
    const pending = new Map();
    const idleWaiters = [];

    function settleIdle() {
      if (running || pending.size > 0) return;
      idleWaiters.splice(0).forEach(function (w) { w(); });
    }

    function pump() {
      if (running || pending.size === 0) return;
      const first = pending.entries().next().value;
      pending.delete(first[0]);
      running = true;
      Promise.resolve().then(function () { return send(first[0]); }).then(function (value) {
        running = false;
        first[1].resolve(value);
        pump();
        settleIdle();
      }, function (err) {
        running = false;
        first[1].reject(err);
        pump();
        settleIdle();
      });
    }

    function request(key) {
      let waiter = pending.get(key);
      if (!waiter) {
        waiter = {};
        waiter.promise = new Promise(function (resolve, reject) {
          waiter.resolve = resolve;
          waiter.reject = reject;
        });
        pending.set(key, waiter);
      }
      pump();
      return waiter.promise;
    }

    function idle() {
      return new Promise(function (resolve) {
        idleWaiters.push(resolve);
        settleIdle();
      });
    }

    return {
      request: request,
      idle: idle,
      busy: function () { return running || pending.size > 0; },
    };
  }

  Object.assign(L, {
    blankEnvVar: blankEnvVar,
    envVarFilled: envVarFilled,
    ensureTrailingBlankVar: ensureTrailingBlankVar,
    newEnvironmentRecord: newEnvironmentRecord,
    envNameFromInput: envNameFromInput,
    environmentSaveBody: environmentSaveBody,
    makeSaveChain: makeSaveChain,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
