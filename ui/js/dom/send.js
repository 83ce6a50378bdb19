// Sending the active request, cancelling it, and applying the reply to the tab that sent it.

function errorText(err) {
  return err && err.message ? err.message : String(err);
}

async function sendCurrentRequest() {
  const tab = activeTab();
  if (!tab) return;
  const method = tab.request.method;
  if (method === 'SSE' || method === 'WS') {
    callFeature('toggleRealtimeSession', null, tab);
    return;
  }
  // An HTTP send replaces the tab's stream: the backend session must end with it.
  callFeature('stopTabStream', function (t) { t.streamSession = null; }, tab, false);

  if (tab.inFlightId) {
    const callId = tab.inFlightId;
    tab.inFlightId = null;
    try {
      await rpc('/rpc/cancel', { call_id: callId });
    } catch (err) {
      showToast('Cancel failed: ' + errorText(err), true);
    }
    renderAll();
    return;
  }

  const callId = uid();
  tab.inFlightId = callId;
  tab.lastError = null;
  if (tab === activeTab()) {
    renderUrlSection();
    renderResponsePane();
  }

  let reply;
  try {
    reply = await rpc('/rpc/send', { call_id: callId, request: cloneRequestForBackend(tab) });
  } catch (err) {
    // No reply at all: the tab must not stay in flight with its button on "Cancel".
    showToast(Logic.applySendFailure(tab, callId, err), true);
    renderAll();
    return;
  }
  const outcome = Logic.applySendReply(tab, callId, reply);
  if (outcome.dropped) return;
  if (outcome.lists.history) state.history = outcome.lists.history;
  if (outcome.lists.environments) state.environments = outcome.lists.environments;
  if (Object.prototype.hasOwnProperty.call(outcome.lists, 'activeEnvId')) state.activeEnvId = outcome.lists.activeEnvId;
  if (outcome.toast) showToast(outcome.toast);
  renderAll();
}
