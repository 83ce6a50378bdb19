// The JSON graph's model: cards for containers with capped rows, fan-out branches and
// collapsed branches, the tidy-tree layout, edge curves, text matches, and the pan and
// zoom arithmetic. The card cap bounds every walk here.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.formatChildPath && typeof require === 'function') require('./json_tree.js');

  const G = {
    CARD_W: 268, COL_GAP: 86, HEAD: 28, ROW: 24, PAD: 4, SIB_GAP: 18,
    MAX_CARDS: 160, ARRAY_ROWS: 24, OBJECT_ROWS: 42, FAN_MAX: 20, MIN_SCALE: 0.22, MAX_SCALE: 2.2,
  };

  function isContainer(v) {
    return v !== null && typeof v === 'object';
  }

  function rowsOf(v, path) {
    const rows = [];
    if (!isContainer(v)) {
      rows.push({ key: 'value', kind: 'value', value: v });
      return rows;
    }
    if (Array.isArray(v)) {
      const n = Math.min(v.length, G.ARRAY_ROWS);
      for (let i = 0; i < n; i++) {
        const item = v[i];
        if (L.isNonEmptyContainer(item)) {
          rows.push({ key: '[' + i + ']', kind: 'branch', value: item, count: Array.isArray(item) ? item.length : Object.keys(item).length,
            isArray: Array.isArray(item), branchPath: L.formatChildPath(path, i, true), fan: null });
        } else rows.push({ key: '[' + i + ']', kind: 'value', value: item });
      }
      if (v.length > n) {
        rows.push({ key: '… +' + (v.length - n).toLocaleString() + ' items', kind: 'more', text: 'Use Table / Tree for all ' + v.length.toLocaleString() });
      }
    } else {
      const keys = Object.keys(v);
      const n = Math.min(keys.length, G.OBJECT_ROWS);
      for (let i = 0; i < n; i++) {
        const k = keys[i];
        const m = v[k];
        if (L.isNonEmptyContainer(m)) {
          const fan = Array.isArray(m) && m.length <= G.FAN_MAX && m.every(L.isNonEmptyContainer) ? m : null;
          rows.push({ key: k, kind: 'branch', value: m, count: Array.isArray(m) ? m.length : Object.keys(m).length,
            isArray: Array.isArray(m), branchPath: L.formatChildPath(path, k, false), fan: fan });
        } else rows.push({ key: k, kind: 'value', value: m });
      }
      if (keys.length > n) {
        rows.push({ key: '… +' + (keys.length - n).toLocaleString() + ' keys', kind: 'more', text: keys.length.toLocaleString() + ' total keys' });
      }
    }
    if (!rows.length) rows.push({ key: '(empty)', kind: 'value', value: v });
    return rows;
  }

  // Cards depth first, each card's children (with their subtrees) before the next row's.
  // The recursion is bounded by the card cap.
  function buildGraphCards(rootVal, collapsed) {
    const cards = [];
    const edges = [];
    const closed = collapsed || new Set();

    function make(title, path, v, depth) {
      if (cards.length >= G.MAX_CARDS) return null;
      const rows = rowsOf(v, path);
      const card = { id: cards.length, title: title, path: path, value: v, depth: depth, rows: rows,
        height: G.HEAD + rows.length * G.ROW + G.PAD, children: [], subtree: 0, x: depth * (G.CARD_W + G.COL_GAP), y: 0 };
      cards.push(card);
      rows.forEach(function (row, ri) {
        if (row.kind !== 'branch') return;
        row.open = !closed.has(row.branchPath);
        if (!row.open) return;
        const kids = row.fan
          ? row.fan.map(function (item, i) { return [row.key + '[' + i + ']', row.branchPath + '[' + i + ']', item]; })
          : [[row.key, row.branchPath, row.value]];
        kids.forEach(function (kid) {
          const child = make(kid[0], kid[1], kid[2], depth + 1);
          if (!child) return;
          card.children.push(child);
          edges.push({ from: card, row: ri, to: child });
        });
      });
      return card;
    }

    make('root', '$', rootVal, 0);
    layoutGraph(cards);
    return { cards: cards, edges: edges, bounds: graphBounds(cards) };
  }

  function layoutGraph(cards) {
    if (!cards.length) return;
    // Children always come after their parent, so one backwards pass is bottom up.
    for (let i = cards.length - 1; i >= 0; i--) {
      const c = cards[i];
      if (!c.children.length) {
        c.subtree = c.height;
        continue;
      }
      let sum = 0;
      c.children.forEach(function (k) { sum += k.subtree; });
      sum += G.SIB_GAP * (c.children.length - 1);
      c.subtree = Math.max(c.height, sum);
    }
    const stack = [{ card: cards[0], top: 0 }];
    while (stack.length) {
      const f = stack.pop();
      const c = f.card;
      c.y = f.top + (c.subtree - c.height) / 2;
      let sum = 0;
      c.children.forEach(function (k) { sum += k.subtree; });
      sum += G.SIB_GAP * Math.max(0, c.children.length - 1);
      let at = f.top + (c.subtree - sum) / 2;
      c.children.forEach(function (k) {
        stack.push({ card: k, top: at });
        at += k.subtree + G.SIB_GAP;
      });
    }
  }

  function graphBounds(cards) {
    let w = 0;
    let h = 0;
    cards.forEach(function (c) {
      w = Math.max(w, c.x + G.CARD_W);
      h = Math.max(h, c.y + c.height);
    });
    return { width: w + 48, height: h + 48 };
  }

  function edgePath(edge) {
    const x1 = edge.from.x + G.CARD_W;
    const y1 = edge.from.y + G.HEAD + 2 + edge.row * G.ROW + G.ROW / 2;
    const x2 = edge.to.x;
    const y2 = edge.to.y + G.HEAD / 2;
    const c = Math.max(36, Math.abs(x2 - x1) / 2);
    return 'M ' + x1 + ' ' + y1 + ' C ' + (x1 + c) + ' ' + y1 + ', ' + (x2 - c) + ' ' + y2 + ', ' + x2 + ' ' + y2;
  }

  function cardMatches(card, q) {
    if (!q) return false;
    if (String(card.title).toLowerCase().indexOf(q) >= 0) return true;
    return card.rows.some(function (r) {
      if (String(r.key).toLowerCase().indexOf(q) >= 0) return true;
      return r.kind === 'value' && r.value !== null && !isContainer(r.value) && String(r.value).toLowerCase().indexOf(q) >= 0;
    });
  }

  function clampScale(s) {
    return Math.min(G.MAX_SCALE, Math.max(G.MIN_SCALE, s));
  }

  // Zoom about a point of the stage, keeping the world point under it in place.
  function zoomAbout(view, factor, px, py) {
    const scale = clampScale(view.scale * factor);
    const ratio = scale / view.scale;
    return { scale: scale, x: px - (px - view.x) * ratio, y: py - (py - view.y) * ratio };
  }

  // The scale that fits the graph, centred vertically. A graph still taller than the stage at
  // the smallest scale is panned so that the root card (at the left, centred on its subtree)
  // sits in the middle of the stage, or shows its top when it is taller than the stage.
  function fitView(bounds, stageW, stageH, root) {
    if (!(stageW > 0) || !(stageH > 0)) return null;
    const s = Math.min(1, Math.max(0.25, Math.min((stageW - 40) / bounds.width, (stageH - 40) / bounds.height)));
    let y = Math.max(20, (stageH - bounds.height * s) / 2);
    if (root && bounds.height * s > stageH - 40) {
      y = root.height * s > stageH - 40 ? 20 - root.y * s : stageH / 2 - (root.y + root.height / 2) * s;
      y = Math.min(20, Math.max(stageH - 20 - bounds.height * s, y));
    }
    return { scale: s, x: 24, y: y };
  }

  // Pan that puts a card's centre at the centre of the stage at the current scale.
  function centreOn(card, scale, stageW, stageH) {
    return { scale: scale, x: stageW / 2 - (card.x + G.CARD_W / 2) * scale, y: stageH / 2 - (card.y + card.height / 2) * scale };
  }

  Object.assign(L, {
    GRAPH: G,
    buildGraphCards: buildGraphCards,
    graphEdgePath: edgePath,
    graphCardMatches: cardMatches,
    clampGraphScale: clampScale,
    zoomGraphAbout: zoomAbout,
    fitGraphView: fitView,
    centreGraphOn: centreOn,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
