// Command palette: the fuzzy score of a query against a text, and the ranking and cut of
// the palette's entries. Pure functions over plain entry records.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const PALETTE_LIMIT = 30;

  function lower(v) {
    return String(v == null ? '' : v).toLowerCase();
  }

  // A substring scores by how early it occurs; otherwise the query's characters taken in
  // order score 10 each, and a query not taken whole scores 0. The two kinds are not
  // comparable by score alone: a long query found scattered outscores any substring, so the
  // ranking puts substrings first (entryMatch).
  function fuzzyScore(query, text) {
    const q = lower(query);
    if (q === '') return 1;
    const t = lower(text);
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

  // An entry's best match over its label, hint and method: { asWritten, score }, where
  // asWritten says the query occurs in that text as typed (case aside). Only texts scoring
  // above 0 count; one where the query is found as written beats any where it is found only
  // scattered, then the higher score wins.
  function entryMatch(query, entry) {
    const e = entry || {};
    const q = lower(query);
    let best = { asWritten: false, score: 0 };
    [e.label, e.hint, e.method].forEach(function (text, idx) {
      if (idx > 0 && !text) return;
      const score = fuzzyScore(query, text);
      if (score <= 0) return;
      const asWritten = q !== '' && lower(text).indexOf(q) >= 0;
      if (asWritten !== best.asWritten ? asWritten : score > best.score) best = { asWritten: asWritten, score: score };
    });
    return best;
  }

  // The entries to show for a query: scored above 0, best first (a query found as written
  // before one found scattered, then by score; build order among equals; build order without
  // a query), at most `limit`.
  function rankPaletteEntries(entries, query, limit) {
    const q = String(query == null ? '' : query).trim();
    const max = limit === undefined ? PALETTE_LIMIT : limit;
    const scored = [];
    (Array.isArray(entries) ? entries : []).forEach(function (entry, order) {
      const match = entryMatch(q, entry);
      if (match.score > 0) scored.push({ entry: entry, asWritten: match.asWritten, score: match.score, order: order });
    });
    if (q !== '') {
      scored.sort(function (a, b) {
        return (b.asWritten - a.asWritten) || b.score - a.score || a.order - b.order;
      });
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
    rankPaletteEntries: rankPaletteEntries,
    paletteRowsWithHeadings: paletteRowsWithHeadings,
    wrapIndex: wrapIndex,
    modifierText: modifierText,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
