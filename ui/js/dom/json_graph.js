// The "Graph" view: containers as cards joined by curved edges on a dotted stage that pans
// and zooms, collapsible branches kept on the tab, selection into the path bar, and plain
// text search that marks cards and brings the first match into view.
const JsonGraph = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { h } = Core;

  const SVG_NS = 'http://www.w3.org/2000/svg';

  function graphRowNode(row, q) {
    const el = h('div', { className: 'g-row' });
    const key = h('span', { className: 'g-key', title: row.key });
    key.appendChild(JsonViewCommon.markedText(row.key, q));
    el.appendChild(key);
    if (row.kind === 'more') {
      el.appendChild(h('span', { className: 'g-more', text: row.text }));
    } else if (row.kind === 'branch') {
      const label = (row.isArray ? '[' + row.count + ']' : '{' + row.count + '}') + ' ' + (row.open ? '−' : '+');
      el.appendChild(h('button', { className: 'g-toggle', type: 'button', 'data-branch': row.branchPath, text: label,
        title: row.open ? 'Collapse branch' : 'Expand branch' }));
      if (row.open) el.appendChild(h('span', { className: 'g-port out' }));
    } else {
      const v = row.value;
      let text;
      if (v !== null && typeof v === 'object') text = Array.isArray(v) ? '[]' : '{}';
      else text = typeof v === 'string' ? '"' + v + '"' : String(v);
      const val = h('span', { className: 'g-val ' + JsonViewCommon.scalarClass(v), title: typeof v === 'string' ? v : null });
      if (v === null || typeof v === 'object') val.textContent = text;
      else val.appendChild(JsonViewCommon.markedText(text, q));
      el.appendChild(val);
    }
    return el;
  }

  function mountJsonGraphExplorer(content, tab, rootJson, filterInputEl) {
    if (!(tab.graphCollapsedSet instanceof Set)) tab.graphCollapsedSet = new Set();
    const G = Logic.GRAPH;
    const stage = h('div', { className: 'graph-stage', id: 'jsonGraphStage' });
    const world = h('div', { className: 'graph-world' });
    const edgesSvg = document.createElementNS(SVG_NS, 'svg');
    edgesSvg.setAttribute('class', 'graph-edges');
    world.appendChild(edgesSvg);
    const cardLayer = h('div', { className: 'graph-cards' });
    world.appendChild(cardLayer);
    stage.appendChild(world);
    const pct = h('button', { className: 'g-zoom-pct', type: 'button', title: 'Reset 100%', text: '100%' });
    const zoomBox = h('div', { className: 'graph-zoom' }, [
      h('button', { type: 'button', title: 'Zoom out', text: '−', onclick: function () { setView({ scale: Math.max(G.MIN_SCALE, view.scale / 1.2), x: view.x, y: view.y }); } }),
      pct,
      h('button', { type: 'button', title: 'Zoom in', text: '+', onclick: function () { setView({ scale: Math.min(G.MAX_SCALE, view.scale * 1.2), x: view.x, y: view.y }); } }),
      h('button', { type: 'button', title: 'Fit graph to view', text: 'Fit', onclick: fit }),
    ]);
    pct.addEventListener('click', function () { setView({ scale: 1, x: 24, y: 24 }); });
    stage.appendChild(zoomBox);
    content.appendChild(h('div', { className: 'json-explorer-box graph-box' }, [stage]));
    const pathBar = JsonViewCommon.makePathBar({ valueMessage: 'Copied node value' });
    content.appendChild(pathBar.el);

    const resp = tab.response;
    let view = { scale: 1, x: 24, y: 24 };
    let graph = null;
    let selectedPath = '$';
    let filter = String(tab.respFilter || '').trim().toLowerCase();
    const cardEls = new Map();

    function setView(v) {
      view = v;
      world.style.transform = 'translate(' + v.x + 'px,' + v.y + 'px) scale(' + v.scale + ')';
      pct.textContent = Math.round(v.scale * 100) + '%';
    }

    function fit() {
      if (!graph) return;
      const f = Logic.fitGraphView(graph.bounds, stage.clientWidth, stage.clientHeight, graph.cards[0]);
      if (f) setView(f);
    }

    function markSelection() {
      cardEls.forEach(function (el, card) { el.classList.toggle('selected', card.path === selectedPath); });
      Array.prototype.forEach.call(edgesSvg.childNodes, function (p, i) {
        const e = graph.edges[i];
        p.setAttribute('class', 'g-edge' + (e.from.path === selectedPath || e.to.path === selectedPath ? ' sel' : ''));
      });
    }

    function select(card) {
      selectedPath = card.path;
      pathBar.set(card.path, card.value);
      markSelection();
    }

    function build() {
      graph = Logic.buildGraphCards(rootJson, tab.graphCollapsedSet);
      cardEls.clear();
      cardLayer.textContent = '';
      edgesSvg.textContent = '';
      edgesSvg.setAttribute('width', graph.bounds.width);
      edgesSvg.setAttribute('height', graph.bounds.height);
      world.style.width = graph.bounds.width + 'px';
      world.style.height = graph.bounds.height + 'px';
      graph.edges.forEach(function (e) {
        const p = document.createElementNS(SVG_NS, 'path');
        p.setAttribute('d', Logic.graphEdgePath(e));
        edgesSvg.appendChild(p);
      });
      let firstMatch = null;
      graph.cards.forEach(function (card) {
        const matched = Logic.graphCardMatches(card, filter);
        if (matched && !firstMatch) firstMatch = card;
        const head = h('div', { className: 'g-head' });
        const title = h('span', { className: 'g-title', title: card.path });
        title.appendChild(JsonViewCommon.markedText(card.title, filter));
        head.appendChild(title);
        const v = card.value;
        if (v !== null && typeof v === 'object') head.appendChild(h('span', { className: 'g-size', text: Array.isArray(v) ? '[' + v.length + ']' : '{' + Object.keys(v).length + '}' }));
        const el = h('div', { className: 'g-card' + (matched ? ' match' : ''), 'data-path': card.path }, [head]);
        if (card.depth > 0) el.appendChild(h('span', { className: 'g-port in' }));
        card.rows.forEach(function (row) { el.appendChild(graphRowNode(row, filter)); });
        el.style.left = card.x + 'px';
        el.style.top = card.y + 'px';
        el.style.height = card.height + 'px';
        el.addEventListener('click', function (ev) {
          if (ev.target.closest('.g-toggle')) return;
          select(card);
        });
        cardEls.set(card, el);
        cardLayer.appendChild(el);
      });
      const still = graph.cards.find(function (c) { return c.path === selectedPath; }) || graph.cards[0];
      if (still) select(still);
      return firstMatch;
    }

    cardLayer.addEventListener('click', function (ev) {
      const t = ev.target.closest ? ev.target.closest('.g-toggle') : null;
      if (!t) return;
      const p = t.getAttribute('data-branch');
      if (tab.graphCollapsedSet.has(p)) tab.graphCollapsedSet.delete(p);
      else tab.graphCollapsedSet.add(p);
      build();
    });

    // Panning by dragging the stage; the zoom controls and branch toggles keep their clicks.
    let drag = null;
    stage.addEventListener('mousedown', function (ev) {
      if (ev.button !== 0 || ev.target.closest('.graph-zoom') || ev.target.closest('.g-toggle')) return;
      drag = { x: ev.clientX, y: ev.clientY, vx: view.x, vy: view.y };
      stage.classList.add('grabbing');
    });
    function onMove(ev) {
      if (!drag) return;
      setView({ scale: view.scale, x: drag.vx + ev.clientX - drag.x, y: drag.vy + ev.clientY - drag.y });
    }
    function onUp() {
      drag = null;
      stage.classList.remove('grabbing');
    }
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    // Listeners on the window go when the stage leaves the page.
    const gone = new MutationObserver(function () {
      if (stage.isConnected) return;
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      gone.disconnect();
    });
    gone.observe(content, { childList: true });
    stage.addEventListener('wheel', function (ev) {
      ev.preventDefault();
      if (ev.ctrlKey || ev.metaKey) {
        const r = stage.getBoundingClientRect();
        setView(Logic.zoomGraphAbout(view, ev.deltaY < 0 ? 1.1 : 0.9, ev.clientX - r.left, ev.clientY - r.top));
      } else {
        setView({ scale: view.scale, x: view.x - ev.deltaX, y: view.y - ev.deltaY });
      }
    }, { passive: false });

    ResponsePane.bindDebouncedFilter(filterInputEl, tab, resp ? resp.size_bytes : 0, function (text) {
      filter = String(text || '').trim().toLowerCase();
      const first = build();
      if (first && filter) setView(Logic.centreGraphOn(first, view.scale, stage.clientWidth, stage.clientHeight));
    });
    setView(view);
    build();
    requestAnimationFrame(fit);
  }

  return { mountJsonGraphExplorer };
})();
