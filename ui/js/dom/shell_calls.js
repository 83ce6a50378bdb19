// What the desktop window asks of the page: the Edit menu's select all, undo and redo, and
// a save of what is not saved yet before the process ends.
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

  // The field being typed in gives up the focus first, so that what it commits on change is
  // saved too; resolves once the backend has answered every save.
  async function saveBeforeExit() {
    const el = document.activeElement;
    if (el && el !== document.body && typeof el.blur === 'function') el.blur();
    await Promise.all([Preview.flushWorkspaceSave(), EnvModal.flushEnvSave()]);
    return true;
  }

  return { editCommand, saveBeforeExit };
})();
