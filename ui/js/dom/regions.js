// The sidebar's frame: shown or hidden, the mode buttons and the top action. The list in
// it is drawn by sidebar.js, the two panes by request_pane.js and response_pane.js.
const Regions = (function () {
  'use strict';
  const { $, state } = Core;

  function renderSidebarRegion() {
    $('sidebar').classList.toggle('hidden', !state.sidebarVisible);
    const history = state.sidebarMode === 'history';
    $('tabColBtn').classList.toggle('active', !history);
    $('tabHistBtn').classList.toggle('active', history);
    const action = $('btnSidebarTopAction');
    action.innerHTML = history ? Core.ICONS.trash : Core.ICONS.plus;
    action.title = history ? 'Clear History' : 'New Collection';
    if (history) $('newFolderForm').classList.remove('open');
    Sidebar.renderSidebar();
  }

  return { renderSidebarRegion };
})();
