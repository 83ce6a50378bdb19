// The frames of the sidebar and the two panes. Their contents come from the feature files
// that define renderSidebar, renderRequestPane and renderResponsePane; until they exist the
// containers stay empty.

function renderSidebarRegion() {
  $('sidebar').classList.toggle('hidden', !state.sidebarVisible);
  const history = state.sidebarMode === 'history';
  $('tabColBtn').classList.toggle('active', !history);
  $('tabHistBtn').classList.toggle('active', history);
  const action = $('btnSidebarTopAction');
  action.innerHTML = history ? ICONS.trash : ICONS.plus;
  action.title = history ? 'Clear History' : 'New Collection';
  if (history) $('newFolderForm').classList.remove('open');
  callFeature('renderSidebar');
}

function markSubTabs(stripId, key) {
  Array.prototype.forEach.call($(stripId).querySelectorAll('[data-key]'), function (btn) {
    btn.classList.toggle('active', btn.getAttribute('data-key') === key);
  });
}

function renderRequestRegion() {
  const tab = activeTab();
  if (!tab) return;
  updateTabCounters();
  markSubTabs('reqSubTabs', tab.reqSubTab || 'params');
  callFeature('renderRequestPane', function () { $('reqContent').textContent = ''; });
}

function renderResponseRegion() {
  const tab = activeTab();
  if (!tab) return;
  markSubTabs('respSubTabs', tab.respSubTab || 'body');
  callFeature('renderResponsePane', function () { $('respContent').textContent = ''; });
}
