// Parse, export, parse: the second reading gives the request of the first,
// for every body kind and for values that are hard to quote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curl/curl_export.hpp"
#include "curl/curl_parse.hpp"
#include "model/text.hpp"
#include "parsed_rows.hpp"

namespace sorvel {
namespace {

using test::fields_of;
using test::Pairs;
using test::pairs_of;

// The headers as they go out: the export names the Content-Type that the
// body type implies, which a command may have left to curl.
Pairs sent_headers(const ApiRequest& r) {
  Pairs out = pairs_of(r.headers);
  for (const auto& [key, value] : out)
    if (ascii_iequals(key, "content-type")) return out;
  switch (r.body.body_type) {
    case BodyType::Json: out.emplace_back("Content-Type", "application/json"); break;
    case BodyType::FormUrlEncoded: out.emplace_back("Content-Type", "application/x-www-form-urlencoded"); break;
    case BodyType::RawText: out.emplace_back("Content-Type", "text/plain"); break;
    case BodyType::None:
    case BodyType::Multipart: break;
  }
  return out;
}

void expect_same_request(const ApiRequest& a, const ApiRequest& b) {
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(pairs_of(a.params), pairs_of(b.params));
  EXPECT_EQ(sent_headers(a), sent_headers(b));
  EXPECT_EQ(a.auth, b.auth);
  EXPECT_EQ(a.body.body_type, b.body.body_type);
  EXPECT_EQ(a.body.raw, b.body.raw);
  EXPECT_EQ(pairs_of(a.body.url_encoded), pairs_of(b.body.url_encoded));
  EXPECT_EQ(fields_of(a.body.multipart), fields_of(b.body.multipart));
}

// Returns the request read back from the export of `first`.
ApiRequest round_trip(const ApiRequest& first) {
  const std::string exported = export_curl(first, nullptr);
  SCOPED_TRACE(exported);
  auto second = parse_curl(exported);
  EXPECT_TRUE(second) << (second ? "" : second.error());
  if (!second) return first;
  expect_same_request(first, *second);
  return *second;
}

TEST(CurlRoundTrip, EveryBodyKind) {
  const std::string_view commands[] = {
      // none
      "curl -I https://api.test/v1/items",
      "curl --head 'https://api.test/v1/items?q=1' -H 'X-A: 1' -u a:b",
      "curl -G -I https://api.test/find --data-urlencode 'q=a b' -A 'agent/1'",
      "curl 'https://api.test/v1/items?page=2&q=a+b%26c&empty=' -H 'Accept: application/json' -b 'sid=1; t=2'",
      "curl https://api.test/v1/items -H 'X-Empty;' -H 'Authorization: Token x' -u a:b",
      "curl -G https://api.test/find -d 'q=hello%20world' --data-urlencode 'name=J. \"Smith\" & co'",
      "curl -X DELETE https://api.test/items/7 --oauth2-bearer tok",
      // json
      "curl https://api.test/j -H 'Content-Type: application/json' -d '{\"a\":[1,2.50,1E+2],\"s\":\"it'\\''s\"}'",
      "curl --json '[123456789012345678901234567890, -0.0, {\"x\": null}]' https://api.test/j",
      "curl https://api.test/j -H 'Content-Type: application/json' -d 'not json {'",
      "curl https://api.test/j -d '\"just a string\"' -u 'key:'",
      // form
      "curl https://api.test/f -d 'a=1' -d 'b=x%20y' --data-urlencode 'c=50% off & more'",
      "curl https://api.test/f -H 'Content-Type: application/x-www-form-urlencoded' -d 'plain'",
      "curl https://api.payments.test/v1/charges -u sk_test_x: -d 'metadata[order_id]=6735' -d amount=2000",
      "curl https://api.test/f --data-urlencode 'name=J Doe' --data-urlencode '=raw value' --data-urlencode 'plain'",
      "curl https://api.test/f --data-urlencode 'hello world'",
      "curl https://api.test/f --data-urlencode ''",
      "curl https://api.test/f --data-urlencode 'q=' --data-urlencode 'r'",
      "curl https://api.test/f -d 'a=1&flag' --data-urlencode 'plain text' -d 'b=%20'",
      "curl https://api.test/f --data-urlencode 'a b&c=d e'",
      // multipart
      "curl https://api.test/m -F 'file=@\"/tmp/My Report;v2.pdf\";type=application/pdf' -F 'note= hi ;type=text/x'",
      "curl https://api.test/m --form-string 'raw=@not a file' --form-string 'lt=<also not' -F 'plain=value'",
      "curl https://api.test/m --form-string 'semi=a;b' --form-string 'pad= x ' -F 'q=\"quoted;value\"'",
      "curl https://api.test/m -F 'f=@/tmp/a,b.png' -F 'g=@ /tmp/padded ' -F 'h=@'",
      // raw text
      "curl https://api.test/r -d '<note a=\"1\">x</note>'",
      "curl https://api.test/r -H 'Content-Type: text/plain' -d 'a=1% & b'",
      "curl https://api.test/r -d $'line one\\nline two = 2'",
  };
  for (std::string_view command : commands) {
    SCOPED_TRACE(command);
    auto first = parse_curl(command);
    ASSERT_TRUE(first) << first.error();
    round_trip(*first);
  }
}

// HEAD goes out as curl writes it, whichever way the command wrote it.
TEST(CurlRoundTrip, HeadInCurlsOwnForm) {
  for (std::string_view command : {"curl -I https://api.test/h", "curl --head https://api.test/h",
                                   "curl -X HEAD https://api.test/h", "curl -sIL https://api.test/h"}) {
    auto first = parse_curl(command);
    ASSERT_TRUE(first) << command;
    EXPECT_EQ(export_curl(*first, nullptr), "curl -I 'https://api.test/h'") << command;
  }
}

// Commands whose export once failed to read back (the export may add what
// the command left out, such as the URL's scheme; from then on it is stable).
TEST(CurlRoundTrip, FoundByFuzzing) {
  const std::string_view commands[] = {
      // The export puts the URL in '...' with a backtick at a line end, which
      // is no PowerShell continuation there.
      "curl \"' `\n-X",
  };
  for (std::string_view command : commands) {
    SCOPED_TRACE(command);
    auto first = parse_curl(command);
    ASSERT_TRUE(first) << first.error();
    const std::string exported = export_curl(*first, nullptr);
    auto second = parse_curl(exported);
    ASSERT_TRUE(second) << exported << ": " << second.error();
    EXPECT_EQ(second->method, first->method);
    round_trip(*second);
  }
}

// Values that break naive quoting, in every place a request carries text.
TEST(CurlRoundTrip, HostileValues) {
  const std::string values[] = {"it's",        "say \"hi\"",       "back\\slash\\",  "line\nbreak",
                                "`whoami`",    "${HOME} $(id) $x", "</script><!--",  "a;b,c",
                                "@file",       "<file",            "emoji 😀 é",      "100% & more=yes",
                                "tab\there",   "'\\''",            "^\"caret^&\"",   "--data x",
                                "caret at line end^\nnext", "backslash at line end\\\nnext",
                                "backslash at line end\\\r\nnext"};
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    ApiRequest base = new_api_request();
    base.url = "https://api.test/v1/echo";
    base.method = HttpMethod::Post;
    base.params = {key_value_new("q", v), key_value_new("k " + v, "1")};
    base.headers = {key_value_new("X-Value", v)};
    base.auth = AuthBasic{"user", v};

    ApiRequest json = base;
    json.body.body_type = BodyType::Json;
    json.body.raw = "{\n  \"v\": \"" + v + "\"\n}";  // not JSON for every value: then it is text
    ApiRequest form = base;
    form.body.body_type = BodyType::FormUrlEncoded;
    form.body.url_encoded = {key_value_new("v", v), key_value_new(v, "k")};
    ApiRequest multipart = base;
    multipart.body.body_type = BodyType::Multipart;
    multipart.body.multipart = {form_field_text("t", v), form_field_file("f", "/tmp/" + v)};
    ApiRequest raw = base;
    raw.body.body_type = BodyType::RawText;
    raw.body.raw = "raw\n" + v;

    for (const ApiRequest& r : {json, form, multipart, raw}) {
      auto first = parse_curl(export_curl(r, nullptr));
      ASSERT_TRUE(first) << first.error();
      // What the request carried arrives unchanged...
      EXPECT_EQ(pairs_of(first->params), (Pairs{{"q", v}, {"k " + v, "1"}}));
      EXPECT_EQ(first->auth, AuthConfig{(AuthBasic{"user", v})});
      if (r.body.body_type == BodyType::FormUrlEncoded) {
        EXPECT_EQ(pairs_of(first->body.url_encoded), (Pairs{{"v", v}, {v, "k"}}));
      }
      if (r.body.body_type == BodyType::Multipart) {
        EXPECT_EQ(fields_of(first->body.multipart),
                  (std::vector<test::Field>{{"t", v, false}, {"f", "/tmp/" + v, true}}));
      }
      if (r.body.body_type == BodyType::RawText) {
        EXPECT_EQ(first->body.raw, "raw\n" + v);
      }
      // ...and a second trip changes nothing.
      round_trip(*first);
    }
  }
}

}  // namespace
}  // namespace sorvel
