// The expected values of the generated tables come from Node's WHATWG URL
// implementation (see gen_url_cases.mjs); the failure reasons are ours.
#include "http_client/url.hpp"

#include "http_client/idna.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvel {
namespace {

using namespace std::literals;

struct ParsedCase {
  std::string_view input;
  const char* base;  // nullptr: parsed without a base
  std::string_view href;
  std::string_view origin;
  std::string_view username;
  std::string_view password;
  std::string_view hostname;
  std::string_view port;      // "" when absent or default
  std::string_view pathname;
  std::string_view search;    // "?query", or "" when the query is absent or empty
  std::string_view hash;      // "#fragment", or "" when absent or empty
};

const ParsedCase kParsedCases[] = {
    // BEGIN GENERATED parsed
    {"http://example.com", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"HTTPS://EXAMPLE.COM/Path", nullptr,
     "https://example.com/Path", "https://example.com", "", "",
     "example.com", "", "/Path", "", ""},
    {"hTtP://Example.COM:8080/A/b", nullptr,
     "http://example.com:8080/A/b", "http://example.com:8080", "", "",
     "example.com", "8080", "/A/b", "", ""},
    {"http:example.com/x", nullptr,
     "http://example.com/x", "http://example.com", "", "",
     "example.com", "", "/x", "", ""},
    {"http:/example.com/x", nullptr,
     "http://example.com/x", "http://example.com", "", "",
     "example.com", "", "/x", "", ""},
    {"http:\\\\example.com\\a\\b", nullptr,
     "http://example.com/a/b", "http://example.com", "", "",
     "example.com", "", "/a/b", "", ""},
    {"https:////example.com///x", nullptr,
     "https://example.com///x", "https://example.com", "", "",
     "example.com", "", "///x", "", ""},
    {"http:///x", nullptr,
     "http://x/", "http://x", "", "",
     "x", "", "/", "", ""},
    {"  http://example.com/ \012", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"\000\037http://example.com/\001"sv, nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"ht\011tp://exa\012mple.com/p\015a", nullptr,
     "http://example.com/pa", "http://example.com", "", "",
     "example.com", "", "/pa", "", ""},
    {"https://HTTP://x", nullptr,
     "https://http//x", "https://http", "", "",
     "http", "", "//x", "", ""},
    {"ws://example.com/chat", nullptr,
     "ws://example.com/chat", "ws://example.com", "", "",
     "example.com", "", "/chat", "", ""},
    {"WSS://Example.com/chat?room=1", nullptr,
     "wss://example.com/chat?room=1", "wss://example.com", "", "",
     "example.com", "", "/chat", "?room=1", ""},
    {"https://example.com:443/", nullptr,
     "https://example.com/", "https://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://example.com:80/x", nullptr,
     "http://example.com/x", "http://example.com", "", "",
     "example.com", "", "/x", "", ""},
    {"ws://example.com:80/chat", nullptr,
     "ws://example.com/chat", "ws://example.com", "", "",
     "example.com", "", "/chat", "", ""},
    {"wss://example.com:443/chat", nullptr,
     "wss://example.com/chat", "wss://example.com", "", "",
     "example.com", "", "/chat", "", ""},
    {"ws://example.com:443/", nullptr,
     "ws://example.com:443/", "ws://example.com:443", "", "",
     "example.com", "443", "/", "", ""},
    {"wss://example.com:80/", nullptr,
     "wss://example.com:80/", "wss://example.com:80", "", "",
     "example.com", "80", "/", "", ""},
    {"http://example.com:443/", nullptr,
     "http://example.com:443/", "http://example.com:443", "", "",
     "example.com", "443", "/", "", ""},
    {"https://example.com:80/", nullptr,
     "https://example.com:80/", "https://example.com:80", "", "",
     "example.com", "80", "/", "", ""},
    {"http://example.com:8080/", nullptr,
     "http://example.com:8080/", "http://example.com:8080", "", "",
     "example.com", "8080", "/", "", ""},
    {"http://example.com:/", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://example.com:0/", nullptr,
     "http://example.com:0/", "http://example.com:0", "", "",
     "example.com", "0", "/", "", ""},
    {"http://example.com:65535/", nullptr,
     "http://example.com:65535/", "http://example.com:65535", "", "",
     "example.com", "65535", "/", "", ""},
    {"http://example.com:000080/", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"https://example.com:0443", nullptr,
     "https://example.com/", "https://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://example.com:8080?x", nullptr,
     "http://example.com:8080/?x", "http://example.com:8080", "", "",
     "example.com", "8080", "/", "?x", ""},
    {"http://example.com:8080#x", nullptr,
     "http://example.com:8080/#x", "http://example.com:8080", "", "",
     "example.com", "8080", "/", "", "#x"},
    {"http://example.com:8080\\p", nullptr,
     "http://example.com:8080/p", "http://example.com:8080", "", "",
     "example.com", "8080", "/p", "", ""},
    {"http://user:pass@example.com/", nullptr,
     "http://user:pass@example.com/", "http://example.com", "user", "pass",
     "example.com", "", "/", "", ""},
    {"http://user@example.com/", nullptr,
     "http://user@example.com/", "http://example.com", "user", "",
     "example.com", "", "/", "", ""},
    {"http://:pass@example.com/", nullptr,
     "http://:pass@example.com/", "http://example.com", "", "pass",
     "example.com", "", "/", "", ""},
    {"http://user:@example.com/", nullptr,
     "http://user@example.com/", "http://example.com", "user", "",
     "example.com", "", "/", "", ""},
    {"http://@example.com/", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://a@b@example.com/", nullptr,
     "http://a%40b@example.com/", "http://example.com", "a%40b", "",
     "example.com", "", "/", "", ""},
    {"http://a:b@c:d@example.com/", nullptr,
     "http://a:b%40c%3Ad@example.com/", "http://example.com", "a", "b%40c%3Ad",
     "example.com", "", "/", "", ""},
    {"http://us er:p@ss:w@example.com/", nullptr,
     "http://us%20er:p%40ss%3Aw@example.com/", "http://example.com", "us%20er", "p%40ss%3Aw",
     "example.com", "", "/", "", ""},
    {"http://ü:ñ@example.com/", nullptr,
     "http://%C3%BC:%C3%B1@example.com/", "http://example.com", "%C3%BC", "%C3%B1",
     "example.com", "", "/", "", ""},
    {"http://user%41:x%3A@example.com/", nullptr,
     "http://user%41:x%3A@example.com/", "http://example.com", "user%41", "x%3A",
     "example.com", "", "/", "", ""},
    {"http://[]^|;=`{}:x@example.com/", nullptr,
     "http://%5B%5D%5E%7C%3B%3D%60%7B%7D:x@example.com/", "http://example.com", "%5B%5D%5E%7C%3B%3D%60%7B%7D", "x",
     "example.com", "", "/", "", ""},
    {"http://Bücher.example/", nullptr,
     "http://xn--bcher-kva.example/", "http://xn--bcher-kva.example", "", "",
     "xn--bcher-kva.example", "", "/", "", ""},
    {"http://BÜCHER.example/", nullptr,
     "http://xn--bcher-kva.example/", "http://xn--bcher-kva.example", "", "",
     "xn--bcher-kva.example", "", "/", "", ""},
    {"http://xn--bcher-kva.example/", nullptr,
     "http://xn--bcher-kva.example/", "http://xn--bcher-kva.example", "", "",
     "xn--bcher-kva.example", "", "/", "", ""},
    {"http://XN--BCHER-KVA.example/", nullptr,
     "http://xn--bcher-kva.example/", "http://xn--bcher-kva.example", "", "",
     "xn--bcher-kva.example", "", "/", "", ""},
    {"http://xn--BcHeR-kva.de/", nullptr,
     "http://xn--bcher-kva.de/", "http://xn--bcher-kva.de", "", "",
     "xn--bcher-kva.de", "", "/", "", ""},
    {"http://例え.テスト/", nullptr,
     "http://xn--r8jz45g.xn--zckzah/", "http://xn--r8jz45g.xn--zckzah", "", "",
     "xn--r8jz45g.xn--zckzah", "", "/", "", ""},
    {"http://münchen.de", nullptr,
     "http://xn--mnchen-3ya.de/", "http://xn--mnchen-3ya.de", "", "",
     "xn--mnchen-3ya.de", "", "/", "", ""},
    {"http://faß.de/", nullptr,
     "http://xn--fa-hia.de/", "http://xn--fa-hia.de", "", "",
     "xn--fa-hia.de", "", "/", "", ""},
    {"http://ß.de/", nullptr,
     "http://xn--zca.de/", "http://xn--zca.de", "", "",
     "xn--zca.de", "", "/", "", ""},
    {"http://ΣΑΣ.gr/", nullptr,
     "http://xn--mxa9ab.gr/", "http://xn--mxa9ab.gr", "", "",
     "xn--mxa9ab.gr", "", "/", "", ""},
    {"http://☃.net/", nullptr,
     "http://xn--n3h.net/", "http://xn--n3h.net", "", "",
     "xn--n3h.net", "", "/", "", ""},
    {"http://Ⓐ.com/", nullptr,
     "http://a.com/", "http://a.com", "", "",
     "a.com", "", "/", "", ""},
    {"http://ＥＸＡＭＰＬＥ．ｃｏｍ/", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://ab。cd/", nullptr,
     "http://ab.cd/", "http://ab.cd", "", "",
     "ab.cd", "", "/", "", ""},
    {"http://a\u00ADb.com/", nullptr,
     "http://ab.com/", "http://ab.com", "", "",
     "ab.com", "", "/", "", ""},
    {"http://\uFEFFexample.com/", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://ex%41mple.com/", nullptr,
     "http://example.com/", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://%62%C3%BCcher.de/", nullptr,
     "http://xn--bcher-kva.de/", "http://xn--bcher-kva.de", "", "",
     "xn--bcher-kva.de", "", "/", "", ""},
    {"http://a.b.c.d.example/", nullptr,
     "http://a.b.c.d.example/", "http://a.b.c.d.example", "", "",
     "a.b.c.d.example", "", "/", "", ""},
    {"http://example.com./", nullptr,
     "http://example.com./", "http://example.com.", "", "",
     "example.com.", "", "/", "", ""},
    {"http://a..b/", nullptr,
     "http://a..b/", "http://a..b", "", "",
     "a..b", "", "/", "", ""},
    {"http://-a-.com/", nullptr,
     "http://-a-.com/", "http://-a-.com", "", "",
     "-a-.com", "", "/", "", ""},
    {"http://ab--c.com/", nullptr,
     "http://ab--c.com/", "http://ab--c.com", "", "",
     "ab--c.com", "", "/", "", ""},
    {"http://exa_mple.com/", nullptr,
     "http://exa_mple.com/", "http://exa_mple.com", "", "",
     "exa_mple.com", "", "/", "", ""},
    {"http://exa*mple.com/", nullptr,
     "http://exa*mple.com/", "http://exa*mple.com", "", "",
     "exa*mple.com", "", "/", "", ""},
    {"http://xn--ls8h.la/", nullptr,
     "http://xn--ls8h.la/", "http://xn--ls8h.la", "", "",
     "xn--ls8h.la", "", "/", "", ""},
    {"http://xn--bcher-kva/", nullptr,
     "http://xn--bcher-kva/", "http://xn--bcher-kva", "", "",
     "xn--bcher-kva", "", "/", "", ""},
    {"http://אב.com/", nullptr,
     "http://xn--4dbc.com/", "http://xn--4dbc.com", "", "",
     "xn--4dbc.com", "", "/", "", ""},
    {"http://127.0.0.1/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://127.1/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://127.0.1/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://2130706433/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://0x7f.1/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://0x7F000001/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://0300.0250.0.1/", nullptr,
     "http://192.168.0.1/", "http://192.168.0.1", "", "",
     "192.168.0.1", "", "/", "", ""},
    {"http://0x/", nullptr,
     "http://0.0.0.0/", "http://0.0.0.0", "", "",
     "0.0.0.0", "", "/", "", ""},
    {"http://0/", nullptr,
     "http://0.0.0.0/", "http://0.0.0.0", "", "",
     "0.0.0.0", "", "/", "", ""},
    {"http://00/", nullptr,
     "http://0.0.0.0/", "http://0.0.0.0", "", "",
     "0.0.0.0", "", "/", "", ""},
    {"http://0x.0x.0/", nullptr,
     "http://0.0.0.0/", "http://0.0.0.0", "", "",
     "0.0.0.0", "", "/", "", ""},
    {"http://1.2.3.4./", nullptr,
     "http://1.2.3.4/", "http://1.2.3.4", "", "",
     "1.2.3.4", "", "/", "", ""},
    {"http://1.2.65535/", nullptr,
     "http://1.2.255.255/", "http://1.2.255.255", "", "",
     "1.2.255.255", "", "/", "", ""},
    {"http://4294967295/", nullptr,
     "http://255.255.255.255/", "http://255.255.255.255", "", "",
     "255.255.255.255", "", "/", "", ""},
    {"http://0xffffffff/", nullptr,
     "http://255.255.255.255/", "http://255.255.255.255", "", "",
     "255.255.255.255", "", "/", "", ""},
    {"http://12.34.56.78:8080/", nullptr,
     "http://12.34.56.78:8080/", "http://12.34.56.78:8080", "", "",
     "12.34.56.78", "8080", "/", "", ""},
    {"http://%30%78%37%66.1/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://１２７.０.０.１/", nullptr,
     "http://127.0.0.1/", "http://127.0.0.1", "", "",
     "127.0.0.1", "", "/", "", ""},
    {"http://1.example/", nullptr,
     "http://1.example/", "http://1.example", "", "",
     "1.example", "", "/", "", ""},
    {"http://0x7f.1.example/", nullptr,
     "http://0x7f.1.example/", "http://0x7f.1.example", "", "",
     "0x7f.1.example", "", "/", "", ""},
    {"http://1.2.3.4.5.example/", nullptr,
     "http://1.2.3.4.5.example/", "http://1.2.3.4.5.example", "", "",
     "1.2.3.4.5.example", "", "/", "", ""},
    {"http://[::1]/", nullptr,
     "http://[::1]/", "http://[::1]", "", "",
     "[::1]", "", "/", "", ""},
    {"http://[::1]:8080/", nullptr,
     "http://[::1]:8080/", "http://[::1]:8080", "", "",
     "[::1]", "8080", "/", "", ""},
    {"http://[0:0:0:0:0:0:0:1]/", nullptr,
     "http://[::1]/", "http://[::1]", "", "",
     "[::1]", "", "/", "", ""},
    {"http://[2001:DB8:0:0:8:800:200C:417A]/", nullptr,
     "http://[2001:db8::8:800:200c:417a]/", "http://[2001:db8::8:800:200c:417a]", "", "",
     "[2001:db8::8:800:200c:417a]", "", "/", "", ""},
    {"http://[2001:db8::]/", nullptr,
     "http://[2001:db8::]/", "http://[2001:db8::]", "", "",
     "[2001:db8::]", "", "/", "", ""},
    {"http://[::]/", nullptr,
     "http://[::]/", "http://[::]", "", "",
     "[::]", "", "/", "", ""},
    {"http://[1:0:0:2:0:0:0:3]/", nullptr,
     "http://[1:0:0:2::3]/", "http://[1:0:0:2::3]", "", "",
     "[1:0:0:2::3]", "", "/", "", ""},
    {"http://[1:0:0:2:0:0:3:4]/", nullptr,
     "http://[1::2:0:0:3:4]/", "http://[1::2:0:0:3:4]", "", "",
     "[1::2:0:0:3:4]", "", "/", "", ""},
    {"http://[1:2:3:4:5:6:7:8]/", nullptr,
     "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]", "", "",
     "[1:2:3:4:5:6:7:8]", "", "/", "", ""},
    {"http://[1:0:3:4:5:6:7:8]/", nullptr,
     "http://[1:0:3:4:5:6:7:8]/", "http://[1:0:3:4:5:6:7:8]", "", "",
     "[1:0:3:4:5:6:7:8]", "", "/", "", ""},
    {"http://[::ffff:192.168.0.1]/", nullptr,
     "http://[::ffff:c0a8:1]/", "http://[::ffff:c0a8:1]", "", "",
     "[::ffff:c0a8:1]", "", "/", "", ""},
    {"http://[::127.0.0.1]/", nullptr,
     "http://[::7f00:1]/", "http://[::7f00:1]", "", "",
     "[::7f00:1]", "", "/", "", ""},
    {"http://[0000:0000::0001]/", nullptr,
     "http://[::1]/", "http://[::1]", "", "",
     "[::1]", "", "/", "", ""},
    {"http://[1:2:3:4:5:6:1.2.3.4]/", nullptr,
     "http://[1:2:3:4:5:6:102:304]/", "http://[1:2:3:4:5:6:102:304]", "", "",
     "[1:2:3:4:5:6:102:304]", "", "/", "", ""},
    {"http://[::1]:/", nullptr,
     "http://[::1]/", "http://[::1]", "", "",
     "[::1]", "", "/", "", ""},
    {"https://[::1]:443/", nullptr,
     "https://[::1]/", "https://[::1]", "", "",
     "[::1]", "", "/", "", ""},
    {"http://[fe80::1]:443", nullptr,
     "http://[fe80::1]:443/", "http://[fe80::1]:443", "", "",
     "[fe80::1]", "443", "/", "", ""},
    {"http://a/b/c/./../d", nullptr,
     "http://a/b/d", "http://a", "", "",
     "a", "", "/b/d", "", ""},
    {"http://a/b/c/..", nullptr,
     "http://a/b/", "http://a", "", "",
     "a", "", "/b/", "", ""},
    {"http://a/b/c/.", nullptr,
     "http://a/b/c/", "http://a", "", "",
     "a", "", "/b/c/", "", ""},
    {"http://a/../../x", nullptr,
     "http://a/x", "http://a", "", "",
     "a", "", "/x", "", ""},
    {"http://a/%2e/b", nullptr,
     "http://a/b", "http://a", "", "",
     "a", "", "/b", "", ""},
    {"http://a/%2E%2e/b", nullptr,
     "http://a/b", "http://a", "", "",
     "a", "", "/b", "", ""},
    {"http://a/b/.%2E/c", nullptr,
     "http://a/c", "http://a", "", "",
     "a", "", "/c", "", ""},
    {"http://a/b/%2e.", nullptr,
     "http://a/", "http://a", "", "",
     "a", "", "/", "", ""},
    {"http://a/b/...", nullptr,
     "http://a/b/...", "http://a", "", "",
     "a", "", "/b/...", "", ""},
    {"http://a/b/.x/..x", nullptr,
     "http://a/b/.x/..x", "http://a", "", "",
     "a", "", "/b/.x/..x", "", ""},
    {"http://a/b c/ü/", nullptr,
     "http://a/b%20c/%C3%BC/", "http://a", "", "",
     "a", "", "/b%20c/%C3%BC/", "", ""},
    {"http://a/\"<>`{}|", nullptr,
     "http://a/%22%3C%3E%60%7B%7D|", "http://a", "", "",
     "a", "", "/%22%3C%3E%60%7B%7D|", "", ""},
    {"http://a/^[]@:;=,", nullptr,
     "http://a/^[]@:;=,", "http://a", "", "",
     "a", "", "/^[]@:;=,", "", ""},
    {"http://a/%zz/%41", nullptr,
     "http://a/%zz/%41", "http://a", "", "",
     "a", "", "/%zz/%41", "", ""},
    {"http://a\\b\\c", nullptr,
     "http://a/b/c", "http://a", "", "",
     "a", "", "/b/c", "", ""},
    {"http://a/b\\..\\c", nullptr,
     "http://a/c", "http://a", "", "",
     "a", "", "/c", "", ""},
    {"http://a//b//", nullptr,
     "http://a//b//", "http://a", "", "",
     "a", "", "//b//", "", ""},
    {"http://a/'x'?'y'", nullptr,
     "http://a/'x'?%27y%27", "http://a", "", "",
     "a", "", "/'x'", "?%27y%27", ""},
    {"http://example.com?x", nullptr,
     "http://example.com/?x", "http://example.com", "", "",
     "example.com", "", "/", "?x", ""},
    {"http://example.com/?", nullptr,
     "http://example.com/?", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://a/?q=1 2&x=ü", nullptr,
     "http://a/?q=1%202&x=%C3%BC", "http://a", "", "",
     "a", "", "/", "?q=1%202&x=%C3%BC", ""},
    {"http://a/?\"<>`{}|^'", nullptr,
     "http://a/?%22%3C%3E`{}|^%27", "http://a", "", "",
     "a", "", "/", "?%22%3C%3E`{}|^%27", ""},
    {"http://a/??x", nullptr,
     "http://a/??x", "http://a", "", "",
     "a", "", "/", "??x", ""},
    {"http://a/?%zz%41", nullptr,
     "http://a/?%zz%41", "http://a", "", "",
     "a", "", "/", "?%zz%41", ""},
    {"http://a/?a=b/c?d\\e", nullptr,
     "http://a/?a=b/c?d\\e", "http://a", "", "",
     "a", "", "/", "?a=b/c?d\\e", ""},
    {"http://a/?a#b#c", nullptr,
     "http://a/?a#b#c", "http://a", "", "",
     "a", "", "/", "?a", "#b#c"},
    {"http://example.com#f", nullptr,
     "http://example.com/#f", "http://example.com", "", "",
     "example.com", "", "/", "", "#f"},
    {"http://example.com/#", nullptr,
     "http://example.com/#", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://example.com/?#", nullptr,
     "http://example.com/?#", "http://example.com", "", "",
     "example.com", "", "/", "", ""},
    {"http://a/#frag ment<>`\"", nullptr,
     "http://a/#frag%20ment%3C%3E%60%22", "http://a", "", "",
     "a", "", "/", "", "#frag%20ment%3C%3E%60%22"},
    {"http://a/#ü", nullptr,
     "http://a/#%C3%BC", "http://a", "", "",
     "a", "", "/", "", "#%C3%BC"},
    {"http://a/#%41{}|'", nullptr,
     "http://a/#%41{}|'", "http://a", "", "",
     "a", "", "/", "", "#%41{}|'"},
    {"http://a/#a#b?c", nullptr,
     "http://a/#a#b?c", "http://a", "", "",
     "a", "", "/", "", "#a#b?c"},
    {"c", "http://example.com/a/b?q#f",
     "http://example.com/a/c", "http://example.com", "", "",
     "example.com", "", "/a/c", "", ""},
    {"../c", "http://example.com/a/b?q#f",
     "http://example.com/c", "http://example.com", "", "",
     "example.com", "", "/c", "", ""},
    {"/c", "http://example.com/a/b?q#f",
     "http://example.com/c", "http://example.com", "", "",
     "example.com", "", "/c", "", ""},
    {"//other.org/x", "http://example.com/a/b?q#f",
     "http://other.org/x", "http://other.org", "", "",
     "other.org", "", "/x", "", ""},
    {"?y", "http://example.com/a/b?q#f",
     "http://example.com/a/b?y", "http://example.com", "", "",
     "example.com", "", "/a/b", "?y", ""},
    {"#g", "http://example.com/a/b?q#f",
     "http://example.com/a/b?q#g", "http://example.com", "", "",
     "example.com", "", "/a/b", "?q", "#g"},
    {"", "http://example.com/a/b?q#f",
     "http://example.com/a/b?q", "http://example.com", "", "",
     "example.com", "", "/a/b", "?q", ""},
    {"\\\\other\\x", "http://example.com/a/b?q#f",
     "http://other/x", "http://other", "", "",
     "other", "", "/x", "", ""},
    {"./", "http://example.com/a/b?q#f",
     "http://example.com/a/", "http://example.com", "", "",
     "example.com", "", "/a/", "", ""},
    {"..\\c", "http://example.com/a/b?q#f",
     "http://example.com/c", "http://example.com", "", "",
     "example.com", "", "/c", "", ""},
    {"/..//c", "http://example.com/a/b?q#f",
     "http://example.com//c", "http://example.com", "", "",
     "example.com", "", "//c", "", ""},
    {"http:c", "http://example.com/a/b?q#f",
     "http://example.com/a/c", "http://example.com", "", "",
     "example.com", "", "/a/c", "", ""},
    {"https:c", "http://example.com/a/b?q#f",
     "https://c/", "https://c", "", "",
     "c", "", "/", "", ""},
    {"https://x/y", "http://example.com/a/b?q#f",
     "https://x/y", "https://x", "", "",
     "x", "", "/y", "", ""},
    {"wss://h/p", "ws://example.com/chat",
     "wss://h/p", "wss://h", "", "",
     "h", "", "/p", "", ""},
    {"other?k=v", "https://u:p@example.com:8443/dir/file",
     "https://u:p@example.com:8443/dir/other?k=v", "https://example.com:8443", "u", "p",
     "example.com", "8443", "/dir/other", "?k=v", ""},
    {"//h2", "https://u:p@example.com:8443/dir/file",
     "https://h2/", "https://h2", "", "",
     "h2", "", "/", "", ""},
    // END GENERATED parsed
};

struct RejectedCase {
  std::string_view input;
  const char* base;
  std::string_view reason;
};

const RejectedCase kRejectedCases[] = {
    // BEGIN GENERATED rejected
    {"http://example.com:65536/", nullptr, url_error::kInvalidPort},
    {"http://example.com:99999999999999999999/", nullptr, url_error::kInvalidPort},
    {"http://example.com:12ab/", nullptr, url_error::kInvalidPort},
    {"http://example.com:-1/", nullptr, url_error::kInvalidPort},
    {"http://example.com: 80/", nullptr, url_error::kInvalidPort},
    {"http://example.com:80a", nullptr, url_error::kInvalidPort},
    {"http://xn--zz.com/", nullptr, url_error::kInvalidIdn},
    {"http://xn--a.com/", nullptr, url_error::kInvalidIdn},
    {"http://xn--/", nullptr, url_error::kInvalidIdn},
    {"http://a\u200Db.com/", nullptr, url_error::kInvalidIdn},
    {"http://%ff/", nullptr, url_error::kInvalidIdn},
    {"http://�.com/", nullptr, url_error::kInvalidIdn},
    {"http://a%zz/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a b/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a<b/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a^b/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a|b/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a%00b/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a%2Fb/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a%25b/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://a[b]/", nullptr, url_error::kInvalidDomainCharacter},
    {"http://1.2.3.4.5/", nullptr, url_error::kInvalidIpv4},
    {"http://256.0.0.1/", nullptr, url_error::kInvalidIpv4},
    {"http://1.2.3.256/", nullptr, url_error::kInvalidIpv4},
    {"http://1.2.65536/", nullptr, url_error::kInvalidIpv4},
    {"http://4294967296/", nullptr, url_error::kInvalidIpv4},
    {"http://0x100000000/", nullptr, url_error::kInvalidIpv4},
    {"http://999999999999999999999/", nullptr, url_error::kInvalidIpv4},
    {"http://09.1/", nullptr, url_error::kInvalidIpv4},
    {"http://1.09/", nullptr, url_error::kInvalidIpv4},
    {"http://1.2.3.08/", nullptr, url_error::kInvalidIpv4},
    {"http://foo.0x/", nullptr, url_error::kInvalidIpv4},
    {"http://foo.09/", nullptr, url_error::kInvalidIpv4},
    {"http://example.1/", nullptr, url_error::kInvalidIpv4},
    {"http://1..2/", nullptr, url_error::kInvalidIpv4},
    {"http://.1/", nullptr, url_error::kInvalidIpv4},
    {"http://0xg.1/", nullptr, url_error::kInvalidIpv4},
    {"http://[::1", nullptr, url_error::kInvalidIpv6},
    {"http://[::1]x/", nullptr, url_error::kInvalidIpv6},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, url_error::kInvalidIpv6},
    {"http://[1::2::3]/", nullptr, url_error::kInvalidIpv6},
    {"http://[:1]/", nullptr, url_error::kInvalidIpv6},
    {"http://[1:]/", nullptr, url_error::kInvalidIpv6},
    {"http://[::ffff:256.0.0.1]/", nullptr, url_error::kInvalidIpv6},
    {"http://[::ffff:1.2.3]/", nullptr, url_error::kInvalidIpv6},
    {"http://[::ffff:01.2.3.4]/", nullptr, url_error::kInvalidIpv6},
    {"http://[12345::]/", nullptr, url_error::kInvalidIpv6},
    {"http://[::1%25eth0]/", nullptr, url_error::kInvalidIpv6},
    {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr, url_error::kInvalidIpv6},
    {"http://[::1]:65536/", nullptr, url_error::kInvalidPort},
    {"", nullptr, url_error::kRelativeWithoutBase},
    {"example.com", nullptr, url_error::kRelativeWithoutBase},
    {"//example.com", nullptr, url_error::kRelativeWithoutBase},
    {"/path", nullptr, url_error::kRelativeWithoutBase},
    {"localhost:3000", nullptr, url_error::kUnsupportedScheme},
    {"ftp://example.com/", nullptr, url_error::kUnsupportedScheme},
    {"file:///etc/passwd", nullptr, url_error::kUnsupportedScheme},
    {"mailto:a@b.example", nullptr, url_error::kUnsupportedScheme},
    {"javascript:alert(1)", nullptr, url_error::kUnsupportedScheme},
    {"ftp:relative", "http://example.com/", url_error::kUnsupportedScheme},
    {"http://", nullptr, url_error::kEmptyHost},
    {"https://", nullptr, url_error::kEmptyHost},
    {"ws://", nullptr, url_error::kEmptyHost},
    {"http:", nullptr, url_error::kEmptyHost},
    {"http://:80/", nullptr, url_error::kEmptyHost},
    {"http://user@/", nullptr, url_error::kEmptyHost},
    {"http://user:pw@", nullptr, url_error::kEmptyHost},
    {"http://@/", nullptr, url_error::kEmptyHost},
    {"http://?x", nullptr, url_error::kEmptyHost},
    {"http://#x", nullptr, url_error::kEmptyHost},
    // END GENERATED rejected
};

struct AppendCase {
  const char* url;
  FormPairs pairs;
  const char* href;
};

const AppendCase kAppendCases[] = {
    // BEGIN GENERATED append
    {"http://example.com", {{"a", "1"}}, "http://example.com/?a=1"},
    {"http://example.com/p?", {{"a", "1"}}, "http://example.com/p?a=1"},
    {"http://example.com/p?x=1", {{"b", "2"}}, "http://example.com/p?x=1&b=2"},
    {"http://example.com/p?x=1#frag", {{"b", "2"}, {"c", ""}}, "http://example.com/p?x=1&b=2&c=#frag"},
    {"http://example.com/p#frag", {{"q", "a b&c=d"}}, "http://example.com/p?q=a+b%26c%3Dd#frag"},
    {"http://example.com/p?v=%zz", {{"k", "ü €"}, {"", "x"}}, "http://example.com/p?v=%zz&k=%C3%BC+%E2%82%AC&=x"},
    {"http://example.com/p?v=1", {{"a", "1 2"}, {"b", "x&y"}}, "http://example.com/p?v=1&a=1+2&b=x%26y"},
    {"ws://example.com/chat?v=1", {{"{{name}}", "{{value}}"}}, "ws://example.com/chat?v=1&%7B%7Bname%7D%7D=%7B%7Bvalue%7D%7D"},
    // END GENERATED append
};

std::expected<Url, std::string> parse_case(std::string_view input, const char* base) {
  if (base == nullptr) return Url::parse(input);
  auto base_url = Url::parse(base);
  if (!base_url) return std::unexpected("base did not parse: " + base_url.error());
  return Url::parse(input, *base_url);
}

std::string search_of(const Url& url) {
  return url.query() && !url.query()->empty() ? "?" + *url.query() : "";
}

std::string hash_of(const Url& url) {
  return url.fragment() && !url.fragment()->empty() ? "#" + *url.fragment() : "";
}

TEST(UrlParse, MatchesReferenceSerialization) {
  for (const ParsedCase& c : kParsedCases) {
    SCOPED_TRACE("input: " + std::string(c.input) + (c.base ? std::string(" base: ") + c.base : ""));
    auto url = parse_case(c.input, c.base);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin(), c.origin);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->port() ? std::to_string(*url->port()) : "", c.port);
    EXPECT_EQ(url->path(), c.pathname);
    EXPECT_EQ(search_of(*url), c.search);
    EXPECT_EQ(hash_of(*url), c.hash);
  }
}

TEST(UrlParse, SerializationParsesToItself) {
  for (const ParsedCase& c : kParsedCases) {
    SCOPED_TRACE(std::string(c.href));
    auto url = Url::parse(c.href);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlParse, RejectsWithReason) {
  for (const RejectedCase& c : kRejectedCases) {
    SCOPED_TRACE("input: " + std::string(c.input) + (c.base ? std::string(" base: ") + c.base : ""));
    auto url = parse_case(c.input, c.base);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error(), c.reason);
  }
}

TEST(UrlParse, ReasonTexts) {
  // Callers show these after their own prefix, e.g. "URL không hợp lệ (...): empty host".
  const std::pair<std::string_view, const char*> texts[] = {
      {url_error::kRelativeWithoutBase, "relative URL without a base"},
      {url_error::kUnsupportedScheme, "unsupported URL scheme"},
      {url_error::kEmptyHost, "empty host"},
      {url_error::kInvalidPort, "invalid port number"},
      {url_error::kInvalidIpv4, "invalid IPv4 address"},
      {url_error::kInvalidIpv6, "invalid IPv6 address"},
      {url_error::kInvalidDomainCharacter, "invalid domain character"},
      {url_error::kInvalidIdn, "invalid international domain name"},
  };
  for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

TEST(UrlParse, InvalidUtf8BecomesReplacementCharacter) {
  const std::pair<std::string, const char*> cases[] = {
      {"http://a/\xFF", "http://a/%EF%BF%BD"},
      {"http://a/?\xC3", "http://a/?%EF%BF%BD"},
      {"http://a/#\x80x", "http://a/#%EF%BF%BDx"},
  };
  for (const auto& [input, href] : cases) {
    auto url = Url::parse(input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), href);
  }
  auto bad_host = Url::parse("http://a\xFF" "b/");
  ASSERT_FALSE(bad_host.has_value());
  EXPECT_EQ(bad_host.error(), url_error::kInvalidIdn);
}

struct PartsCase {
  const char* input;
  HostKind kind;
  const char* unbracketed;
  std::uint16_t port_or_default;
  const char* host;
  const char* request_target;
  const char* without_fragment;
  bool secure;
};

TEST(UrlParts, ConnectionView) {
  const PartsCase cases[] = {
      {"http://Example.com/a?b#c", HostKind::domain, "example.com", 80, "example.com", "/a?b", "http://example.com/a?b",
       false},
      {"https://example.com:8443", HostKind::domain, "example.com", 8443, "example.com:8443", "/",
       "https://example.com:8443/", true},
      {"ws://[::1]:9000/chat?x=1#f", HostKind::ipv6, "::1", 9000, "[::1]:9000", "/chat?x=1",
       "ws://[::1]:9000/chat?x=1", false},
      {"wss://10.1/s", HostKind::ipv4, "10.0.0.1", 443, "10.0.0.1", "/s", "wss://10.0.0.1/s", true},
      {"http://u:p@h/?", HostKind::domain, "h", 80, "h", "/?", "http://u:p@h/?", false},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->host_kind(), c.kind);
    EXPECT_EQ(url->hostname_unbracketed(), c.unbracketed);
    EXPECT_EQ(url->port_or_default(), c.port_or_default);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->request_target(), c.request_target);
    EXPECT_EQ(url->href_without_fragment(), c.without_fragment);
    EXPECT_EQ(url->is_secure(), c.secure);
  }
}

TEST(UrlEdit, AppendQueryPairs) {
  for (const AppendCase& c : kAppendCases) {
    SCOPED_TRACE(c.url);
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << url.error();
    url->append_query_pairs(c.pairs);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlEdit, AppendNoPairsLeavesUrlUnchanged) {
  for (const char* input : {"http://a/p", "http://a/p?", "http://a/p?x=1#f"}) {
    auto url = Url::parse(input);
    ASSERT_TRUE(url.has_value());
    url->append_query_pairs({});
    EXPECT_EQ(url->href(), Url::parse(input)->href());
  }
}

struct SetQueryCase {
  const char* url;
  std::optional<std::string_view> query;
  const char* href;
};

TEST(UrlEdit, SetQuery) {
  const SetQueryCase cases[] = {
      {"http://a/p?x=1#f", std::nullopt, "http://a/p#f"},
      {"http://a/p", "", "http://a/p?"},
      {"http://a/p#f", "a b#c'd\"e", "http://a/p?a%20b%23c%27d%22e#f"},
      {"http://a/p", "k=\xC3\xBC&t=\tx\n", "http://a/p?k=%C3%BC&t=x"},
      {"https://api.test/api/users/?page=2", std::nullopt, "https://api.test/api/users/"},
  };
  for (const SetQueryCase& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value());
    url->set_query(c.query);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlEdit, SetFragment) {
  const SetQueryCase cases[] = {
      {"http://a/p?x#f", std::nullopt, "http://a/p?x"},
      {"http://a/p", "", "http://a/p#"},
      {"http://a/p#old", "new `frag` #2", "http://a/p#new%20%60frag%60%20#2"},
  };
  for (const SetQueryCase& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value());
    url->set_fragment(c.query);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlEdit, QueryPairs) {
  const std::pair<const char*, FormPairs> cases[] = {
      {"http://a/", {}},
      {"http://a/?", {}},
      {"http://a/?q=1+2&x=%C3%BC&flag&&=v", {{"q", "1 2"}, {"x", "\xC3\xBC"}, {"flag", ""}, {"", "v"}}},
      {"http://a/?a=1&a=2#b=3", {{"a", "1"}, {"a", "2"}}},
  };
  for (const auto& [input, pairs] : cases) {
    SCOPED_TRACE(input);
    auto url = Url::parse(input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->query_pairs(), pairs);
  }
}

// UTS-46 checks that the generator's reference skips (CheckBidi, and the
// rule that a punycode label must not decode to plain ASCII), so these rows
// are written by hand from the rules themselves.
TEST(UrlIdna, BidiAndPunycodeRules) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      // Right-to-left labels must start with a right-to-left letter.
      {"\u05D0\u05D1.com", "xn--4dbc.com"},
      {"\u05D01.com", "xn--1-zhc.com"},
      {"1\u05D0.com", std::nullopt},
      {"a.1\u05D0", std::nullopt},
      {"xn--1-0hc.com", std::nullopt},
      // Arabic-Indic digits make the domain a bidi domain; a label may not start with them.
      {"\u0660\u0660.com", std::nullopt},
      {"\u06271.com", "xn--1-ymc.com"},
      // A punycode label that decodes to plain ASCII is refused.
      {"xn--ab-.com", std::nullopt},
      // Joiners only after a virama; kept (nontransitional processing).
      {"a\u200Cb.com", std::nullopt},
      {"\u0915\u094D\u200D\u0937.in", "xn--11b2ezcw70k.in"},
      // Mappings and case folding.
      {"\uFB00.com", "ff.com"},
      {"\u0130.com", "xn--i-9bb.com"},
      {"\u1E9E.de", "ss.de"},
      {"ab\u0301c.com", "xn--abc-ldc.com"},
      {"EXAMPLE.com", "example.com"},
      {"", std::nullopt},
  };
  for (const auto& [domain, expected] : cases) {
    EXPECT_EQ(domain_to_ascii(domain), expected) << domain;
  }
}

TEST(UrlHostParts, EndsInANumber) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},      {"a.1", true},   {"a.1.", true},  {"a.0x", true},   {"a.0x1F", true},
      {"a.09", true},   {"a", false},    {"", false},     {".", false},     {"a.1b", false},
      {"a.0xg", false}, {"1.a", false},  {"a..", false},  {"0x.", true},
  };
  for (const auto& [domain, expected] : cases) EXPECT_EQ(ends_in_a_number(domain), expected) << domain;
}

}  // namespace
}  // namespace sorvel
