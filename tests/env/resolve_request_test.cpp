/*
 * Checks how a request is resolved against an environment. {{name}} placeholders are filled from
 * the environment's variables, and rows are trimmed and filtered. Query rows and a query API key
 * are folded into a parsed URL, and the authentication replaces any Authorization row.
 * build_request_url gives either the URL or an error message, and resolve_request gives a new
 * request plus the parsed URL when there is one. resolve_request_for_send does the same from a
 * shared request but keeps the body text apart, and a null environment leaves placeholders as they
 * stand.
 */
#include "env/resolve_request.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "env_fixtures.hpp"

namespace sorvel {
namespace {

using test::env_of;

// "empty" fills a placeholder with nothing, "val" holds a space to show form encoding, and "bad"
// holds a space that makes the host invalid.
Environment standard_env() {
  return env_of({
      EnvVar{true, "host", "api.example.com", false},
      EnvVar{true, "base", "localhost:3000", false},
      EnvVar{true, "empty", "", false},
      EnvVar{true, "name", "q", false},
      EnvVar{true, "val", "a b", false},
      EnvVar{true, "tok", "secret-token", false},
      EnvVar{true, "bad", "exa mple.com", false},
  });
}

ApiRequest request_for(std::string url) {
  ApiRequest r;
  r.url = std::move(url);
  return r;
}

// Field order follows KeyValue: enabled, key, value, description.
KeyValue row(std::string key, std::string value, bool enabled = true, std::string description = {}) {
  return KeyValue{enabled, std::move(key), std::move(value), std::move(description)};
}

TEST(BuildRequestUrl, Table) {
  const Environment env = standard_env();
  struct Case {
    std::string label;
    ApiRequest request;
    const Environment* env;
    std::string want_url;    // empty when a message is expected
    std::string want_error;
  };
  auto with = [](std::string url, std::vector<KeyValue> params, AuthConfig auth = AuthNone{}) {
    ApiRequest r = request_for(std::move(url));
    r.params = std::move(params);
    r.auth = std::move(auth);
    return r;
  };
  const std::string invalid = "URL không hợp lệ (";
  // A URL without a scheme gets https, except localhost:3000, which gets http, and port 80 is
  // dropped from the result. Unfilled placeholders are percent-encoded as %7B and %7D. Query rows
  // are skipped when disabled or blank, and keys are trimmed but values are not. Values are
  // form-encoded: space becomes '+', '&' becomes %26, ü becomes its UTF-8 bytes %C3%BC and '~'
  // becomes %7E, while '*', '-', '.' and '_' stay.
  Case cases[] = {
      {"placeholder host", request_for("{{host}}/v1"), &env, "https://api.example.com/v1", ""},
      {"canonical form", request_for("HTTPS://Example.COM"), &env, "https://https//Example.COM", ""},
      {"lower-case scheme kept", request_for(" http://Example.COM:80 "), &env, "http://example.com/", ""},
      {"placeholder local host", request_for("{{base}}/x"), &env, "http://localhost:3000/x", ""},
      {"unresolved stays", request_for("example.com/{{nope}}"), &env, "https://example.com/%7B%7Bnope%7D%7D", ""},
      {"no environment", request_for("example.com/{{host}}"), nullptr, "https://example.com/%7B%7Bhost%7D%7D", ""},
      {"spaces only", request_for("   "), &env, "", std::string(kEmptyUrlMessage)},
      {"empty placeholder", request_for(" {{empty}} "), &env, "", std::string(kEmptyUrlMessage)},
      {"scheme only", request_for("https://"), &env, "", invalid + "https://): empty host"},
      {"bad port", request_for("example.com:99999"), &env, "", invalid + "https://example.com:99999): invalid port number"},
      {"bad host char", request_for("{{bad}}"), &env, "", invalid + "https://exa mple.com): invalid domain character"},
      {"bad ipv6", request_for("http://[::1"), &env, "", invalid + "http://[::1): invalid IPv6 address"},
      {"bad ipv4", request_for("http://1.2.3.999"), &env, "", invalid + "http://1.2.3.999): invalid IPv4 address"},
      {"empty value param", with("example.com", {row("q", "")}), &env, "https://example.com/?q=", ""},
      {"blank key skipped", with("example.com", {row("  ", "v"), row("", "")}), &env, "https://example.com/", ""},
      {"disabled skipped", with("example.com", {row("q", "1", false)}), &env, "https://example.com/", ""},
      {"key trimmed", with("example.com", {row("  q\t", "1")}), &env, "https://example.com/?q=1", ""},
      {"after existing query", with("example.com/p?a=1", {row("b", "2")}), &env, "https://example.com/p?a=1&b=2", ""},
      {"empty existing query", with("example.com/p?", {row("b", "2")}), &env, "https://example.com/p?b=2", ""},
      {"fragment stays last", with("example.com/p?a=1#frag", {row("b", "2")}), &env, "https://example.com/p?a=1&b=2#frag", ""},
      {"form encoding", with("example.com", {row("k", "a b&ü*-._~")}), &env, "https://example.com/?k=a+b%26%C3%BC*-._%7E", ""},
      {"substituted pair", with("example.com", {row("{{name}}", "{{val}}")}), &env, "https://example.com/?q=a+b", ""},
      {"key substitutes to empty", with("example.com", {row("{{empty}}", "v")}), &env, "https://example.com/?=v", ""},
      {"value not trimmed", with("example.com", {row("k", " v ")}), &env, "https://example.com/?k=+v+", ""},
      {"api key query after params",
       with("example.com", {row("a", "1")}, AuthApiKey{" {{name}} ", "{{tok}}", AddTo::Query}), &env,
       "https://example.com/?a=1&q=secret-token", ""},
      {"api key blank name", with("example.com", {}, AuthApiKey{"  ", "v", AddTo::Query}), &env, "https://example.com/", ""},
      {"api key name substitutes to empty", with("example.com", {}, AuthApiKey{"{{empty}}", "v", AddTo::Query}), &env,
       "https://example.com/", ""},
      {"api key header adds nothing", with("example.com", {}, AuthApiKey{"k", "v", AddTo::Header}), &env,
       "https://example.com/", ""},
      {"api key empty value", with("example.com", {}, AuthApiKey{"k", "", AddTo::Query}), &env, "https://example.com/?k=", ""},
  };
  // Streamed failure messages are built only when the assertion fails, so got.error() is read only
  // when there is no URL and got->href() only when there is one.
  for (const auto& c : cases) {
    const auto got = build_request_url(c.request, c.env);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.label << ": " << got.error();
      EXPECT_EQ(got->href(), c.want_url) << c.label;
    } else {
      ASSERT_FALSE(got.has_value()) << c.label << ": " << got->href();
      EXPECT_EQ(got.error(), c.want_error) << c.label;
    }
  }
}

TEST(ResolveRequest, RowsAuthBodyAndUrl) {
  const Environment env = standard_env();
  ApiRequest r = request_for("{{host}}/items");
  r.name = "{{keep}}";
  r.method = HttpMethod::Post;
  r.folder_path = {"a", "b"};
  r.params = {row("q", "{{val}}"), row("", "")};
  // The disabled row and the blank-key row are dropped, and " X-Token " is trimmed and loses its
  // description. The last row's key becomes "q", while its value keeps the spaces around "a b".
  r.headers = {row("  X-Token ", "{{tok}}", true, "note"), row("X-Off", "1", false), row(" ", "v"),
               row("{{name}}", " {{val}} ")};
  // The body type is None, yet the raw text, form rows and multipart fields are all still
  // resolved.
  r.body.body_type = BodyType::None;
  r.body.raw = "{\"t\":\"{{tok}}\"}";
  // Blank-key and disabled entries are dropped from both lists. Multipart keys are trimmed, and
  // the file path is filled like any value.
  r.body.url_encoded = {row("f", "{{val}}"), row("", "x"), row("g", "", false)};
  r.body.multipart = {FormField{true, " file ", "/tmp/{{name}}.bin", true},
                      FormField{true, "text", "{{val}}", false}, FormField{false, "off", "x", false},
                      FormField{true, "\t", "x", false}};
  r.auth = AuthBasic{"{{name}}", " {{tok}} "};
  // Extractor paths are not filled, so "$.{{x}}" must come back as it is, as must the name
  // "{{keep}}".
  r.extractors = {ResponseExtractor{true, ExtractorSource::Body, "$.{{x}}", "v", true}};
  r.on_401_refresh_request_id = r.id;

  const ResolvedRequest resolved = resolve_request(r, &env);
  const ApiRequest& got = resolved.request;
  EXPECT_EQ(got.url, "https://api.example.com/items?q=a+b");
  ASSERT_TRUE(resolved.url);
  EXPECT_EQ(resolved.url->href(), got.url);
  // The query rows now live in the URL, so none remain in the resolved request.
  EXPECT_TRUE(got.params.empty());
  EXPECT_EQ(got.headers, (std::vector<KeyValue>{row("X-Token", "secret-token"), row("q", " a b ")}));
  EXPECT_EQ(got.body.raw, "{\"t\":\"secret-token\"}");
  EXPECT_EQ(got.body.url_encoded, (std::vector<KeyValue>{row("f", "a b")}));
  EXPECT_EQ(got.body.multipart, (std::vector<FormField>{FormField{true, "file", "/tmp/q.bin", true},
                                                        FormField{true, "text", "a b", false}}));
  // Basic credentials are filled but not trimmed.
  EXPECT_EQ(got.auth, AuthConfig(AuthBasic{"q", " secret-token "}));
  // Everything else is copied unchanged.
  EXPECT_EQ(got.id, r.id);
  EXPECT_EQ(got.name, r.name);
  EXPECT_EQ(got.method, r.method);
  EXPECT_EQ(got.folder_path, r.folder_path);
  EXPECT_EQ(got.body.body_type, r.body.body_type);
  EXPECT_EQ(got.extractors, r.extractors);
  EXPECT_EQ(got.on_401_refresh_request_id, r.on_401_refresh_request_id);
  // The input is untouched.
  EXPECT_EQ(r.params.size(), 2u);
  EXPECT_EQ(r.headers.size(), 4u);
}

TEST(ResolveRequest, AuthKinds) {
  const Environment env = standard_env();
  struct Case {
    AuthConfig auth;
    AuthConfig want;
  } cases[] = {
      {AuthNone{}, AuthNone{}},
      {AuthBearer{" {{tok}} "}, AuthBearer{" secret-token "}},
      {AuthApiKey{" {{name}} ", "{{tok}}", AddTo::Query}, AuthApiKey{" q ", "secret-token", AddTo::Query}},
      {AuthApiKey{"k", "{{nope}}", AddTo::Header}, AuthApiKey{"k", "{{nope}}", AddTo::Header}},
  };
  for (const auto& c : cases) {
    ApiRequest r = request_for("example.com");
    r.auth = c.auth;
    // A bearer token and an API key are filled without trimming, and an unknown variable stays as
    // literal text. index() names the alternative that failed.
    EXPECT_EQ(resolve_request(r, &env).request.auth, c.want) << c.auth.index();
  }
}

// Authorization goes out once: the authentication's header when it has a
// value after substitution, else the rows of that name.
TEST(ResolveRequest, AuthorizationGoesOutOnce) {
  // "auth" fills a header key with "Authorization", which shows that row keys are compared after
  // substitution.
  const Environment env = test::env_of({EnvVar{true, "tok", "t-1", false}, EnvVar{true, "empty", "", false},
                                        EnvVar{true, "auth", "Authorization", false}});
  const KeyValue token_row = row("Authorization", "Token row");
  struct Case {
    std::string label;
    std::vector<KeyValue> rows;
    AuthConfig auth;
    std::vector<KeyValue> want_rows;
    AuthConfig want_auth;
  } cases[] = {
      {"bearer replaces the row", {token_row, row("X", "1")}, AuthBearer{"{{tok}}"}, {row("X", "1")},
       AuthBearer{"t-1"}},
      {"any case, key trimmed", {row(" AUTHORIZATION ", "a"), row("authorization", "b")}, AuthBearer{"x"}, {},
       AuthBearer{"x"}},
      {"key from a placeholder", {row("{{auth}}", "a")}, AuthBearer{"x"}, {}, AuthBearer{"x"}},
      {"empty token keeps the row", {token_row}, AuthBearer{" {{empty}} "}, {token_row}, AuthBearer{"  "}},
      {"unknown variable is a value", {token_row}, AuthBearer{"{{nope}}"}, {}, AuthBearer{"{{nope}}"}},
      {"basic replaces the row", {token_row}, AuthBasic{"{{empty}}", "p"}, {}, AuthBasic{"", "p"}},
      {"empty basic keeps the row", {token_row}, AuthBasic{"{{empty}}", ""}, {token_row}, AuthBasic{"", ""}},
      {"api key of that name replaces it", {token_row}, AuthApiKey{" authorization ", "{{tok}}", AddTo::Header}, {},
       AuthApiKey{" authorization ", "t-1", AddTo::Header}},
      {"empty api key gives way to the row", {token_row}, AuthApiKey{"Authorization", "{{empty}}", AddTo::Header},
       {token_row}, AuthNone{}},
      {"empty api key alone stays", {row("X", "1")}, AuthApiKey{"Authorization", "", AddTo::Header}, {row("X", "1")},
       AuthApiKey{"Authorization", "", AddTo::Header}},
      {"api key of another name", {token_row}, AuthApiKey{"X-Key", "k", AddTo::Header}, {token_row},
       AuthApiKey{"X-Key", "k", AddTo::Header}},
      {"api key in the query", {token_row}, AuthApiKey{"Authorization", "k", AddTo::Query}, {token_row},
       AuthApiKey{"Authorization", "k", AddTo::Query}},
      {"disabled row and no auth", {row("Authorization", "off", false), token_row}, AuthNone{}, {token_row},
       AuthNone{}},
      {"a longer name is another header", {row("X-Authorization", "a")}, AuthBearer{"x"},
       {row("X-Authorization", "a")}, AuthBearer{"x"}},
  };
  // The authentication has a value when its token, or either Basic part, is not blank after
  // substitution; then every row whose trimmed key is Authorization in any case goes. A header API
  // key competes only when its name matches, and when its value is blank it becomes none and the
  // rows stay, unless there is no row. Disabled rows are dropped in every case.
  for (const auto& c : cases) {
    ApiRequest r = request_for("example.com");
    r.headers = c.rows;
    r.auth = c.auth;
    const ApiRequest got = resolve_request(r, &env).request;
    EXPECT_EQ(got.headers, c.want_rows) << c.label;
    EXPECT_EQ(got.auth, c.want_auth) << c.label;
  }
}

// When the URL cannot be built, url holds the filled, trimmed text, with https added when any text
// is left. The parsed URL is absent, and the query rows are dropped rather than appended.
TEST(ResolveRequest, UnparsableUrlFallsBackToNormalisedText) {
  const Environment env = standard_env();
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {" {{bad}}/p ", "https://exa mple.com/p"},
      {"https://", "https://"},
      {"  ", ""},
      {"{{empty}}", ""},
  };
  for (const auto& c : cases) {
    ApiRequest r = request_for(c.url);
    r.params = {row("q", "1")};
    const ResolvedRequest resolved = resolve_request(r, &env);
    const ApiRequest& got = resolved.request;
    EXPECT_EQ(got.url, c.want) << c.url;
    EXPECT_FALSE(resolved.url) << c.url;
    EXPECT_TRUE(got.params.empty()) << c.url;
  }
}

// A send resolves the same request, but its body text stays the request's
// own (the same bytes, not a copy) unless a placeholder in it is filled.
TEST(ResolveRequestForSend, BodyTextIsSharedUnlessSubstituted) {
  const Environment env = standard_env();
  // shared says whether body_text must point at the very bytes of the shared request's raw body
  // rather than at a copy.
  struct Case {
    const char* name;
    std::string raw;
    bool with_env;
    std::string want;
    bool shared;
  } cases[] = {
      {"plain text", std::string(1 << 20, 'u'), true, std::string(1 << 20, 'u'), true},
      {"placeholder filled", "{\"t\":\"{{tok}}\"}", true, "{\"t\":\"secret-token\"}", false},
      {"unknown placeholder kept", "{{nope}}", true, "{{nope}}", false},
      {"no environment", "{{tok}}", false, "{{tok}}", true},
      {"empty", "", true, "", true},
  };
  // A 1 MiB body with no placeholder is not copied. A body with placeholder syntax is copied even
  // when no variable fills it, and without an environment nothing is substituted, so the bytes
  // stay shared.
  for (const auto& c : cases) {
    ApiRequest r = request_for("{{host}}/up");
    r.method = HttpMethod::Post;
    r.headers = {row(" X-Token ", "{{tok}}")};
    r.body.body_type = BodyType::RawText;
    r.body.raw = c.raw;
    // The request is copied into the shared object, so the identity check below compares against
    // the shared object's buffer, not r's.
    auto shared = std::make_shared<const ApiRequest>(r);
    const Environment* e = c.with_env ? &env : nullptr;
    const ResolvedRequest sent = resolve_request_for_send(shared, e);
    ASSERT_TRUE(sent.body_text) << c.name;
    EXPECT_EQ(*sent.body_text, c.want) << c.name;
    EXPECT_EQ(sent.body_text->data() == shared->body.raw.data(), c.shared) << c.name;
    // body_text_to_send hands back body_text itself, not a copy.
    EXPECT_EQ(body_text_to_send(sent)->data(), sent.body_text->data()) << c.name;
    // Everything but the body text is what resolve_request gives.
    ResolvedRequest whole = resolve_request(r, e);
    EXPECT_EQ(whole.request.body.raw, c.want) << c.name;
    // For a plain resolve_request result, body_text_to_send yields the filled raw body.
    EXPECT_EQ(*body_text_to_send(whole), c.want) << c.name;
    // The send form leaves request.body.raw empty, and the text lives only in body_text.
    EXPECT_TRUE(sent.request.body.raw.empty()) << c.name;
    // Clearing the raw body makes the two results comparable field by field.
    whole.request.body.raw.clear();
    EXPECT_EQ(sent.request, whole.request) << c.name;
    EXPECT_EQ(sent.url.has_value(), whole.url.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
