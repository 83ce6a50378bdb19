/*
 * Checks the curl exporter in four ways: single-word shell quoting, a table of requests against
 * the exact command text, URLs that begin with a placeholder, and a round trip through parse_curl.
 * Small helpers build rows, requests, environments and the expected multi-line text. Within a
 * block, several cases reuse one request and change a field between push_backs. Because each
 * brace-initialised ExportCase copies the request, every entry keeps the request as it stood when
 * it was pushed. The round trip compares requests only after blank rows are removed on both sides
 * and the Content-Type lines the exporter adds are dropped.
 */
#include "curl/curl_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curl/curl_parse.hpp"
#include "model/blank_rows.hpp"

namespace sorvel {
namespace {

// Rows are enabled unless told otherwise; the fourth member is left value-initialised.
KeyValue row(std::string key, std::string value, bool enabled = true) {
  return KeyValue{enabled, std::move(key), std::move(value), {}};
}

// Starts from new_api_request so every field but method and URL keeps its default.
ApiRequest request_of(HttpMethod method, std::string url) {
  ApiRequest r = new_api_request();
  r.method = method;
  r.url = std::move(url);
  return r;
}

// Joins parts with the " \\\n" continuation the exporter writes; each later part carries its own
// two-space indent. For example, {"curl -X GET 'u'", "  -u ':pw'"} gives "curl -X GET 'u' \\\n  -u
// ':pw'", and a single part comes back unchanged.
std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += " \\\n";
    out += p;
  }
  return out;
}

// An environment named "Test" holding exactly the given variables.
Environment env_with(std::vector<EnvVar> vars) {
  Environment e = new_environment("Test");
  e.variables = std::move(vars);
  return e;
}

// Each apostrophe closes the quote, adds an escaped one and reopens, so "it's" becomes 'it'\''s';
// the empty string still yields a quoted pair. Dollar signs, double quotes, backticks and line
// breaks stay literal.
TEST(ShellSingleQuote, Table) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"$HOME \"x\" \\n `y`", "'$HOME \"x\" \\n `y`'"},
      {"line\nbreak", "'line\nbreak'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_single_quote(c.text), c.want) << c.text;
}

// with_env chooses whether export_curl gets the shared environment or nullptr.
struct ExportCase {
  std::string_view name;
  ApiRequest request;
  bool with_env;
  std::string want;
};

std::vector<ExportCase> export_cases() {
  std::vector<ExportCase> cases;
  Environment env = env_with({EnvVar{true, "tok", "T0k", false}, EnvVar{true, "base", "https://api.test", false}});

  {  // The worked example: params folded in, header, bearer from a variable, JSON body.
    // Only page=2 reaches the URL: the disabled row and the blank row are left out. {{tok}}
    // becomes T0k, a JSON body adds its Content-Type line, and the apostrophe in the body is
    // shell-quoted.
    ApiRequest r = request_of(HttpMethod::Post, "https://api.test/items");
    r.params = {row("page", "2"), row("off", "1", false), row("", "")};
    r.headers = {row("Accept", "application/json"), row("", "")};
    r.auth = AuthBearer{"{{tok}}"};
    r.body.body_type = BodyType::Json;
    r.body.raw = "{\"a\":\"it's\"}";
    cases.push_back({"worked example", r, true,
                     lines({"curl -X POST 'https://api.test/items?page=2'", "  -H 'Accept: application/json'",
                            "  -H 'Authorization: Bearer T0k'", "  -H 'Content-Type: application/json'",
                            "  --data-raw '{\"a\":\"it'\\''s\"}'"})});
  }
  cases.push_back({"GET is always written", request_of(HttpMethod::Get, "api.test/x"), false,
                   "curl -X GET 'https://api.test/x'"});
  // An empty URL is still written, as an empty quoted word.
  cases.push_back({"empty url", request_of(HttpMethod::Get, ""), false, "curl -X GET ''"});
  {
    // HEAD is written as -I instead of -X HEAD.
    ApiRequest r = request_of(HttpMethod::Head, "https://api.test/x");
    r.headers = {row("X-A", "1")};
    cases.push_back({"HEAD in curl's own form", r, false,
                     lines({"curl -I 'https://api.test/x'", "  -H 'X-A: 1'"})});
  }
  // When the URL cannot be parsed, the text is written as given.
  cases.push_back({"unparsable url falls back to the resolved text", request_of(HttpMethod::Delete, "http://[bad/x"),
                   false, "curl -X DELETE 'http://[bad/x'"});
  {
    ApiRequest r = request_of(HttpMethod::Get, "{{base}}/p");
    r.params = {row("q", "{{tok}}")};
    // With the environment, both {{base}} and the parameter's {{tok}} are filled in.
    cases.push_back({"placeholders in the url resolved", r, true, "curl -X GET 'https://api.test/p?q=T0k'"});
    // Without an environment, the URL keeps {{base}}, while the parameter's braces are
    // percent-encoded because parameters are encoded as they are appended. The header keeps
    // {{tok}} literally.
    r.headers = {row("X-T", "{{tok}}")};
    cases.push_back({"placeholders kept without environment", r, false,
                     lines({"curl -X GET '{{base}}/p?q=%7B%7Btok%7D%7D'", "  -H 'X-T: {{tok}}'"})});
  }
  {
    ApiRequest r = request_of(HttpMethod::Sse, "https://api.test/events");
    // A method with no curl flag of its own goes through -X. The "  Spaced  " key is trimmed,
    // while the disabled row and the key made only of blanks produce no line.
    r.headers = {row("X-Q", "it's"), row("  Spaced  ", "v"), row("Off", "x", false), row("   ", "dropped")};
    cases.push_back({"header quoting, trimmed keys, disabled and blank-key rows left out", r, false,
                     lines({"curl -X SSE 'https://api.test/events'", "  -H 'X-Q: it'\\''s'", "  -H 'Spaced: v'"})});
  }
  {
    // curl drops "Name:" with nothing after it; "Name;" sends the empty value.
    ApiRequest r = request_of(HttpMethod::Get, "https://api.test/x");
    // Empty and whitespace-only values both come out as "Name;", so " \t " counts as empty. An API
    // key header with an empty value follows the same rule.
    r.headers = {row("X-Empty", ""), row("X-Blank", " \t "), row("X-A", "1")};
    r.auth = AuthApiKey{"X-Key", "", AddTo::Header};
    cases.push_back({"empty header values written with a semicolon", r, false,
                     lines({"curl -X GET 'https://api.test/x'", "  -H 'X-Empty;'", "  -H 'X-Blank;'", "  -H 'X-A: 1'",
                            "  -H 'X-Key;'"})});
  }
  {
    ApiRequest r = request_of(HttpMethod::Put, "https://api.test/x");
    // The lowercase content-type row is matched regardless of case, so no text/plain line is added
    // for the raw body.
    r.headers = {row("content-type", "text/xml")};
    r.body.body_type = BodyType::RawText;
    r.body.raw = "<a/>";
    cases.push_back({"explicit content type suppresses the fixed one", r, false,
                     lines({"curl -X PUT 'https://api.test/x'", "  -H 'content-type: text/xml'", "  --data-raw '<a/>'"})});
  }
  {
    ApiRequest r = request_of(HttpMethod::Post, "https://api.test/x");
    r.body.body_type = BodyType::RawText;
    // Blank raw text is still sent as --data-raw, unlike blank JSON further down.
    r.body.raw = "   ";
    cases.push_back({"raw text of blanks is still written", r, false,
                     lines({"curl -X POST 'https://api.test/x'", "  -H 'Content-Type: text/plain'", "  --data-raw '   '"})});
    // Empty raw text writes no data, but the Content-Type line stays.
    r.body.raw = "";
    cases.push_back({"empty raw text", r, false,
                     lines({"curl -X POST 'https://api.test/x'", "  -H 'Content-Type: text/plain'"})});
    r.body.body_type = BodyType::Json;
    // JSON made only of blanks and line breaks writes no data.
    r.body.raw = " \n ";
    cases.push_back({"json of blanks writes no data", r, false,
                     lines({"curl -X POST 'https://api.test/x'", "  -H 'Content-Type: application/json'"})});
    // Non-blank JSON is written byte for byte, including its outer spaces.
    r.body.raw = " {\"k\": 1} ";
    cases.push_back({"json data untrimmed", r, false,
                     lines({"curl -X POST 'https://api.test/x'", "  -H 'Content-Type: application/json'",
                            "  --data-raw ' {\"k\": 1} '"})});
  }
  {
    // Pieces without "=" that curl encodes itself go out through
    // --data-urlencode, which sends them unchanged; the rest as they are.
    ApiRequest r = request_of(HttpMethod::Post, "https://api.test/f");
    r.headers = {row("Content-Type", "application/x-www-form-urlencoded")};
    r.body.body_type = BodyType::RawText;
    // Pieces split on "&": "plain+text" and "%7B%7D" are written decoded behind a leading "=", and
    // the empty piece between "&&" becomes "=". "x%20y" stays raw, as does every named piece here.
    r.body.raw = "a=1&plain+text&b=%20&%7B%7D&&x%20y";
    cases.push_back({"form text with pieces without a name", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'", "  --data-raw 'a=1'",
                            "  --data-urlencode '=plain text'", "  --data-raw 'b=%20'", "  --data-urlencode '={}'",
                            "  --data-urlencode '='", "  --data-raw 'x%20y'"})});
    // Empty form text still writes one empty "=" so that a body is sent.
    r.body.raw = "";
    cases.push_back({"empty form text", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'", "  --data-urlencode '='"})});
    // "a b" has no name and is joined to the next piece, so "a b&c" stands as the name and only "d
    // e" after the "=" is given to curl to encode.
    r.body.raw = "a b&c=d+e&=f+g";
    cases.push_back({"form text that curl encodes only after a name", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'", "  --data-urlencode 'a b&c=d e'",
                            "  --data-raw '=f+g'"})});
    // The first piece already starts with "=", so it stays raw. "a b" then joins the empty-named
    // "=c+d", making "a b&" the name.
    r.body.raw = "=f+g&a b&=c+d";
    cases.push_back({"form text that curl encodes only after a name holding \"&\"", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'", "  --data-raw '=f+g'",
                            "  --data-urlencode 'a b&=c d'"})});
    // Per the expected text, "a=1" goes through --data-urlencode while the unnamed "x%20y" stays
    // raw.
    r.body.raw = "a=1&x%20y";
    cases.push_back({"form text whose piece without a name curl would write otherwise", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'", "  --data-urlencode 'a=1'",
                            "  --data-raw 'x%20y'"})});
    // When every piece has a name and none needs re-encoding, the whole text is one --data-raw.
    r.body.raw = "a=1&b=x+y";
    cases.push_back({"form text whose pieces all have a name", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'", "  --data-raw 'a=1&b=x+y'"})});
  }
  {
    ApiRequest r = request_of(HttpMethod::Post, "https://api.test/f");
    r.body.body_type = BodyType::FormUrlEncoded;
    // Space becomes "+", and "&" and "=" in keys or values are escaped. "é" becomes its UTF-8
    // bytes %C3%A9, "*-._" stay as they are and "~" becomes %7E. The disabled and blank rows are
    // skipped.
    r.body.url_encoded = {row("q", "a b&c"), row("é*-._~", "x=y"), row("off", "1", false), row("", "")};
    cases.push_back({"form body encoded", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'",
                            "  --data-raw 'q=a+b%26c&%C3%A9*-._%7E=x%3Dy'"})});
    // With no row left to send, only the Content-Type line remains.
    r.body.url_encoded = {row("off", "1", false), row("", "")};
    cases.push_back({"form body without rows", r, false,
                     lines({"curl -X POST 'https://api.test/f'",
                            "  -H 'Content-Type: application/x-www-form-urlencoded'"})});
  }
  {
    ApiRequest r = request_of(HttpMethod::Post, "https://api.test/up");
    r.headers = {row("Content-Type", "multipart/form-data")};
    r.body.body_type = BodyType::Multipart;
    // Fields with the last flag set are written as "@path"; the space in "/tmp/x y.pdf" is handled
    // by the shell quoting alone. Text starting with "@" or "<" uses --form-string so curl does
    // not read a file. The disabled and nameless fields are dropped.
    r.body.multipart = {FormField{true, "doc", "/tmp/x y.pdf", true}, FormField{true, "note", "it's", false},
                        FormField{false, "off", "x", false}, FormField{true, "at", "@/etc/passwd", false},
                        FormField{true, "lt", "<file", false}, FormField{true, "", "", false}};
    FormField typed{true, "img", "/tmp/a.bin", true, "image/png"};
    // A type containing "; " and a space is wrapped in double quotes inside ;type=.
    FormField spaced{true, "t", "/tmp/t", true, "text/plain; charset=utf-8"};
    // Copies r, then clears the Content-Type row and the fields, so this case shows only the two
    // typed files.
    ApiRequest with_types = r;
    with_types.headers.clear();
    with_types.body.multipart = {typed, spaced};
    cases.push_back({"file rows with a type of their own", with_types, false,
                     lines({"curl -X POST 'https://api.test/up'", "  -F 'img=@/tmp/a.bin;type=image/png'",
                            "  -F 't=@/tmp/t;type=\"text/plain; charset=utf-8\"'"})});
    // -F gives the form its type and boundary; a row's type would replace
    // it (curl sends "application/json; boundary=..."), so none is written.
    cases.push_back({"multipart rows; text that curl would read as a file stays text", r, false,
                     lines({"curl -X POST 'https://api.test/up'", "  -F 'doc=@/tmp/x y.pdf'",
                            "  -F 'note=it'\\''s'", "  --form-string 'at=@/etc/passwd'", "  --form-string 'lt=<file'"})});
    ApiRequest json_row = with_types;
    // The JSON type row is dropped because -F supplies the multipart type, while the unrelated X-A
    // row is kept.
    json_row.headers = {row("X-A", "1"), row("content-type", "application/json")};
    json_row.body.multipart = {FormField{true, "note", "hi", false}};
    cases.push_back({"multipart with a JSON type row", json_row, false,
                     lines({"curl -X POST 'https://api.test/up'", "  -H 'X-A: 1'", "  -F 'note=hi'"})});
  }
  {
    // One Authorization: the auth's when it has a value, else the row.
    ApiRequest r = request_of(HttpMethod::Get, "https://api.test/a");
    // The row's key is in capitals, yet the bearer still replaces it, so the match ignores case.
    r.headers = {row("AUTHORIZATION", "Token row")};
    r.auth = AuthBearer{"{{tok}}"};
    cases.push_back({"bearer over an Authorization row", r, true,
                     lines({"curl -X GET 'https://api.test/a'", "  -H 'Authorization: Bearer T0k'"})});
    // Basic auth with only a username still wins and writes "u:".
    r.auth = AuthBasic{"u", ""};
    cases.push_back({"basic over an Authorization row", r, false,
                     lines({"curl -X GET 'https://api.test/a'", "  -u 'u:'"})});
    // A bearer made of a single blank counts as no value, so the row is written, keeping its
    // capitalised key.
    r.auth = AuthBearer{" "};
    cases.push_back({"Authorization row when the bearer is empty", r, false,
                     lines({"curl -X GET 'https://api.test/a'", "  -H 'AUTHORIZATION: Token row'"})});
  }
  {
    ApiRequest r = request_of(HttpMethod::Get, "https://api.test/a");
    // An empty username with a password is written as ":pw".
    r.auth = AuthBasic{"", "pw"};
    cases.push_back({"basic with empty username", r, false, lines({"curl -X GET 'https://api.test/a'", "  -u ':pw'"})});
    r.auth = AuthBasic{"", ""};
    // With both parts empty, no -u is written.
    cases.push_back({"basic with both empty", r, false, "curl -X GET 'https://api.test/a'"});
    r.auth = AuthBasic{"us'er", "{{tok}}"};
    cases.push_back({"basic substituted and quoted", r, true,
                     lines({"curl -X GET 'https://api.test/a'", "  -u 'us'\\''er:T0k'"})});
    // A blank bearer adds nothing when there is no row to fall back to.
    r.auth = AuthBearer{"   "};
    cases.push_back({"blank bearer", r, false, "curl -X GET 'https://api.test/a'"});
    r.auth = AuthBearer{"  t  "};
    cases.push_back({"bearer trimmed", r, false,
                     lines({"curl -X GET 'https://api.test/a'", "  -H 'Authorization: Bearer t'"})});
    // The key name is trimmed but the value keeps its spaces, giving "X-Key:  v ".
    r.auth = AuthApiKey{" X-Key ", " v ", AddTo::Header};
    cases.push_back({"api key in a header", r, false,
                     lines({"curl -X GET 'https://api.test/a'", "  -H 'X-Key:  v '"})});
    // A query API key is form-encoded into the URL, so "v 1" becomes "v+1".
    r.auth = AuthApiKey{"key", "v 1", AddTo::Query};
    cases.push_back({"api key in the query", r, false, "curl -X GET 'https://api.test/a?key=v+1'"});
    // A key name made of blanks adds nothing.
    r.auth = AuthApiKey{"  ", "v", AddTo::Header};
    cases.push_back({"api key without a name", r, false, "curl -X GET 'https://api.test/a'"});
  }
  return cases;
}

TEST(ExportCurl, Table) {
  Environment env = env_with({EnvVar{true, "tok", "T0k", false}, EnvVar{true, "base", "https://api.test", false}});
  // Each case's name is printed on failure, since the cases run in one loop.
  for (const auto& c : export_cases())
    EXPECT_EQ(export_curl(c.request, c.with_env ? &env : nullptr), c.want) << c.name;
}

// A URL that begins with a placeholder left unfilled is written as typed: a
// scheme put in front would double once the variable holds a full address.
TEST(ExportCurl, UrlBeginningWithAPlaceholder) {
  // Same variables as the Table test, for the cases whose with_env is set.
  Environment env = env_with({EnvVar{true, "tok", "T0k", false}, EnvVar{true, "base", "https://api.test", false}});
  struct Case {
    std::string_view name;
    std::string url;
    std::vector<KeyValue> params;
    AuthConfig auth;
    bool with_env;
    std::string want_url;
  } cases[] = {
      {"no environment", "{{base}}/users", {}, AuthNone{}, false, "{{base}}/users"},
      {"blanks around", "  {{base}}/users \t", {}, AuthNone{}, false, "{{base}}/users"},
      {"filled by the environment", "{{base}}/users", {}, AuthNone{}, true, "https://api.test/users"},
      {"a variable the environment lacks", "{{ host }}/users", {}, AuthNone{}, true, "{{ host }}/users"},
      {"a port after it", "{{host}}:8080/x", {}, AuthNone{}, false, "{{host}}:8080/x"},
      {"the scheme left to a variable", "{{scheme}}://api.test/x", {}, AuthNone{}, false,
       "{{scheme}}://api.test/x"},
      {"parameters appended", "{{base}}/p", {row("q", "a b"), row("off", "1", false), row("t", "{{tok}}")},
       AuthNone{}, true, "https://api.test/p?q=a+b&t=T0k"},
      {"parameters appended as typed", "{{base}}/p", {row("q", "a b"), row("t", "{{tok}}")}, AuthNone{}, false,
       "{{base}}/p?q=a+b&t=%7B%7Btok%7D%7D"},
      {"after a query in the url", "{{base}}/p?x=1", {row("q", "1")}, AuthNone{}, false, "{{base}}/p?x=1&q=1"},
      {"after an empty query", "{{base}}/p?", {row("q", "1")}, AuthNone{}, false, "{{base}}/p?q=1"},
      {"before a fragment", "{{base}}/p#top", {row("q", "1")}, AuthNone{}, false, "{{base}}/p?q=1#top"},
      {"api key in the query", "{{base}}", {}, AuthApiKey{"key", "v", AddTo::Query}, false, "{{base}}?key=v"},
      {"a placeholder later in the url: built as sent", "api.test/{{path}}", {}, AuthNone{}, false,
       "https://api.test/%7B%7Bpath%7D%7D"},
      {"quoted for the shell", "{{base}}/it's", {}, AuthNone{}, false, "{{base}}/it'\\''s"},
  };
  // Only URL, params and auth vary here; the method is always GET, so the expected text is built
  // around want_url.
  for (const auto& c : cases) {
    ApiRequest r = request_of(HttpMethod::Get, c.url);
    r.params = c.params;
    r.auth = c.auth;
    EXPECT_EQ(export_curl(r, c.with_env ? &env : nullptr), "curl -X GET '" + c.want_url + "'") << c.name;
  }
}

// Exported text parses back to the same request, quotes and all.
TEST(ExportCurl, ParsesBack) {
  struct Case {
    std::string_view name;
    ApiRequest request;
  };
  std::vector<Case> cases;
  {
    ApiRequest r = request_of(HttpMethod::Put, "https://api.test/items/7");
    r.params = {row("q", "it's a \"test\" $HOME")};
    r.headers = {row("X-Quote", "'single' and \\back"), row("Accept", "*/*"), row("X-Empty", "")};
    r.auth = AuthBearer{"tok'en"};
    r.body.body_type = BodyType::RawText;
    r.body.raw = "line 1\nit's line 2\n";
    cases.push_back({"raw text with quotes and line breaks", r});
  }
  {
    ApiRequest r = request_of(HttpMethod::Post, "https://api.test/f");
    r.auth = AuthBasic{"user", "p:a's"};
    r.body.body_type = BodyType::FormUrlEncoded;
    r.body.url_encoded = {row("a", "1 2"), row("b'", "x&y=z")};
    cases.push_back({"form body and basic auth", r});
  }
  {
    ApiRequest r = request_of(HttpMethod::Patch, "https://api.test/j");
    r.body.body_type = BodyType::Json;
    r.body.raw = "{\n  \"name\": \"it's\"\n}";
    cases.push_back({"json body", r});
  }
  {
    ApiRequest r = request_of(HttpMethod::Post, "https://api.test/up");
    r.body.body_type = BodyType::Multipart;
    r.body.multipart = {FormField{true, "doc", "/tmp/x y's.pdf", true}, FormField{true, "note", "hi", false},
                        FormField{true, "at", "@not-a-file", false}};
    cases.push_back({"multipart", r});
  }
  for (auto& c : cases) {
    // Exported without an environment, so placeholders would survive the round trip unchanged.
    std::string text = export_curl(c.request, nullptr);
    auto back = parse_curl(text);
    ASSERT_TRUE(back.has_value()) << c.name << "\n" << text;
    ApiRequest want = c.request;
    // The exporter writes what is sent: params live in the URL, fixed Content-Type lines appear.
    ApiRequest got = request_without_blank_rows(*back);
    // Blank rows are dropped on both sides, because the exporter never writes them.
    want = request_without_blank_rows(want);
    EXPECT_EQ(got.method, want.method) << c.name;
    EXPECT_EQ(got.url, want.url) << c.name;
    EXPECT_EQ(got.params, want.params) << c.name;
    EXPECT_EQ(got.auth, want.auth) << c.name;
    EXPECT_EQ(got.body, want.body) << c.name;
    std::vector<KeyValue> headers;
    // Headers whose key is exactly "Content-Type" are skipped, since the exporter adds one for
    // each typed body while the original requests here have none.
    for (const KeyValue& h : got.headers)
      if (h.key != "Content-Type") headers.push_back(h);
    EXPECT_EQ(headers, want.headers) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
