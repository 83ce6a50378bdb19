// Overlapping calls whose replies draw or store the same thing.
// - latestGate: only the newest call's reply may draw (a preview that a newer one replaces).
// - answerGate: a reply is taken unless a call started after it has been answered already, so
//   an old answer that arrives late never overwrites a newer one; `answerGates` keeps one gate
//   per name (a list, a tab's result).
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

  function answerGate() {
    let issued = 0;
    let answered = 0;
    return {
      // A ticket for a call about to start.
      next: function () {
        issued += 1;
        return issued;
      },
      // True when the answer to `ticket` is the newest so far; it then becomes the newest.
      take: function (ticket) {
        if (ticket < answered) return false;
        answered = ticket;
        return true;
      },
      // True while a call started after the newest answer is still on its way.
      waiting: function () {
        return issued > answered;
      },
    };
  }

  function answerGates() {
    const gates = new Map();
    function gate(name) {
      let g = gates.get(name);
      if (!g) {
        g = answerGate();
        gates.set(name, g);
      }
      return g;
    }
    return {
      next: function (name) { return gate(name).next(); },
      take: function (name, ticket) { return gate(name).take(ticket); },
      waiting: function (name) { return gate(name).waiting(); },
    };
  }

  Object.assign(L, { latestGate: latestGate, answerGate: answerGate, answerGates: answerGates });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
