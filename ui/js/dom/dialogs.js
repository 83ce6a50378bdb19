// Opening and closing the dialog frames, and the hold a required update keeps on the page.
// Each dialog's contents come from its feature file.
//
// Every dialog is modal and opens through `openModal`: it remembers where the focus was,
// makes everything but itself inert (no focus, no clicks, no keys behind it), puts the focus
// on its first field (else its main button) and keeps Tab and Shift+Tab inside. Open dialogs
// form a stack; the top one holds the keyboard, and `closeModal` gives the focus back to
// where it was before that dialog opened.
const Dialogs = (function () {
  'use strict';
  const { $, state } = Core;

  const CLOSABLE_BACKDROPS = [
    'importBackdrop', 'envBackdrop', 'saveBackdrop', 'compareBackdrop',
    'bindVarBackdrop', 'cmdkBackdrop', 'codegenBackdrop',
  ];

  // Body children that stay reachable under a dialog: the toast only shows text.
  const NEVER_INERT = { toast: true };

  const TABBABLE = 'a[href], button, input, select, textarea, [tabindex], [contenteditable]';
  // Fields are what one types into or picks from; a check box is not where a dialog starts.
  const FIELD = 'input:not([type="checkbox"]):not([type="radio"]):not([type="button"]), textarea, select';

  // Open dialogs, bottom first: { id, returnTo, returnIn, provisional, lastFocus }. `returnIn`
  // is the open dialog `returnTo` was in, if any: a redraw of that dialog may take the element
  // out of the page, and it still counts as that dialog's. `provisional` is the
  // element given the focus while the dialog had neither field nor main button yet (its
  // content is drawn after it opens); it gives way to them once they are drawn. `lastFocus`
  // is the element inside that last took the focus.
  const stack = [];
  let contentWatch = null;

  function topEntry() {
    return stack.length ? stack[stack.length - 1] : null;
  }

  function indexOf(id) {
    for (let i = 0; i < stack.length; i++) if (stack[i].id === id) return i;
    return -1;
  }

  function dialogFrame(backdrop) {
    return backdrop.querySelector('[role="dialog"], [role="alertdialog"]') || backdrop.firstElementChild || backdrop;
  }

  function canTakeFocus(el) {
    if (!el || el.disabled || el.tabIndex < 0 || el.closest('[inert]')) return false;
    if (el.getClientRects().length === 0) return false;
    return getComputedStyle(el).visibility !== 'hidden';
  }

  function tabbables(backdrop) {
    return Array.prototype.filter.call(backdrop.querySelectorAll(TABBABLE), canTakeFocus);
  }

  // The first field, else the main button; with neither, another control stands in and the
  // target is not `settled`.
  function startTarget(backdrop) {
    const list = tabbables(backdrop);
    const field = list.find(function (el) { return el.matches(FIELD); });
    if (field) return { el: field, settled: true };
    const main = list.find(function (el) { return el.classList.contains('btn-primary'); });
    if (main) return { el: main, settled: true };
    const other = list.find(function (el) { return !el.classList.contains('dialog-close'); });
    return { el: other || list[0] || null, settled: false };
  }

  function focusStart(entry) {
    const backdrop = $(entry.id);
    const target = startTarget(backdrop);
    let el = target.el;
    if (!el) {
      el = dialogFrame(backdrop);
      if (!el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
    }
    el.focus();
    entry.provisional = target.settled ? null : el;
  }

  // Everything but the top dialog is inert; with no dialog open, nothing is.
  function applyInert() {
    const top = topEntry();
    const keep = top ? $(top.id) : null;
    Array.prototype.forEach.call(document.body.children, function (el) {
      if (el.tagName === 'SCRIPT' || NEVER_INERT[el.id]) return;
      el.inert = !!keep && el !== keep;
    });
    watchTopContent();
  }

  // A dialog whose content is redrawn under the focus keeps the focus inside: a focused
  // element that was removed or hidden gives way to the start target, and so does a
  // provisional one once the field or main button is drawn.
  function watchTopContent() {
    if (typeof MutationObserver !== 'function') return;
    if (!contentWatch) contentWatch = new MutationObserver(onTopContentChanged);
    contentWatch.disconnect();
    const top = topEntry();
    if (top) contentWatch.observe($(top.id), { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
  }

  function onTopContentChanged() {
    const top = topEntry();
    if (!top) return;
    const backdrop = $(top.id);
    const focused = document.activeElement;
    if (top.provisional && focused === top.provisional) {
      focusStart(top);
      return;
    }
    // While the focus moves (a field's change handler runs between the blur and the new
    // focus), nothing has focus yet; only a focused element that is gone calls for a new one.
    const last = backdrop.contains(focused) && focused !== backdrop ? focused : top.lastFocus;
    if (!last || !backdrop.contains(last) || last.getClientRects().length === 0) focusStart(top);
  }

  function onFocusIn(ev) {
    const top = topEntry();
    if (top && $(top.id).contains(ev.target)) top.lastFocus = ev.target;
  }

  // Opens the dialog of backdrop `id`; `focusFirst` names the element to start on instead.
  function openModal(id, focusFirst) {
    const backdrop = $(id);
    const at = indexOf(id);
    if (at < 0) {
      const from = document.activeElement;
      const under = stack.filter(function (entry) { return $(entry.id).contains(from); }).pop();
      stack.push({ id: id, returnTo: from, returnIn: under ? under.id : null, provisional: null, lastFocus: null });
    } else if (at !== stack.length - 1) {
      stack.push(stack.splice(at, 1)[0]);
    }
    backdrop.classList.add('open');
    applyInert();
    const entry = topEntry();
    if (focusFirst && canTakeFocus(focusFirst)) {
      focusFirst.focus();
      entry.provisional = null;
    } else if (!backdrop.contains(document.activeElement) || document.activeElement === backdrop) {
      focusStart(entry);
    }
  }

  function closeModal(id) {
    const backdrop = $(id);
    backdrop.classList.remove('open');
    const at = indexOf(id);
    if (at < 0) return;
    const entry = stack.splice(at, 1)[0];
    // Dialogs above it that were opened from inside it go back where it came from.
    for (let i = at; i < stack.length; i++) {
      const back = stack[i].returnTo;
      if (stack[i].returnIn === id || (back && backdrop.contains(back))) {
        stack[i].returnTo = entry.returnTo;
        stack[i].returnIn = entry.returnIn;
      }
    }
    applyInert();
    if (at !== stack.length) return;
    const focused = document.activeElement;
    // The closing code may have put the focus somewhere on purpose.
    if (focused && focused !== document.body && !backdrop.contains(focused)) return;
    if (!giveFocusBack(entry.returnTo) && topEntry()) focusStart(topEntry());
  }

  // The element the focus came from, or the one that took its place in a redraw (same id).
  function giveFocusBack(el) {
    let target = el;
    if (target && !target.isConnected && target.id) target = $(target.id);
    if (!target || target === document.body || !target.isConnected || typeof target.focus !== 'function') return false;
    if (target.closest('[inert]')) return false;
    target.focus();
    return document.activeElement === target;
  }

  // Tab and Shift+Tab go round the top dialog's controls; at either end they wrap.
  function onTabKey(ev) {
    if (ev.key !== 'Tab' || ev.ctrlKey || ev.altKey || ev.metaKey) return;
    const top = topEntry();
    if (!top) return;
    const backdrop = $(top.id);
    const list = tabbables(backdrop);
    const at = list.indexOf(document.activeElement);
    const last = list.length - 1;
    let next = null;
    if (list.length === 0) next = dialogFrame(backdrop);
    else if (at < 0) next = ev.shiftKey ? list[last] : list[0];
    else if (!ev.shiftKey && at === last) next = list[0];
    else if (ev.shiftKey && at === 0) next = list[last];
    if (!next) return;
    ev.preventDefault();
    next.focus();
  }

  function setupDialogs() {
    document.addEventListener('keydown', onTabKey, true);
    document.addEventListener('focusin', onFocusIn);
  }

  function updateDialogLocked() {
    return !!((state.updateInfo && state.updateInfo.force_update) || state.updateInstalling);
  }

  function closeUpdateDialog() {
    if (!updateDialogLocked()) closeModal('updateBackdrop');
  }

  // A required update (or an install in progress) holds the page: no shortcut, palette
  // command or control behind its dialog may run until it is dealt with.
  function pageHeldByUpdate() {
    return Core.isBackdropOpen('updateBackdrop') && updateDialogLocked();
  }

  function closeQueryHelp() {
    const pop = $('qPopover');
    if (pop) pop.classList.remove('open');
    const btn = $('qHelpBtn');
    if (btn) btn.classList.remove('active');
  }

  return {
    CLOSABLE_BACKDROPS, openModal, closeModal, setupDialogs, updateDialogLocked, closeUpdateDialog,
    pageHeldByUpdate, closeQueryHelp,
  };
})();
