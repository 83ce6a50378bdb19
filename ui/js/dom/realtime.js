// The realtime inspector: starting, polling and stopping a tab's WebSocket or SSE session,
// and the stream view that replaces the response pane for such a tab. A long stream stays
// cheap: the frame list is windowed, and a poll that brings frames only moves the window.
const Realtime = (function () {
  'use strict';
  const Logic = SorvelLogic;
  const { h } = Core;

  const RT_FIRST_POLL_MS = 70;
  const RT_POLL_MS = 95;
  // Bigger frames are shown in the detail as plain text: colouring them would stall a frame.
  const RT_HIGHLIGHT_LIMIT = 200000;

  // The mounted stream view, so a poll can update it without rebuilding the pane.
  let rtView = null;

  async function toggleRealtimeSession(tab) {
    if (!tab) return;
    const current = tab.streamSession;
    if (current && current.connected) {
      stopTabStream(tab, true);
      Boot.renderAfterEvent();
      return;
    }
    // A new session replaces the tab's earlier one, which must not keep running unseen.
    if (current) stopTabStream(tab, false);
    const session = Logic.newStreamSession(Logic.uid(), tab.request.method);
    tab.streamSession = session;
    tab.lastError = null;
    tab.respSubTab = 'body';
    if (session.kind === 'ws') tab.reqSubTab = 'body';
    Boot.renderAfterEvent();

    let reply;
    try {
      // The session resolves variables from the environments as saved: not from older ones.
      const saved = await EnvModal.landed();
      reply = !saved.ok ? { ok: false, error: 'Not connected: ' + saved.why } : await Core.rpc('/rpc/stream/start', {
        session_id: session.id,
        kind: session.kind,
        request: Logic.cloneRequestForBackend(tab),
      });
    } catch (err) {
      reply = { ok: false, error: Core.errorText(err) };
    }
    const started = !!(reply && reply.ok === true);
    // Stopped, closed or replaced while the start was on its way: the stop may have reached
    // the backend before the session existed, so it is sent again.
    const abandoned = tab.streamSession !== session || !session.connected;
    if (started && abandoned) Core.rpc('/rpc/stream/stop', { session_id: session.id }).catch(function () {});
    if (tab.streamSession !== session) return;
    if (!started) {
      session.connected = false;
      session.statusLabel = 'Failed';
      tab.lastError = (reply && reply.error) || 'Stream failed';
      tab.streamSession = null;
      Boot.renderAfterEvent();
      return;
    }
    setTimeout(function () { pollStream(tab, session.id); }, RT_FIRST_POLL_MS);
  }

  // Ends the tab's session in the backend and on the page; the poll chain sees the change
  // and stops. `keep` leaves the ended record on the tab (the user's Disconnect).
  function stopTabStream(tab, keep) {
    const session = tab && tab.streamSession;
    if (!session) return;
    if (session.connected) {
      Core.rpc('/rpc/stream/stop', { session_id: session.id }).catch(function () {});
    }
    session.connected = false;
    session.statusLabel = 'Disconnected';
    if (!keep) tab.streamSession = null;
  }

  async function pollStream(tab, sessionId) {
    const session = tab.streamSession;
    if (!session || session.id !== sessionId) return;
    let reply;
    try {
      reply = await Core.rpc('/rpc/stream/poll', { session_id: sessionId, after_seq: session.afterSeq });
    } catch (err) {
      if (tab.streamSession !== session) return;
      // Without replies the session cannot be watched: show it ended, not "connected".
      Logic.endStreamSession(session, 'Disconnected');
      Core.showToast('Stream poll failed: ' + Core.errorText(err), true);
      redrawStreamTab(tab, { added: 0, connectedChanged: true });
      return;
    }
    if (tab.streamSession !== session) return;
    const change = Logic.applyStreamPoll(session, reply);
    if (change.added > 0 || change.connectedChanged) redrawStreamTab(tab, change);
    if (session.connected && !change.gone) {
      setTimeout(function () { pollStream(tab, sessionId); }, RT_POLL_MS);
    }
  }

  function redrawStreamTab(tab, change) {
    if (tab !== Core.activeTab()) return;
    UrlSection.renderUrlSection();
    if (change.connectedChanged) RequestPane.refreshRequestPane();
    if (!updateMountedStreamView(tab)) ResponsePane.renderResponsePane();
  }

  function renderRealtimeStreamPane(container, tab) {
    const session = tab && tab.streamSession;
    rtView = null;
    if (!session) return;
    if (session.subView === undefined) session.subView = 'frames';
    container.classList.add('rt-content');

    const view = {
      tab: tab,
      session: session,
      container: container,
      assembled: Logic.streamShowsAssembled(session),
      hasMerged: session.kind === 'sse' && !!session.mergedText,
    };
    container.appendChild(buildStreamBar(view));

    if (view.assembled) {
      view.merged = h('pre', { className: 'json-pre selectable rt-merged', text: session.mergedText });
      container.appendChild(view.merged);
    } else {
      buildFrameSplit(view);
      container.appendChild(view.split);
    }
    rtView = view;
    if (!view.assembled) drawFrameWindow(view);
  }

  function buildStreamBar(view) {
    const session = view.session;
    view.dot = h('span', { className: session.connected ? 'rt-live-dot on' : 'rt-live-dot' });
    view.label = h('span', { className: 'rt-status', text: session.statusLabel || 'Connecting...' });
    view.counter = h('span', { className: 'rt-counter', text: Logic.frameCounterText(session.frames.length, session.elapsedMs) });
    const right = h('div', { className: 'rt-bar-right' });
    if (view.hasMerged) right.appendChild(buildStreamSwitch(view));
    right.appendChild(h('button', {
      className: 'ctrl-btn', type: 'button', id: 'rtClearFrames', text: 'Clear',
      onclick: function () {
        session.frames = [];
        session.selectedSeq = null;
        ResponsePane.renderResponsePane();
      },
    }));
    view.right = right;
    return h('div', { className: 'rt-bar' }, [
      h('div', { className: 'rt-bar-left' }, [view.dot, view.label, view.counter]),
      right,
    ]);
  }

  function buildStreamSwitch(view) {
    const session = view.session;
    const pick = function (sub) {
      return function () {
        session.subView = sub;
        ResponsePane.renderResponsePane();
      };
    };
    return h('div', { className: 'seg-group rt-switch' }, [
      h('button', { className: view.assembled ? 'seg-opt' : 'seg-opt active', type: 'button', id: 'rtViewFrames', text: 'Frames', onclick: pick('frames') }),
      h('button', { className: view.assembled ? 'seg-opt active' : 'seg-opt', type: 'button', id: 'rtViewMerged', text: 'Assembled', onclick: pick('assembled') }),
    ]);
  }

  function buildFrameSplit(view) {
    view.list = h('div', { className: 'rt-frames' });
    view.spacer = h('div', { className: 'rt-frames-inner' });
    view.list.appendChild(view.spacer);
    view.detail = h('pre', { className: 'rt-detail selectable' });
    view.split = h('div', { className: 'rt-split' }, [view.list, view.detail]);
    view.drawnCount = 0;
    view.rows = new Map();
    view.base = 0;
    view.activeIdx = -1;
    view.detailSeq = undefined;
    view.list.addEventListener('scroll', function () { drawFrameWindow(view); });
    view.list.addEventListener('click', function (ev) {
      const row = ev.target.closest ? ev.target.closest('.rt-frame-row') : null;
      if (!row) return;
      view.session.selectedSeq = Number(row.getAttribute('data-seq'));
      drawFrameWindow(view);
    });
  }

  // Draws the rows in view (newest first) and the detail. Each row is anchored at the
  // bottom of the list, which is exactly as tall as its rows, by its frame's place in the
  // log: frames that arrive only add rows and grow the list, rows already drawn stay as they
  // are, and the newest row is at the top. A list scrolled away from the top keeps showing
  // the same rows.
  function drawFrameWindow(view) {
    const session = view.session;
    const frames = session.frames;
    const total = frames.length;
    const rh = Logic.FRAME_ROW_HEIGHT;
    const grown = total - view.drawnCount;
    if (grown > 0 && view.list.scrollTop > 0) view.list.scrollTop += grown * rh;
    if (grown < 0 || total === 0) {
      view.rows.clear();
      view.spacer.textContent = '';
      view.activeIdx = -1;
    }
    view.drawnCount = total;

    if (total === 0) {
      // The waiting note fills the list.
      view.spacer.style.height = '100%';
      view.spacer.appendChild(h('div', { className: 'quiet-empty rt-empty', text: 'Waiting for incoming frames...' }));
      view.detail.textContent = 'Select a frame above to inspect payload';
      view.detail.classList.add('rt-detail-empty');
      view.detailSeq = undefined;
      return;
    }
    // Past the list's bound the oldest listed frame moves with every poll, and so does every
    // row's place: then the rows are drawn afresh.
    const listed = Logic.listedFrameCount(total);
    const base = total - listed;
    if (base !== view.base) {
      view.rows.clear();
      view.activeIdx = -1;
      view.base = base;
    }
    if (view.rows.size === 0) view.spacer.textContent = '';
    view.spacer.style.height = (listed * rh) + 'px';

    // Row i from the top shows frames[total - 1 - i].
    const win = Logic.frameWindow(listed, view.list.scrollTop, view.list.clientHeight || 400, rh);
    const lowest = total - win.end;
    const highest = total - 1 - win.start;
    view.rows.forEach(function (row, idx) {
      if (idx < lowest || idx > highest) {
        row.remove();
        view.rows.delete(idx);
      }
    });
    const activeIdx = Logic.activeFrameIndex(session);
    // The rows kept are one run; new rows go before it (newer) or after it (older), so the
    // document order stays the order on screen.
    const above = document.createDocumentFragment();
    const below = document.createDocumentFragment();
    let seenKept = false;
    for (let idx = highest; idx >= lowest; idx--) {
      if (view.rows.has(idx)) {
        seenKept = true;
        continue;
      }
      const row = frameRow(frames[idx], idx - base, idx === activeIdx);
      view.rows.set(idx, row);
      (seenKept ? below : above).appendChild(row);
    }
    view.spacer.insertBefore(above, view.spacer.firstChild);
    view.spacer.appendChild(below);
    if (activeIdx !== view.activeIdx) {
      const before = view.rows.get(view.activeIdx);
      if (before) before.classList.remove('selected');
      const now = view.rows.get(activeIdx);
      if (now) now.classList.add('selected');
      view.activeIdx = activeIdx;
    }
    drawFrameDetail(view, frames[activeIdx]);
  }

  function frameRow(frame, place, active) {
    const dir = Logic.frameDirClass(frame.direction);
    const row = h('div', {
      className: active ? 'rt-frame-row selected' : 'rt-frame-row',
      'data-seq': String(frame.seq),
    }, [
      h('span', { className: 'rt-dir ' + dir, text: Logic.frameDirLabel(frame.direction) }),
      h('span', { className: 'rt-type', text: String(frame.event_type == null ? '' : frame.event_type) }),
      h('span', { className: 'rt-preview', text: Logic.framePreview(frame.data) }),
      h('span', { className: 'rt-size', text: String(Number(frame.size_bytes) || 0) + ' B' }),
      h('span', { className: 'rt-time', text: String(frame.timestamp == null ? '' : frame.timestamp).slice(0, 12) }),
    ]);
    row.style.bottom = (place * Logic.FRAME_ROW_HEIGHT) + 'px';
    return row;
  }

  function drawFrameDetail(view, frame) {
    if (!frame || view.detailSeq === frame.seq) return;
    view.detailSeq = frame.seq;
    view.detail.classList.remove('rt-detail-empty');
    const detail = Logic.frameDetail(frame);
    if (detail.json && detail.text.length <= RT_HIGHLIGHT_LIMIT) {
      // The highlighter builds its markup from escaped pieces only.
      view.detail.innerHTML = Logic.tokenizeHighlightJsonEditor(detail.text);
    } else {
      view.detail.textContent = detail.text;
    }
  }

  // Brings the mounted view up to date after a poll; false when a full redraw is needed
  // (another tab or session, or the Assembled switch has just become available).
  function updateMountedStreamView(tab) {
    const view = rtView;
    const session = tab.streamSession;
    if (!view || view.tab !== tab || view.session !== session || !view.container.isConnected) return false;
    if (!view.container.contains(view.dot)) return false;
    const hasMerged = session.kind === 'sse' && !!session.mergedText;
    if (hasMerged !== view.hasMerged) return false;
    view.dot.className = session.connected ? 'rt-live-dot on' : 'rt-live-dot';
    view.label.textContent = session.statusLabel || 'Connecting...';
    view.counter.textContent = Logic.frameCounterText(session.frames.length, session.elapsedMs);
    if (view.assembled) {
      view.merged.textContent = session.mergedText;
    } else {
      drawFrameWindow(view);
    }
    return true;
  }

  return { renderRealtimeStreamPane, stopTabStream, toggleRealtimeSession, redrawStreamTab };
})();
