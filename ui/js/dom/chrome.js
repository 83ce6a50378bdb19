// The chrome bar: environment trigger and menu, and the tab strip.
const Chrome = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $, h, state, setText, setClass } = Core;

  function renderChromeBar() {
    renderEnvTrigger();
    renderEnvMenu();
    renderTabStrip();
  }

  function renderEnvTrigger() {
    const model = Logic.envTriggerModel(state.environments, state.activeEnvId);
    setClass($('envDot'), model.active ? 'env-dot active' : 'env-dot');
    setText($('envLabel'), model.label);
  }

  // The menu is rebuilt only when what it lists changed.
  let envMenuDrawn = null;

  function renderEnvMenu() {
    const menu = $('envMenu');
    const model = Logic.envMenuModel(state.environments, state.activeEnvId);
    const signature = JSON.stringify(model);
    if (signature === envMenuDrawn && menu.childNodes.length === model.length) return;
    envMenuDrawn = signature;
    menu.textContent = '';
    model.forEach(function (item) {
      if (item.kind === 'sep') {
        menu.appendChild(h('div', { className: 'menu-sep' }));
        return;
      }
      const check = h('span', { className: 'menu-check' });
      if (item.selected) check.innerHTML = Core.ICONS.check;
      const children = [check, h('span', { className: 'menu-label', text: item.label })];
      if (item.kind === 'env') children.push(h('span', { className: 'menu-meta', text: String(item.count) }));
      const btn = h('button', {
        className: item.selected ? 'menu-item selected' : 'menu-item',
        type: 'button',
        'data-kind': item.kind,
        'data-env-id': item.kind === 'env' ? item.id : null,
      }, children);
      btn.addEventListener('click', function (ev) {
        ev.stopPropagation();
        if (item.kind === 'edit') {
          closeEnvMenu();
          EnvModal.openEnvModal();
          return;
        }
        selectEnvironment(item.kind === 'env' ? item.id : null);
      });
      menu.appendChild(btn);
    });
  }

  // The page shows the choice at once; the backend gets the choices in order.
  function selectEnvironment(envId) {
    Replies.chooseEnvironment(envId).then(function () {
      renderChromeBar();
      Preview.schedulePreview();
    });
    closeEnvMenu();
    renderChromeBar();
    Preview.schedulePreview();
  }

  function closeEnvMenu() {
    $('envMenu').classList.remove('open');
  }

  function toggleEnvMenu() {
    const menu = $('envMenu');
    const opening = !menu.classList.contains('open');
    $('methodMenu').classList.remove('open');
    if (opening) renderEnvMenu();
    menu.classList.toggle('open', opening);
  }

  // What the strip shows: which tab is active, whether tabs can be closed, and each tab's
  // method, title and unsaved mark.
  let tabStripDrawn = null;

  function tabFace(tab) {
    const req = tab.request || {};
    return { method: String(req.method || 'GET'), title: Logic.tabTitle(req), dirty: !!tab.dirty };
  }

  function sameFace(a, b) {
    return a.method === b.method && a.title === b.title && a.dirty === b.dirty;
  }

  // The same tabs in the same places (a key typed into a request) patch only the faces that
  // changed; anything else draws the strip anew.
  function renderTabStrip() {
    const strip = $('tabsScroll');
    const faces = state.tabs.map(tabFace);
    const closable = state.tabs.length > 1;
    const drawn = tabStripDrawn;
    if (drawn && drawn.active === state.activeTabIdx && drawn.closable === closable &&
        drawn.faces.length === faces.length && strip.children.length === faces.length) {
      let patched = false;
      faces.forEach(function (face, idx) {
        if (sameFace(face, drawn.faces[idx])) return;
        patchTab(strip.children[idx], face);
        patched = true;
      });
      drawn.faces = faces;
      // A title that grew may push the active tab out of view: checked once typing pauses.
      if (patched) scheduleKeepActiveTabInView();
      return;
    }
    tabStripDrawn = { active: state.activeTabIdx, closable: closable, faces: faces };
    strip.textContent = '';
    state.tabs.forEach(function (tab, idx) {
      const face = faces[idx];
      const parts = [
        h('span', { className: 'tab-method m-' + face.method, text: face.method }),
        h('span', { className: 'tab-title', text: face.title }),
      ];
      if (face.dirty) parts.push(dirtyMark());
      if (closable) {
        const close = h('span', { className: 'tab-close', title: 'Close', role: 'button' });
        close.innerHTML = Core.ICONS.close;
        close.addEventListener('click', function (ev) {
          ev.stopPropagation();
          TabActions.requestCloseTab(idx);
        });
        parts.push(close);
      }
      const el = h('div', {
        className: idx === state.activeTabIdx ? 'req-tab active' : 'req-tab',
        'data-idx': idx,
      }, parts);
      el.addEventListener('click', function () {
        state.activeTabIdx = idx;
        Boot.renderAll();
      });
      strip.appendChild(el);
    });
    keepActiveTabInView();
  }

  function dirtyMark() {
    return h('span', { className: 'tab-dirty', title: 'Unsaved changes' });
  }

  function patchTab(el, face) {
    const method = el.querySelector('.tab-method');
    setText(method, face.method);
    setClass(method, 'tab-method m-' + face.method);
    setText(el.querySelector('.tab-title'), face.title);
    const mark = el.querySelector('.tab-dirty');
    if (face.dirty && !mark) el.insertBefore(dirtyMark(), el.querySelector('.tab-close'));
    else if (!face.dirty && mark) mark.remove();
  }

  const TAB_VIEW_DELAY_MS = 300;
  let tabViewTimer = null;

  function scheduleKeepActiveTabInView() {
    if (tabViewTimer !== null) clearTimeout(tabViewTimer);
    tabViewTimer = setTimeout(function () {
      tabViewTimer = null;
      keepActiveTabInView();
    }, TAB_VIEW_DELAY_MS);
  }

  // Width of the fades at the strip's edges.
  const TAB_STRIP_FADE_PX = 28;

  // Scrolls the strip, and only the strip, so that the active tab is whole and clear of the
  // fades; then marks the edges.
  function keepActiveTabInView() {
    const strip = $('tabsScroll');
    const active = strip.children[state.activeTabIdx];
    if (active) {
      const sr = strip.getBoundingClientRect();
      const ar = active.getBoundingClientRect();
      strip.scrollLeft = Logic.scrollToShow(strip.scrollLeft, strip.clientWidth, strip.scrollWidth,
        ar.left - sr.left + strip.scrollLeft, ar.width, TAB_STRIP_FADE_PX);
    }
    markTabStripEdges();
  }

  // Fades mark the edges beyond which more tabs lie.
  function markTabStripEdges() {
    const strip = $('tabsScroll');
    const max = strip.scrollWidth - strip.clientWidth;
    strip.classList.toggle('more-before', strip.scrollLeft > 1);
    strip.classList.toggle('more-after', max > 1 && strip.scrollLeft < max - 1);
  }

  // A mouse with only a vertical wheel scrolls the strip sideways too; over the chevrons,
  // which lie outside the strip, a sideways wheel does as well.
  function setupTabStrip() {
    const strip = $('tabsScroll');
    strip.parentElement.addEventListener('wheel', function (ev) {
      const sideways = Math.abs(ev.deltaX) >= Math.abs(ev.deltaY);
      if (strip.scrollWidth <= strip.clientWidth || (sideways && strip.contains(ev.target))) return;
      ev.preventDefault();
      const delta = sideways ? ev.deltaX : ev.deltaY;
      strip.scrollLeft += ev.deltaMode === 1 ? delta * 16 : delta;
      markTabStripEdges();
    }, { passive: false });
    strip.addEventListener('scroll', markTabStripEdges, { passive: true });
    // The chevrons over the fades scroll a strip's width, less the fades, that way.
    const step = function (dir) {
      strip.scrollLeft += dir * Math.max(TAB_STRIP_FADE_PX, strip.clientWidth - 2 * TAB_STRIP_FADE_PX);
      markTabStripEdges();
    };
    $('btnTabsBefore').addEventListener('click', function () { step(-1); });
    $('btnTabsAfter').addEventListener('click', function () { step(1); });
    // The strip narrows when the window does or a neighbour grows (the update pill): the
    // active tab stays in view.
    new ResizeObserver(keepActiveTabInView).observe(strip);
  }

  return { renderChromeBar, closeEnvMenu, toggleEnvMenu, setupTabStrip };
})();
