// The response pane: metrics with the chaining pills, headers, the body views with their
// shared filter box, and the virtual code viewer behind the Pretty and Raw views.
const ResponsePane = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h } = Core;

  // Wires a filter box to a view: big responses wait 160 ms after the last keystroke.
  function bindDebouncedFilter(inputEl, tab, sizeBytes, onUpdate) {
    const delay = Logic.filterDelayMs(sizeBytes);
    let timer = null;
    inputEl.addEventListener('input', function () {
      tab.respFilter = inputEl.value;
      if (timer !== null) {
        clearTimeout(timer);
        timer = null;
      }
      if (delay === 0 || inputEl.value.trim() === '') {
        onUpdate(inputEl.value);
        return;
      }
      timer = setTimeout(function () {
        timer = null;
        onUpdate(inputEl.value);
      }, delay);
    });
  }

  function hideMetrics() {
    $('respMetrics').hidden = true;
  }

  function renderMetrics(tab, resp) {
    const chain = $('mChainInfo');
    chain.textContent = '';
    if (tab.lastRefreshedVia) {
      chain.appendChild(h('span', { className: 'chain-pill refresh', text: '401 Refreshed',
        title: 'Token automatically refreshed via ' + tab.lastRefreshedVia }));
    }
    const vars = Array.isArray(tab.lastExtractedVars) ? tab.lastExtractedVars : [];
    if (vars.length) {
      chain.appendChild(h('span', { className: 'chain-pill capture', text: 'Captured ' + vars.length,
        title: 'Captured into Environment: ' + Logic.capturedNames(vars) }));
    }
    chain.hidden = chain.childNodes.length === 0;
    const status = $('mStatus');
    status.textContent = Logic.statusText(resp);
    status.className = 'status-' + Logic.statusClass(resp.status);
    $('mTime').textContent = resp.duration_ms + ' ms';
    $('mSize').textContent = String(resp.human_size == null ? '' : resp.human_size);
    $('respMetrics').hidden = false;
  }

  function renderShortcutHints(content) {
    // Written as the chrome bar writes its key caps: "⌘K", "Ctrl+K".
    const mod = Logic.modifierText(navigator.userAgent);
    const hints = [[mod + '↵', 'Send request'], [mod + 'K', 'Command palette'], [mod + 'S', 'Save to collection'], [mod + 'T', 'New tab']];
    content.appendChild(h('div', { className: 'quiet-empty' }, [h('div', { className: 'hint-grid' }, hints.map(function (x) {
      return h('div', { className: 'hint' }, [h('kbd', { className: 'kbd', text: x[0] }), h('span', { text: x[1] })]);
    }))]));
  }

  function renderResponsePane() {
    const tab = Core.activeTab();
    if (!tab) return;
    const content = $('respContent');
    content.textContent = '';
    content.className = 'pane-content';
    // The body's filter box lives on the sub-tab row and only while the body is drawn.
    $('respFilterSlot').textContent = '';
    $('respDiffBadge').textContent = tab.pinnedResponse || tab.compareResult ? '•' : '';
    const sub = tab.respSubTab || 'body';
    Core.markActiveTab('respSubTabs', sub);
    const resp = tab.response;
    // The count belongs to the response on show: none while sending or after a failed send.
    const shown = resp && !tab.inFlightId && !tab.lastError ? resp : null;
    $('respHeaderCount').textContent = shown && Array.isArray(shown.headers) && shown.headers.length ? String(shown.headers.length) : '';

    if (sub === 'diff') {
      if (resp && !tab.inFlightId && !tab.lastError) renderMetrics(tab, resp);
      else hideMetrics();
      TimingDiff.renderDiffPane(content, tab);
      return;
    }
    const session = tab.streamSession;
    const method = tab.request.method;
    if (session && (method === 'SSE' || method === 'WS' || session.connected)) {
      hideMetrics();
      $('respHeaderCount').textContent = '';
      Realtime.renderRealtimeStreamPane(content, tab);
      return;
    }
    if (tab.inFlightId) {
      hideMetrics();
      content.appendChild(h('div', { className: 'quiet-empty sending' }, [h('span', { className: 'spinner grey' }), h('span', { text: 'Sending...' })]));
      return;
    }
    if (tab.lastError) {
      hideMetrics();
      content.appendChild(h('div', { className: 'error-banner selectable', text: tab.lastError }));
      return;
    }
    if (!resp) {
      hideMetrics();
      renderShortcutHints(content);
      return;
    }
    renderMetrics(tab, resp);
    if (sub === 'timing') {
      TimingDiff.renderTimingWaterfall(content, resp);
    } else if (sub === 'headers') {
      renderResponseHeaders(content, resp);
    } else {
      renderResponseBody(content, tab, resp);
    }
  }

  function renderResponseHeaders(content, resp) {
    const table = h('table', { className: 'r-table selectable' });
    const tbody = h('tbody');
    (Array.isArray(resp.headers) ? resp.headers : []).forEach(function (pair) {
      const name = Array.isArray(pair) ? pair[0] : pair && pair.name;
      const value = Array.isArray(pair) ? pair[1] : pair && pair.value;
      tbody.appendChild(h('tr', null, [h('td', { className: 'r-name', text: String(name == null ? '' : name) }),
        h('td', { className: 'r-value mono', text: String(value == null ? '' : value) })]));
    });
    table.appendChild(tbody);
    content.appendChild(table);
  }

  // The views a JSON body offers besides Pretty and Raw.
  const JSON_VIEWS = [['tree', 'Tree'], ['graph', 'Graph'], ['table', 'Table']];

  // A binary body is described, not drawn as text; Raw stays one click away.
  function renderBinaryBody(content, tab, resp, info) {
    content.appendChild(h('div', { className: 'quiet-empty binary-body' }, [
      h('div', { className: 'binary-note', text: 'Binary body: ' + info.contentType + (info.size ? ', ' + info.size : '') }),
      h('button', {
        className: 'btn btn-subtle btn-sm', type: 'button', id: 'btnShowBinaryRaw', text: 'Show Raw',
        onclick: function () {
          Logic.chooseBodyView(tab, 'raw');
          renderResponsePane();
        },
      }),
    ]));
  }

  // The response whose preview is on screen, waiting for its whole body to be parsed.
  let previewedResponse = null;

  // Once the preview is painted: the whole body is parsed and the pane drawn from it, if it
  // still shows that response.
  function finishTreePreviewAfterPaint(tab, resp) {
    previewedResponse = resp;
    requestAnimationFrame(function () {
      setTimeout(function () {
        if (previewedResponse !== resp) return;
        previewedResponse = null;
        Logic.getParsedJson(resp);
        if (Core.activeTab() === tab && tab.response === resp) renderResponsePane();
      }, 0);
    });
  }

  function renderResponseBody(content, tab, resp) {
    const binary = Logic.binaryBodyInfo(resp);
    if (binary && tab.respViewMode !== 'raw') {
      renderBinaryBody(content, tab, resp, binary);
      return;
    }
    // A big JSON body is first drawn from its start; the whole is parsed after that frame.
    const preview = Logic.treePreview(resp, Logic.preferredBodyView(tab, resp), tab.respFilter);
    const parsed = preview ? preview.parsed : Logic.getParsedJson(resp);
    if (preview) finishTreePreviewAfterPaint(tab, resp);
    else if (previewedResponse === resp) previewedResponse = null;  // drawn whole already
    Logic.settleBodyView(tab, resp, parsed.ok);
    const offered = parsed.ok ? JSON_VIEWS.slice() : [];
    offered.push(['pretty', 'Pretty'], ['raw', 'Raw']);
    let mode = tab.respViewMode;
    if (!offered.some(function (o) { return o[0] === mode; })) mode = 'pretty';

    content.className = 'pane-content resp-body-content';
    const bar = h('div', { className: 'subbar resp-toolbar' });
    bar.appendChild(RequestPane.segmentedControl(offered, mode, function (m) {
      Logic.chooseBodyView(tab, m);
      renderResponsePane();
    }));
    const expandBtn = h('button', { className: 'btn btn-subtle btn-sm', type: 'button', id: 'btnTreeExpand', text: 'Expand', title: 'Expand all nodes' });
    const collapseBtn = h('button', { className: 'btn btn-subtle btn-sm', type: 'button', id: 'btnTreeCollapse', text: 'Collapse', title: 'Collapse nested nodes' });
    if (mode === 'tree' && parsed.ok) {
      bar.appendChild(expandBtn);
      bar.appendChild(collapseBtn);
    }

    const filterInput = h('input', {
      className: 'resp-filter-input', id: 'respFilter', type: 'text', spellcheck: 'false', autocomplete: 'off',
      placeholder: parsed.ok ? 'Search or query (id > 10)...' : 'Search text...',
    });
    filterInput.value = tab.respFilter || '';
    const badge = h('span', { className: 'q-badge', id: 'qModeBadge' });
    const clearBtn = h('button', { className: 'q-clear', type: 'button', title: 'Clear filter', text: '×' });
    const filterWrap = h('div', { className: 'resp-filter' }, [filterInput, badge, clearBtn]);

    function refreshBadge() {
      const text = filterInput.value;
      clearBtn.hidden = text === '';
      badge.hidden = true;
      filterWrap.classList.remove('expr-active', 'expr-incomplete');
      badge.className = 'q-badge';
      if (!parsed.ok || text.trim() === '') return;
      const q = Logic.parseSmartJsonQuery(text);
      if (q.mode === 'expr') {
        badge.textContent = 'EXPR';
        badge.title = 'Smart Expression Query active';
        badge.hidden = false;
        filterWrap.classList.add('expr-active');
      } else if (q.mode === 'incomplete') {
        badge.textContent = '…';
        badge.className = 'q-badge warn';
        badge.title = q.error || 'Continue typing expression...';
        badge.hidden = false;
        filterWrap.classList.add('expr-incomplete');
      }
    }
    filterInput.addEventListener('input', refreshBadge);
    clearBtn.addEventListener('click', function () {
      filterInput.value = '';
      tab.respFilter = '';
      refreshBadge();
      filterInput.dispatchEvent(new Event('input'));
      filterInput.focus();
    });
    if (parsed.ok) filterWrap.appendChild(queryHelp(filterInput, parsed.value, refreshBadge));
    $('respFilterSlot').appendChild(filterWrap);

    const pinned = tab.pinnedResponse === resp;
    const actions = h('span', { className: 'resp-actions' });
    bar.appendChild(actions);
    actions.appendChild(h('button', {
      className: 'btn btn-subtle btn-sm pin-btn' + (pinned ? ' pinned' : ''), type: 'button', id: 'btnPinResponse',
      text: pinned ? 'Pinned' : 'Pin', title: 'Pin current response as baseline to compare next run',
      onclick: function () {
        if (tab.pinnedResponse === resp) {
          tab.pinnedResponse = null;
          Core.showToast('Cleared pinned baseline');
        } else {
          tab.pinnedResponse = resp;
          tab.compareResult = null;
          Core.showToast('Pinned baseline — send again & open Diff tab');
        }
        renderResponsePane();
      },
    }));
    actions.appendChild(h('button', {
      className: 'btn btn-subtle btn-sm', type: 'button', id: 'btnCopyResponse', text: 'Copy',
      onclick: function () {
        const text = mode === 'raw' ? String(resp.body_raw == null ? '' : resp.body_raw) : Logic.getPrettyText(resp);
        JsonViewCommon.copyToClipboard(text, 'Copied response');
      },
    }));
    content.appendChild(bar);
    refreshBadge();

    if (mode === 'tree') {
      JsonTree.mountVirtualJsonTree(content, bar, tab, resp, parsed.value, filterInput, preview);
    } else if (mode === 'graph') {
      JsonGraph.mountJsonGraphExplorer(content, tab, parsed.value, filterInput);
    } else if (mode === 'table') {
      JsonTable.mountJsonTableExplorer(content, tab, parsed.value, filterInput);
    } else {
      const viewport = h('div', { className: 'code-viewport selectable' });
      content.appendChild(h('div', { className: 'json-explorer-box' }, [viewport]));
      const viewMode = mode === 'raw' ? 'raw' : (parsed.ok ? 'pretty-json' : 'pretty');
      mountVirtualCodeViewer(viewport, resp, viewMode, tab, filterInput);
    }
  }

  // The help button and its popover of query suggestions and syntax.
  function queryHelp(filterInput, rootVal, refreshBadge) {
    const wrap = h('span', { className: 'q-help-wrap' });
    const btn = h('button', { className: 'q-help', type: 'button', id: 'qHelpBtn', title: 'Smart Query syntax & schema filters', text: '?' });
    const pop = h('div', { className: 'q-popover', id: 'qPopover' });
    pop.addEventListener('click', function (ev) { ev.stopPropagation(); });
    btn.addEventListener('click', function (ev) {
      ev.stopPropagation();
      const opening = !pop.classList.contains('open');
      if (opening) fillQueryPopover(pop, filterInput, rootVal, refreshBadge);
      pop.classList.toggle('open', opening);
      btn.classList.toggle('active', opening);
    });
    wrap.appendChild(btn);
    wrap.appendChild(pop);
    return wrap;
  }

  function fillQueryPopover(pop, filterInput, rootVal, refreshBadge) {
    pop.textContent = '';
    pop.appendChild(h('div', { className: 'q-pop-head' }, [h('b', { text: 'Smart Filter & Query' }), h('span', { className: 'q-pop-note', text: 'Click to apply' })]));
    const chips = h('div', { className: 'q-chips' });
    const suggestions = Logic.generateSchemaQuerySuggestions(rootVal);
    (Array.isArray(suggestions) ? suggestions : []).forEach(function (sug) {
      const text = typeof sug === 'string' ? sug : String(sug && (sug.query || sug.text) || '');
      if (!text) return;
      const chip = h('button', { className: 'q-chip', type: 'button', text: text, title: text });
      chip.addEventListener('click', function () {
        filterInput.value = text;
        const tab = Core.activeTab();
        if (tab) tab.respFilter = text;
        Dialogs.closeQueryHelp();
        refreshBadge();
        filterInput.dispatchEvent(new Event('input'));
      });
      chips.appendChild(chip);
    });
    pop.appendChild(chips);
    const guide = [['a == "x" && b > 10', 'AND / OR / parentheses'], ['title contains "kw"', 'Substring or array item'],
      ['field == null', 'Null or missing field'], ['sort -count limit 20', 'Sort (-desc) & top N']];
    pop.appendChild(h('div', { className: 'q-guide' }, guide.map(function (g) {
      return h('div', { className: 'q-guide-row' }, [h('code', { text: g[0] }), h('span', { text: g[1] })]);
    })));
  }

  // Row markup for the virtual viewer. Every text piece passes through the escaping
  // highlighters; fold pills and chevrons are the page's own markup.
  function codeRowHtml(text, num, cut, line, mode, filter, foldState) {
    let code;
    if (mode === 'pretty-json' && !cut) {
      if (!filter) code = Logic.tokenizeHighlightJsonEditor(text);
      else code = Logic.highlightJsonLineWithFilter(text, filter);
    } else {
      code = Logic.highlightMatchHtml(text, filter);
    }
    let gutter = num === null ? '·' : String(num);
    if (foldState) {
      gutter = '<span class="fold-chev' + (foldState.folded ? ' folded' : '') + '" data-fold="' + line + '">' +
        (foldState.folded ? Core.ICONS.chevronRight : Core.ICONS.chevronDown) + '</span>' + gutter;
      if (foldState.folded) {
        const b = foldState.block;
        code += ' <span class="fold-pill" data-fold="' + line + '">… ' + b.innerCount + ' lines</span>' +
          '<span class="j-punc">' + b.closeChar + '</span>' + (b.trailingComma ? '<span class="j-punc">,</span>' : '');
      }
    }
    return '<div class="code-gutter-cell">' + gutter + '</div><div class="code-text">' + code + '</div>';
  }

  function mountVirtualCodeViewer(viewport, resp, mode, tab, filterInputEl) {
    const rowHeight = Logic.ROW_HEIGHT;
    const model = mode === 'pretty-json' ? Logic.getPrettyCodeModel(resp) : null;
    const rows = model ? Logic.prettyJsonRows(model) : Logic.getPlainChunkedLines(resp, mode === 'raw');
    const folded = new Set();
    const list = h('div', { className: 'code-list' });
    viewport.appendChild(list);
    let filter = String(tab.respFilter || '').trim().toLowerCase();
    // Row indices on screen, or null when every row shows.
    let visible = null;
    let count = 0;
    let drawn = null;
    let frame = 0;

    function recompute() {
      visible = Logic.visibleRowIndices(rows, filter, model ? model.blocks : null, folded);
      count = visible ? visible.length : rows.count;
      drawn = null;
    }

    function paint(force) {
      if (count === 0) {
        list.style.height = '80px';
        list.innerHTML = '<div class="code-empty">No matching lines</div>';
        drawn = null;
        return;
      }
      const win = Logic.virtualWindow(viewport.scrollTop, viewport.clientHeight, count);
      if (!force && drawn && drawn.from === win.from && drawn.to === win.to && drawn.top === win.top) return;
      drawn = win;
      list.style.height = win.height + 'px';
      let html = '';
      for (let v = win.from; v < win.to; v++) {
        const i = visible ? visible[v] : v;
        const num = Logic.rowNum(rows, i);
        const line = Logic.rowLine(rows, i);
        let fold = null;
        if (model && !filter && num !== null && model.blocks.has(line)) {
          fold = { folded: folded.has(line), block: model.blocks.get(line) };
        }
        html += '<div class="code-row" style="top:' + Math.round(win.top + (v - win.from) * rowHeight) + 'px">' +
          codeRowHtml(Logic.rowText(rows, i), num, Logic.rowIsCut(rows, i), line, mode, filter, fold) + '</div>';
      }
      list.innerHTML = html;
    }

    viewport.addEventListener('scroll', function () {
      if (frame) return;
      frame = requestAnimationFrame(function () {
        frame = 0;
        paint(false);
      });
    }, { passive: true });
    list.addEventListener('click', function (ev) {
      const target = ev.target.closest ? ev.target.closest('[data-fold]') : null;
      if (!target) return;
      const line = Number(target.getAttribute('data-fold'));
      if (folded.has(line)) folded.delete(line);
      else folded.add(line);
      recompute();
      paint(true);
    });
    bindDebouncedFilter(filterInputEl, tab, resp.size_bytes, function (text) {
      filter = String(text || '').trim().toLowerCase();
      viewport.scrollTop = 0;
      recompute();
      paint(true);
    });
    recompute();
    paint(true);
    // The viewport's height is known only once it is laid out.
    requestAnimationFrame(function () { paint(false); });
  }

  return {
    bindDebouncedFilter, renderResponsePane,
    // The response whose preview is on screen, until its whole body is drawn.
    get previewedResponse() { return previewedResponse; },
  };
})();
