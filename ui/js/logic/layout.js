// Layout maths: the sidebar width and its bound in a narrow window, the request pane's share
// of the panes, and the scroll that keeps an item of a strip in view.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const SIDEBAR_MIN = 190;
  const SIDEBAR_MAX = 400;
  const PANE_MIN_PCT = 28;
  const PANE_MAX_PCT = 72;

  function clamp(v, lo, hi) {
    return Math.min(hi, Math.max(lo, v));
  }

  // The sidebar's widest in a window `viewWidth` px wide whose stage needs `stageMinPx`
  // beside it: 400 px when there is room, never below the narrowest.
  function sidebarMaxWidth(viewWidth, stageMinPx) {
    const room = Math.floor((Number(viewWidth) || 0) - Math.max(0, Number(stageMinPx) || 0));
    return clamp(room, SIDEBAR_MIN, SIDEBAR_MAX);
  }

  // `maxPx` (from `sidebarMaxWidth`) lowers the widest; without it the widest is 400 px.
  function clampSidebarWidth(x, maxPx) {
    const hi = maxPx === undefined ? SIDEBAR_MAX : clamp(Number(maxPx) || 0, SIDEBAR_MIN, SIDEBAR_MAX);
    return clamp(Number(x) || 0, SIDEBAR_MIN, hi);
  }

  // Pointer x within a container [left, left + width] as a clamped percentage. With
  // `minPx` each pane keeps at least that many pixels (the handle's `handlePx` beside it),
  // so neither can be pushed off screen; when both cannot fit they share the width.
  function paneWidthPercent(clientX, left, width, minPx, handlePx) {
    if (!(width > 0)) return 50;
    const min = Math.max(0, Number(minPx) || 0);
    const handle = Math.max(0, Number(handlePx) || 0);
    const lo = Math.max(PANE_MIN_PCT, min / width * 100);
    const hi = Math.min(PANE_MAX_PCT, 100 - (min + handle) / width * 100);
    if (lo > hi) return 50;
    return clamp(((Number(clientX) || 0) - left) / width * 100, lo, hi);
  }

  // The scroll offset of a strip that shows the item [itemLeft, itemLeft + itemWidth] whole,
  // clear of the `edge` px at each side where the strip fades out to say that more lies
  // beyond; an item already shown so keeps the offset. An item wider than the room shows
  // its start.
  function scrollToShow(scrollLeft, viewWidth, scrollWidth, itemLeft, itemWidth, edge) {
    const max = Math.max(0, scrollWidth - viewWidth);
    const e = Math.max(0, Number(edge) || 0);
    let s = Number(scrollLeft) || 0;
    if (itemLeft + itemWidth + e > s + viewWidth) s = itemLeft + itemWidth + e - viewWidth;
    if (itemLeft - e < s) s = itemLeft - e;
    return clamp(s, 0, max);
  }

  Object.assign(L, {
    SIDEBAR_MIN: SIDEBAR_MIN,
    SIDEBAR_MAX: SIDEBAR_MAX,
    PANE_MIN_PCT: PANE_MIN_PCT,
    PANE_MAX_PCT: PANE_MAX_PCT,
    sidebarMaxWidth: sidebarMaxWidth,
    clampSidebarWidth: clampSidebarWidth,
    paneWidthPercent: paneWidthPercent,
    scrollToShow: scrollToShow,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
