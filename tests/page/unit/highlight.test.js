'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../../ui/js/logic/highlight.js');

// The text a browser would show for highlighter output: tags dropped, entities decoded.
function visibleText(html) {
  return html.replace(/<[^>]*>/g, '').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'").replace(/&amp;/g, '&');
}

// Only the page's own elements appear in the markup.
function onlyOwnTags(html) {
  return (html.match(/<[^>]*>/g) || []).every((t) => /^<(\/span|span class="[a-z-]+"|\/mark|mark class="j-hl")>$/.test(t));
}

test('JSON highlighter tokens', () => {
  const cases = [
    ['{"a": 1}', '<span class="j-punc">{</span><span class="j-key">&quot;a&quot;</span><span class="j-punc">:</span> <span class="j-num">1</span><span class="j-punc">}</span>'],
    ['"s"', '<span class="j-str">&quot;s&quot;</span>'],
    ['[true,false,null]', '<span class="j-punc">[</span><span class="j-bool">true</span><span class="j-punc">,</span><span class="j-bool">false</span><span class="j-punc">,</span><span class="j-null">null</span><span class="j-punc">]</span>'],
    ['-1.5e+3', '<span class="j-num">-1.5e+3</span>'],
    ['nullx', 'nullx'],
    ['{{id}}', '<span class="j-var">{{id}}</span>'],
    ['"Bearer {{tok}}"', '<span class="j-str">&quot;Bearer <span class="j-var">{{tok}}</span>&quot;</span>'],
    ['"k"\t : 1', '<span class="j-key">&quot;k&quot;</span>\t <span class="j-punc">:</span> <span class="j-num">1</span>'],
    ['{{a\n}}', '<span class="j-punc">{</span><span class="j-punc">{</span>a\n<span class="j-punc">}</span><span class="j-punc">}</span>'],
    ['"<b>&amp;"', '<span class="j-str">&quot;&lt;b&gt;&amp;amp;&quot;</span>'],
    ['"unterminated', '<span class="j-str">&quot;unterminated</span>'],
    ['"a\\"b"', '<span class="j-str">&quot;a\\&quot;b&quot;</span>'],
  ];
  for (const [src, want] of cases) assert.equal(L.tokenizeHighlightJsonEditor(src), want, src);
});

test('highlighters keep every character and escape outside text', () => {
  const samples = ['{"x": "<script>alert(1)</script>", "y": [1, 2, {"z": null}]}', '<img src=x onerror="alert(1)">',
    'a & b < c > d "e" \'f\'', '{{a}}<b c="{{d}}">{{e</b>', '<a href="x&y">t</a>', '"\\', '<', '{{'];
  for (const src of samples) {
    for (const fn of [L.tokenizeHighlightJsonEditor, L.tokenizeHighlightRawEditor, (s) => L.highlightJsonLineWithFilter(s, 'a')]) {
      const html = fn(src);
      assert.equal(visibleText(html), src, fn.name + ' ' + src);
      assert.ok(onlyOwnTags(html), fn.name + ' ' + html);
    }
  }
});

test('raw highlighter marks tags, attributes and placeholders', () => {
  const cases = [
    ['<a>', '<span class="j-punc">&lt;</span><span class="x-tag">a</span><span class="j-punc">&gt;</span>'],
    ['</ns:x-y>', '<span class="j-punc">&lt;/</span><span class="x-tag">ns:x-y</span><span class="j-punc">&gt;</span>'],
    ['<br/>', '<span class="j-punc">&lt;</span><span class="x-tag">br</span><span class="j-punc">/&gt;</span>'],
    ['<i id="1">', '<span class="j-punc">&lt;</span><span class="x-tag">i</span> <span class="x-attr">id</span><span class="j-punc">=</span><span class="j-str">&quot;1&quot;</span><span class="j-punc">&gt;</span>'],
    ["<i k='v'>", '<span class="j-punc">&lt;</span><span class="x-tag">i</span> <span class="x-attr">k</span><span class="j-punc">=</span><span class="j-str">&#39;v&#39;</span><span class="j-punc">&gt;</span>'],
    ['<i h="a&b">', '<span class="j-punc">&lt;</span><span class="x-tag">i</span> h=&quot;a&amp;b&quot;<span class="j-punc">&gt;</span>'],
    ['x {{v}} y', 'x <span class="j-var">{{v}}</span> y'],
    ['1 < 2', '1 &lt; 2'],
  ];
  for (const [src, want] of cases) assert.equal(L.tokenizeHighlightRawEditor(src), want, src);
});

test('long text is shown plain', () => {
  const long = '{"a": "' + 'x'.repeat(180000) + '"}';
  assert.equal(L.tokenizeHighlightJsonEditor(long), long.replace(/"/g, '&quot;'));
  assert.equal(L.tokenizeHighlightRawEditor('<' + 'b'.repeat(180001)), '&lt;' + 'b'.repeat(180001));
});

test('highlightMatchHtml matches raw text and escapes each piece', () => {
  const cases = [
    ['a & b', 'amp', 'a &amp; b'],
    ['Tom & Jerry', '&', 'Tom <mark class="j-hl">&amp;</mark> Jerry'],
    ['<b>', 'b', '&lt;<mark class="j-hl">b</mark>&gt;'],
    ['AbcABC', 'abc', '<mark class="j-hl">Abc</mark><mark class="j-hl">ABC</mark>'],
    ['aaa', 'aa', '<mark class="j-hl">aa</mark>a'],
    ['x', '', 'x'],
    ['İstanbul ist', 'ist', 'İstanbul <mark class="j-hl">ist</mark>'],
    ['quot"', 'quot', '<mark class="j-hl">quot</mark>&quot;'],
    [null, 'a', ''],
  ];
  for (const [text, q, want] of cases) assert.equal(L.highlightMatchHtml(text, q), want, String(text));
});

test('filtered JSON line lexer marks matches inside tokens', () => {
  const cases = [
    ['  "name": "Ann",', 'an', '  <span class="j-key">&quot;name&quot;</span><span class="j-punc">:</span> <span class="j-str">&quot;<mark class="j-hl">An</mark>n&quot;</span><span class="j-punc">,</span>'],
    ['"n": 10', '1', '<span class="j-key">&quot;n&quot;</span><span class="j-punc">:</span> <span class="j-num"><mark class="j-hl">1</mark>0</span>'],
    ['true', 'ru', '<span class="j-bool">t<mark class="j-hl">ru</mark>e</span>'],
  ];
  for (const [line, q, want] of cases) assert.equal(L.highlightJsonLineWithFilter(line, q), want, line);
});

test('highlighted markup cut into lines shows each line as the whole does', () => {
  const cases = [
    ['', ['']],
    ['a', ['a']],
    ['a\n', ['a', '']],
    ['<span class="j-str">&quot;a\nb&quot;</span>', ['<span class="j-str">&quot;a</span>', '<span class="j-str">b&quot;</span>']],
    ['<span class="j-str">x<span class="j-var">{{v}}</span>\n\ny</span>z\n',
      ['<span class="j-str">x<span class="j-var">{{v}}</span></span>', '<span class="j-str"></span>', '<span class="j-str">y</span>z', '']],
    ['<span class="j-punc">&lt;</span>\n<mark class="j-hl">q\nr</mark>', ['<span class="j-punc">&lt;</span>', '<mark class="j-hl">q</mark>', '<mark class="j-hl">r</mark>']],
  ];
  for (const [html, lines] of cases) assert.deepEqual(L.splitHighlightedLines(html), lines, html);
  // Every line of highlighted text, tokens across breaks included, as its text.
  for (const src of ['{"a":\n "b\nc", "d": [1,\n\n2]}\n', '"open\n{{x}}\nend', '<a href="x\ny">t</a>\n<b>']) {
    for (const html of [L.tokenizeHighlightJsonEditor(src), L.tokenizeHighlightRawEditor(src)]) {
      const lines = L.splitHighlightedLines(html);
      assert.deepEqual(lines.map(visibleText), src.split('\n'));
      assert.ok(lines.every(onlyOwnTags));
    }
  }
});
