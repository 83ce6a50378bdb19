// Development-time tool: regenerates the expected-value tables of
// url_test.cpp and form_urlencoded_test.cpp from Node's built-in WHATWG `URL`
// and `URLSearchParams`. The tests themselves never run Node; run this after
// changing the case lists below and commit the rewritten test files:
//
//   node tests/http_client/gen_url_cases.mjs
//
// Node cannot give failure reasons (it only throws "Invalid URL"), so each
// input expected to fail carries its reason here; the generator checks that
// Node does reject it. Inputs with a scheme other than http, https, ws or wss
// must be marked UNSUPPORTED: Node accepts them, our parser refuses them.

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

const RELATIVE = 'url_error::kRelativeWithoutBase';
const UNSUPPORTED = 'url_error::kUnsupportedScheme';
const EMPTY_HOST = 'url_error::kEmptyHost';
const PORT = 'url_error::kInvalidPort';
const IPV4 = 'url_error::kInvalidIpv4';
const IPV6 = 'url_error::kInvalidIpv6';
const DOMAIN_CHAR = 'url_error::kInvalidDomainCharacter';
const IDN = 'url_error::kInvalidIdn';

// [input] parses; [input, REASON] fails; [input, null, base] parses against base.
const cases = [
  // Schemes, slashes, stripping.
  ['http://example.com'],
  ['HTTPS://EXAMPLE.COM/Path'],
  ['hTtP://Example.COM:8080/A/b'],
  ['http:example.com/x'],
  ['http:/example.com/x'],
  ['http:\\\\example.com\\a\\b'],
  ['https:////example.com///x'],
  ['http:///x'],
  ['  http://example.com/ \n'],
  ['\u0000\u001fhttp://example.com/\u0001'],
  ['ht\ttp://exa\nmple.com/p\ra'],
  ['https://HTTP://x'],
  ['ws://example.com/chat'],
  ['WSS://Example.com/chat?room=1'],
  // Ports.
  ['https://example.com:443/'],
  ['http://example.com:80/x'],
  ['ws://example.com:80/chat'],
  ['wss://example.com:443/chat'],
  ['ws://example.com:443/'],
  ['wss://example.com:80/'],
  ['http://example.com:443/'],
  ['https://example.com:80/'],
  ['http://example.com:8080/'],
  ['http://example.com:/'],
  ['http://example.com:0/'],
  ['http://example.com:65535/'],
  ['http://example.com:000080/'],
  ['https://example.com:0443'],
  ['http://example.com:8080?x'],
  ['http://example.com:8080#x'],
  ['http://example.com:8080\\p'],
  ['http://example.com:65536/', PORT],
  ['http://example.com:99999999999999999999/', PORT],
  ['http://example.com:12ab/', PORT],
  ['http://example.com:-1/', PORT],
  ['http://example.com: 80/', PORT],
  ['http://example.com:80a', PORT],
  // Userinfo.
  ['http://user:pass@example.com/'],
  ['http://user@example.com/'],
  ['http://:pass@example.com/'],
  ['http://user:@example.com/'],
  ['http://@example.com/'],
  ['http://a@b@example.com/'],
  ['http://a:b@c:d@example.com/'],
  ['http://us er:p@ss:w@example.com/'],
  ['http://ü:ñ@example.com/'],
  ['http://user%41:x%3A@example.com/'],
  ['http://[]^|;=`{}:x@example.com/'],
  // Domains and IDNA.
  ['http://Bücher.example/'],
  ['http://BÜCHER.example/'],
  ['http://xn--bcher-kva.example/'],
  ['http://XN--BCHER-KVA.example/'],
  ['http://xn--BcHeR-kva.de/'],
  ['http://例え.テスト/'],
  ['http://münchen.de'],
  ['http://faß.de/'],
  ['http://ß.de/'],
  ['http://ΣΑΣ.gr/'],
  ['http://☃.net/'],
  ['http://Ⓐ.com/'],
  ['http://ＥＸＡＭＰＬＥ．ｃｏｍ/'],
  ['http://ab\u3002cd/'],
  ['http://a\u00ADb.com/'],
  ['http://\uFEFFexample.com/'],
  ['http://ex%41mple.com/'],
  ['http://%62%C3%BCcher.de/'],
  ['http://a.b.c.d.example/'],
  ['http://example.com./'],
  ['http://a..b/'],
  ['http://-a-.com/'],
  ['http://ab--c.com/'],
  ['http://exa_mple.com/'],
  ['http://exa*mple.com/'],
  ['http://xn--ls8h.la/'],
  ['http://xn--bcher-kva/'],
  ['http://\u05D0\u05D1.com/'],
  ['http://xn--zz.com/', IDN],
  ['http://xn--a.com/', IDN],
  ['http://xn--/', IDN],
  ['http://a\u200Db.com/', IDN],
  ['http://%ff/', IDN],
  ['http://\uFFFD.com/', IDN],
  ['http://a%zz/', DOMAIN_CHAR],
  ['http://a b/', DOMAIN_CHAR],
  ['http://a<b/', DOMAIN_CHAR],
  ['http://a^b/', DOMAIN_CHAR],
  ['http://a|b/', DOMAIN_CHAR],
  ['http://a%00b/', DOMAIN_CHAR],
  ['http://a%2Fb/', DOMAIN_CHAR],
  ['http://a%25b/', DOMAIN_CHAR],
  ['http://a[b]/', DOMAIN_CHAR],
  // IPv4.
  ['http://127.0.0.1/'],
  ['http://127.1/'],
  ['http://127.0.1/'],
  ['http://2130706433/'],
  ['http://0x7f.1/'],
  ['http://0x7F000001/'],
  ['http://0300.0250.0.1/'],
  ['http://0x/'],
  ['http://0/'],
  ['http://00/'],
  ['http://0x.0x.0/'],
  ['http://1.2.3.4./'],
  ['http://1.2.65535/'],
  ['http://4294967295/'],
  ['http://0xffffffff/'],
  ['http://12.34.56.78:8080/'],
  ['http://%30%78%37%66.1/'],
  ['http://１２７.０.０.１/'],
  ['http://1.example/'],
  ['http://0x7f.1.example/'],
  ['http://1.2.3.4.5.example/'],
  ['http://1.2.3.4.5/', IPV4],
  ['http://256.0.0.1/', IPV4],
  ['http://1.2.3.256/', IPV4],
  ['http://1.2.65536/', IPV4],
  ['http://4294967296/', IPV4],
  ['http://0x100000000/', IPV4],
  ['http://999999999999999999999/', IPV4],
  ['http://09.1/', IPV4],
  ['http://1.09/', IPV4],
  ['http://1.2.3.08/', IPV4],
  ['http://foo.0x/', IPV4],
  ['http://foo.09/', IPV4],
  ['http://example.1/', IPV4],
  ['http://1..2/', IPV4],
  ['http://.1/', IPV4],
  ['http://0xg.1/', IPV4],
  // IPv6.
  ['http://[::1]/'],
  ['http://[::1]:8080/'],
  ['http://[0:0:0:0:0:0:0:1]/'],
  ['http://[2001:DB8:0:0:8:800:200C:417A]/'],
  ['http://[2001:db8::]/'],
  ['http://[::]/'],
  ['http://[1:0:0:2:0:0:0:3]/'],
  ['http://[1:0:0:2:0:0:3:4]/'],
  ['http://[1:2:3:4:5:6:7:8]/'],
  ['http://[1:0:3:4:5:6:7:8]/'],
  ['http://[::ffff:192.168.0.1]/'],
  ['http://[::127.0.0.1]/'],
  ['http://[0000:0000::0001]/'],
  ['http://[1:2:3:4:5:6:1.2.3.4]/'],
  ['http://[::1]:/'],
  ['https://[::1]:443/'],
  ['http://[fe80::1]:443'],
  ['http://[::1', IPV6],
  ['http://[::1]x/', IPV6],
  ['http://[1:2:3:4:5:6:7:8:9]/', IPV6],
  ['http://[1::2::3]/', IPV6],
  ['http://[:1]/', IPV6],
  ['http://[1:]/', IPV6],
  ['http://[::ffff:256.0.0.1]/', IPV6],
  ['http://[::ffff:1.2.3]/', IPV6],
  ['http://[::ffff:01.2.3.4]/', IPV6],
  ['http://[12345::]/', IPV6],
  ['http://[::1%25eth0]/', IPV6],
  ['http://[1:2:3:4:5:6:7:1.2.3.4]/', IPV6],
  ['http://[::1]:65536/', PORT],
  // Paths and dot segments.
  ['http://a/b/c/./../d'],
  ['http://a/b/c/..'],
  ['http://a/b/c/.'],
  ['http://a/../../x'],
  ['http://a/%2e/b'],
  ['http://a/%2E%2e/b'],
  ['http://a/b/.%2E/c'],
  ['http://a/b/%2e.'],
  ['http://a/b/...'],
  ['http://a/b/.x/..x'],
  ['http://a/b c/ü/'],
  ['http://a/"<>`{}|'],
  ['http://a/^[]@:;=,'],
  ['http://a/%zz/%41'],
  ['http://a\\b\\c'],
  ['http://a/b\\..\\c'],
  ['http://a//b//'],
  ['http://a/\'x\'?\'y\''],
  // Queries.
  ['http://example.com?x'],
  ['http://example.com/?'],
  ['http://a/?q=1 2&x=ü'],
  ['http://a/?"<>`{}|^\''],
  ['http://a/??x'],
  ['http://a/?%zz%41'],
  ['http://a/?a=b/c?d\\e'],
  ['http://a/?a#b#c'],
  // Fragments.
  ['http://example.com#f'],
  ['http://example.com/#'],
  ['http://example.com/?#'],
  ['http://a/#frag ment<>`"'],
  ['http://a/#ü'],
  ['http://a/#%41{}|\''],
  ['http://a/#a#b?c'],
  // Relative references against a base.
  ['c', null, 'http://example.com/a/b?q#f'],
  ['../c', null, 'http://example.com/a/b?q#f'],
  ['/c', null, 'http://example.com/a/b?q#f'],
  ['//other.org/x', null, 'http://example.com/a/b?q#f'],
  ['?y', null, 'http://example.com/a/b?q#f'],
  ['#g', null, 'http://example.com/a/b?q#f'],
  ['', null, 'http://example.com/a/b?q#f'],
  ['\\\\other\\x', null, 'http://example.com/a/b?q#f'],
  ['./', null, 'http://example.com/a/b?q#f'],
  ['..\\c', null, 'http://example.com/a/b?q#f'],
  ['/..//c', null, 'http://example.com/a/b?q#f'],
  ['http:c', null, 'http://example.com/a/b?q#f'],
  ['https:c', null, 'http://example.com/a/b?q#f'],
  ['https://x/y', null, 'http://example.com/a/b?q#f'],
  ['wss://h/p', null, 'ws://example.com/chat'],
  ['other?k=v', null, 'https://u:p@example.com:8443/dir/file'],
  ['//h2', null, 'https://u:p@example.com:8443/dir/file'],
  // Failures.
  ['', RELATIVE],
  ['example.com', RELATIVE],
  ['//example.com', RELATIVE],
  ['/path', RELATIVE],
  ['localhost:3000', UNSUPPORTED],
  ['ftp://example.com/', UNSUPPORTED],
  ['file:///etc/passwd', UNSUPPORTED],
  ['mailto:a@b.example', UNSUPPORTED],
  ['javascript:alert(1)', UNSUPPORTED],
  ['ftp:relative', UNSUPPORTED, 'http://example.com/'],
  ['http://', EMPTY_HOST],
  ['https://', EMPTY_HOST],
  ['ws://', EMPTY_HOST],
  ['http:', EMPTY_HOST],
  ['http://:80/', EMPTY_HOST],
  ['http://user@/', EMPTY_HOST],
  ['http://user:pw@', EMPTY_HOST],
  ['http://@/', EMPTY_HOST],
  ['http://?x', EMPTY_HOST],
  ['http://#x', EMPTY_HOST],
];

// Query pairs appended to a parsed URL: [url, pairs].
const appendCases = [
  ['http://example.com', [['a', '1']]],
  ['http://example.com/p?', [['a', '1']]],
  ['http://example.com/p?x=1', [['b', '2']]],
  ['http://example.com/p?x=1#frag', [['b', '2'], ['c', '']]],
  ['http://example.com/p#frag', [['q', 'a b&c=d']]],
  ['http://example.com/p?v=%zz', [['k', 'ü €'], ['', 'x']]],
  ['http://example.com/p?v=1', [['a', '1 2'], ['b', 'x&y']]],
  ['ws://example.com/chat?v=1', [['{{name}}', '{{value}}']]],
];

// Form serialization: a list of pairs.
const serializeCases = [
  [],
  [['a', '1']],
  [['a', '1'], ['b', '2']],
  [['q', 'hello world']],
  [['k', 'a&b=c+d']],
  [['name', 'Bücher €']],
  [['', '']],
  [['', 'v'], ['k', '']],
  [['sym', "*-._~!'()"]],
  [['sym', ' "#$%,/:;<>?@[\\]^`{|}']],
  [['ctl', '\u0000\t\n\r\u001f\u007f']],
  [['emoji', '😀'], ['cjk', '東京']],
  [['{{key}}', '{{value}}']],
];

// Form parsing: one text each.
const parseCases = [
  '',
  'a=1',
  'a=1&b=2',
  'a=1&&b=2&',
  'a',
  'a=',
  '=b',
  '=',
  'a=b=c',
  'q=hello+world',
  'q=hello%20world%2B',
  'k=%zz%4',
  'name=B%C3%BCcher',
  'bad=%ff%C3',
  'ü=€',
  'a=1&a=2',
  '+=+',
  '&&&',
];

function escapeCodePoint(cp) {
  if (cp < 0x80) return '\\' + cp.toString(8).padStart(3, '0');
  return cp > 0xffff ? '\\U' + cp.toString(16).toUpperCase().padStart(8, '0')
                     : '\\u' + cp.toString(16).toUpperCase().padStart(4, '0');
}

// A C++ string literal holding the UTF-8 of `s`; invisible code points escaped.
// Text holding U+0000 gets the `suffix` ("sv" or "s") so that it keeps its length.
function cstr(s, suffix = 'sv') {
  if (s === null || s === undefined) return 'nullptr';
  if (s.includes('\u0000')) return cstrPlain(s) + suffix;
  return cstrPlain(s);
}

function cstrPlain(s) {
  let out = '"';
  for (const ch of s) {
    const cp = ch.codePointAt(0);
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (cp < 0x20 || cp === 0x7f || /[\p{Cf}\p{Z}\p{M}\p{Cc}]/u.test(ch) && cp >= 0x80) out += escapeCodePoint(cp);
    else out += ch;
  }
  return out + '"';
}

const parsedRows = [];
const rejectedRows = [];
for (const [input, reason, base] of cases) {
  let url = null;
  try {
    url = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    url = null;
  }
  const special = url !== null && ['http:', 'https:', 'ws:', 'wss:'].includes(url.protocol);
  const where = JSON.stringify(input) + (base ? ' against ' + base : '');
  if (reason) {
    if (special) throw new Error('expected failure but Node parses ' + where + ' as ' + url.href);
    if (url !== null && reason !== UNSUPPORTED) throw new Error(where + ' parses in Node with another scheme: mark it UNSUPPORTED');
    if (url === null && reason === UNSUPPORTED) throw new Error(where + ' fails in Node: give the real reason');
    rejectedRows.push(`    {${cstr(input)}, ${cstr(base ?? null)}, ${reason}},`);
    continue;
  }
  if (!special) throw new Error('Node does not parse ' + where + ' as an http(s)/ws(s) URL');
  parsedRows.push(
    `    {${cstr(input)}, ${cstr(base ?? null)},\n` +
    `     ${cstr(url.href)}, ${cstr(url.origin)}, ${cstr(url.username)}, ${cstr(url.password)},\n` +
    `     ${cstr(url.hostname)}, ${cstr(url.port)}, ${cstr(url.pathname)}, ${cstr(url.search)}, ${cstr(url.hash)}},`);
}

const appendRows = appendCases.map(([href, pairs]) => {
  const url = new URL(href);
  const encoded = new URLSearchParams(pairs).toString();
  // The existing query is kept as serialized; pairs follow it after "&".
  const hashAt = url.href.indexOf('#');
  const beforeHash = hashAt < 0 ? url.href : url.href.slice(0, hashAt);
  const suffix = url.href.slice(beforeHash.length);
  const hasQuery = beforeHash.includes('?');
  const query = beforeHash.slice(beforeHash.indexOf('?') + 1);
  const joined = beforeHash + (!hasQuery ? '?' : query === '' ? '' : '&') + encoded + suffix;
  const list = pairs.map(([k, v]) => `{${cstr(k, 's')}, ${cstr(v, 's')}}`).join(', ');
  return `    {${cstr(href)}, {${list}}, ${cstr(joined)}},`;
});

const serializeRows = serializeCases.map((pairs) => {
  const list = pairs.map(([k, v]) => `{${cstr(k, 's')}, ${cstr(v, 's')}}`).join(', ');
  return `    {{${list}}, ${cstr(new URLSearchParams(pairs).toString())}},`;
});

const parseRows = parseCases.map((text) => {
  const pairs = [...new URLSearchParams(text)];
  const list = pairs.map(([k, v]) => `{${cstr(k, 's')}, ${cstr(v, 's')}}`).join(', ');
  return `    {${cstr(text)}, {${list}}},`;
});

function replaceBlock(file, name, rows) {
  const path = join(here, file);
  const text = readFileSync(path, 'utf8');
  const begin = `// BEGIN GENERATED ${name}\n`;
  const end = `    // END GENERATED ${name}`;
  const a = text.indexOf(begin);
  const b = text.indexOf(end);
  if (a < 0 || b < a) throw new Error(`markers for ${name} not found in ${file}`);
  writeFileSync(path, text.slice(0, a + begin.length) + rows.join('\n') + '\n' + text.slice(b));
}

replaceBlock('url_test.cpp', 'parsed', parsedRows);
replaceBlock('url_test.cpp', 'rejected', rejectedRows);
replaceBlock('url_test.cpp', 'append', appendRows);
replaceBlock('form_urlencoded_test.cpp', 'serialize', serializeRows);
replaceBlock('form_urlencoded_test.cpp', 'parse', parseRows);
console.log(`${parsedRows.length} parsed, ${rejectedRows.length} rejected, ${appendRows.length} append, ` +
            `${serializeRows.length} serialize, ${parseRows.length} parse rows written`);
