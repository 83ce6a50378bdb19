// What a key changes outside the field it was typed into (the tab's title and unsaved mark,
// the counters, the URL header, the parameter rows the URL's query makes, the editor's
// validity text and caret position) is drawn once typing pauses. Drawn in the same frame as
// the typed character, any of it made the browser paint most of the window again, at several
// times the cost of the key itself. The model is always up to date; only its drawing waits.
// Whatever draws the page from the model draws what waits first; so do the focus leaving a
// field and a click, once it is over: drawn between the press and the release, it moved what
// the pointer was on (the sub-tabs after a new count) or gave a drawn row another record,
// and the click acted on something the user never aimed at.
const TypingPause = (function () {
  'use strict';

  // No key or typed text for this long: typing has paused.
  const PAUSE_MS = 150;
  // What the page handles while someone types.
  const TYPING_EVENTS = new Set(['keydown', 'keypress', 'keyup', 'beforeinput', 'input']);

  const waiting = new Map();
  let timer = null;
  let frame = null;
  // The main button's press, until its click has run (see below).
  let press = null;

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
    if (press !== null) return;
    const first = waiting.keys().next();
    if (first.done) return;
    const step = function () {
      cancelFrame();
      if (press !== null) return;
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

  // The main button pressed: what waits is drawn once its click has run, or just after a
  // release that makes none (elsewhere, a click stopped on its way up), or at a key. Another
  // button draws it at once: its menu may take the release.
  function pressed(ev) {
    if (ev.button === 0) press = {};
    else flush();
  }
  function released(which) {
    if (press === null || (which && which !== press)) return;
    press = null;
    flush();
  }
  function releasedSoon() {
    const which = press;
    if (which !== null) setTimeout(function () { released(which); }, 0);
  }

  document.addEventListener('pointerdown', pressed, true);
  window.addEventListener('pointerup', releasedSoon, true);
  window.addEventListener('pointercancel', function () { released(); }, true);
  window.addEventListener('blur', function () { released(); });
  document.addEventListener('click', function () { released(); });
  document.addEventListener('keydown', function () { released(); }, true);
  document.addEventListener('focusout', function () {
    if (press === null) flush();
  }, true);

  return { later, flush };
})();
