// Stream sessions on the page: the session record of a tab, folding a poll reply into it,
// the texts of a frame row and the window of rows a long frame list draws.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const FRAME_ROW_HEIGHT = 29;
  const PREVIEW_MAX = 120;
  // The list shows at most this many of the newest frames: taller lists pass the browser's
  // limit on an element's height. Older frames stay held and counted.
  const LIST_MAX = 500000;

  function newStreamSession(id, method) {
    const ws = method === 'WS';
    return {
      id: id,
      kind: ws ? 'ws' : 'sse',
      connected: true,
      statusLabel: ws ? 'Connecting WebSocket...' : 'Connecting SSE...',
      elapsedMs: 0,
      afterSeq: 0,
      frames: [],
      mergedText: '',
      selectedSeq: null,
      subView: undefined,
    };
  }

  // Folds one poll reply into the session. Returns what changed, or `gone` when the backend
  // no longer knows the session: then the session is shown as ended rather than left live.
  function applyStreamPoll(session, reply) {
    const r = reply || {};
    const wasConnected = session.connected;
    if (r.exists !== true) {
      session.connected = false;
      session.statusLabel = 'Disconnected';
      return { gone: true, added: 0, connectedChanged: wasConnected };
    }
    session.connected = r.connected === true;
    session.statusLabel = typeof r.status_label === 'string' ? r.status_label : '';
    session.elapsedMs = Number(r.elapsed_ms) || 0;
    session.mergedText = typeof r.merged_text === 'string' ? r.merged_text : '';
    let added = 0;
    (Array.isArray(r.new_frames) ? r.new_frames : []).forEach(function (f) {
      if (!f || typeof f !== 'object') return;
      session.frames.push(f);
      added += 1;
      const seq = Number(f.seq);
      if (seq > session.afterSeq) session.afterSeq = seq;
    });
    return { gone: false, added: added, connectedChanged: wasConnected !== session.connected };
  }

  // A poll that failed outright (no backend reply): the session cannot be watched any more.
  function endStreamSession(session, label) {
    const was = session.connected;
    session.connected = false;
    session.statusLabel = label || 'Disconnected';
    return was;
  }

  function frameDirLabel(direction) {
    if (direction === 'in') return 'IN';
    if (direction === 'out') return 'OUT';
    return 'SYS';
  }

  function frameDirClass(direction) {
    return direction === 'in' || direction === 'out' ? direction : 'sys';
  }

  // One line: runs of white space become one space, cut to 120 characters.
  function framePreview(data) {
    const flat = String(data == null ? '' : data).replace(/\s+/g, ' ');
    const chars = Array.from(flat.length > PREVIEW_MAX * 4 ? flat.slice(0, PREVIEW_MAX * 4) : flat);
    return chars.length > PREVIEW_MAX ? chars.slice(0, PREVIEW_MAX).join('') : chars.join('');
  }

  function frameCounterText(count, elapsedMs) {
    return count + ' frames • ' + ((Number(elapsedMs) || 0) / 1000).toFixed(1) + 's';
  }

  // Index of the frame shown in the detail: the selected one while it is still held, else
  // the newest; -1 without frames.
  function activeFrameIndex(session) {
    const frames = session && Array.isArray(session.frames) ? session.frames : [];
    if (session && session.selectedSeq !== null && session.selectedSeq !== undefined) {
      for (let i = frames.length - 1; i >= 0; i--) {
        if (frames[i].seq === session.selectedSeq) return i;
      }
    }
    return frames.length - 1;
  }

  function activeFrame(session) {
    const idx = activeFrameIndex(session);
    return idx >= 0 ? session.frames[idx] : null;
  }

  // The assembled view only exists for SSE sessions that have assembled text.
  function streamShowsAssembled(session) {
    return !!(session && session.kind === 'sse' && session.mergedText && session.subView === 'assembled');
  }

  // Rows run newest first; row i is frames[total - 1 - i]. Returns the rows [start, end)
  // that a list scrolled to `scrollTop` with a viewport of `viewHeight` must draw.
  function frameWindow(total, scrollTop, viewHeight, rowHeight, overscan) {
    const n = Math.max(0, Number(total) || 0);
    const rh = rowHeight > 0 ? rowHeight : FRAME_ROW_HEIGHT;
    const extra = overscan === undefined ? 8 : overscan;
    const top = Math.max(0, Number(scrollTop) || 0);
    const first = Math.floor(top / rh);
    const visible = Math.ceil(Math.max(0, Number(viewHeight) || 0) / rh) + 1;
    const start = Math.min(n, Math.max(0, first - extra));
    const end = Math.min(n, first + visible + extra);
    return { start: start, end: Math.max(start, end) };
  }

  function listedFrameCount(total) {
    return Math.min(Math.max(0, Number(total) || 0), LIST_MAX);
  }

  // Detail text of a frame: data that parses as JSON re-indented (and flagged for colouring),
  // anything else as it is.
  function frameDetail(frame) {
    const data = frame && frame.data != null ? String(frame.data) : '';
    try {
      return { json: true, text: JSON.stringify(JSON.parse(data), null, 2) };
    } catch (e) {
      return { json: false, text: data };
    }
  }

  Object.assign(L, {
    FRAME_ROW_HEIGHT: FRAME_ROW_HEIGHT,
    newStreamSession: newStreamSession,
    applyStreamPoll: applyStreamPoll,
    endStreamSession: endStreamSession,
    frameDirLabel: frameDirLabel,
    frameDirClass: frameDirClass,
    framePreview: framePreview,
    frameCounterText: frameCounterText,
    activeFrameIndex: activeFrameIndex,
    activeFrame: activeFrame,
    streamShowsAssembled: streamShowsAssembled,
    frameWindow: frameWindow,
    FRAME_LIST_MAX: LIST_MAX,
    listedFrameCount: listedFrameCount,
    frameDetail: frameDetail,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
