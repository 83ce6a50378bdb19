// What the desktop window asks of the page: the Edit menu's select all, undo and redo, and
// before the process ends, whether the keys typed before have all been handled and a save of
// what is not saved yet.
const ShellCalls = (function () {
  'use strict';

  const EDIT_COMMANDS = { selectAll: true, undo: true, redo: true };

  // The body editor holding a long text does these itself, as for their keys; elsewhere the
  // browser's own command runs.
  function editCommand(name) {
    if (!Object.prototype.hasOwnProperty.call(EDIT_COMMANDS, name)) return false;
    const el = document.activeElement;
    const box = el && typeof el.closest === 'function' ? el.closest('.code-box') : null;
    if (box && box.textarea === el && box.codeEditor && box.codeEditor.command(name)) return true;
    return document.execCommand(name);
  }

  // Before an exit the window sends this key behind every key it has given the page, then
  // asks whether it has come: its questions are not queued behind keys. A question is
  // answered "busy" after a while without the marker, so that the window goes on waiting
  // while keys are handled; with no key at all for longer, the marker is not coming (the view
  // dropped it).
  const KEYS_HANDLED_MARKER = 'Execute';
  const KEYS_BUSY_ANSWER_MS = 1000;
  const KEYS_STALLED_MS = 3000;
  let keysWait = null;

  function onAnyKey(ev) {
    const wait = keysWait;
    if (wait) wait.lastKeyAt = Date.now();
    if (ev.key !== KEYS_HANDLED_MARKER) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    if (wait) endKeysWait(wait);
  }
  window.addEventListener('keydown', onAnyKey, true);
  window.addEventListener('keyup', onAnyKey, true);

  function endKeysWait(wait) {
    wait.handled = true;
    const waiters = wait.waiters;
    wait.waiters = [];
    waiters.forEach(function (answer) { answer(); });
  }

  // True once the marker has come (`first` starts a wait for a new one), "busy" while the keys
  // before it are still being handled.
  function keysHandled(first) {
    if (first || !keysWait) keysWait = { handled: false, lastKeyAt: Date.now(), waiters: [] };
    const wait = keysWait;
    if (wait.handled) return Promise.resolve(true);
    return new Promise(function (resolve) {
      function answer() {
        clearTimeout(timer);
        resolve(true);
      }
      const timer = setTimeout(function () {
        wait.waiters = wait.waiters.filter(function (other) { return other !== answer; });
        if (Date.now() - wait.lastKeyAt < KEYS_STALLED_MS) {
          resolve('busy');
        } else {
          endKeysWait(wait);
          resolve(true);
        }
      }, KEYS_BUSY_ANSWER_MS);
      wait.waiters.push(answer);
    });
  }

  // The field being typed in gives up the focus first, so that what it commits on change is
  // saved too; every record the backend has not stored (a save waiting on its timer, one that
  // failed) is sent; resolves once the backend has answered every save.
  async function saveBeforeExit() {
    const el = document.activeElement;
    if (el && el !== document.body && typeof el.blur === 'function') el.blur();
    await Promise.all([Preview.flushWorkspaceSave(), EnvModal.saveBeforeExit()]);
    return true;
  }

  return { editCommand, keysHandled, saveBeforeExit };
})();
