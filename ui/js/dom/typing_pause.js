// What a key changes outside the field it was typed into (the tab's title and unsaved mark,
// the counters, the URL header, the parameter rows the URL's query makes, the editor's
// validity text and caret position) is drawn once typing pauses. Drawn in the same frame as
// the typed character, any of it made the browser paint most of the window again, at several
// times the cost of the key itself. The model is always up to date; only its drawing waits.
// Whatever draws the page from the model, a click and the focus leaving a field draw what
// waits first.
const TypingPause = (function () {
  'use strict';

  // No key or typed text for this long: typing has paused.
  const PAUSE_MS = 150;
  // What the page handles while someone types.
  const TYPING_EVENTS = new Set(['keydown', 'keypress', 'keyup', 'beforeinput', 'input']);

  const waiting = new Map();
  let timer = null;
  let frame = null;

  // After an edit: `draws` (name: function) once typing pauses when the edit came from a key
  // or typed text, else now (a click, a choice from a list), after what waits. A name waits
  // once, with the latest function given for it.
  function later(draws) {
    const names = Object.keys(draws);
    const ev = window.event;
    if (!ev || !TYPING_EVENTS.has(ev.type)) {
      flush();
      names.forEach(function (name) { draws[name](); });
      return;
    }
    names.forEach(function (name) { waiting.set(name, draws[name]); });
    if (timer !== null) clearTimeout(timer);
    cancelFrame();
    timer = setTimeout(drawByFrames, PAUSE_MS);
  }

  // At the pause each drawing gets a frame of its own: drawn in one frame, the tab strip at
  // the top and the parameter rows lower down made the browser paint the window between them.
  // A page out of sight gets no frames: a timer stands in.
  const FRAME_LIMIT_MS = 50;
  function drawByFrames() {
    timer = null;
    const first = waiting.keys().next();
    if (first.done) return;
    const step = function () {
      cancelFrame();
      const draw = waiting.get(first.value);
      waiting.delete(first.value);
      if (draw) draw();
      if (waiting.size) drawByFrames();
    };
    frame = { raf: requestAnimationFrame(step), timeout: setTimeout(step, FRAME_LIMIT_MS) };
  }

  function cancelFrame() {
    if (frame === null) return;
    cancelAnimationFrame(frame.raf);
    clearTimeout(frame.timeout);
    frame = null;
  }

  // Draws what waits, in the order it was first asked for.
  function flush() {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    cancelFrame();
    if (waiting.size === 0) return;
    const draws = Array.from(waiting.values());
    waiting.clear();
    draws.forEach(function (draw) { draw(); });
  }

  document.addEventListener('pointerdown', flush, true);
  document.addEventListener('focusout', flush, true);

  return { later, flush };
})();
