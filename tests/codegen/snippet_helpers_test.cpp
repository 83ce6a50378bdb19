// The string writers and the preparation every snippet target shares.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codegen/generate_code.hpp"
#include "codegen/python_go_dart.hpp"
#include "codegen/snippet_context.hpp"
#include "codegen_fixtures.hpp"
#include "model/json_read.hpp"

namespace sorvel::test {
namespace {

TEST(QuotedJsonString, EscapesOnlyQuotesBackslashesAndControls) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"Tiếng Việt €", "\"Tiếng Việt €\""},
      {"{{tok}}", R"("{{tok}}")"},
  };
  // The input text is streamed after a failed check so the failing case can be seen in the test
  // output.
  for (const auto& c : cases) EXPECT_EQ(quoted_json_string(c.text), c.want) << c.text;
}

// Form-style query encoding: a space becomes "+", and "&", "=", "~", single braces and each UTF-8
// byte become uppercase %XX. "*-._" stay as they are. Any text that holds a {{...}} placeholder is
// returned whole and unencoded, so "x {{y}} &z" keeps its space and its "&".
TEST(EncodeQueryText, FormBytesUnlessPlaceholder) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"a b", "a+b"},
      {"a&b=c", "a%26b%3Dc"},
      {"*-._~", "*-._%7E"},
      {"é", "%C3%A9"},
      {"{x}", "%7Bx%7D"},
      {"{{page}}", "{{page}}"},
      {"x {{y}} &z", "x {{y}} &z"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_query_text(c.text), c.want) << c.text;
}

// snippet_url builds the URL from the stored base without its typed query, then appends the
// enabled parameter rows. Keys are trimmed and values are not. A key-only row gives "flag", a
// value-only row gives "=v", and a row blank in both parts is dropped. A query API key with a
// non-blank trimmed name comes last and always carries "=", so " api key " with an empty value
// gives "api+key=".
TEST(SnippetUrl, StoredBaseAndParameterRows) {
  struct Case {
    std::string_view name;
    ApiRequest request;
    std::string want;
  } cases[] = {
      {"typed query dropped, rows disabled", with_params(request_of(HttpMethod::Get, "https://api.test/x?old=1"),
                                                        {row("a", "1", false)}),
       "https://api.test/x"},
      {"placeholder kept, blank encoded",
       with_params(request_of(HttpMethod::Get, "https://api.test/x"), {row("page", "{{page}}"), row("q", "a b")}),
       "https://api.test/x?page={{page}}&q=a+b"},
      {"key only, trimmed key, value only",
       with_params(request_of(HttpMethod::Get, "api.test/x"), {row("  flag ", ""), row(" ", "v"), row(" ", " ")}),
       "api.test/x?flag&=v"},
      {"value not trimmed", with_params(request_of(HttpMethod::Get, "{{host}}/x"), {row("k", " v ")}),
       "{{host}}/x?k=+v+"},
      {"query api key last, always with =",
       with_auth(with_params(request_of(HttpMethod::Get, "https://api.test/x"), {row("page", "2")}),
                 AuthApiKey{" api key ", "", AddTo::Query}),
       "https://api.test/x?page=2&api+key="},
      {"header api key not in the URL",
       with_auth(request_of(HttpMethod::Get, "https://api.test/x"), AuthApiKey{"k", "v", AddTo::Header}),
       "https://api.test/x"},
      {"blank query api key left out",
       with_auth(request_of(HttpMethod::Get, "https://api.test/x"), AuthApiKey{"  ", "v", AddTo::Query}),
       "https://api.test/x"},
      {"empty url", request_of(HttpMethod::Get, ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(snippet_url(c.request), c.want) << c.name;
}

// Two spaces follow every line feed, a trailing one included, so "a\n" becomes "a\n  ". Text
// without a line feed comes back unchanged.
TEST(IndentContinuationLines, TwoBlanksAfterEveryLineFeed) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""}, {"a", "a"}, {"a\nb", "a\n  b"}, {"a\n\nb", "a\n  \n  b"}, {"a\n", "a\n  "},
  };
  for (const auto& c : cases) EXPECT_EQ(indent_continuation_lines(c.text), c.want) << c.text;
}

// Builds a context with only headers, basic credentials and body type set, so
// header_list_with_basic can be tested without going through prepare_snippet_context.
SnippetContext context_of(std::vector<HeaderPair> headers, std::optional<std::pair<std::string, std::string>> basic,
                          BodyType body_type = BodyType::None) {
  SnippetContext context;
  context.headers = std::move(headers);
  context.basic = std::move(basic);
  context.body_type = body_type;
  return context;
}

// The Basic header is appended after the existing headers and holds base64 of "user:password". For
// example "ann:pw" gives "YW5uOnB3" and ":pw" gives "OnB3". A username with a placeholder yields a
// readable "<base64(...)>" description instead of an encoding. A multipart body drops every
// Content-Type header whatever its case, so the client can set its own; a JSON body keeps it.
TEST(HeaderListWithBasic, BasicPairAndMultipartContentType) {
  using Basic = std::pair<std::string, std::string>;
  struct Case {
    std::string_view name;
    SnippetContext context;
    std::vector<HeaderPair> want;
  } cases[] = {
      {"no basic", context_of({{"A", "1"}}, std::nullopt), {{"A", "1"}}},
      {"encoded", context_of({{"A", "1"}}, Basic{"ann", "pw"}), {{"A", "1"}, {"Authorization", "Basic YW5uOnB3"}}},
      {"empty username", context_of({}, Basic{"", "pw"}), {{"Authorization", "Basic OnB3"}}},
      {"placeholder names the step", context_of({}, Basic{"{{user}}", "p w"}),
       {{"Authorization", "Basic <base64({{user}}:p w)>"}}},
      {"multipart drops every content type",
       context_of({{"content-TYPE", "x"}, {"B", "2"}, {"Content-Type", "y"}}, Basic{"a", "b"}, BodyType::Multipart),
       {{"B", "2"}, {"Authorization", "Basic YTpi"}}},
      {"json keeps it", context_of({{"Content-Type", "y"}}, std::nullopt, BodyType::Json), {{"Content-Type", "y"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(header_list_with_basic(c.context), c.want) << c.name;
}

// Header order is: enabled rows with trimmed, non-blank names, then a header API key (name
// trimmed, value untouched), then a Content-Type derived from the body type. That Content-Type is
// added only if none exists in any letter case and the body is not multipart. A bearer token is
// trimmed, and a blank one adds nothing. Basic credentials stay out of the headers, are kept
// untrimmed in context.basic, and become nullopt when both parts are empty.
TEST(PrepareSnippetContext, HeadersAuthAndAddedContentType) {
  struct Case {
    std::string_view name;
    ApiRequest request;
    std::vector<HeaderPair> headers;
    std::optional<std::pair<std::string, std::string>> basic;
  } cases[] = {
      {"rows, then api key header, then content type",
       with_raw(with_auth(with_headers(request_of(HttpMethod::Post, "https://x"),
                                       {row(" X-A ", "1"), row("X-Off", "0", false), row("  ", "dropped")}),
                          AuthApiKey{" X-Key ", " k ", AddTo::Header}),
                BodyType::Json, "{}"),
       {{"X-A", "1"}, {"X-Key", " k "}, {"Content-Type", "application/json"}},
       std::nullopt},
      {"query api key adds nothing",
       with_raw(with_auth(request_of(HttpMethod::Post, "https://x"), AuthApiKey{"k", "v", AddTo::Query}),
                BodyType::RawText, "t"),
       {{"Content-Type", "text/plain"}},
       std::nullopt},
      {"bearer trimmed", with_auth(request_of(HttpMethod::Get, "https://x"), AuthBearer{"  t0k "}),
       {{"Authorization", "Bearer t0k"}},
       std::nullopt},
      {"blank bearer", with_auth(request_of(HttpMethod::Get, "https://x"), AuthBearer{"  "}), {}, std::nullopt},
      {"explicit content type in any case",
       with_form(with_headers(request_of(HttpMethod::Post, "https://x"), {row("CONTENT-type", "text/xml")}),
                 {row("a", "1")}),
       {{"CONTENT-type", "text/xml"}},
       std::nullopt},
      {"multipart adds none", with_multipart(request_of(HttpMethod::Post, "https://x"), {text_part("a", "1")}), {},
       std::nullopt},
      {"basic untrimmed", with_auth(request_of(HttpMethod::Get, "https://x"), AuthBasic{" ann ", ""}), {},
       std::pair{std::string(" ann "), std::string("")}},
      {"basic both empty", with_auth(request_of(HttpMethod::Get, "https://x"), AuthBasic{"", ""}), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // With no environment, resolving has nothing to substitute, so placeholders stay as written.
    SnippetContext context = prepare_snippet_context(c.request, nullptr, true);
    EXPECT_EQ(context.headers, c.headers) << c.name;
    EXPECT_EQ(context.basic, c.basic) << c.name;
  }
}

// Multipart rows are filtered: the disabled row and the row with a blank name and empty value are
// dropped, and the remaining names are trimmed. With resolve on, the text values and file paths
// both get their placeholders filled from the environment, for example {{user}} becomes "ann";
// with resolve off they stay literal.
TEST(PrepareSnippetContext, BodyRowsResolvedAndFiltered) {
  Environment env = dev_env();
  ApiRequest r = with_multipart(request_of(HttpMethod::Post, "https://x"),
                                {text_part(" t ", "{{user}}"), FormField{false, "off", "1", false},
                                 file_part("f", "/tmp/{{user}}.pdf"), text_part(" ", "")});
  // The last FormField flag is true only for the row made by file_part, and it survives both
  // filtering and resolving.
  SnippetContext on = prepare_snippet_context(r, &env, true);
  EXPECT_EQ(on.body_type, BodyType::Multipart);
  EXPECT_EQ(on.multipart_rows, (std::vector<FormField>{FormField{true, "t", "ann", false},
                                                       FormField{true, "f", "/tmp/ann.pdf", true}}));
  SnippetContext off = prepare_snippet_context(r, &env, false);
  EXPECT_EQ(off.multipart_rows, (std::vector<FormField>{FormField{true, "t", "{{user}}", false},
                                                        FormField{true, "f", "/tmp/{{user}}.pdf", true}}));
}

TEST(PrepareSnippetContext, UrlChoice) {
  Environment env = dev_env();
  ApiRequest r = with_params(request_of(HttpMethod::Get, "{{host}}/x?old=1"), {row("page", "{{page}}"), row("q", "{{q}}")});
  ApiRequest bad = with_params(request_of(HttpMethod::Get, "https://exa mple.test/x"), {row("q", "a b")});
  struct Case {
    std::string_view name;
    const ApiRequest& request;
    const Environment* env;
    bool resolve;
    std::string want;
  } cases[] = {
      {"resolved and built", r, &env, true, "https://api.test/x?old=1&page=3&q=a+b"},
      {"resolve off", r, &env, false, "{{host}}/x?page={{page}}&q={{q}}"},
      {"no environment", r, nullptr, true, "{{host}}/x?page={{page}}&q={{q}}"},
      {"unbuildable falls back", bad, &env, true, "https://exa mple.test/x?q=a+b"},
  };
  for (const auto& c : cases) EXPECT_EQ(prepare_snippet_context(c.request, c.env, c.resolve).url, c.want) << c.name;
}

// JSON values are rendered as Python literals: null/true/false become None/True/False, and
// integers and decimals keep their text. "1e2" is written as the float 100.0. Empty containers
// stay inline at any level. Other containers put one item per line with four spaces per level and
// no trailing comma, and keep the object key order ("b" before "a"). The level sets the
// indentation of the closing bracket, so level 1 puts items at 8 spaces and the brace at 4.
TEST(PythonLiteral, Values) {
  struct Case {
    std::string json;
    std::size_t level;
    std::string want;
  } cases[] = {
      {"null", 0, "None"},
      {"true", 0, "True"},
      {"false", 0, "False"},
      {"1", 0, "1"},
      {"1.5", 0, "1.5"},
      {"-20", 0, "-20"},
      {"1e2", 0, "100.0"},
      {R"("it's \"q\"\n")", 0, R"("it's \"q\"\n")"},
      {"[]", 0, "[]"},
      {"{}", 3, "{}"},
      {"[1,2]", 0, "[\n    1,\n    2\n]"},
      {R"({"b":1,"a":{"c":[]}})", 0, "{\n    \"b\": 1,\n    \"a\": {\n        \"c\": []\n    }\n}"},
      {R"({"k":[null]})", 1, "{\n        \"k\": [\n            None\n        ]\n    }"},
  };
  for (const auto& c : cases) {
    // ASSERT stops the test at the first case whose JSON fails to parse, before it is
    // dereferenced.
    auto value = parse_json_text(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(python_literal(*value, c.level), c.want) << c.json;
  }
}

// Dart literals use single quotes. Single quote, "$", backslash, \n and \r are escaped, so "${x}"
// cannot interpolate. Tabs and double quotes are left raw inside the quotes.
TEST(DartStringLiteral, Escapes) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", "''"},
      {"it's and $HOME", R"('it\'s and \$HOME')"},
      {"a\\b", R"('a\\b')"},
      {"l1\nl2\r", R"('l1\nl2\r')"},
      {"tab\there \"q\"", "'tab\there \"q\"'"},
      {"${x}", R"('\${x}')"},
  };
  for (const auto& c : cases) EXPECT_EQ(dart_string_literal(c.text), c.want) << c.text;
}

// Language keys match regardless of ASCII case but are not trimmed, and no alias such as "js" is
// accepted. The error is a fixed prefix followed by the key lowercased in ASCII only: "JavaScript"
// becomes "javascript", " go" keeps its space, and "ĐART" becomes "Đart".
TEST(GenerateCode, LanguageKeys) {
  ApiRequest r = request_of(HttpMethod::Get, "https://api.test/x");
  struct Case {
    std::string lang;
    bool ok;
    std::string starts_with;  // of the snippet, or the whole message
  } cases[] = {
      {"FETCH", true, "const response = await fetch("},
      {"Python", true, "import requests\n"},
      {"CURL", true, "curl -X GET 'https://api.test/x'"},
      {"axios", true, "import axios from \"axios\";\n"},
      {"Go", true, "package main\n"},
      {"DART", true, "import 'dart:convert';\n"},
      {" go", false, "Ngôn ngữ chưa hỗ trợ:  go"},
      {"js", false, "Ngôn ngữ chưa hỗ trợ: js"},
      {"JavaScript", false, "Ngôn ngữ chưa hỗ trợ: javascript"},
      {"", false, "Ngôn ngữ chưa hỗ trợ: "},
      {"ĐART", false, "Ngôn ngữ chưa hỗ trợ: Đart"},
  };
  for (const auto& c : cases) {
    auto code = generate_code(c.lang, r, nullptr, true);
    ASSERT_EQ(code.has_value(), c.ok) << c.lang;
    if (c.ok) {
      EXPECT_TRUE(code->starts_with(c.starts_with)) << c.lang << "\n" << *code;
    } else {
      EXPECT_EQ(code.error(), c.starts_with) << c.lang;
    }
  }
}

// A JSON body's numbers reach every snippet with the digits the user typed.
TEST(GenerateCode, JsonNumbersKeptAsWritten) {
  // These numbers would all be rewritten by a round trip through a double: trailing zeros,
  // uppercase exponents, negative zero, a 30-digit integer and a decimal longer than a double
  // keeps.
  const std::string numbers[] = {"1", "1.0", "2.50", "1.10", "1E+2", "2E+3", "-0",
                                 "123456789012345678901234567890", "0.1000000000000000055511151231257827"};
  std::string raw = "{\"n\": [";
  // The separator is skipped only while the text still ends with "[", that is before the first
  // number, giving {"n": [1, 1.0, ...]}.
  for (const std::string& n : numbers) raw += (raw.ends_with("[") ? "" : ", ") + n;
  raw += "]}";
  ApiRequest r = with_raw(request_of(HttpMethod::Post, "https://api.test/n"), BodyType::Json, raw);
  for (std::string_view lang : {"fetch", "axios", "python", "dart", "go", "curl"}) {
    auto code = generate_code(lang, r, nullptr, false);
    ASSERT_TRUE(code) << lang;
    for (const std::string& n : numbers) {
      ASSERT_NE(code->find(n), std::string::npos) << lang << " lost " << n << ":\n" << *code;
    }
    // Finding "2000", "e+" or "100.0" would mean 2E+3 or 1E+2 had been reformatted, as
    // python_literal does for parsed values.
    EXPECT_EQ(code->find("2000"), std::string::npos) << lang;
    EXPECT_EQ(code->find("e+"), std::string::npos) << lang;
    EXPECT_EQ(code->find("100.0"), std::string::npos) << lang;
  }
}

// A key given twice is sent twice; no language may fold it into one.
TEST(GenerateCode, RepeatedFormKeysKeptInEveryLanguage) {
  // The key "m" appears twice with one key between, so a map-based form would lose the first value
  // or the order.
  const ApiRequest form = with_form(request_of(HttpMethod::Post, "https://api.test/f"),
                                    {row("m", "1"), row("a", "x y"), row("m", "2")});
  // Each language keeps both "m" entries in row order. Fetch and Python use lists of pairs, axios
  // and Go use repeated append/Add calls, and Dart and cURL send the encoded string, where "x y"
  // becomes "x+y".
  const std::pair<std::string_view, std::string_view> form_cases[] = {
      {"fetch", "const body = new URLSearchParams([\n  [\"m\", \"1\"],\n  [\"a\", \"x y\"],\n  [\"m\", \"2\"],\n]);\n"},
      {"axios", "params.append(\"m\", \"1\");\nparams.append(\"a\", \"x y\");\nparams.append(\"m\", \"2\");\n"},
      {"python", "payload = [\n    (\"m\", \"1\"),\n    (\"a\", \"x y\"),\n    (\"m\", \"2\"),\n]\n"},
      {"go", "\tform.Add(\"m\", \"1\")\n\tform.Add(\"a\", \"x y\")\n\tform.Add(\"m\", \"2\")\n"},
      {"dart", "  request.body = 'm=1&a=x+y&m=2';\n"},
      {"curl", "--data-raw 'm=1&a=x+y&m=2'"},
  };
  for (const auto& [lang, want] : form_cases) {
    auto code = generate_code(lang, form, nullptr, false);
    ASSERT_TRUE(code) << lang;
    EXPECT_NE(code->find(want), std::string::npos) << lang << ":\n" << *code;
  }
  // Distinct keys keep the map forms.
  const ApiRequest distinct = with_form(request_of(HttpMethod::Post, "https://api.test/f"), {row("m", "1"), row("n", "2")});
  // With distinct keys the snippets fall back to their map forms: an object literal, a dict,
  // form.Set, and bodyFields.
  EXPECT_NE(generate_code("fetch", distinct, nullptr, false)->find("new URLSearchParams({"), std::string::npos);
  EXPECT_NE(generate_code("python", distinct, nullptr, false)->find("payload = {"), std::string::npos);
  EXPECT_NE(generate_code("go", distinct, nullptr, false)->find("form.Set(\"m\""), std::string::npos);
  EXPECT_NE(generate_code("dart", distinct, nullptr, false)->find("request.bodyFields = {"), std::string::npos);

  // Both the text key and the file key repeat, so text and file parts each need a list form.
  const ApiRequest parts = with_multipart(request_of(HttpMethod::Post, "https://api.test/m"),
                                          {text_part("t", "1"), text_part("t", "2"), file_part("f", "/a"), file_part("f", "/b")});
  // Python splits text into data and files into a files list, with each file opened in "rb" mode.
  // Dart adds text parts through MultipartFile.fromString. Go writes fields and files in row
  // order.
  const std::pair<std::string_view, std::string_view> part_cases[] = {
      {"python", "data = [\n    (\"t\", \"1\"),\n    (\"t\", \"2\"),\n]\nfiles = [\n    (\"f\", open(\"/a\", \"rb\")),\n"
                 "    (\"f\", open(\"/b\", \"rb\")),\n]\n"},
      {"dart", "  request.files.add(http.MultipartFile.fromString('t', '1'));\n"
               "  request.files.add(http.MultipartFile.fromString('t', '2'));\n"},
      {"go", "\t_ = writer.WriteField(\"t\", \"1\")\n\t_ = writer.WriteField(\"t\", \"2\")\n\taddFormFile(writer, \"f\", \"/a\")\n"
             "\taddFormFile(writer, \"f\", \"/b\")\n"},
  };
  for (const auto& [lang, want] : part_cases) {
    auto code = generate_code(lang, parts, nullptr, false);
    ASSERT_TRUE(code) << lang;
    EXPECT_NE(code->find(want), std::string::npos) << lang << ":\n" << *code;
  }
}

// A JavaScript number cannot hold every JSON number: such a body goes out as
// the text it is.
TEST(GenerateCode, JsonNumbersJavaScriptCannotHoldAreSentAsText) {
  // A body is expected as text when a number cannot survive a JavaScript double. Examples are
  // 2^53+1 (9007199254740993) and its negative, more decimals than a double keeps, and 1e400,
  // which is out of range. 2^53, -(2^53-1), 5e-324, the largest double, and reformattable values
  // such as 1.50 keep the object form, and so does a long digit string inside a JSON string.
  struct Case {
    std::string raw;
    bool as_text;
  } cases[] = {
      {"{\"id\": 12345678901234567890}", true},
      {"[9007199254740993]", true},
      {"[-9007199254740993]", true},
      {"[3.14159265358979323846]", true},
      {"[1e400]", true},
      {"[9007199254740992, -9007199254740991, 1.50, 2E+3, -0, 0.1, 1e-7, 5e-324, 1.7976931348623157e308]", false},
      {"{\"n\": 1, \"s\": \"12345678901234567890\"}", false},
  };
  for (const Case& c : cases) {
    ApiRequest r = with_raw(request_of(HttpMethod::Post, "https://api.test/n"), BodyType::Json, c.raw);
    for (auto [lang, property] : {std::pair{"fetch", "body"}, std::pair{"axios", "data"}}) {
      auto code = generate_code(lang, r, nullptr, false);
      ASSERT_TRUE(code);
      // The text form is the whole raw body written as a quoted JSON string on the "body" or
      // "data" property line; the check is that this line exists exactly when as_text is set.
      const std::string text_line = "  " + std::string(property) + ": " + quoted_json_string(c.raw) + ",";
      EXPECT_EQ(code->find(text_line) != std::string::npos, c.as_text) << lang << " " << c.raw << ":\n" << *code;
    }
  }
}

// When a credential holds non-ASCII characters, both parts are sent as UTF-8 bytes through
// .encode("utf-8"), even an empty password. All-ASCII credentials stay plain strings.
TEST(GenerateCode, PythonBasicAuthSendsUtf8) {
  const std::pair<AuthBasic, std::string_view> cases[] = {
      {AuthBasic{"ann", "pässwörd"}, R"(auth=("ann".encode("utf-8"), "pässwörd".encode("utf-8")))"},
      {AuthBasic{"Đức", ""}, R"(auth=("Đức".encode("utf-8"), "".encode("utf-8")))"},
      {AuthBasic{"ann", "pw"}, R"(auth=("ann", "pw"))"},
  };
  for (const auto& [auth, want] : cases) {
    auto code = generate_code("python", with_auth(request_of(HttpMethod::Get, "https://api.test/a"), auth), nullptr, false);
    ASSERT_TRUE(code);
    EXPECT_NE(code->find(want), std::string::npos) << *code;
  }
}

// cURL output is compared in full. With resolving, the query and header are substituted ({{page}}
// becomes 3 and {{tok}} becomes s3cret). Without resolving or an environment, the query
// placeholder is percent-encoded as %7B%7Bpage%7D%7D, unlike snippet_url, while the header keeps
// {{tok}} literally. A POST without a body adds no data line.
TEST(GenerateCode, CurlGoesThroughTheExport) {
  Environment env = dev_env();
  ApiRequest r = with_headers(with_params(request_of(HttpMethod::Post, "https://api.test/x"), {row("page", "{{page}}")}),
                              {row("X-Tok", "{{tok}}")});
  struct Case {
    std::string_view name;
    const Environment* env;
    bool resolve;
    std::string want;
  } cases[] = {
      {"resolved", &env, true, "curl -X POST 'https://api.test/x?page=3' \\\n  -H 'X-Tok: s3cret'"},
      {"resolve off: placeholders encoded in the query", &env, false,
       "curl -X POST 'https://api.test/x?page=%7B%7Bpage%7D%7D' \\\n  -H 'X-Tok: {{tok}}'"},
      {"no environment", nullptr, true, "curl -X POST 'https://api.test/x?page=%7B%7Bpage%7D%7D' \\\n  -H 'X-Tok: {{tok}}'"},
  };
  for (const auto& c : cases) {
    auto code = generate_code("curl", r, c.env, c.resolve);
    ASSERT_TRUE(code) << c.name;
    EXPECT_EQ(*code, c.want) << c.name;
  }
}

}  // namespace
}  // namespace sorvel::test
