// Command palette: the fuzzy score of a query against a text, and the ranking and cut of
// the palette's entries. Pure functions over plain entry records.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const PALETTE_LIMIT = 30;

  // A substring scores by how early it occurs; otherwise the query's characters taken in
  // order score 10 each, and a query not taken whole scores 0.
  function fuzzyScore(query, text) {
    const q = String(query == null ? '' : query).toLowerCase();
    if (q === '') return 1;
    const t = String(text == null ? '' : text).toLowerCase();
    const at = t.indexOf(q);
    if (at >= 0) return 100 - at;
    const qs = Array.from(q);
    let qi = 0;
    let score = 0;
    for (const ch of t) {
      if (qi < qs.length && ch === qs[qi]) {
        score += 10;
        qi += 1;
      }
    }
    return qi === qs.length ? score : 0;
  }

  function entryScore(query, entry) {
    const e = entry || {};
    let best = fuzzyScore(query, e.label);
    if (e.hint) best = Math.max(best, fuzzyScore(query, e.hint));
    if (e.method) best = Math.max(best, fuzzyScore(query, e.method));
    return best;
  }

  // The entries to show for a query: scored above 0, best first (build order among equal
  // scores; build order without a query), at most `limit`.
  function rankPaletteEntries(entries, query, limit) {
    const q = String(query == null ? '' : query).trim();
    const max = limit === undefined ? PALETTE_LIMIT : limit;
    const scored = [];
    (Array.isArray(entries) ? entries : []).forEach(function (entry, order) {
      const score = entryScore(q, entry);
      if (score > 0) scored.push({ entry: entry, score: score, order: order });
    });
    if (q !== '') {
      scored.sort(function (a, b) { return b.score - a.score || a.order - b.order; });
    }
    return scored.slice(0, max).map(function (s) { return s.entry; });
  }

  // Rows with a group heading before the first entry of each group (only without a query).
  function paletteRowsWithHeadings(shown, query) {
    const rows = [];
    const withHeadings = String(query == null ? '' : query).trim() === '';
    let group = null;
    shown.forEach(function (entry, idx) {
      if (withHeadings && entry.group !== group) {
        group = entry.group;
        rows.push({ heading: group });
      }
      rows.push({ entry: entry, index: idx });
    });
    return rows;
  }

  // Arrow keys move the highlight by one and wrap at both ends.
  function wrapIndex(idx, delta, count) {
    if (!(count > 0)) return 0;
    const cur = Number.isInteger(idx) ? idx : 0;
    return ((cur + delta) % count + count) % count;
  }

  function modifierText(ua) {
    return String(ua == null ? '' : ua).indexOf('Mac') >= 0 ? '⌘' : 'Ctrl+';
  }

  Object.assign(L, {
    PALETTE_LIMIT: PALETTE_LIMIT,
    fuzzyScore: fuzzyScore,
    paletteEntryScore: entryScore,
    rankPaletteEntries: rankPaletteEntries,
    paletteRowsWithHeadings: paletteRowsWithHeadings,
    wrapIndex: wrapIndex,
    modifierText: modifierText,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
