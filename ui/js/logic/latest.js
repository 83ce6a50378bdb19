// Overlapping calls whose replies draw the same place: only the newest call's reply may
// draw, so a slow early reply never overwrites a later one.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  function latestGate() {
    let current = 0;
    return {
      // A ticket for a call about to start.
      next: function () {
        current += 1;
        return current;
      },
      isLatest: function (ticket) {
        return ticket === current;
      },
    };
  }

  Object.assign(L, { latestGate: latestGate });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
