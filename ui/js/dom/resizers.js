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
        $('sidebar').style.width = Logic.clampSidebarWidth(ev.clientX) + 'px';
      } else {
        setPaneSplit(ev.clientX);
      }
    });
    // A smaller window may leave the split past the bounds: it is brought back inside.
    window.addEventListener('resize', function () {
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
