// Resizer maths: the sidebar width and the request pane's share of the panes.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const SIDEBAR_MIN = 190;
  const SIDEBAR_MAX = 400;
  const PANE_MIN_PCT = 28;
  const PANE_MAX_PCT = 72;

  function clamp(v, lo, hi) {
    return Math.min(hi, Math.max(lo, v));
  }

  function clampSidebarWidth(x) {
    return clamp(Number(x) || 0, SIDEBAR_MIN, SIDEBAR_MAX);
  }

  // Pointer x within a container [left, left + width] as a clamped percentage.
  function paneWidthPercent(clientX, left, width) {
    if (!(width > 0)) return 50;
    return clamp(((Number(clientX) || 0) - left) / width * 100, PANE_MIN_PCT, PANE_MAX_PCT);
  }

  Object.assign(L, {
    SIDEBAR_MIN: SIDEBAR_MIN,
    SIDEBAR_MAX: SIDEBAR_MAX,
    PANE_MIN_PCT: PANE_MIN_PCT,
    PANE_MAX_PCT: PANE_MAX_PCT,
    clampSidebarWidth: clampSidebarWidth,
    paneWidthPercent: paneWidthPercent,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
