// The sidebar and pane resizers. Widths last for the session only.
const Resizers = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { $ } = Core;

  // Both panes keep their minimum width whatever the pointer does.
  function setPaneSplit(clientX) {
    const box = $('panesContainer').getBoundingClientRect();
    const minPx = parseFloat(getComputedStyle($('paneResp')).minWidth) || 0;
    const handlePx = $('paneResizer').getBoundingClientRect().width;
    $('paneReq').style.width = Logic.paneWidthPercent(clientX, box.left, box.width, minPx, handlePx) + '%';
  }

  // The sidebar's widest leaves the stage room for both panes at their minimum width and
  // the two handles (measured by style: a hidden sidebar hides its handle too).
  function sidebarMaxPx() {
    const px = function (id, prop) { return parseFloat(getComputedStyle($(id))[prop]) || 0; };
    const stageMin = px('paneReq', 'minWidth') + px('paneResp', 'minWidth') + px('paneResizer', 'width') + px('sidebarResizer', 'width');
    return Logic.sidebarMaxWidth(document.documentElement.clientWidth, stageMin);
  }

  function setSidebarWidth(x) {
    $('sidebar').style.width = Logic.clampSidebarWidth(x, sidebarMaxPx()) + 'px';
  }

  // The response's head grows a line when its pills and metrics wrap in a narrow pane; the
  // request's head follows, so the two sub-tab rows stay level.
  function lineUpPaneHeads() {
    const reqTop = $('paneReq').querySelector('.pane-top');
    const respTop = $('paneResp').querySelector('.pane-top');
    if (!reqTop || !respTop || typeof ResizeObserver !== 'function') return;
    new ResizeObserver(function () {
      const h = respTop.getBoundingClientRect().height;
      reqTop.style.minHeight = h > 0 ? h + 'px' : '';
    }).observe(respTop);
  }

  function setupResizers() {
    let drag = null;
    lineUpPaneHeads();

    function start(which, handle) {
      return function (ev) {
        if (ev.button !== 0) return;
        ev.preventDefault();
        drag = { which: which, handle: handle };
        handle.classList.add('dragging');
        document.body.classList.add('resizing');
      };
    }

    const sidebarHandle = $('sidebarResizer');
    const paneHandle = $('paneResizer');
    sidebarHandle.addEventListener('mousedown', start('sidebar', sidebarHandle));
    paneHandle.addEventListener('mousedown', start('pane', paneHandle));

    window.addEventListener('mousemove', function (ev) {
      if (!drag) return;
      if (drag.which === 'sidebar') {
        setSidebarWidth(ev.clientX);
      } else {
        setPaneSplit(ev.clientX);
      }
    });
    // A smaller window may leave the sidebar or the split past the bounds: they are brought
    // back inside, the sidebar first, as it sets the panes' room.
    window.addEventListener('resize', function () {
      // A hidden sidebar too: it comes back at the width it keeps here.
      const width = parseFloat($('sidebar').style.width);
      if (width > sidebarMaxPx()) setSidebarWidth(width);
      const req = $('paneReq');
      if (!req.style.width) return;
      setPaneSplit(req.getBoundingClientRect().right);
    });

    window.addEventListener('mouseup', function () {
      if (!drag) return;
      drag.handle.classList.remove('dragging');
      document.body.classList.remove('resizing');
      drag = null;
    });
  }

  return { setupResizers };
})();
