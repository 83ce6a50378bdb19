// The command palette: commands, environment switches and every saved request, ranked by
// the fuzzy score as the user types. Arrow keys and Enter are wired with the page's events.
const Palette = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state } = Core;

  const WS_ECHO_URL = 'wss://echo.websocket.org';

  function paletteNewTab(method, url) {
    const req = Logic.createBlankRequest();
    if (method === 'WS') Logic.becomeWebSocket(req);
    else req.method = method;
    if (url) req.url = url;
    state.tabs.push(Logic.makeTab(req));
    state.activeTabIdx = state.tabs.length - 1;
    Boot.renderAll();
  }

  function paletteSelectEnv(envId) {
    Replies.chooseEnvironment(envId).then(function () {
      Chrome.renderChromeBar();
      Preview.schedulePreview();
    });
    Boot.renderAll();
  }

  function buildCommandPaletteEntries() {
    const mod = Logic.modifierText(navigator.userAgent);
    const cmd = function (label, hint, run) {
      return { group: 'Commands', label: label, hint: hint, run: run };
    };
    const entries = [
      cmd('Send / Connect Request', mod + '↵', function () { Send.sendCurrentRequest(); }),
      cmd('Compare Request Across Environments', 'Diff', CompareDialog.openCompareModal),
      cmd('New HTTP Request Tab', mod + 'T', TabActions.addNewTab),
      cmd('New WebSocket Connection', 'WS', function () { paletteNewTab('WS', WS_ECHO_URL); }),
      cmd('New SSE Stream', 'SSE', function () { paletteNewTab('SSE', ''); }),
      cmd('Import OpenAPI / Swagger (JSON, YAML, URL)', 'OpenAPI', function () { ImportExport.openImportModal('openapi'); }),
      cmd('Import cURL / Postman / .env', 'Import', function () { ImportExport.openImportModal('curl'); }),
      cmd('Generate Code Snippet (fetch, axios, Python, Go, Dart)', 'Code', function () { Codegen.openCodegenModal(); }),
      cmd('Copy Current Request as cURL', 'Clipboard', function () { $('btnCopyCurl').click(); }),
    ];
    const tab = Core.activeTab();
    const colId = tab && tab.collectionId;
    if (colId && state.collections.some(function (c) { return c && c.id === colId; })) {
      entries.push(cmd('Export Current Collection as Postman v2.1 JSON', 'Export', function () {
        ImportExport.exportCollectionAction(colId, 'postman', true);
      }));
    }
    entries.push(cmd('Manage Environment Variables', '{x}', EnvModal.openEnvModal));
    entries.push(cmd('Check for App Updates', 'v' + (state.appVersion || Logic.DEFAULT_APP_VERSION), function () { Update.openUpdateModal(true); }));
    entries.push(cmd('Toggle Sidebar', 'View', function () {
      state.sidebarVisible = !state.sidebarVisible;
      Regions.renderSidebarRegion();
    }));

    entries.push({
      group: 'Environments', label: 'Switch Environment: No Environment', hint: state.activeEnvId ? '' : 'Active',
      run: function () { paletteSelectEnv(null); },
    });
    state.environments.forEach(function (env) {
      if (!env) return;
      entries.push({
        group: 'Environments',
        label: 'Switch Environment: ' + String(env.name == null ? '' : env.name),
        hint: env.id === state.activeEnvId ? 'Active' : '',
        run: function () { paletteSelectEnv(env.id); },
      });
    });

    state.collections.forEach(function (col) {
      if (!col || !Array.isArray(col.requests)) return;
      col.requests.forEach(function (req) {
        if (!req) return;
        entries.push({
          group: 'Collections',
          label: String(col.name == null ? '' : col.name) + ' / ' + Logic.formatFullRequestPath(req),
          hint: String(req.url == null ? '' : req.url),
          method: String(req.method || 'GET'),
          run: function () { TabActions.openRequestInTab(JSON.parse(JSON.stringify(req)), col.id); },
        });
      });
    });
    return entries;
  }

  function openCommandPalette() {
    if (Dialogs.pageHeldByUpdate()) return;
    $('cmdkInput').value = '';
    state.cmdkIdx = 0;
    renderCommandPaletteList('');
    Dialogs.openModal('cmdkBackdrop');
  }

  function renderCommandPaletteList(query) {
    const list = $('cmdkList');
    const q = String(query == null ? '' : query).trim();
    const shown = Logic.rankPaletteEntries(buildCommandPaletteEntries(), q);
    if (!Number.isInteger(state.cmdkIdx) || state.cmdkIdx >= shown.length || state.cmdkIdx < 0) state.cmdkIdx = 0;
    list.textContent = '';
    if (shown.length === 0) {
      list.appendChild(h('div', { className: 'quiet-empty cmdk-empty', text: 'No matching commands or requests' }));
      return;
    }
    let activeRow = null;
    Logic.paletteRowsWithHeadings(shown, q).forEach(function (row) {
      if (row.heading !== undefined) {
        list.appendChild(h('div', { className: 'cmdk-group-lbl', text: row.heading }));
        return;
      }
      const entry = row.entry;
      const left = [];
      if (entry.method) left.push(h('span', { className: 't-method m-' + entry.method, text: entry.method }));
      left.push(h('span', { className: 'cmdk-label', text: entry.label }));
      const el = h('div', {
        className: row.index === state.cmdkIdx ? 'cmdk-item active' : 'cmdk-item',
        'data-idx': row.index,
      }, [h('div', { className: 'cmdk-left' }, left), h('span', { className: 'cmdk-sub', text: entry.hint || '' })]);
      el.addEventListener('mouseenter', function () {
        if (state.cmdkIdx === row.index) return;
        state.cmdkIdx = row.index;
        Array.prototype.forEach.call(list.querySelectorAll('.cmdk-item'), function (other) {
          other.classList.toggle('active', other === el);
        });
      });
      el.addEventListener('click', function () {
        closePalette();
        if (!Dialogs.pageHeldByUpdate()) entry.run();
      });
      if (row.index === state.cmdkIdx) activeRow = el;
      list.appendChild(el);
    });
    if (activeRow && typeof activeRow.scrollIntoView === 'function') activeRow.scrollIntoView({ block: 'nearest' });
  }

  function closePalette() {
    Dialogs.closeModal('cmdkBackdrop');
  }

  function togglePalette() {
    if (Core.isBackdropOpen('cmdkBackdrop')) closePalette();
    else openCommandPalette();
  }

  // Rows of the palette list, in order.
  function paletteRows() {
    return $('cmdkList').querySelectorAll('.cmdk-item');
  }

  function movePaletteHighlight(delta) {
    const count = paletteRows().length;
    if (count === 0) return;
    state.cmdkIdx = Logic.wrapIndex(state.cmdkIdx, delta, count);
    renderCommandPaletteList($('cmdkInput').value);
  }

  function runHighlightedPaletteEntry() {
    const rows = paletteRows();
    const row = rows[Number.isInteger(state.cmdkIdx) ? state.cmdkIdx : 0];
    closePalette();
    if (row && !Dialogs.pageHeldByUpdate()) row.click();
  }

  return {
    openCommandPalette, renderCommandPaletteList, togglePalette, movePaletteHighlight,
    runHighlightedPaletteEntry,
  };
})();
