'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/editor.js');

// Text with "|" marking the caret, or "[" ... "]" marking a selection (written as ⟦ ⟧ so that
// the brackets of the code under test stay plain characters).
function parse(marked) {
  const a = marked.indexOf('⟦');
  if (a >= 0) {
    const b = marked.indexOf('⟧');
    return { text: marked.slice(0, a) + marked.slice(a + 1, b) + marked.slice(b + 1), s: a, e: b - 1 };
  }
  const c = marked.indexOf('|');
  return { text: marked.slice(0, c) + marked.slice(c + 1), s: c, e: c };
}

function show(text, s, e) {
  if (s === e) return text.slice(0, s) + '|' + text.slice(s);
  return text.slice(0, s) + '⟦' + text.slice(s, e) + '⟧' + text.slice(e);
}

// Runs a key on marked text; gives the marked result, "default" when the browser keeps
// the key, or the action's type for the actions that are not plain edits.
function press(marked, key, mods, mode) {
  const { text, s, e } = parse(marked);
  const ev = Object.assign({ key: key }, mods || {});
  const act = L.editorKeyAction(text, s, e, ev, mode || 'json');
  if (!act) return 'default';
  if (act.type === 'format') return 'format';
  if (act.type === 'select') return show(text, act.selStart, act.selEnd);
  if (act.type === 'deleteRange') return show(text.slice(0, act.start) + text.slice(act.end), act.start, act.start);
  const out = text.slice(0, act.start) + act.text + text.slice(act.end);
  return show(out, act.selStart, act.selEnd);
}

test('pairs brackets and quotes', () => {
  const cases = [
    ['|', '{', '{|}'],
    ['|abc', '{', 'default'],
    ['x |', '[', 'x [|]'],
    ['f|', '(', 'f(|)'],
    ['|)', '(', '(|))'],
    ['|', '"', '"|"'],
    ['"a|', '"', 'default'],
    ['"a" |', '"', '"a" "|"'],
    ['\\|', '"', 'default'],
    ['|word', '"', 'default'],
    ["|'", '"', 'default'],
    ['"a\\"b |', '"', 'default'],
    ["it|", "'", "it'|'"],
    ['|', "'", "'|'"],
  ];
  for (const [input, key, want] of cases) assert.equal(press(input, key), want, input + ' ' + key);
});

test('steps over a closing character', () => {
  const cases = [
    ['{|}', '}', '{}|'],
    ['"abc|"', '"', '"abc"|'],
    ['[1|]', ']', '[1]|'],
    ['(|)', ')', '()|'],
    ['{|', '}', 'default'],
    ['<a|>', '>', '<a>|</a>>'],
  ];
  for (const [input, key, want] of cases) assert.equal(press(input, key), want, input + ' ' + key);
});

test('wraps a selection in a pair', () => {
  const cases = [
    ['⟦abc⟧', '"', '"⟦abc⟧"'],
    ['x ⟦a b⟧ y', '(', 'x (⟦a b⟧) y'],
    ['⟦k⟧', '{', '{⟦k⟧}'],
    ['⟦k⟧', "'", "'⟦k⟧'"],
  ];
  for (const [input, key, want] of cases) assert.equal(press(input, key), want, input + ' ' + key);
});

test('closes tags on ">"', () => {
  const cases = [
    ['<div|', '<div>|</div>'],
    ['<ns:item id="1" data-x=\'y\'|', '<ns:item id="1" data-x=\'y\'>|</ns:item>'],
    ['<br|', 'default'],
    ['<BR|', 'default'],
    ['<img src="a"|', 'default'],
    ['<a/|', 'default'],
    ['a > b|', 'default'],
    ['</div|', 'default'],
    ['<1a|', 'default'],
  ];
  for (const [input, want] of cases) {
    assert.equal(press(input, '>', {}, 'raw'), want, input);
    assert.equal(press(input, '>', {}, 'json'), want, 'json mode ' + input);
  }
});

// Types keys one by one from marked text as the editor does, keeping the closers it inserted:
// each key is a character, 'Backspace', 'Enter', 'Tab', '←' (the caret moves away, which
// forgets them), 'undo' or 'redo' (back to the text of the state before or after, one state
// per change, the caret after what the step put back, as the browser's undo puts it),
// { insert } (text put in at once) or { compose } (the same from an input method, already in
// the text when the editor sees it). Gives the marked text at the end.
function typeKeys(marked, keys, mode) {
  let { text, s } = parse(marked);
  let closers = [];
  const past = [text];
  let at = 0;
  const states = [];
  for (const key of keys) {
    if (key === '←') {
      closers = [];
      s = Math.max(0, s - 1);
      continue;
    }
    if (key === 'undo' || key === 'redo') {
      at = key === 'undo' ? Math.max(0, at - 1) : Math.min(past.length - 1, at + 1);
      const r = L.textReplacement(text, past[at]);
      text = past[at];
      s = r.start + r.text.length;
      closers = L.closersOfState(states, text, s);
      L.rememberClosers(states, text.length, closers);
      continue;
    }
    const before = text;
    let act;
    if (typeof key === 'object') {
      const data = key.insert !== undefined ? key.insert : key.compose;
      if (key.compose !== undefined) text = text.slice(0, s) + data + text.slice(s);
      act = L.closerInsertEdit(text, s, s, data, closers, key.compose !== undefined);
      if (!act) {
        if (key.insert !== undefined) text = text.slice(0, s) + data + text.slice(s);
        s += data.length;
      }
    } else {
      act = L.editorKeyAction(text, s, s, { key: key }, mode || 'raw', closers);
    }
    if (typeof key === 'object' && !act) {
      // Put in as it is.
    } else if (!act) {
      if (key === 'Backspace') {
        if (s > 0) { text = text.slice(0, s - 1) + text.slice(s); s--; }
      } else if (key.length === 1) {
        text = text.slice(0, s) + key + text.slice(s);
        s++;
      }
    } else if (act.type === 'select') {
      s = act.selStart;
    } else if (act.type === 'deleteRange') {
      text = text.slice(0, act.start) + text.slice(act.end);
      s = act.start;
    } else {
      text = text.slice(0, act.start) + act.text + text.slice(act.end);
      s = act.selStart;
    }
    closers = L.trackClosers(closers, act, text, s);
    if (text !== before) {
      past.splice(at + 1);
      past.push(text);
      at++;
    }
    L.rememberClosers(states, text.length, closers);
  }
  return show(text, s, s);
}

test('typing the closing tag the editor inserted steps over it', () => {
  const keys = (str) => Array.from(str);
  const cases = [
    ['|', keys('<item>v1</item>'), '<item>v1</item>|'],
    ['|', keys('<item a="1">v1</item>'), '<item a="1">v1</item>|'],
    ['|', keys("<ns:item id='x'>v</ns:item>"), "<ns:item id='x'>v</ns:item>|"],
    ['|', keys('<a></a>'), '<a></a>|'],
    ['|', keys('<a><b>x</b></a>'), '<a><b>x</b></a>|'],
    ['|', keys('<a><b>x</b>y</a>'), '<a><b>x</b>y</a>|'],
    ['x |', keys('<a>1</a> <b>2</b>'), 'x <a>1</a> <b>2</b>|'],
    // Another tag started where the closer begins keeps the closer whole.
    ['|', keys('<a>v<b>w</b></a>'), '<a>v<b>w</b></a>|'],
    ['|', keys('<a>v<!'), '<a>v<!|</a>'],
    ['|', keys('<a>v<<'), '<a>v<<|</a>'],
    ['|', keys('<item>v</it>'), '<item>v</it>|</item>'],
    ['|', keys('<item>v</itemx'), '<item>v</itemx|</item>'],
    ['|', [...keys('<a>v</'), 'Enter'], '<a>v</\n|</a>'],
    // Backspace takes back what was stepped over, then typing goes on.
    ['|', [...keys('<a>v<'), 'Backspace'], '<a>v|</a>'],
    ['|', [...keys('<item>v</ix'), 'Backspace', ...keys('tem>')], '<item>v</item>|'],
    ['|', [...keys('<item>v</it'), 'Backspace', 'Backspace', ...keys('item>')], '<item>v</item>|'],
    ['|', [...keys('<a>vw'), 'Backspace', ...keys('</a>')], '<a>v</a>|'],
    // A caret moved away forgets the closer: nothing is stepped over, nothing lost.
    ['|', [...keys('<a>vw'), '←', ...keys('</a>')], '<a>v</a>|w</a>'],
    ['|', [...keys('<a>v<'), '←', '<'], '<a>v<|</a>'],
    // A closer that was there before is not the editor's.
    ['<a>v|</a>', keys('</a>'), '<a>v</a>|</a>'],
    // Quotes still step over as before.
    ['|', keys('<a x="1">"y"</a>'), '<a x="1">"y"</a>|'],
    ['|', keys('{"a": "<b>x</b>"}'), '{"a": "<b>x</b>"}|'],
  ];
  for (const [input, seq, want] of cases) assert.equal(typeKeys(input, seq), want, input + ' ' + seq.join(''));
});

test('text put in at once goes over the closing tag the editor inserted as its keys would', () => {
  const keys = (str) => Array.from(str);
  const cases = [
    ['|', [...keys('<a>v</'), { insert: 'a>' }], '<a>v</a>|'],
    ['|', [...keys('<a>v</'), { compose: 'a>' }], '<a>v</a>|'],
    ['|', [...keys('<a>v'), { insert: '</a>' }], '<a>v</a>|'],
    ['|', [...keys('<a>v'), { compose: '</a>x' }], '<a>v</a>x|'],
    ['|', [...keys('<a><b>x'), { insert: '</b></a>' }], '<a><b>x</b></a>|'],
    ['|', [...keys('<a><b>x</'), { insert: 'b>y</a>' }], '<a><b>x</b>y</a>|'],
    // Going on with something else leaves the closer whole, as keys do.
    ['|', [...keys('<a>v</'), { insert: 'b>' }], '<a>v</b>|</a>'],
    ['|', [...keys('<a>v</'), { compose: 'b>' }], '<a>v</b>|</a>'],
    ['|', [...keys('<a>'), { insert: 'hello' }], '<a>hello|</a>'],
    ['|', [...keys('<a>'), { compose: 'hello' }], '<a>hello|</a>'],
    // Nothing is paired or closed by an insert.
    ['|', [...keys('<a>'), { insert: '<b>"' }], '<a><b>"|</a>'],
    // A caret moved away forgets the closer; a closer that was there before is not the editor's.
    ['|', [...keys('<a>vw'), '←', { insert: '</a>' }], '<a>v</a>|w</a>'],
    ['<a>v|</a>', [{ insert: '</a>' }], '<a>v</a>|</a>'],
    ['<a>v|</a>', [{ compose: '</a>' }], '<a>v</a>|</a>'],
  ];
  for (const [input, seq, want] of cases) assert.equal(typeKeys(input, seq), want, input + ' ' + JSON.stringify(seq));
});

test('undo and redo give back the closers of the state they return to', () => {
  const keys = (str) => Array.from(str);
  const cases = [
    ['|', [...keys('<a>v'), 'undo', ...keys('v</a>')], '<a>v</a>|'],
    ['|', [...keys('<a>v'), 'undo', 'redo', ...keys('</a>')], '<a>v</a>|'],
    ['|', [...keys('<a>v</'), 'undo', ...keys('v</a>')], '<a>v</a>|'],
    ['|', [...keys('<a>v</'), 'undo', { insert: 'v</a>' }], '<a>v</a>|'],
    // A closer the caret had passed before the undo is the editor's again.
    ['|', [...keys('<a>v</a>x'), 'undo', 'undo', ...keys('v</a>')], '<a>v</a>|'],
    ['|', [...keys('<a><b>x</b>y'), 'undo', 'undo', ...keys('x</b></a>')], '<a><b>x</b></a>|'],
    // Undoing the closer's own insert takes it away; redo brings it back.
    ['|', [...keys('<a>'), 'undo', ...keys('>v</a>')], '<a>v</a>|'],
    ['|', [...keys('<a>v'), 'undo', 'undo', 'redo', 'redo', ...keys('</a>')], '<a>v</a>|'],
    // Behind the caret it is not stepped over.
    ['|', [...keys('<a>v</a>x'), 'undo', ...keys('</a>')], '<a>v</a></a>|'],
    // A state that had none has none.
    ['<a>|</a>', [...keys('v'), 'undo', ...keys('</a>')], '<a></a>|</a>'],
  ];
  for (const [input, seq, want] of cases) assert.equal(typeKeys(input, seq), want, input + ' ' + JSON.stringify(seq));
});

test('closers are live while they are there and ahead of the caret', () => {
  const c = { fromEnd: 4, text: '</a>' };
  const cases = [
    ['<a>v</a>', 4, 1],
    ['<a>v</a>', 6, 1],
    ['<a>v</a>', 8, 0],
    ['<a>v</b>', 4, 0],
    ['</a>', 0, 1],
    ['a>', 0, 0],
  ];
  for (const [text, caret, n] of cases) assert.equal(L.liveClosers([c], text, caret).length, n, text + ' ' + caret);
});

test('Backspace between an empty pair deletes both', () => {
  const cases = [
    ['{|}', '|'],
    ['a(|)b', 'a|b'],
    ['"|"', '|'],
    ['{|]', 'default'],
    ['|{}', 'default'],
    ['{}|', 'default'],
    ['⟦{}⟧', 'default'],
  ];
  for (const [input, want] of cases) assert.equal(press(input, 'Backspace'), want, input);
});

test('Enter keeps and deepens the indent', () => {
  const cases = [
    ['{|}', '{\n  |\n}'],
    ['  "a": [|]', '  "a": [\n    |\n  ]'],
    ['<a>|</a>', '<a>\n  |\n</a>'],
    ['  x|', '  x\n  |'],
    ['\t"a": {  |', '\t"a": {  \n\t  |'],
    ['"a": 1,|', '"a": 1,\n|'],
    ['  ⟦sel⟧', '  \n  |'],
    ['{⟦x⟧}', '{\n  |\n}'],
  ];
  for (const [input, want] of cases) assert.equal(press(input, 'Enter'), want, JSON.stringify(input));
});

test('Tab and Shift+Tab indent lines', () => {
  const cases = [
    ['a|b', {}, 'a  |b'],
    ['⟦a\nb⟧', {}, '⟦  a\n  b⟧'],
    ['x\n⟦a\n⟧b', {}, 'x\n⟦  a⟧\nb'],
    ['  a|', { shift: true }, '⟦a⟧'],
    [' a|', { shift: true }, '⟦a⟧'],
    ['a|', { shift: true }, 'a|'],
    ['⟦   a\n b\nc⟧', { shift: true }, '⟦ a\nb\nc⟧'],
  ];
  for (const [input, mods, want] of cases) assert.equal(press(input, 'Tab', mods), want, JSON.stringify(input));
});

test('format and modifier keys', () => {
  const cases = [
    ['F', { shift: true, ctrl: true }, 'json', 'format'],
    ['F', { shift: true, meta: true }, 'json', 'format'],
    ['Ï', { shift: true, alt: true, code: 'KeyF' }, 'json', 'format'],
    ['F', { shift: true, ctrl: true }, 'raw', 'default'],
    ['f', { ctrl: true }, 'json', 'default'],
    ['{', { ctrl: true }, 'json', 'default'],
    ['z', { meta: true }, 'json', 'default'],
    ['a', {}, 'json', 'default'],
  ];
  for (const [key, mods, mode, want] of cases) assert.equal(press('|', key, mods, mode), want, key + JSON.stringify(mods));
});

test('countUnescapedQuotesInLine', () => {
  const cases = [['"a" "b', '"', 3], ['\\"x"', '"', 1], ["'a' \"", "'", 2], ['', '"', 0], ['\\\\"', '"', 1]];
  for (const [text, q, want] of cases) assert.equal(L.countUnescapedQuotesInLine(text, q), want, text);
});

test('status text', () => {
  const cases = [
    ['', 'json', 'JSON • Auto-pair on', ''],
    ['  \n', 'json', 'JSON • Auto-pair on', ''],
    ['{"a": {{num}}, "b": "{{tok}}"}', 'json', 'Valid JSON', 'ok'],
    ['{"id": {{id}}}', 'json', 'Valid JSON', 'ok'],
    ['[1, 2]', 'json', 'Valid JSON', 'ok'],
    ['<a/>', 'raw', 'Raw / XML • Auto-tag on', ''],
    ['{oops', 'raw', 'Raw / XML • Auto-tag on', ''],
  ];
  for (const [text, mode, want, tone] of cases) assert.deepEqual(L.editorStatus(text, mode), { text: want, tone: tone }, text);
  const bad = L.editorStatus('{"a": }', 'json');
  assert.equal(bad.tone, 'warn');
  assert.ok(bad.text.length > 0 && !bad.text.startsWith('JSON.parse'), bad.text);
  // A big body is still checked.
  const big = JSON.stringify({ items: Array.from({ length: 20000 }, (_, i) => ({ i: i, s: 'v' })) });
  assert.ok(big.length > 200000);
  assert.equal(L.editorStatus(big, 'json').text, 'Valid JSON');
  assert.equal(L.editorStatus(big.slice(0, -1), 'json').tone, 'warn');
});

test('curly quotes, formatting, lines and caret position', () => {
  assert.equal(L.repairCurlyQuotes('“a”: ‘b’'), '"a": \'b\'');
  assert.equal(L.repairCurlyQuotes('“a”').length, 3);
  assert.equal(L.formatJsonText('{"a":[1,2]}'), '{\n  "a": [\n    1,\n    2\n  ]\n}');
  assert.equal(L.formatJsonText('{bad'), null);
  const cases = [['', 0, 1, 1], ['ab\ncd', 4, 2, 2], ['ab\n', 3, 2, 1], ['abc', 3, 1, 4]];
  for (const [text, pos, line, col] of cases) assert.deepEqual(L.caretLineCol(text, pos), { line: line, col: col }, text);
  assert.equal(L.lineCount('a\nb\n'), 3);
});

test('line starts, the line of an offset, and the window of lines an editor draws', () => {
  const text = 'ab\n\ncd\n';
  const starts = L.lineStartsOf(text);
  assert.deepEqual(starts, [0, 3, 4, 7]);
  const lineOf = [0, 0, 0, 1, 2, 2, 2, 3];
  lineOf.forEach((want, pos) => assert.equal(L.lineAtOffset(starts, pos), want, 'offset ' + pos));
  assert.deepEqual(L.lineStartsOf(''), [0]);
  // Short texts draw whole; long ones draw the view and a margin, clamped to the text.
  const cases = [
    [0, 400, 300, { first: 0, end: 300 }],
    [0, 400, 50000, { first: 0, end: 80 }],
    [10 + 1000 * 20, 400, 50000, { first: 940, end: 1080 }],
    [10 + 49990 * 20, 400, 50000, { first: 49930, end: 50000 }],
  ];
  for (const [top, height, lines, want] of cases) assert.deepEqual(L.editorWindow(top, height, lines, 20, 10), want, top + '/' + lines);
});

test('the window of lines a long text keeps in its text area', () => {
  // [current window, view first, view end, caret line or null, lines, expected]
  const cases = [
    // A window is kept while the view and the caret stay well inside it.
    [{ first: 900, end: 1100 }, 990, 1010, 1000, 50000, { first: 900, end: 1100 }],
    [{ first: 0, end: 100 }, 0, 20, 0, 50000, { first: 0, end: 100 }],
    [{ first: 49900, end: 50000 }, 49980, 50000, 49999, 50000, { first: 49900, end: 50000 }],
    // Near an edge that is not the text's own it moves, centred with a margin.
    [{ first: 900, end: 1100 }, 1085, 1095, 1090, 50000, { first: 1025, end: 1155 }],
    [{ first: 900, end: 1100 }, 905, 915, null, 50000, { first: 845, end: 975 }],
    // No window yet, clamped to the text.
    [null, 0, 10, 0, 50000, { first: 0, end: 70 }],
    [null, 49995, 50001, 49999, 50000, { first: 49935, end: 50000 }],
    [null, 0, 10, 0, 30, { first: 0, end: 30 }],
    // A caret far from the view wins.
    [{ first: 0, end: 100 }, 0, 20, 30000, 50000, { first: 29940, end: 30080 }],
    // A window longer than the text after a deletion is replaced.
    [{ first: 0, end: 500 }, 0, 20, 0, 300, { first: 0, end: 80 }],
  ];
  for (const [cur, vf, ve, focus, lines, want] of cases) {
    assert.deepEqual(L.editorTextWindow(cur, vf, ve, focus, lines), want, JSON.stringify([cur, vf, ve, focus, lines]));
  }
  const keep = { first: 900, end: 1100 };
  assert.equal(L.editorTextWindow(keep, 990, 1010, 1000, 50000), keep, 'the same window object when kept');
});

test('the one replacement between two texts, read at the caret', () => {
  const cases = [
    // [before, after, caret after the edit or undefined, expected start, end, text]
    ['abc', 'abXc', 3, 2, 2, 'X'],
    ['axb', 'axxb', 2, 1, 1, 'x'],
    ['axb', 'axxb', 3, 2, 2, 'x'],
    ['axxb', 'axb', 1, 1, 2, ''],
    ['axxb', 'axb', 2, 2, 3, ''],
    ['hello world', 'hello there', 11, 6, 11, 'there'],
    ['', 'all new', 7, 0, 0, 'all new'],
    ['gone', '', 0, 0, 4, ''],
    ['same', 'same', 2, 2, 2, ''],
    ['aaa', 'aaaa', undefined, 3, 3, 'a'],
  ];
  for (const [before, after, caret, start, end, text] of cases) {
    const r = L.textReplacement(before, after, caret);
    assert.deepEqual(r, { start: start, end: end, text: text }, JSON.stringify([before, after, caret]));
    assert.equal(before.slice(0, r.start) + r.text + before.slice(r.end), after);
  }
});

test('line starts follow an edit without a new scan', () => {
  const texts = ['', 'a', '\n', 'ab\ncd\n', '\n\n\n', 'x\ny\nz'];
  const inserts = ['', 'q', '\n', 'a\nb', '\n\n'];
  for (const text of texts) {
    for (let s = 0; s <= text.length; s++) {
      for (let e = s; e <= text.length; e++) {
        for (const ins of inserts) {
          const got = L.editLineStarts(L.lineStartsOf(text), s, e - s, ins);
          assert.deepEqual(got, L.lineStartsOf(text.slice(0, s) + ins + text.slice(e)), JSON.stringify([text, s, e, ins]));
        }
      }
    }
  }
});

test('the editor history joins typing, keeps other edits apart and redoes', () => {
  const apply = (text, step) => text.slice(0, step.start) + step.inserted + text.slice(step.start + step.removed.length);
  const h = L.newEditHistory();
  let text = 'ab';
  const steps = [
    { start: 2, removed: '', inserted: 'c', before: { start: 2, end: 2 }, after: { start: 3, end: 3 }, kind: 'type' },
    { start: 3, removed: '', inserted: 'd', before: { start: 3, end: 3 }, after: { start: 4, end: 4 }, kind: 'type' },
    { start: 4, removed: '', inserted: '{}', before: { start: 4, end: 4 }, after: { start: 5, end: 5 }, kind: 'other' },
    { start: 5, removed: '', inserted: 'x', before: { start: 5, end: 5 }, after: { start: 6, end: 6 }, kind: 'type' },
    { start: 5, removed: 'x', inserted: '', before: { start: 6, end: 6 }, after: { start: 5, end: 5 }, kind: 'delete' },
    { start: 4, removed: '{', inserted: '', before: { start: 5, end: 5 }, after: { start: 4, end: 4 }, kind: 'delete' },
  ];
  const texts = [text];
  for (const step of steps) {
    text = apply(text, Object.assign({}, step));
    texts.push(text);
    L.recordEdit(h, Object.assign({}, step));
  }
  assert.equal(text, 'abcd}');
  // "cd" typed together, the pair alone, "x" alone, the two deletions together.
  assert.equal(h.done.length, 4);
  const undone = [];
  for (let r = L.undoEdit(h, text); r; r = L.undoEdit(h, text)) {
    text = r.text;
    undone.push([text, r.sel.start]);
  }
  assert.deepEqual(undone, [['abcd{x}', 6], ['abcd{}', 5], ['abcd', 4], ['ab', 2]]);
  assert.equal(L.undoEdit(h, text), null);
  const redone = [];
  for (let r = L.redoEdit(h, text); r; r = L.redoEdit(h, text)) {
    text = r.text;
    redone.push([text, r.sel.start]);
  }
  assert.deepEqual(redone, [['abcd', 4], ['abcd{}', 5], ['abcd{x}', 6], ['abcd}', 4]]);
  // A new edit after an undo drops what could be redone; a closed step is not joined.
  L.undoEdit(h, text);
  L.recordEdit(h, { start: 0, removed: '', inserted: 'z', before: { start: 0, end: 0 }, after: { start: 1, end: 1 }, kind: 'type' });
  assert.equal(h.undone.length, 0);
  L.closeEditStep(h);
  L.recordEdit(h, { start: 1, removed: '', inserted: 'z', before: { start: 1, end: 1 }, after: { start: 2, end: 2 }, kind: 'type' });
  assert.equal(h.done.length, 5);
  // A typed line break starts a step of its own.
  L.recordEdit(h, { start: 2, removed: '', inserted: '\n', before: { start: 2, end: 2 }, after: { start: 3, end: 3 }, kind: 'type' });
  assert.equal(h.done.length, 6);
});

test('a text area holds every line whole unless one is long, then the columns around the view and the caret', () => {
  const long = L.EDITOR_LONG_LINE_CHARS + 1;
  assert.deepEqual(L.editorColumnWindow(null, 0, 100, 50, L.EDITOR_LONG_LINE_CHARS), { from: 0, to: Infinity });
  // A caret at the start of a very long line: the columns from 0 and some way past the view.
  const start = L.editorColumnWindow(null, 0, 100, 0, 500000);
  assert.equal(start.from, 0);
  assert.ok(start.to > 100 + 40 && start.to < 1000, JSON.stringify(start));
  // Kept while the view and the caret stay well inside; moved when either nears an edge.
  assert.equal(L.editorColumnWindow(start, 0, 100, 150, 500000), start);
  const moved = L.editorColumnWindow(start, 0, 100, start.to - 5, 500000);
  assert.ok(moved.from <= start.to - 5 - 40 && moved.to >= start.to - 5 + 40, JSON.stringify(moved));
  // A caret far from the view wins; the end of the line needs no cut.
  const far = L.editorColumnWindow(null, 0, 100, 400000, 500000);
  assert.ok(far.from <= 400000 - 40 && far.to >= 400000 + 100 + 40, JSON.stringify(far));
  assert.deepEqual(L.editorColumnWindow(null, long - 10, long, long - 1, long).to, Infinity);
  // Scrolling alone (no caret on the lines) follows the view.
  const view = L.editorColumnWindow(start, 300000, 300100, null, 500000);
  assert.ok(view.from <= 300000 - 40 && view.to >= 300100 + 40, JSON.stringify(view));
});

test('a JSON line cut inside a string: where that string ends', () => {
  const cases = [
    // [line, cut at, piece end, want]
    ['{"a": "bcd", "e": 1}', 8, 20, 11],
    ['{"a": "bcd", "e": 1}', 11, 20, -1],
    ['{"a": "bcd", "e": 1}', 3, 20, 4],
    ['{"a": "b\\"cd", "e": 1}', 10, 22, 13],
    ['{"a": "b\\"cd", "e": 1}', 9, 22, 13],
    ['{"a": "bcdefgh', 8, 14, 14],
    ['[1, 2, 3]', 4, 9, -1],
  ];
  const endFrom = (text, lineStart, at, end) => L.jsonStringEnd(text, at, end, L.jsonStringStateAt(text, lineStart, at));
  for (const [line, at, end, want] of cases) assert.equal(endFrom(line, 0, at, end), want, line + ' @' + at);
  assert.equal(L.jsonStringStateAt('"b\\"c"', 0, 3), 2);
  // Counted from the line's own start within a longer text.
  assert.equal(endFrom('"x\n{"k": "vw"}', 3, 11, 14), 13);
});
