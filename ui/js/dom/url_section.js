// The URL header: breadcrumb, request name, method menu, URL field, Send face and the
// request sub-tab counters.
const UrlSection = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state, setText, setClass } = Core;

  // The fields keep what the user is typing: a focused field is rewritten only when it now
  // shows another tab (a tab switch, or a cURL import that opened one).
  let urlSectionTab = null;

  function renderUrlSection() {
    const tab = Core.activeTab();
    if (!tab) return;
    const req = tab.request;
    const tabChanged = urlSectionTab !== tab;
    urlSectionTab = tab;

    const crumb = $('colBreadcrumb');
    const col = tab.collectionId
      ? state.collections.find(function (c) { return c && c.id === tab.collectionId; })
      : null;
    if (col) {
      const path = Array.isArray(req.folder_path) ? req.folder_path : [];
      setText(crumb, String(col.name == null ? '' : col.name) + (path.length ? ' / ' + path.join(' / ') : '') + ' /');
      if (crumb.hidden) crumb.hidden = false;
    } else {
      setText(crumb, '');
      if (!crumb.hidden) crumb.hidden = true;
    }

    const nameInput = $('reqNameInput');
    const name = String(req.name == null ? '' : req.name);
    // Written only when it differs: a field given its own text again is laid out again.
    if ((tabChanged || document.activeElement !== nameInput) && nameInput.value !== name) nameInput.value = name;
    // A name longer than the field ends in an ellipsis; the tooltip tells it whole.
    if (nameInput.title !== nameInput.value) nameInput.title = nameInput.value;

    setText($('saveLabel'), tab.collectionId && !tab.dirty ? 'Saved' : 'Save');

    const method = String(req.method || 'GET');
    const label = $('currentMethodLabel');
    setText(label, method);
    setClass(label, 'm-' + method);

    const urlInput = $('urlInput');
    if (tabChanged || document.activeElement !== urlInput) {
      const shown = Logic.buildDisplayUrlWithParams(req.url, req.params);
      if (urlInput.value !== shown) urlInput.value = shown;
    }
    renderSendButton(tab);
  }

  // The face the Send button shows; it is drawn again only when that changes.
  let sendFaceDrawn = null;

  function renderSendButton(tab) {
    const btn = $('btnSend');
    const face = Logic.sendButtonFace(tab);
    const signature = face.className + '\u0001' + face.label + '\u0001' + !!face.spinner;
    if (signature === sendFaceDrawn && btn.textContent === face.label) return;
    sendFaceDrawn = signature;
    btn.textContent = '';
    btn.className = face.className;
    if (face.spinner) btn.appendChild(h('span', { className: 'spinner' }));
    btn.appendChild(document.createTextNode(face.label));
  }

  function countActiveRows(rows) {
    return (Array.isArray(rows) ? rows : []).filter(function (r) {
      return r && r.enabled && (!Logic.isBlankText(r.key) || !Logic.isBlankText(r.value));
    }).length;
  }

  function updateTabCounters() {
    const tab = Core.activeTab();
    if (!tab) return;
    const req = tab.request;
    const show = function (id, v) { setText($(id), v ? String(v) : ''); };
    show('paramCount', countActiveRows(req.params));
    show('headerCount', countActiveRows(req.headers));
    show('bodyCount', req.body && req.body.body_type && req.body.body_type !== 'none' ? '•' : '');
    const auth = req.auth || {};
    show('authCount', (auth.type && auth.type !== 'none') || req.on_401_refresh_request_id ? '•' : '');
    show('captureCount', (Array.isArray(req.extractors) ? req.extractors : []).filter(function (e) {
      return e && e.enabled && !Logic.isExtractorBlank(e);
    }).length);
  }

  // What the tab held before a cURL command was typed into its URL field, so that importing
  // the command with Enter leaves the tab as it was. It is taken when the field gains focus
  // or shows another tab, and again after every edit that typed or pasted an address;
  // deleting down to nothing and typing "curl ..." keeps the one taken before.
  let urlTypingBase = null;

  function urlTypingSnapshot(tab) {
    const req = tab.request;
    return { tab: tab, method: req.method, url: req.url, params: Logic.deepCopy(req.params), dirty: tab.dirty };
  }

  function noteUrlFieldFocus() {
    const tab = Core.activeTab();
    urlTypingBase = tab ? urlTypingSnapshot(tab) : null;
  }

  function restoreTabBeforeTypedCurl() {
    const base = urlTypingBase;
    urlTypingBase = null;
    if (!base || state.tabs.indexOf(base.tab) < 0) return;
    const req = base.tab.request;
    req.method = base.method;
    req.url = base.url;
    req.params = base.params;
    base.tab.dirty = base.dirty;
  }

  // A cURL command is imported when pasted (or on Enter, see importCurlFromUrlField), never
  // while it is typed: "curl h" is not a request yet.
  function onUrlInput(ev) {
    const tab = Core.activeTab();
    if (!tab) return;
    const field = $('urlInput');
    const text = field.value;
    if (ev && Logic.isCurlInsertion(ev.inputType, ev.data, text)) {
      field.value = '';
      importPastedCurl(field, text, null);
      return;
    }
    if (!urlTypingBase || urlTypingBase.tab !== tab) urlTypingBase = urlTypingSnapshot(tab);
    const req = tab.request;
    let methodChanged = false;
    if (Logic.isWebSocketUrl(text) && req.method !== 'WS') {
      Logic.becomeWebSocket(req);
      methodChanged = true;
    }
    const split = Logic.splitUrlIntoBaseAndParams(text, req.params);
    req.url = split.base;
    req.params = split.params;
    tab.dirty = true;
    const deleting = ev && /^delete/.test(String(ev.inputType || ''));
    if (!deleting && !Logic.couldStartCurlCommand(text)) urlTypingBase = urlTypingSnapshot(tab);
    // A key changes the tab's title and the parameter rows it touched, drawn as typing
    // pauses; the pane is drawn anew, at once, only when the method changed what it shows.
    if (methodChanged) {
      TypingPause.flush();
      Chrome.renderChromeBar();
      renderUrlSection();
      RequestPane.renderRequestPane();
    } else {
      TypingPause.later({
        chrome: Chrome.renderChromeBar,
        urlSection: renderUrlSection,
        paramRows: function () { RequestPane.syncParamRows(tab); },
        counters: updateTabCounters,
      });
    }
    Preview.schedulePreview();
  }

  // A paste is judged by the text on the clipboard, line breaks and all: a command copied
  // with a comment line above it is imported as the Import dialog reads it, not as the one
  // line the field would make of it.
  function onUrlPaste(ev) {
    if (!Core.activeTab()) return;
    const field = $('urlInput');
    const pasted = ev.clipboardData ? ev.clipboardData.getData('text/plain') : '';
    const command = Logic.pastedCurlCommand(field.value, field.selectionStart, field.selectionEnd, pasted);
    if (command === null) return;
    ev.preventDefault();
    field.value = '';
    importPastedCurl(field, command, null);
  }

  // Enter in the URL field on a typed cURL command imports it; true when it did.
  function importCurlFromUrlField() {
    const field = $('urlInput');
    const text = field.value;
    if (!Logic.looksLikeCurlPaste(text)) return false;
    field.value = '';
    importPastedCurl(field, text, restoreTabBeforeTypedCurl);
    return true;
  }

  // A command the backend cannot parse goes back into the field, so the paste is not lost.
  // `beforeOpen` runs once the command parsed, before its tab opens.
  async function importPastedCurl(field, text, beforeOpen) {
    let ok = false;
    try {
      ok = await TabActions.importCurlString(text, beforeOpen);
    } catch (err) {
      ImportExport.showCallFailed(err);
    }
    if (!ok && field.value === '') field.value = text;
  }

  function onNameInput() {
    const tab = Core.activeTab();
    if (!tab) return;
    tab.request.name = $('reqNameInput').value;
    tab.dirty = true;
    Chrome.renderChromeBar();
    renderUrlSection();
    Preview.schedulePreview();
  }

  function renderMethodMenu() {
    const menu = $('methodMenu');
    menu.textContent = '';
    Logic.METHODS.forEach(function (m) {
      const item = h('button', { className: 'menu-item m-' + m, type: 'button', 'data-method': m, text: m });
      item.addEventListener('click', function (ev) {
        ev.stopPropagation();
        chooseMethod(m);
      });
      menu.appendChild(item);
    });
  }

  function toggleMethodMenu() {
    const menu = $('methodMenu');
    const opening = !menu.classList.contains('open');
    Chrome.closeEnvMenu();
    if (opening) renderMethodMenu();
    menu.classList.toggle('open', opening);
    if (opening) {
      const tab = Core.activeTab();
      const current = menu.querySelector('[data-method="' + String(tab ? tab.request.method : 'GET') + '"]');
      (current || menu.firstChild).focus();
    }
  }

  function closeMethodMenu() {
    $('methodMenu').classList.remove('open');
  }

  // Up and Down move between the methods (wrapping), Home and End jump; Enter picks the
  // focused one as a click does.
  function onMethodMenuKey(ev) {
    const menu = $('methodMenu');
    if (!menu.classList.contains('open')) return;
    const items = Array.prototype.slice.call(menu.querySelectorAll('.menu-item'));
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement);
    let next = -1;
    if (ev.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % items.length;
    else if (ev.key === 'ArrowUp') next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (ev.key === 'Home') next = 0;
    else if (ev.key === 'End') next = items.length - 1;
    if (next < 0) return;
    ev.preventDefault();
    items[next].focus();
  }

  function chooseMethod(m) {
    const tab = Core.activeTab();
    const menu = $('methodMenu');
    // Keyboard focus left on a hidden item goes back to the trigger.
    if (menu.contains(document.activeElement)) $('methodTrigger').focus();
    menu.classList.remove('open');
    if (!tab) return;
    if (m === 'WS') Logic.becomeWebSocket(tab.request);
    else tab.request.method = m;
    tab.dirty = true;
    renderUrlSection();
    Chrome.renderChromeBar();
    RequestPane.renderRequestPane();
    ResponsePane.renderResponsePane();
    Preview.schedulePreview();
  }

  return {
    renderUrlSection, updateTabCounters, noteUrlFieldFocus, onUrlInput, onUrlPaste, importCurlFromUrlField, onNameInput,
    toggleMethodMenu, closeMethodMenu, onMethodMenuKey,
  };
})();
