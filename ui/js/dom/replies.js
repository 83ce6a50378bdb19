// The one way a reply's lists (environments, collections, history, the active environment)
// reach the page: every call that may bring one back takes its tickets before it starts
// (`call`, or `start` and `take`), and an answer is applied only when no newer one was taken
// already. A list left in doubt (an answer lost the race, or calls overlapped) is asked for
// again once no call for it is on its way. Environments meet the page's unsaved edits and
// keep them; the user's own choice of environment outranks what replies say meanwhile, and
// choices reach the backend one at a time, the newest last.
const Replies = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { state } = Core;

  const ALL = ['environments', 'collections', 'history', 'activeEnv'];
  const book = Logic.listBook();
  // The backend's copy of each environment as the page last took it: what an edit is told by.
  let envBase = {};
  const waiters = [];
  let resyncing = false;
  let resyncAgain = false;

  // The environment the user picked last, and the chain that sends one choice at a time.
  let chosenEnvId = null;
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
    noteEnvBase(state.environments);
  }

  function start(names) {
    return book.start(names);
  }

  // Applies the lists of the answer to the call of `tickets` that are still the newest;
  // `reply` null or without a list: that call brought nothing. Returns the names applied.
  function take(tickets, reply, fromChoice) {
    const names = Object.keys(tickets || {}).filter(function (name) { return carries(reply, name); });
    const out = book.answer(tickets, names);
    const applied = [];
    out.take.forEach(function (name) {
      if (apply(name, reply, fromChoice)) applied.push(name);
    });
    if (applied.indexOf('environments') >= 0 || applied.indexOf('activeEnv') >= 0) EnvModal.syncWithLists();
    if (out.resync) resync();
    wake();
    return applied;
  }

  function apply(name, reply, fromChoice) {
    if (name === 'environments') {
      state.environments = Logic.mergeEnvironments(envBase, state.environments, reply.environments);
      noteEnvBase(reply.environments);
    } else if (name === 'activeEnv') {
      // While the user's choice is on its way, it is what the page shows.
      if (choices.busy() && !fromChoice) {
        book.doubt('activeEnv');
        return false;
      }
      state.activeEnvId = reply.active_env_id || null;
    } else {
      state[name] = reply[name];
    }
    return true;
  }

  // A call made through the gates: `run` starts it and yields its reply (or null).
  async function call(names, run) {
    const tickets = start(names);
    let reply;
    try {
      reply = await run();
    } catch (err) {
      take(tickets, null);
      throw err;
    }
    take(tickets, reply);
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
    let reply = null;
    try {
      reply = await Core.rpc('/rpc/env/select', { env_id: envId });
    } catch (err) {
      Core.showToast('Could not switch environment: ' + Core.errorText(err), true);
    }
    // A newer choice follows: its answer is the one to show.
    if (chosenEnvId !== envId) take(tickets, null);
    else take(tickets, reply, true);
    return reply;
  }

  // Resolves once every choice made so far has reached the backend.
  function choicesLanded() {
    return choices.idle();
  }

  return { begin, start, take, call, current, chooseEnvironment, choicesLanded };
})();
