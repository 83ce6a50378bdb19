// The one way a reply's lists (environments, collections, history, the active environment)
// reach the page: every call that may bring one back takes its tickets before it starts
// (`call`, or `start` and `take`), and an answer is applied only when no newer one was taken
// already. A list left in doubt (an answer lost the race, or calls overlapped) is asked for
// again once no call for it is on its way. Environments meet the page's unsaved edits and
// keep them: an environment's own save coming back is measured against the copy it sent, so
// that it undoes nothing typed since; while a save is on its way, what other calls say of the
// environments is set aside and asked for again. The user's own choice of environment
// outranks what replies say meanwhile; choices reach the backend one at a time, the newest
// last, and one the backend did not take is undone on screen.
const Replies = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { state } = Core;

  const ALL = ['environments', 'collections', 'history', 'activeEnv'];
  const book = Logic.listBook();
  // The backend's copy of each environment as the page last took it: what an edit is told by.
  let envBase = {};
  // Environment saves on their way.
  let envSavesOut = 0;
  const waiters = [];
  let resyncing = false;
  let resyncAgain = false;

  // The environment the user picked last, the backend's active one as the page last took it,
  // and the chain that sends one choice at a time.
  let chosenEnvId = null;
  let backendActiveId = null;
  const choices = Logic.makeSaveChain(sendChoice);

  function carries(reply, name) {
    if (!reply || typeof reply !== 'object') return false;
    if (name === 'activeEnv') return Object.prototype.hasOwnProperty.call(reply, 'active_env_id');
    return Array.isArray(reply[name]);
  }

  function noteEnvBase(list) {
    envBase = {};
    list.forEach(function (env) {
      if (env && env.id) envBase[env.id] = Logic.deepCopy(env);
    });
  }

  // The lists of the first snapshot, before any other call.
  function begin(reply) {
    state.collections = Array.isArray(reply.collections) ? reply.collections : [];
    state.environments = Array.isArray(reply.environments) ? reply.environments : [];
    state.history = Array.isArray(reply.history) ? reply.history : [];
    state.activeEnvId = reply.active_env_id || null;
    backendActiveId = state.activeEnvId;
    noteEnvBase(state.environments);
  }

  // The backend's copy of an environment that the page's edits are measured against.
  function envBaseOf(id) {
    return envBase[id] ? Logic.deepCopy(envBase[id]) : null;
  }

  // True when the page holds edits of the environment the backend does not have.
  function envEdited(env) {
    return !!env && Logic.environmentEdited(envBase[env.id], env);
  }

  function start(names) {
    return book.start(names);
  }

  // Applies the lists of the answer to the call of `tickets` that are still the newest;
  // `reply` null or without a list: that call brought nothing. `how`: the page's own call
  // whose reply this is ({from: 'choice'}, or {from: 'envSave', sent: the copy it sent}).
  // Returns the names applied.
  function take(tickets, reply, how) {
    const from = how && how.from;
    if (from === 'envSave') envSavesOut -= 1;
    const carried = Object.keys(tickets || {}).filter(function (name) { return carries(reply, name); });
    // Set aside before the gate: a list set aside does not count as the newest answer.
    const aside = carried.filter(function (name) { return setAside(name, from); });
    aside.forEach(function (name) { book.doubt(name); });
    const names = carried.filter(function (name) { return aside.indexOf(name) < 0; });
    const out = book.answer(tickets, names);
    const applied = [];
    out.take.forEach(function (name) {
      if (apply(name, reply, how)) applied.push(name);
    });
    if (applied.indexOf('environments') >= 0 || applied.indexOf('activeEnv') >= 0) EnvModal.syncWithLists();
    if (out.resync) resync();
    wake();
    return applied;
  }

  // What a call other than the page's own says of the environments, while a save of one is
  // on its way, may or may not hold that save: merged, it could undo a key typed since. Of
  // the active environment, while the user's choice is on its way, that choice is what shows.
  function setAside(name, from) {
    if (name === 'environments') return envSavesOut > 0 && from !== 'envSave';
    if (name === 'activeEnv') return choices.busy() && from !== 'choice';
    return false;
  }

  function apply(name, reply, how) {
    if (name === 'environments') {
      // An environment's own save coming back is told by the copy the page sent: what the
      // page changed since stays, and what it sent is no change of the backend's.
      let bases = envBase;
      if (how && how.from === 'envSave' && how.sent) {
        bases = Object.assign({}, envBase);
        bases[how.sent.id] = how.sent;
      }
      state.environments = Logic.mergeEnvironments(bases, state.environments, reply.environments);
      noteEnvBase(reply.environments);
    } else if (name === 'activeEnv') {
      state.activeEnvId = reply.active_env_id || null;
      backendActiveId = state.activeEnvId;
    } else {
      state[name] = reply[name];
    }
    return true;
  }

  // A call made through the gates: `run` starts it and yields its reply (or null); `how` as
  // for `take`.
  async function call(names, run, how) {
    if (how && how.from === 'envSave') envSavesOut += 1;
    const tickets = start(names);
    let reply;
    try {
      reply = await run();
    } catch (err) {
      take(tickets, null, how);
      throw err;
    }
    take(tickets, reply, how);
    return reply;
  }

  // Asks the backend for every list again; what it brings is drawn.
  async function resync() {
    if (resyncing) {
      resyncAgain = true;
      return;
    }
    resyncing = true;
    let applied = [];
    try {
      const tickets = start(ALL);
      let reply = null;
      try {
        reply = await Core.rpc('/rpc/bootstrap');
      } catch (err) {
        reply = null;
      }
      applied = take(tickets, reply && typeof reply.error !== 'string' ? reply : null);
    } finally {
      resyncing = false;
    }
    wake();
    if (applied.length) {
      Chrome.renderChromeBar();
      Regions.renderSidebarRegion();
      Preview.schedulePreview();
    }
    if (resyncAgain) {
      resyncAgain = false;
      resync();
    }
  }

  // Resolves once the list is the backend's: no call for it on its way, nothing in doubt.
  function current(name) {
    return new Promise(function (resolve) {
      waiters.push({ name: name, resolve: resolve });
      wake();
    });
  }

  function wake() {
    for (let i = 0; i < waiters.length; i++) {
      const w = waiters[i];
      if (book.settled(w.name) && !resyncing) {
        waiters.splice(i, 1);
        i -= 1;
        w.resolve();
      }
    }
  }

  // The user picks an environment: the page shows it at once; the backend is told in order.
  function chooseEnvironment(envId) {
    chosenEnvId = envId || null;
    state.activeEnvId = chosenEnvId;
    return choices.request('choice');
  }

  async function sendChoice() {
    const envId = chosenEnvId;
    const tickets = start(['activeEnv']);
    const answer = await Core.rpcAnswer('/rpc/env/select', { env_id: envId });
    const reply = answer.reply;
    const landed = !answer.error && answer.status < 400 && carries(reply, 'activeEnv');
    // A newer choice follows: its answer is the one to show.
    if (chosenEnvId !== envId) {
      take(tickets, null);
      return reply;
    }
    if (landed) {
      Core.toastWriteFailure(reply);
      take(tickets, reply, { from: 'choice' });
      return reply;
    }
    // The backend keeps the environment it had: the page shows that one again, and asks the
    // backend which it is once this answer is in.
    chosenEnvId = backendActiveId;
    state.activeEnvId = backendActiveId;
    book.doubt('activeEnv');
    take(tickets, null);
    const why = answer.error || (reply && typeof reply.error === 'string' && reply.error) || 'HTTP ' + answer.status;
    Core.showToast('Could not switch environment: ' + why, true);
    Chrome.renderChromeBar();
    EnvModal.syncWithLists();
    Preview.schedulePreview();
    return reply;
  }

  // Resolves once every choice made so far has reached the backend.
  function choicesLanded() {
    return choices.idle();
  }

  // True while a choice is on its way or waits for one.
  function choicePending() {
    return choices.busy();
  }

  return { begin, start, take, call, current, envBaseOf, envEdited, chooseEnvironment, choicesLanded, choicePending };
})();
