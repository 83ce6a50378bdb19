// The sidebar and pane resizers. Widths last for the session only.

function setupResizers() {
  let drag = null;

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
      const box = $('panesContainer').getBoundingClientRect();
      $('paneReq').style.width = Logic.paneWidthPercent(ev.clientX, box.left, box.width) + '%';
    }
  });

  window.addEventListener('mouseup', function () {
    if (!drag) return;
    drag.handle.classList.remove('dragging');
    document.body.classList.remove('resizing');
    drag = null;
  });
}
