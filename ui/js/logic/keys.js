// Keyboard shortcuts as a table from key to action, and the platform's key-cap labels.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  // "Cmd" is the Meta key or the Control key on every platform; letters ignore Shift.
  const CMD_KEYS = {
    k: 'togglePalette',
    enter: 'send',
    s: 'save',
    t: 'newTab',
    w: 'closeTab',
    l: 'selectUrl',
  };

  function shortcutAction(ev) {
    const e = ev || {};
    const key = String(e.key == null ? '' : e.key).toLowerCase();
    if (key === 'escape') return 'escape';
    if (!(e.metaKey || e.ctrlKey)) return null;
    return Object.prototype.hasOwnProperty.call(CMD_KEYS, key) ? CMD_KEYS[key] : null;
  }

  function isMacUserAgent(ua) {
    return String(ua == null ? '' : ua).indexOf('Mac') >= 0;
  }

  function shortcutLabels(ua) {
    if (isMacUserAgent(ua)) {
      return { cmdK: '⌘K', save: '⌘S', paletteTitle: 'Command Palette (⌘K)', newTabTitle: 'New Request (⌘T)' };
    }
    return { cmdK: 'Ctrl+K', save: 'Ctrl+S', paletteTitle: 'Command Palette (Ctrl+K)', newTabTitle: 'New Request (Ctrl+T)' };
  }

  Object.assign(L, {
    CMD_KEYS: CMD_KEYS,
    shortcutAction: shortcutAction,
    isMacUserAgent: isMacUserAgent,
    shortcutLabels: shortcutLabels,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
