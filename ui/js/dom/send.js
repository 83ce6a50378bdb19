// Sending the active request, cancelling it, and applying the reply to the tab that sent it.
const Send = (function () {
  'use strict';
  const Logic = SorvelLogic;

  async function sendCurrentRequest() {
    const tab = Core.activeTab();
    if (!tab) return;
    const method = tab.request.method;
    if (method === 'SSE' || method === 'WS') {
      Realtime.toggleRealtimeSession(tab);
      return;
    }
    // An HTTP send replaces the tab's stream: the backend session must end with it.
    Realtime.stopTabStream(tab, false);

    if (tab.inFlightId) {
      const callId = tab.inFlightId;
      tab.inFlightId = null;
      try {
        await Core.rpc('/rpc/cancel', { call_id: callId });
      } catch (err) {
        Core.showToast('Cancel failed: ' + Core.errorText(err), true);
      }
      Boot.renderAfterEvent();
      return;
    }

    // Body text the backend would refuse is refused here, in its words, before the call.
    if (Logic.bodyTextTooLarge(tab.request)) {
      Logic.applySendReply(tab, null, { ok: false, error: Logic.BODY_TOO_LARGE }, Logic.tabCallTicket(tab, 'response'));
      Boot.renderAfterEvent();
      return;
    }

    const callId = Logic.uid();
    const ticket = Logic.tabCallTicket(tab, 'response');
    tab.inFlightId = callId;
    tab.lastError = null;
    if (tab === Core.activeTab()) {
      UrlSection.renderUrlSection();
      ResponsePane.renderResponsePane();
    }

    // The send resolves variables from the backend's active environment: the user's last
    // choice and edits must have reached it, or it is not made.
    const saved = await EnvModal.landed();
    if (tab.inFlightId !== callId) return;
    if (!saved.ok) {
      tab.inFlightId = null;
      tab.lastError = 'Not sent: ' + saved.why;
      Core.showToast(tab.lastError, true);
      Boot.renderAfterEvent();
      return;
    }
    let reply;
    const lists = Replies.start(['history', 'environments', 'activeEnv']);
    try {
      reply = await Core.rpc('/rpc/send', { call_id: callId, request: Logic.cloneRequestForBackend(tab) });
    } catch (err) {
      Replies.take(lists, null);
      // No reply at all: the tab must not stay in flight with its button on "Cancel".
      Core.showToast(Logic.applySendFailure(tab, callId, err), true);
      Boot.renderAfterEvent();
      return;
    }
    const outcome = Logic.applySendReply(tab, callId, reply, ticket);
    const applied = Replies.take(lists, reply);
    if (outcome.dropped) {
      if (applied.length) Boot.renderAfterEvent();
      return;
    }
    if (outcome.toast) Core.showToast(outcome.toast);
    Boot.renderAfterEvent();
  }

  return { sendCurrentRequest };
})();
