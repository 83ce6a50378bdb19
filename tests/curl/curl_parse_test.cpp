/*
 * Table-driven tests fix how a pasted curl command turns into an ApiRequest. split_curl_words
 * reads the text into words the way bash does, and looks_like_curl checks the leading word.
 * parse_curl walks those words, reading option values through take_option_value, and fills the
 * method, URL, query params, headers, auth and body. Each table row pairs an input text with the
 * expected result, and the loop streams the input so a failure names its row. Rejected commands
 * are checked against their exact error text, and CurlImportNotes with curl_import_message cover a
 * method the request cannot carry.
 */
#include "curl/curl_parse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/blank_rows.hpp"
#include "parsed_rows.hpp"

namespace sorvel {
namespace {

using test::Field;
using test::fields_of;
using test::Pairs;
using test::pairs_of;

// Returns the parsed request, or a default-built ApiRequest after recording a failure, so a table
// loop keeps checking the rows that follow a bad one. The failure message carries the input and
// the parser's error.
ApiRequest parsed(std::string_view text) {
  auto r = parse_curl(text);
  // error() is read only when the result holds no value; on success an empty string is streamed
  // instead, because error() is not valid on a success.
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error());
  return r ? *r : ApiRequest{};
}

// Empty or blank-only text gives no words, but a pair of empty quotes gives an empty word, so
// quoting alone makes a word exist. Quoted and unquoted pieces that touch join into one word: a'b
// c'"d" gives the single word "ab cd". An unterminated quote or a trailing backslash takes the
// rest of the text instead of failing.
TEST(SplitCurlWords, Table) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"curl  http://x", {"curl", "http://x"}},
      {"a\u00a0b\u3000c", {"a", "b", "c"}},  // any White_Space separates
      {"'' \"\"", {"", ""}},
      {"a'b c'\"d\"", {"ab cd"}},
      {"'it''s'", {"its"}},
      {"'a\\nb'", {"a\\nb"}},                  // nothing is special inside single quotes
      {"'open", {"open"}},                     // unterminated: the rest of the text
      {"\"a\\\"b\\$c\\\\d\\`e\"", {"a\"b$c\\d`e"}},
      {"\"x\\ny\\rz\\tw\"", {"x\\ny\\rz\\tw"}},  // as in bash: only $ ` " \\ are escaped
      {"\"\\q\"", {"\\q"}},
      {"\"a'b\"", {"a'b"}},
      {"\"end\\", {"end"}},
      {"a\\ b", {"a b"}},
      {"\\'x", {"'x"}},
      // A backslash before a line end: outside quotes the lines are joined
      // with a blank, inside "..." both are dropped, inside '...' and $'...'
      // both are text. A line end is LF or CR LF.
      {"a\\\nb", {"a", "b"}},
      {"a\\\r\nb", {"a", "b"}},
      {"a\\\rb", {"ab"}},
      {"x \\\n y", {"x", "y"}},
      {"\\\n", {}},                            // nothing opens a word
      {"a\\\\\nb", {"a\\", "b"}},               // an escaped backslash continues nothing
      {"'a\\\nb' 'c\\\r\nd'", {"a\\\nb", "c\\\r\nd"}},
      {"\"a\\\nb\" \"c\\\r\nd\"", {"ab", "cd"}},
      {"$'a\\\nb' $'c\\\r\nd'", {"a\\\nb", "c\\\r\nd"}},
      {"end\\", {"end"}},
      // "#" beginning a word outside quotes starts a comment to the line's
      // end, its backslash included: before the first word it is skipped,
      // after one the command ends with its line.
      {"#!/bin/bash\n# it's \\\na b", {"a", "b"}},
      {"# it's \\\r\n\r\na b", {"a", "b"}},
      {"a # b 'c", {"a"}},
      {"a \\\n  # b \\\n  c", {"a"}},
      {"a \\\r\n  # b \\\r\n  c", {"a"}},
      {"a#b '#' \"#\" \\#c ''#d $'#'", {"a#b", "#", "#", "#c", "#d", "#"}},
      {"\\é", {"é"}},
      {"$'a\\nb\\tc\\rd'", {"a\nb\tc\rd"}},
      {"$'\\'q\\'\\\"\\\\'", {"'q'\"\\"}},
      {"$'\\u00e9\\u20AC'", {"é€"}},
      {"$'\\u41z'", {"Az"}},
      {"$'\\u1234567'", {"\u1234" "567"}},    // at most four digits
      {"$'\\uzz'", {"\\uzz"}},                 // no digit: kept, as bash does
      {"$'\\ud800x'", {"x"}},                  // surrogate: nothing
      {"$'\\x41'", {"A"}},
      {"$'tail\\", {"tail"}},
      {"$HOME $", {"$HOME", "$"}},
      {"a$'b'c", {"abc"}},
      {"\"$'x'\"", {"$'x'"}},
  };
  // Whole vectors are compared, so the count and the order of words must both match. EXPECT rather
  // than ASSERT lets every row run.
  for (const auto& c : cases) EXPECT_EQ(split_curl_words(c.text), c.want) << c.text;
}

// $'...' and "..." read as bash reads them.
TEST(SplitCurlWords, BashQuoting) {
  // Raw string literals keep the backslashes as typed, so each row shows the exact bytes the
  // splitter sees. For example, \0610 takes three octal digits and leaves the last 0 as plain
  // text. A byte sequence that is not valid UTF-8 becomes U+FFFD, and a NUL ends the $'...' text,
  // so the remainder of that quote is dropped.
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {R"($'\x41\x4a\x4B\x7e')", {"AJK~"}},
      {R"($'\xc3\xa9\xe2\x82\xac')", {"é€"}},          // bytes that form UTF-8 become characters
      {R"($'\xff!')", {"\xEF\xBF\xBD!"}},                // a byte that forms none: U+FFFD
      {R"($'\x4g')", {"\x04g"}},                         // one hex digit is enough
      {R"($'\xzz')", {"\\xzz"}},                         // none: kept as typed
      {R"($'\101\60\0610')", {"A0" "10"}},               // octal, at most three digits
      {R"($'\351')", {"\xEF\xBF\xBD"}},                  // octal byte that forms no character
      {R"($'\303\251')", {"é"}},
      {R"($'a\0b' c)", {"a", "c"}},                      // NUL ends the quoted text
      {R"($'\e[1m\E')", {"\x1b[1m\x1b"}},
      {R"($'\a\b\f\v\?')", {"\a\b\f\v?"}},
      {R"($'\U0001F600\U41\U110000x')", {"😀Ax"}},       // up to 8 digits; past Unicode: nothing
      {R"($'\U')", {"\\U"}},
      {R"($'\cA\ca\c?\c[')", {"\x01\x01\x7f\x1b"}},
      {R"($'\q')", {"\\q"}},
      {R"("a\nb")", {"a\\nb"}},                          // only $ ` " \ and a line end are escaped
      {R"("\t\r\'")", {"\\t\\r\\'"}},
      {R"("{\"t\":\"a\nb\"}")", {"{\"t\":\"a\\nb\"}"}},
      {R"("\$HOME \`x\` \\")", {"$HOME `x` \\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_curl_words(c.text), c.want) << c.text;
}

// Command and process substitutions are kept as written, whole: a blank
// inside one does not split the word.
TEST(SplitCurlWords, ShellConstructsStayOneWord) {
  // The substitution text is kept unchanged with its parentheses balanced. A ')' inside '...' or a
  // nested $(( )) does not close it, and an unclosed $( runs to the end of the text as one word. A
  // backslash before the dollar makes it plain text, so the blank splits as usual.
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {"-d $(cat body.json) u", {"-d", "$(cat body.json)", "u"}},
      {"--data-binary @<(echo hi there) u", {"--data-binary", "@<(echo hi there)", "u"}},
      {"-o >(gzip -c > out.gz) u", {"-o", ">(gzip -c > out.gz)", "u"}},
      {R"x(-H "X-Id: $(uuidgen | tr -d "\n")" u)x", {"-H", R"x(X-Id: $(uuidgen | tr -d "\n"))x", "u"}},
      {"-d $(echo ')' $((1 + 2))) u", {"-d", "$(echo ')' $((1 + 2)))", "u"}},
      {"-d x$(a b)y u", {"-d", "x$(a b)y", "u"}},
      {"-d $(unclosed u", {"-d", "$(unclosed u"}},
      // A continued line inside joins with a blank, as outside quotes; not in '...'.
      {"-d $(a \\\n b \"c\\\r\nd\" 'e\\\nf') u", {"-d", "$(a   b \"c d\" 'e\\\nf')", "u"}},
      {R"x(-d \$(a b))x", {"-d", "$(a", "b)"}},  // an escaped dollar opens nothing
  };
  for (const auto& c : cases) EXPECT_EQ(split_curl_words(c.text), c.want) << c.text;
}

// Lowercase curl or curl.exe is accepted as the first word after leading blanks and an optional $
// prompt. Bare curl may stand alone, while curl.exe needs something after it. A plain newline
// right after curl is rejected, but a backslash-continued one is accepted. parse_curl still takes
// CURL (see UrlQueryAndName), so this check is stricter than parsing.
TEST(LooksLikeCurl, Table) {
  struct Case {
    std::string_view text;
    bool want;
  } cases[] = {
      {"curl", true},
      {"curl http://x", true},
      {"curl\thttp://x", true},
      {"curl\\\n http://x", true},
      {"  \n curl http://x", true},
      {"$ curl http://x", true},
      {"$curl", true},
      {"  $  curl -X", true},
      {"curl.exe http://x", true},
      {"curl.exe", false},
      {"CURL http://x", false},
      {"curlx http://x", false},
      {"curly.example.test", false},
      {"curl\nhttp://x", false},
      {"", false},
      {"$", false},
      {"wget http://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_curl(c.text), c.want) << c.text;
}

// The index starts on the option itself and ends on its value, here moving from 1 to 2. When no
// word follows, the index still moves one past the option, here from 3 to 4, which is the size of
// words. The error names the option exactly as it was passed.
TEST(TakeOptionValue, AdvancesAndNamesTheOption) {
  std::vector<std::string> words{"curl", "-H", "A: b", "--header"};
  std::size_t i = 1;
  auto v = take_option_value(words, i, "-H");
  // ASSERT stops the test before *v would read an empty result.
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "A: b");
  EXPECT_EQ(i, 2u);
  i = 3;
  auto missing = take_option_value(words, i, "--header");
  // The same guard applies here: error() is read only after confirming there is no value.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Thiếu giá trị cho cờ `--header`");
  EXPECT_EQ(i, 4u);
}

// The name must match as a whole and without regard to case. ACCEPT and accept count even with an
// empty value, Accept-Encoding does not, and an empty list has no Accept header.
TEST(HasAcceptHeader, AnyAsciiCase) {
  EXPECT_TRUE(has_accept_header({key_value_new("ACCEPT", "x")}));
  EXPECT_TRUE(has_accept_header({key_value_new("X", "y"), key_value_new("accept", "")}));
  EXPECT_FALSE(has_accept_header({key_value_new("Accept-Encoding", "gzip")}));
  EXPECT_FALSE(has_accept_header({}));
}

// Emptiness is judged after dropping blanks, a lone $ prompt and a continued line, so all four of
// those rows give the same message. A first word other than curl fails before any URL search. A
// value-taking option at the end fails even with no URL seen, so option errors come before the
// missing-URL error. An -o with a value but no URL still reports the missing URL, so out.txt is
// not taken as the URL.
TEST(ParseCurl, Rejections) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "Lệnh cURL trống."},
      {"  \n\t ", "Lệnh cURL trống."},
      {"$ ", "Lệnh cURL trống."},
      {"\\\n", "Lệnh cURL trống."},
      {"curl", "Không tìm thấy URL trong lệnh cURL."},
      {"curl -s -L", "Không tìm thấy URL trong lệnh cURL."},
      {"curl -o out.txt", "Không tìm thấy URL trong lệnh cURL."},
      {"curly http://x", "Lệnh phải bắt đầu bằng từ khoá `curl`."},
      {"curlx https://x", "Lệnh phải bắt đầu bằng từ khoá `curl`."},
      {"wget http://x", "Lệnh phải bắt đầu bằng từ khoá `curl`."},
      {"curl -X", "Thiếu giá trị cho cờ `-X`"},
      {"curl http://x --header", "Thiếu giá trị cho cờ `--header`"},
      {"curl http://x -H 'A: b' -d", "Thiếu giá trị cho cờ `-d`"},
      {"curl http://x --json", "Thiếu giá trị cho cờ `--json`"},
      {"curl http://x -F", "Thiếu giá trị cho cờ `-F`"},
      {"curl http://x --url", "Thiếu giá trị cho cờ `--url`"},
      {"curl http://x -u", "Thiếu giá trị cho cờ `-u`"},
      {"curl http://x -b", "Thiếu giá trị cho cờ `-b`"},
      {"curl http://x -A", "Thiếu giá trị cho cờ `-A`"},
      {"curl http://x -e", "Thiếu giá trị cho cờ `-e`"},
      {"curl http://x --data-urlencode", "Thiếu giá trị cho cờ `--data-urlencode`"},
      {"curl http://x --form-string", "Thiếu giá trị cho cờ `--form-string`"},
      {"curl -H", "Thiếu giá trị cho cờ `-H`"},  // option errors come before the URL check
      {"curl -X GET -d", "Thiếu giá trị cho cờ `-d`"},
  };
  for (const auto& c : cases) {
    auto r = parse_curl(c.text);
    // ASSERT rather than EXPECT, because r.error() on the next line would be invalid if parsing
    // succeeded.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

// The method comes from the last -X or --request and is matched without regard to case. A name
// that is not an HttpMethod clears the choice, so the implied method applies again: POST when data
// or a form is given, GET otherwise. -G keeps GET despite -d or -F, but an explicit -X wins over
// -G. -I and -X override each other by order: -X PUT --head gives Head, and -I ... -X PUT gives
// Put. --request=POST is not read as --request.
TEST(ParseCurl, Methods) {
  struct Case {
    std::string_view text;
    HttpMethod want;
  } cases[] = {
      {"curl http://x", HttpMethod::Get},
      {"curl -XPATCH http://x", HttpMethod::Patch},
      {"curl -Xdelete http://x", HttpMethod::Delete},
      {"curl -X put http://x", HttpMethod::Put},
      {"curl --request OPTIONS http://x", HttpMethod::Options},
      {"curl -X FOO -d a=1 http://x", HttpMethod::Post},
      {"curl -X POST -X FOO http://x", HttpMethod::Get},  // unknown name unsets it again
      {"curl -XFOO http://x", HttpMethod::Get},
      {"curl -G -d q=1 http://x", HttpMethod::Get},
      {"curl -I http://x -X PUT", HttpMethod::Put},
      {"curl -X PUT --head http://x", HttpMethod::Head},
      {"curl -d x http://x", HttpMethod::Post},
      {"curl -d '' http://x", HttpMethod::Post},
      {"curl -F a=b http://x", HttpMethod::Post},
      {"curl -F novalue http://x", HttpMethod::Post},  // multipart even without a field
      {"curl -G -F a=b http://x", HttpMethod::Get},
      {"curl -X DELETE -G -d a=1 http://x", HttpMethod::Delete},
      {"curl --data-urlencode q=1 http://x", HttpMethod::Post},
      {"curl -G --data-urlencode q=1 http://x", HttpMethod::Get},
      {"curl -X sse http://x", HttpMethod::Sse},
      {"curl -X WS ws://x", HttpMethod::Ws},
      {"curl --request=POST http://x", HttpMethod::Get},  // no "=" form
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).method, c.want) << c.text;
}

TEST(ParseCurl, UrlQueryAndName) {
  struct Case {
    std::string_view text;
    std::string_view url;
    Pairs params;
    std::string_view name;
  } cases[] = {
      {"curl https://api.test/items?page=2&q=a+b", "https://api.test/items", {{"page", "2"}, {"q", "a b"}}, "/items"},
      {"curl api.test/items?x=1", "https://api.test/items", {{"x", "1"}}, "/items"},
      {"curl api.test/items", "api.test/items", {}, "/items"},
      {"curl https://api.test", "https://api.test", {}, "api.test"},
      {"curl https://api.test/", "https://api.test/", {}, "api.test"},
      {"curl https://api.test?x=1", "https://api.test/", {{"x", "1"}}, "api.test"},
      {"curl https://api.test/api/users/", "https://api.test/api/users/", {}, "/api/users"},
      {"curl 'https://api.test/a?x=%20y&&flag&e=' ", "https://api.test/a", {{"x", " y"}, {"flag", ""}, {"e", ""}}, "/a"},
      {"curl 'https://api.test/a?' ", "https://api.test/a?", {}, "/a"},
      {"curl 'https://api.test/a?&' ", "https://api.test/a?&", {}, "/a"},
      {"curl 'https://api.test/a?x=1#frag'", "https://api.test/a#frag", {{"x", "1"}}, "/a"},
      {"curl 'localhost:3000/users?id=7'", "http://localhost:3000/users", {{"id", "7"}}, "/users"},
      {"curl '{{base}}/items?id={{id}}&q=a%20b'", "{{base}}/items", {{"id", "{{id}}"}, {"q", "a b"}}, "/items"},
      {"curl '{{base}}/items'", "{{base}}/items", {}, "/items"},
      {"curl 'http://[bad/x?y=1'", "http://[bad/x?y=1", {}, "New Request"},
      {"curl ''", "", {}, "New Request"},
      {"curl http://first http://second", "http://first", {}, "first"},
      {"curl http://first --url http://second/p", "http://second/p", {}, "/p"},
      {"curl --url http://second/p http://third", "http://second/p", {}, "/p"},
      {"curl -o out.txt http://x/o", "http://x/o", {}, "/o"},
      {"curl http://x/o -o", "http://x/o", {}, "/o"},
      {"curl --max-time 5 --proxy http://proxy:8080 https://api.test/t", "https://api.test/t", {}, "/t"},
      {"curl --unknown http://x/u", "http://x/u", {}, "/u"},
      {"curl -G 'https://api.test/s?a=1' -d b=2 -d 'c=3&d'", "https://api.test/s",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", ""}}, "/s"},
      {"curl -G https://api.test/s --data-urlencode 'q=a b'", "https://api.test/s", {{"q", "a b"}}, "/s"},
      {"curl.exe https://api.test/win", "https://api.test/win", {}, "/win"},
      {"CURL https://api.test/upper", "https://api.test/upper", {}, "/upper"},
  };
  // Where several words could be the URL, the first bare word wins over later ones, and --url
  // overrides a bare word before or after it. Values of -o, --proxy and --max-time are never taken
  // as the URL. An unknown option takes no value, so the word after it can still be the URL, and a
  // trailing -o with no value does not fail the parse, unlike -X.
  for (const auto& c : cases) {
    ApiRequest r = parsed(c.text);
    EXPECT_EQ(r.url, c.url) << c.text;
    EXPECT_EQ(pairs_of(r.params), c.params) << c.text;
    EXPECT_EQ(r.name, c.name) << c.text;
  }
}

// Each row must give POST, the join URL and the single header A: 1. This holds whether lines are
// continued with LF or CR LF, a $ prompt precedes curl, or shebang and comment lines come first.
// Inside single quotes a backslash-newline stays in the URL; inside double quotes it is removed.
TEST(ParseCurl, LineJoiningAndPrompt) {
  struct Case {
    std::string_view text;
    std::string_view url;
  } cases[] = {
      {"curl -X POST \\\n  https://api.test/join \\\n  -H 'A: 1'", "https://api.test/join"},
      {"curl -X POST \\\r\n  https://api.test/join \\\r\n  -H 'A: 1'", "https://api.test/join"},
      {"$ curl -X POST https://api.test/join -H 'A: 1'", "https://api.test/join"},
      {"  \n$curl -X POST https://api.test/join -H 'A: 1'  \n", "https://api.test/join"},
      {"\\\n$ curl -X POST \\\n  https://api.test/join -H 'A: 1'", "https://api.test/join"},
      // Comment and blank lines before the command, as a script has them.
      {"#!/bin/bash\n# Create an item\ncurl -X POST https://api.test/join -H 'A: 1'", "https://api.test/join"},
      {"# Create an item \\\r\n\r\n$ curl -X POST https://api.test/join -H 'A: 1'", "https://api.test/join"},
      // Inside quotes a backslash and a line end read as the shell reads them.
      {"curl -X POST 'https://api.test/\\\njoin' -H 'A: 1'", "https://api.test/\\\njoin"},
      {"curl -X POST \"https://api.test/\\\r\njoin\" -H 'A: 1'", "https://api.test/join"},
  };
  for (const auto& c : cases) {
    ApiRequest r = parsed(c.text);
    EXPECT_EQ(r.method, HttpMethod::Post) << c.text;
    EXPECT_EQ(r.url, c.url) << c.text;
    // The extra parentheses around Pairs{...} keep the comma in the brace list from splitting the
    // macro's arguments.
    EXPECT_EQ(pairs_of(r.headers), (Pairs{{"A", "1"}})) << c.text;
  }
}

// Backticks at line ends in a POSIX shell command (a Markdown fence in a
// body, after a quote written '\'') do not make it a PowerShell one.
TEST(ParseCurl, BackticksInAPosixCommandAreText) {
  // The raw body must come through unchanged in several cases: a quote written with the '\''
  // idiom, a backtick before a newline inside quotes, or a trailing # comment holding an
  // apostrophe. A double quote left open at the end still gives the header X-A: b. Rows that list
  // no headers rely on the default empty Pairs.
  struct Case {
    std::string_view text;
    std::string_view raw;
    Pairs headers = {};
  } cases[] = {
      {"curl https://api.test/m -d 'It'\\''s:\n```\nls `\n```'", "It's:\n```\nls `\n```"},
      {"curl https://api.test/m \\\n  -d 'It'\\''s `\nthen'", "It's `\nthen"},
      // A backtick at a line end inside '...', with an option after it there.
      {"curl https://api.test/m -d 'It'\\'' `\n-X'", "It' `\n-X"},
      {"curl https://api.test/m -d $'a\\' `\n-X'", "a' `\n-X"},
      // A comment holds no quote: the apostrophe of "don't" opens none.
      {"curl https://api.test/m -H \"X-A: \\\"b\" -d 'x \" `\ny' # don't", "x \" `\ny", {{"X-A", "\"b"}}},
      {"curl https://api.test/m -d 'it'\\''s `\n next' # don't", "it's `\n next"},
      // A command cut short inside quotes: the quotes before still count.
      {"curl https://api.test/m -d 'it'\\''s `\n next' -H \"X-A: b", "it's `\n next", {{"X-A", "b"}}},
  };
  for (const auto& c : cases) {
    ApiRequest r = parsed(c.text);
    EXPECT_EQ(r.url, "https://api.test/m") << c.text;
    EXPECT_EQ(pairs_of(r.headers), c.headers) << c.text;
    EXPECT_EQ(r.body.body_type, BodyType::RawText) << c.text;
    EXPECT_EQ(r.body.raw, c.raw) << c.text;
  }
}

// One command with a $ prompt checks in a single parse the method, the split query, the header,
// the absent body and the path-based name.
TEST(ParseCurl, TheTranscriptFormThePageSends) {
  ApiRequest r = parsed("$ curl -X POST 'https://api.example.test/v1/items?limit=3' -H 'X-Trace: abc'");
  EXPECT_EQ(r.method, HttpMethod::Post);
  EXPECT_EQ(r.url, "https://api.example.test/v1/items");
  EXPECT_EQ(pairs_of(r.params), (Pairs{{"limit", "3"}}));
  EXPECT_EQ(pairs_of(r.headers), (Pairs{{"X-Trace", "abc"}}));
  EXPECT_EQ(r.body.body_type, BodyType::None);
  EXPECT_EQ(r.name, "/v1/items");
}

// Header text is split at the first colon and both sides are trimmed; with no colon or an empty
// name the header is dropped. Bearer or bearer, Basic or basic become AuthBearer or AuthBasic and
// leave the header list. BEARER, other schemes, an empty token, or a Basic value that is not
// well-padded base64 of UTF-8 text stay plain headers. For example, dXNlcjpwYTpzcw== yields user
// and pa:ss, split at the first colon, as -u splits too.
TEST(ParseCurl, HeadersAndAuth) {
  struct Case {
    std::string_view text;
    Pairs headers;
    AuthConfig auth;
  } cases[] = {
      {"curl http://x -H 'Accept: application/json' -H 'X-A:  b c  '", {{"Accept", "application/json"}, {"X-A", "b c"}},
       AuthNone{}},
      {"curl http://x -H 'NoColon'", {}, AuthNone{}},
      {"curl http://x -H ': v'", {}, AuthNone{}},
      {"curl http://x -H ' Key : a:b '", {{"Key", "a:b"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Bearer  abc '", {}, AuthBearer{"abc"}},
      {"curl http://x -H 'authorization: bearer t1'", {}, AuthBearer{"t1"}},
      {"curl http://x -H 'Authorization: BEARER t1'", {{"Authorization", "BEARER t1"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Bearer'", {{"Authorization", "Bearer"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Token t1'", {{"Authorization", "Token t1"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Basic dXNlcjpwYTpzcw=='", {}, AuthBasic{"user", "pa:ss"}},
      {"curl http://x -H 'Authorization: basic YWxvbmU='", {}, AuthBasic{"alone", ""}},
      {"curl http://x -H 'Authorization: Basic '", {{"Authorization", "Basic"}}, AuthNone{}},  // value trimmed first
      {"curl http://x -H 'Authorization: Basic not*base64'", {{"Authorization", "Basic not*base64"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Basic YWxvbmU'", {{"Authorization", "Basic YWxvbmU"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Basic YWxvbmV='", {{"Authorization", "Basic YWxvbmV="}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Basic /w=='", {{"Authorization", "Basic /w=="}}, AuthNone{}},  // not UTF-8
      {"curl http://x -H 'Authorization: Basic YQ==YQ=='", {{"Authorization", "Basic YQ==YQ=="}}, AuthNone{}},
      {"curl http://x -u user:pa:ss", {}, AuthBasic{"user", "pa:ss"}},
      {"curl http://x --user alone", {}, AuthBasic{"alone", ""}},
      {"curl http://x -u :pw", {}, AuthBasic{"", "pw"}},
      // Authentication that curl sends only when the server asks: none.
      {"curl http://x --digest -u a:b", {}, AuthNone{}},
      {"curl http://x -u a:b --ntlm", {}, AuthNone{}},
      {"curl http://x --negotiate -u :", {}, AuthNone{}},
      {"curl http://x --anyauth --basic -u a:b", {}, AuthNone{}},
      {"curl http://x --digest --no-digest -u a:b", {}, AuthBasic{"a", "b"}},
      {"curl http://x --digest -u a:b -H 'Authorization: Bearer z'", {}, AuthBearer{"z"}},
      {"curl http://x -u a:1 -H 'Authorization: Bearer z'", {}, AuthBearer{"z"}},
      {"curl http://x -H 'Authorization: Bearer z' -u a:1", {}, AuthBearer{"z"}},
      {"curl http://x -A 'agent/1' -e https://ref.test -b 'a=1; b=2'",
       {{"User-Agent", "agent/1"}, {"Referer", "https://ref.test"}, {"Cookie", "a=1; b=2"}}, AuthNone{}},
      {"curl http://x --cookie c=3 --user-agent ua --referer r",
       {{"Cookie", "c=3"}, {"User-Agent", "ua"}, {"Referer", "r"}}, AuthNone{}},
      {"curl http://x -H 'Content-Type: text/xml'", {{"Content-Type", "text/xml"}}, AuthNone{}},
      {"curl http://x -HAccept:x", {{"Accept", "x"}}, AuthNone{}},  // a short option's value may be attached
      {"curl http://x --json '{\"a\":1}'", {{"Accept", "application/json"}}, AuthNone{}},
      {"curl http://x -H 'accept: */*' --json 1", {{"accept", "*/*"}}, AuthNone{}},
      {"curl http://x --json 1 -H 'Accept: text/plain'", {{"Accept", "application/json"}, {"Accept", "text/plain"}},
       AuthNone{}},
      {"curl http://x --json 1 --json 2", {{"Accept", "application/json"}}, AuthNone{}},
      // A line commented out ends the command, its backslash included: the
      // lines after it are another command.
      {"curl http://x \\\n  -H 'A: 1' \\\n  # -H 'X-Debug: 1' \\\n  -H 'B: 2'", {{"A", "1"}}, AuthNone{}},
      {"curl http://x \\\r\n  -H 'A: 1' \\\r\n  # -H 'X-Debug: 1' \\\r\n  -H 'B: 2'", {{"A", "1"}}, AuthNone{}},
  };
  // --digest, --ntlm, --negotiate and --anyauth leave auth at AuthNone even with -u, and
  // --no-digest undoes --digest. A Bearer header wins over -u in either order. -A, -e and -b
  // become User-Agent, Referer and Cookie headers in command order. --json adds Accept:
  // application/json once, and only when no Accept header came before it, so a later -H Accept
  // yields two rows.
  for (const auto& c : cases) {
    ApiRequest r = parsed(c.text);
    EXPECT_EQ(pairs_of(r.headers), c.headers) << c.text;
    EXPECT_EQ(r.auth, c.auth) << c.text;
  }
}

// curl makes the header of -u or --oauth2-bearer only when the command gives
// no Authorization header of its own, in whatever order; "Authorization:"
// sends none at all, "Authorization;" sends it empty.
TEST(ParseCurl, TheCommandsOwnAuthorizationHeaderWins) {
  // An Authorization header that does not itself become auth leaves auth at AuthNone, whichever
  // side of -u or --oauth2-bearer it is on. An Authorization header with an empty value also
  // leaves AuthNone and no pair in these checks, even after a Token header. X-Authorization does
  // not count. -u followed by --oauth2-bearer ends with the bearer token T.
  struct Case {
    std::string_view text;
    Pairs headers;
    AuthConfig auth;
  } cases[] = {
      {"curl http://x -u a:b -H 'Authorization: Token x'", {{"Authorization", "Token x"}}, AuthNone{}},
      {"curl http://x -H 'authorization: Token x' -u a:b", {{"authorization", "Token x"}}, AuthNone{}},
      {"curl http://x --oauth2-bearer T -H 'AUTHORIZATION: Token x'", {{"AUTHORIZATION", "Token x"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Token x' --oauth2-bearer T", {{"Authorization", "Token x"}}, AuthNone{}},
      {"curl http://x -H 'Authorization: Basic dXNlcjpwYTpzcw==' -u a:b", {}, AuthBasic{"user", "pa:ss"}},
      {"curl http://x --oauth2-bearer T -H 'Authorization: Bearer z'", {}, AuthBearer{"z"}},
      {"curl http://x -u a:b -H 'Authorization:'", {}, AuthNone{}},
      {"curl http://x --oauth2-bearer T -H 'Authorization:  '", {}, AuthNone{}},
      {"curl http://x -H 'Authorization:'", {}, AuthNone{}},
      {"curl http://x -u a:b -H 'Authorization: Token x' -H 'Authorization:'", {{"Authorization", "Token x"}}, AuthNone{}},
      {"curl http://x -u a:b -H 'Authorization;'", {{"Authorization", ""}}, AuthNone{}},
      {"curl http://x -u a:b -H 'X-Authorization: t'", {{"X-Authorization", "t"}}, AuthBasic{"a", "b"}},
      {"curl http://x -u a:b --oauth2-bearer T", {}, AuthBearer{"T"}},
  };
  for (const auto& c : cases) {
    ApiRequest r = parsed(c.text);
    EXPECT_EQ(pairs_of(r.headers), c.headers) << c.text;
    EXPECT_EQ(r.auth, c.auth) << c.text;
  }
}

// "-H 'Name;'" sends the header with an empty value; other text without a
// colon sends nothing.
TEST(ParseCurl, EmptyHeaderWrittenWithASemicolon) {
  // Only a name followed by ; and nothing else gives an empty-valued header; the name is trimmed
  // first. Text after the ;, an empty name, or a ; inside the value of a colon header does not
  // take this path.
  struct Case {
    std::string_view text;
    Pairs headers;
  } cases[] = {
      {"curl http://x -H 'X-Empty;'", {{"X-Empty", ""}}},
      {"curl http://x -H ' X-Empty ;'", {{"X-Empty", ""}}},
      {"curl http://x -H 'X-A;b'", {}},
      {"curl http://x -H ';'", {}},
      {"curl http://x -H 'X-A: b;'", {{"X-A", "b;"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairs_of(parsed(c.text).headers), c.headers) << c.text;
}

// A header curl removes from what it sends ("Name:", or blanks after
// "Name;") is kept as a row that is off: nothing goes out, as from curl.
TEST(ParseCurl, HeadersCurlRemovesAreKeptOff) {
  // Rows are read straight from r.headers so disabled entries show, marked with !. A name followed
  // by ; with only blanks after is off, while a name with ; and nothing after is on. Removing
  // Content-Type makes -d data RawText instead of a form. --json adds no Accept where Accept:
  // removed it, but still makes the body Json.
  struct Case {
    std::string_view text;
    std::vector<std::string> headers;  // "key=value", "!" in front of a row that is off
    BodyType body_type = BodyType::None;
  } cases[] = {
      {"curl http://x -H 'Accept:'", {"!Accept="}},
      {"curl http://x -H 'Expect:' -H 'X-A: 1'", {"!Expect=", "X-A=1"}},
      {"curl http://x -H 'X-Blank:   '", {"!X-Blank="}},
      {"curl http://x -H 'X; '", {"!X="}},
      {"curl http://x -H ' X-Empty ; '", {"!X-Empty="}},
      {"curl http://x -H 'X;'", {"X="}},
      // The form type is taken away: the data goes out as it is.
      {"curl http://x -H 'Content-Type:' -d 'a=1'", {"!Content-Type="}, BodyType::RawText},
      // --json adds no Accept where the command took it away.
      {"curl http://x -H 'Accept:' --json 1", {"!Accept="}, BodyType::Json},
  };
  for (const auto& c : cases) {
    ApiRequest r = parsed(c.text);
    // Guarantees the trailing blank row exists before the loop leaves it out.
    ASSERT_FALSE(r.headers.empty()) << c.text;
    std::vector<std::string> rows;
    // k + 1 < size stops before the last row, the blank one every list ends with, without the
    // unsigned wrap that size() - 1 would risk.
    for (std::size_t k = 0; k + 1 < r.headers.size(); ++k)
      rows.push_back((r.headers[k].enabled ? "" : "!") + r.headers[k].key + "=" + r.headers[k].value);
    EXPECT_EQ(rows, c.headers) << c.text;
    EXPECT_EQ(r.body.body_type, c.body_type) << c.text;
  }
}

// A method Sorvel does not send leaves the method curl picks without -X,
// and the import says so.
TEST(ParseCurl, MethodNotSentIsNamed) {
  // parse_curl takes an optional CurlImportNotes pointer and records a method name it cannot map.
  // curl_import_message builds the note from that name and the final method. It returns an empty
  // string when nothing was recorded or a later known -X replaced the name; -X '' is not noted
  // either. For example, -XPROPFIND -d x gives POST and a note naming PROPFIND and POST.
  struct Case {
    std::string_view text;
    HttpMethod method;
    std::string message;
  } cases[] = {
      {"curl -X PURGE https://cdn.test/a", HttpMethod::Get,
       "Lệnh có method `PURGE` mà Sorvel không gửi được; request được nhập với method GET."},
      {"curl -XPROPFIND -d x https://dav.test/", HttpMethod::Post,
       "Lệnh có method `PROPFIND` mà Sorvel không gửi được; request được nhập với method POST."},
      {"curl -X PURGE -X DELETE https://cdn.test/a", HttpMethod::Delete, ""},
      // -I and a method Sorvel does not send, in either order: HEAD, and the note.
      {"curl -X PURGE -I https://cdn.test/a", HttpMethod::Head,
       "Lệnh có method `PURGE` mà Sorvel không gửi được; request được nhập với method HEAD."},
      {"curl -I -X PURGE https://cdn.test/a", HttpMethod::Head,
       "Lệnh có method `PURGE` mà Sorvel không gửi được; request được nhập với method HEAD."},
      {"curl -I -X PURGE -X PUT https://cdn.test/a", HttpMethod::Put, ""},
      {"curl -X GET -X FOO https://cdn.test/a", HttpMethod::Get,
       "Lệnh có method `FOO` mà Sorvel không gửi được; request được nhập với method GET."},
      {"curl -X patch https://cdn.test/a", HttpMethod::Patch, ""},
      {"curl -X '' https://cdn.test/a", HttpMethod::Get, ""},
      {"curl https://cdn.test/a", HttpMethod::Get, ""},
  };
  for (const auto& c : cases) {
    CurlImportNotes notes;
    // notes is built fresh for each row, so a method recorded in one row cannot leak into the
    // next.
    auto r = parse_curl(c.text, &notes);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->method, c.method) << c.text;
    EXPECT_EQ(curl_import_message(notes, r->method), c.message) << c.text;
  }
}

// Text that parses as JSON becomes Json and is re-printed with a two-space indent; a repeated key
// keeps the later value in the first key's place. --json keeps non-JSON text as typed. A
// Content-Type naming JSON forces Json, and a form type forces FormUrlEncoded. Any other named
// type keeps RawText with no decoding. --data-urlencode where some piece lacks name=value gives
// RawText in curl's encoding: q=%41 and ' flag ' become q=%2541&+flag+.
TEST(ParseCurl, Bodies) {
  struct Case {
    std::string_view text;
    BodyType type;
    // The expected raw text, which stays empty when the body is a form or multipart.
    std::string_view raw;
    Pairs url_encoded;
    // Expected multipart rows; the flag is true in rows written with @ as a file path.
    std::vector<Field> multipart;
  } cases[] = {
      {"curl http://x", BodyType::None, "", {}, {}},
      {"curl http://x -d '{\"b\":1,\"a\":[1,2]}'", BodyType::Json, "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2\n  ]\n}", {}, {}},
      {"curl http://x -d ' [] '", BodyType::Json, "[]", {}, {}},
      {"curl http://x -d 42", BodyType::Json, "42", {}, {}},
      {"curl http://x -d true", BodyType::Json, "true", {}, {}},
      {"curl http://x -d '{\"a\":1,\"a\":2,\"b\":3}'", BodyType::Json, "{\n  \"a\": 2,\n  \"b\": 3\n}", {}, {}},
      {"curl http://x --json '{\"k\":\"v\"}'", BodyType::Json, "{\n  \"k\": \"v\"\n}", {}, {}},
      {"curl http://x --json 'not json'", BodyType::Json, "not json", {}, {}},
      {"curl http://x -H 'Content-Type: application/json' -d @payload.json", BodyType::Json, "@payload.json", {}, {}},
      {"curl http://x -H 'content-type: application/vnd.api+JSON' -d 'a=1'", BodyType::Json, "a=1", {}, {}},
      {"curl http://x -d @payload.json", BodyType::RawText, "@payload.json", {}, {}},
      {"curl http://x --data-binary @file.bin", BodyType::RawText, "@file.bin", {}, {}},
      {"curl http://x -d 'a=1' -d 'b=x%20y'", BodyType::FormUrlEncoded, "", {{"a", "1"}, {"b", "x y"}}, {}},
      {"curl http://x --data-raw 'q=a+b&&z'", BodyType::FormUrlEncoded, "", {{"q", "a b"}, {"z", ""}}, {}},
      {"curl http://x --data-ascii '  k=v'", BodyType::FormUrlEncoded, "", {{"  k", "v"}}, {}},
      {"curl http://x -d '<a x=1/>'", BodyType::RawText, "<a x=1/>", {}, {}},
      {"curl http://x -d '  <a x=1/>'", BodyType::RawText, "  <a x=1/>", {}, {}},
      {"curl http://x -d $'a=1\\nb=2'", BodyType::RawText, "a=1\nb=2", {}, {}},
      // A line of the body ending in a backslash, as bash passes it.
      {"curl http://x -d 'abc\\\ndef'", BodyType::RawText, "abc\\\ndef", {}, {}},
      {"curl http://x -d 'abc\\\r\ndef'", BodyType::RawText, "abc\\\r\ndef", {}, {}},
      {"curl http://x -d $'abc\\\ndef'", BodyType::RawText, "abc\\\ndef", {}, {}},
      {"curl http://x -d \"abc\\\ndef\"", BodyType::RawText, "abcdef", {}, {}},
      {"curl http://x -d \"abc\\\r\ndef\"", BodyType::RawText, "abcdef", {}, {}},
      {"curl http://x \\\n  --data-raw 'first line\\\nsecond line' \\\n  -H 'X: 1'", BodyType::RawText,
       "first line\\\nsecond line", {}, {}},
      {"curl http://x -d 'plain text'", BodyType::RawText, "plain text", {}, {}},
      {"curl -X POST https://example.com/api -d 'a=1' # -d 'b=2'", BodyType::FormUrlEncoded, "", {{"a", "1"}}, {}},
      {"curl http://x -d ''", BodyType::RawText, "", {}, {}},
      {"curl http://x -H 'Content-Type: application/x-www-form-urlencoded' -d 'plain'", BodyType::FormUrlEncoded, "",
       {{"plain", ""}}, {}},
      {"curl http://x -H 'Content-Type: application/x-www-form-urlencoded' -d '<x=1>'", BodyType::FormUrlEncoded, "",
       {{"<x", "1>"}}, {}},
      // A named type other than a form keeps the text as typed.
      {"curl http://x -H 'Content-Type: text/plain' -d 'a=1%'", BodyType::RawText, "a=1%", {}, {}},
      {"curl http://x --data-urlencode 'q=a b'", BodyType::FormUrlEncoded, "", {{"q", "a b"}}, {}},
      // --data-urlencode alone: rows where each piece is "name=value", else
      // the text curl sends.
      {"curl http://x --data-urlencode 'q=%41' --data-urlencode ' flag '", BodyType::RawText, "q=%2541&+flag+", {},
       {}},
      {"curl http://x --data-urlencode 'name=J Doe' --data-urlencode '=raw value' --data-urlencode 'plain'",
       BodyType::RawText, "name=J+Doe&raw+value&plain", {}, {}},
      {"curl http://x --data-urlencode 'q=a b' -d x=1", BodyType::FormUrlEncoded, "", {{"q", "a b"}, {"x", "1"}}, {}},
      {"curl http://x -F 'file=@/tmp/a.png;type=image/png' -F 'note=hi' -d x=1", BodyType::Multipart, "", {},
       {{"file", "/tmp/a.png", true}, {"note", "hi", false}}},
      {"curl http://x -F 'f=@' -F 'g=' -F 'h=<notes.txt' -F 'nokey'", BodyType::Multipart, "", {},
       {{"f", "", true}, {"g", "", false}, {"h", "<notes.txt", false}}},
      {"curl http://x --form-string 'a=@literal' --form 'b=@/p;filename=x'", BodyType::Multipart, "", {},
       {{"a", "@literal", false}, {"b", "/p", true}}},
      {"curl http://x -F '=v' -F 'k=a=b'", BodyType::Multipart, "", {}, {{"", "v", false}, {"k", "a=b", false}}},
      {"curl http://x -F 'doc=@/tmp/x y.pdf'", BodyType::Multipart, "", {}, {{"doc", "/tmp/x y.pdf", true}}},
      {"curl http://x -G -d a=1", BodyType::None, "", {}, {}},
  };
  // Without a Content-Type, -d text made of name=value pieces becomes FormUrlEncoded rows, with
  // %XX and + decoded, empty pieces dropped and leading blanks kept in a key. Text starting with
  // <, text holding a newline, @file references and empty data stay RawText. -F gives multipart
  // fields: @ marks a file, ;type and ;filename are cut from the value, --form-string keeps @ as
  // text, and a field with no = is dropped. -G leaves no body.
  for (const auto& c : cases) {
    ApiRequest r = parsed(c.text);
    EXPECT_EQ(r.body.body_type, c.type) << c.text;
    EXPECT_EQ(r.body.raw, c.raw) << c.text;
    EXPECT_EQ(pairs_of(r.body.url_encoded), c.url_encoded) << c.text;
    EXPECT_EQ(fields_of(r.body.multipart), c.multipart) << c.text;
  }
}

// Each parse makes a new non-nil id, with no folder, no 401-refresh link and AuthNone. params,
// headers, form rows, multipart rows and extractors each end with exactly one blank row.
TEST(ParseCurl, FreshRequestWithBlankRows) {
  ApiRequest a = parsed("curl http://x");
  ApiRequest b = parsed("curl http://x");
  EXPECT_NE(a.id, b.id);
  EXPECT_FALSE(a.id.is_nil());
  EXPECT_TRUE(a.folder_path.empty());
  EXPECT_FALSE(a.on_401_refresh_request_id.has_value());
  ASSERT_EQ(a.params.size(), 1u);
  ASSERT_EQ(a.headers.size(), 1u);
  ASSERT_EQ(a.body.url_encoded.size(), 1u);
  ASSERT_EQ(a.body.multipart.size(), 1u);
  // ASSERT here because extractors[0] is read on the next line.
  ASSERT_EQ(a.extractors.size(), 1u);
  EXPECT_TRUE(is_blank_row(a.extractors[0]));
  EXPECT_EQ(a.auth, AuthConfig{AuthNone{}});

  // A blank row that the command itself made stays where it is; one more ends the list.
  ApiRequest c = parsed("curl -G http://x -d '=&a=1'");
  // =&a=1 gives an empty first pair, kept as a blank row at index 0, then a=1, then the trailing
  // blank row, three rows in all.
  ASSERT_EQ(c.params.size(), 3u);
  EXPECT_TRUE(is_blank_row(c.params[0]));
  EXPECT_EQ(c.params[1].key, "a");
  EXPECT_TRUE(is_blank_row(c.params[2]));
}

// A word holding $( ), <( ) or >( ) after an option is that option's value, so it never becomes
// the URL. It is stored as literal text and never run, as the body check at the end shows.
TEST(ParseCurl, ShellConstructAsAnOptionsValueIsNeverTheUrl) {
  struct Case {
    std::string_view command;
    std::string url;
  } cases[] = {
      {"curl -H \"Authorization: Bearer $(cat token)\" -d $(cat body.json) https://api.test/a", "https://api.test/a"},
      {"curl --data-binary @<(printf '%s' 'a b') https://api.test/b", "https://api.test/b"},
      {"curl -o >(tee log.txt) --url https://api.test/c", "https://api.test/c"},
  };
  for (const auto& c : cases) {
    auto r = parse_curl(c.command);
    // gtest evaluates the streamed r.error() only when the assertion fails, so it is never read on
    // a success.
    ASSERT_TRUE(r) << c.command << ": " << r.error();
    EXPECT_EQ(r->url, c.url) << c.command;
  }
  auto r = parse_curl("curl -d $(cat body.json) https://api.test/a");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.raw, "$(cat body.json)");
}

// File parts keep the path after @ without any ;filename, and ;type is trimmed of blanks and
// quotes. A quoted path may hold a semicolon. A non-file field gets no content type even when
// ;type is given.
TEST(ParseCurl, FilePartsKeepTheTypeGiven) {
  auto r = parse_curl(
      R"(curl https://api.test/m -F 'a=@/tmp/a.bin;type=image/png' -F 'b=@/tmp/b.png;filename=x.png;type= text/plain ')"
      R"( -F 'c=@"/tmp/c;1.pdf";type="application/pdf"' -F 'd=@/tmp/d.png' -F 'e=x;type=text/x')");
  ASSERT_TRUE(r) << r.error();
  std::vector<std::pair<std::string, std::string>> got;
  // Value and content_type pairs are collected in row order, so the trailing blank row adds the
  // final empty pair.
  for (const FormField& f : r->body.multipart) got.emplace_back(f.value, f.content_type);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"/tmp/a.bin", "image/png"},
                                                                    {"/tmp/b.png", "text/plain"},
                                                                    {"/tmp/c;1.pdf", "application/pdf"},
                                                                    {"/tmp/d.png", ""},
                                                                    {"x", ""},
                                                                    {"", ""}}));
}

// Success shows that the @ paths are stored as given, in body.raw and in the multipart value, and
// that parsing opens neither file.
TEST(ParseCurl, NeverReadsFiles) {
  // Paths that would fail loudly if anything tried to open them.
  ApiRequest r = parsed("curl http://x -d @/nonexistent/secret -H 'Content-Type: text/plain'");
  EXPECT_EQ(r.body.raw, "@/nonexistent/secret");
  ApiRequest f = parsed("curl http://x -F 'up=@/nonexistent/dir/file.bin'");
  EXPECT_EQ(fields_of(f.body.multipart), (std::vector<Field>{{"up", "/nonexistent/dir/file.bin", true}}));
}

}  // namespace
}  // namespace sorvel
