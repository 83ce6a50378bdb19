// Tab actions: new, open, close, cURL import into a tab, and copying a request as cURL.

function addNewTab() {
  state.tabs.push(Logic.makeTab(createBlankRequest()));
  state.activeTabIdx = state.tabs.length - 1;
  renderAll();
  $('urlInput').focus();
}

function openRequestInTab(req, colId) {
  normalizeRows(req);
  const plan = Logic.planOpenRequest(state.tabs, state.activeTabIdx, req, colId);
  if (plan.action === 'switch') {
    state.activeTabIdx = plan.index;
    renderAll();
    return;
  }
  const tab = Logic.tabForOpenedRequest(req, colId);
  if (plan.action === 'replace') {
    state.tabs[plan.index] = tab;
  } else {
    state.tabs.push(tab);
  }
  state.activeTabIdx = plan.index;
  renderAll();
}

function closeTab(idx) {
  const next = Logic.closeTabAt(state.tabs, state.activeTabIdx, idx);
  if (!next) return;
  const closing = state.tabs[idx];
  // A closed tab's stream would otherwise keep running in the backend, polled unseen.
  callFeature('stopTabStream', null, closing, false);
  // So would its send; the reply, if it still comes, finds no tab waiting for it.
  if (closing && closing.inFlightId) {
    const callId = closing.inFlightId;
    closing.inFlightId = null;
    rpc('/rpc/cancel', { call_id: callId }).catch(function (err) {
      showToast('Cancel failed: ' + errorText(err), true);
    });
  }
  state.tabs = next.tabs;
  state.activeTabIdx = next.activeIdx;
  renderAll();
}

async function importCurlString(text) {
  const reply = await rpc('/rpc/curl/parse', { curl: String(text == null ? '' : text) });
  if (reply && reply.ok && reply.request && typeof reply.request === 'object') {
    openRequestInTab(reply.request, null);
    const tab = activeTab();
    if (tab) tab.dirty = true;
    renderAll();
    showToast('Imported cURL');
    return true;
  }
  showToast((reply && reply.error) || 'Invalid cURL command', true);
  return false;
}

async function copyActiveRequestAsCurl() {
  const tab = activeTab();
  if (!tab) return;
  const reply = await rpc('/rpc/curl/export', { request: cloneRequestForBackend(tab) });
  if (reply && typeof reply.curl === 'string' && reply.curl !== '') {
    await copyToClipboard(reply.curl, 'Copied cURL');
  } else {
    showToast((reply && reply.error) || 'Could not build the cURL command', true);
  }
}
