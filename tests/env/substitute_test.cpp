/*
 * Checks {{name}} placeholder handling against an Environment: substitute_vars fills names in
 * text, has_unresolved_vars and collect_unresolved_in_text report names an environment cannot
 * fill, and find_unresolved_vars and request_has_unresolved_vars scan the texts of an ApiRequest.
 * Keys match exactly after trimming, only the first enabled variable with a matching key counts,
 * and a null environment fills nothing.
 */
#include "env/substitute.hpp"

#include <gtest/gtest.h>

#include "env_fixtures.hpp"

#include <algorithm>

namespace sorvel {
namespace {

// The last EnvVar field is always false here, so only the enabled flag varies between rows.
EnvVar var(std::string key, std::string value, bool enabled = true) {
  return EnvVar{enabled, std::move(key), std::move(value), false};
}

using test::env_of;

// The environment most rows use: a=1, a disabled c, a blank-valued "empty",
// a key stored with spaces, a value that itself holds a placeholder.
Environment standard_env() {
  // Row order matters: the disabled c comes before the enabled c and a appears twice, so lookups
  // show disabled rows being skipped and the first enabled match winning, which gives a=1 rather
  // than second.
  return env_of({
      var("c", "disabled", false),
      var("a", "1"),
      var("a", "second"),
      var("  spaced\t", "S"),
      var("c", "3"),
      var("empty", ""),
      var("blank", "  "),
      var("nested", "{{a}}"),
      var("ünï", "U"),
  });
}

// A name that holds a brace or a line feed leaves its placeholder as written, so {{{a}}} is not
// turned into {1}. Stray }} and an unclosed {{ are copied through while later placeholders still
// resolve, and substituted values are not scanned again.
TEST(SubstituteVars, Table) {
  const Environment env = standard_env();
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"x{{a}}y", "x1y"},
      {"{{ a }}", "1"},
      {"{{\u00a0a\u3000}}", "1"},         // Unicode white space trimmed too
      {"{{A}}", "{{A}}"},                 // case matters
      {"{{a}}{{a}}", "11"},
      {"{{spaced}}", "S"},                // key trimmed
      {"{{c}}", "3"},                     // disabled earlier row skipped
      {"{{nested}}", "{{a}}"},            // no re-substitution
      {"{{empty}}!", "!"},
      {"{{blank}}", "  "},                // value inserted as stored
      {"{{ünï}}", "U"},
      {"{{a", "{{a"},
      {"}}{{a}}", "}}1"},
      {"{{{a}}}", "{{{a}}}"},
      {"{{a{{b}}", "{{a{{b}}"},
      {"{{a\n}}", "{{a\n}}"},             // line feed rejected before trimming
      {"{{a\r}}", "1"},                   // carriage return is just white space
      {"{{ missing }}", "{{ missing }}"}, // raw name kept as written
      {"{{}}", "{{}}"},                   // no blank-key variable here
      {"plain text", "plain text"},
      {"", ""},
      {"{{a}}{{b}}{{a}}", "1{{b}}1"},
      {"}}", "}}"},
      {"{{a}} tail {{", "1 tail {{"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_vars(c.text, &env), c.want) << c.text;
}

// In editing, {{}} and {{   }} both trim to the blank name, skip the disabled empty key and stop
// at the two-space key, so the later enabled empty key is never used. An empty or null environment
// leaves every placeholder as written.
TEST(SubstituteVars, BlankNameUsesFirstEnabledBlankKey) {
  const Environment editing =
      env_of({var("", "off", false), var("a", "1"), var("  ", "blank-key"), var("", "")});
  const Environment empty = env_of({});
  struct Case {
    const Environment* env;
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {&editing, "[{{}}]", "[blank-key]"},
      {&editing, "[{{   }}]", "[blank-key]"},
      {&empty, "{{}}{{a}}", "{{}}{{a}}"},
      {nullptr, "{{a}}", "{{a}}"},
      {nullptr, "{{}}", "{{}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_vars(c.text, c.env), c.want) << c.text;
}

// Unlike substitution, a value that is empty or only white space counts as unresolved. Names are
// trimmed before the line-feed test, so {{missing\n}} reports missing while {{a\n}} resolves.
// Blank names, and names that keep a brace or an inner line feed, never make the result true, even
// without an environment.
TEST(HasUnresolvedVars, Table) {
  const Environment env = standard_env();
  const Environment empty = env_of({});
  // k first holds a single space and then v; the first row alone decides.
  const Environment later_value = env_of({var("k", " "), var("k", "v")});
  struct Case {
    const Environment* env;
    std::string_view text;
    bool want;
  } cases[] = {
      {&env, "no placeholders", false},
      {&env, "{{a}}", false},
      {&env, "{{ a }}/{{spaced}}", false},
      {&env, "{{A}}", true},
      {&env, "{{empty}}", true},          // defined but blank value
      {&env, "{{blank}}", true},
      {&env, "{{a}}{{missing}}", true},
      {&env, "{{}}", false},              // unusable names are never counted
      {&env, "{{ }}", false},
      {&env, "{{x{y}}", false},
      {&env, "{{x\ny}}", false},
      {&env, "{{missing\n}}", true},      // trimmed first: the name "missing"
      {&env, "{{a\n}}", false},
      {&env, "{{missing", false},
      {&later_value, "{{k}}", true},      // only the first matching variable decides
      {&empty, "{{a}}", true},
      {nullptr, "{{a}}", true},
      {nullptr, "{{}}", false},
      {nullptr, "text", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_unresolved_vars(c.text, c.env), c.want) << c.text;
}

// Names land in a std::set, so results are deduplicated and in byte order, with B before b. Here
// an empty or blank value counts as defined, and unusable names are skipped as above.
TEST(CollectUnresolvedInText, Table) {
  const Environment env = standard_env();
  const Environment empty = env_of({});
  struct Case {
    const Environment* env;
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {&env, "{{a}}{{empty}}{{blank}}", {}},       // empty value counts as defined
      {&env, "{{b}}{{a}}{{b}}{{B}}", {"B", "b"}},
      {&env, "{{ x }}{{x\n}}", {"x"}},
      {&env, "{{}}{{ }}{{x{y}}{{x\ny}}{{open", {}},
      {&env, "{{c}}", {}},
      {&empty, "{{a}}{{ a }}", {"a"}},
      {nullptr, "{{z}}{{a}}{{ab}}", {"a", "ab", "z"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> got;
    collect_unresolved_in_text(c.text, c.env, got);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.want) << c.text;
  }
}

// Puts placeholders in fields the scan must skip, such as the description, disabled rows, the name
// and the extractor. It also fills the raw body and form rows while the body type is None.
ApiRequest request_with_placeholders() {
  ApiRequest r;
  r.url = "https://{{host}}/{{b}}";
  r.params = {KeyValue{true, "{{a}}", "{{b}}", "{{in_description}}"},
              KeyValue{false, "{{disabled_param}}", "x", ""},
              KeyValue{true, "", "", ""}};
  r.headers = {KeyValue{true, "X-{{B}}", "{{hdr}}", ""}};
  r.auth = AuthBasic{"{{user}}", "{{pass}}"};
  r.body.body_type = BodyType::None;
  r.body.raw = "{{raw_in_none_body}}";
  r.body.url_encoded = {KeyValue{true, "{{form_key}}", "", ""},
                        KeyValue{false, "{{form_off}}", "", ""}};
  r.body.multipart = {FormField{true, "file", "/tmp/{{path}}", true},
                      FormField{false, "{{mp_off}}", "", false}};
  r.name = "{{not_scanned}}";
  r.extractors = {ResponseExtractor{true, ExtractorSource::Body, "{{ex}}", "{{ex}}", false}};
  return r;
}

// With host, a and pass defined (a's empty value still counts), the remaining names come back
// sorted by bytes and once each, including names from the None body's raw text and form rows.
// Without an environment the three defined names join the sorted list.
TEST(FindUnresolvedVars, RowsScannedAndSorted) {
  const ApiRequest r = request_with_placeholders();
  const Environment env = env_of({var("host", "h"), var("a", ""), var("pass", "p")});
  const std::vector<std::string> want = {"B",    "b",         "form_key",         "hdr",
                                         "path", "raw_in_none_body", "user"};
  EXPECT_EQ(find_unresolved_vars(r, &env), want);

  std::vector<std::string> all = want;
  all.insert(all.end(), {"a", "host", "pass"});
  std::sort(all.begin(), all.end());
  EXPECT_EQ(find_unresolved_vars(r, nullptr), all);
}

// Every text of each auth kind is scanned: the bearer token, both basic fields, and the API key's
// key and value.
TEST(FindUnresolvedVars, AuthTextsByKind) {
  struct Case {
    AuthConfig auth;
    std::vector<std::string> want;
  } cases[] = {
      {AuthNone{}, {}},
      {AuthBearer{"{{tok}}"}, {"tok"}},
      {AuthBasic{"{{u}}", "{{p}}"}, {"p", "u"}},
      {AuthApiKey{"{{k}}", "{{v}}", AddTo::Query}, {"k", "v"}},
  };
  for (const auto& c : cases) {
    ApiRequest r;
    r.auth = c.auth;
    EXPECT_EQ(find_unresolved_vars(r, nullptr), c.want);
  }
}

// Counts the URL, raw body, enabled param keys and values, header keys and auth texts, and treats
// a blank value such as blank's single space as unresolved. Descriptions, disabled params, and
// rows set only in the url-encoded or multipart lists do not count, even though
// find_unresolved_vars lists form-row names.
TEST(RequestHasUnresolvedVars, Table) {
  const Environment env = env_of({var("host", "h"), var("tok", "t"), var("blank", " ")});
  // Every case starts from a URL that env resolves, so the result turns on the one field each row
  // changes.
  auto base = [] {
    ApiRequest r;
    r.url = "https://{{host}}/";
    return r;
  };
  struct Case {
    std::string_view label;
    ApiRequest request;
    const Environment* env;
    bool want;
  } cases[] = {
      {"resolved url", base(), &env, false},
      {"no environment", base(), nullptr, true},
      {"raw body", [&] { auto r = base(); r.body.raw = "{{x}}"; return r; }(), &env, true},
      {"param value", [&] { auto r = base(); r.params = {KeyValue{true, "q", "{{x}}", ""}}; return r; }(), &env, true},
      {"disabled param", [&] { auto r = base(); r.params = {KeyValue{false, "q", "{{x}}", ""}}; return r; }(), &env, false},
      {"header key", [&] { auto r = base(); r.headers = {KeyValue{true, "{{x}}", "", ""}}; return r; }(), &env, true},
      {"description", [&] { auto r = base(); r.headers = {KeyValue{true, "h", "v", "{{x}}"}}; return r; }(), &env, false},
      {"bearer resolved", [&] { auto r = base(); r.auth = AuthBearer{"{{tok}}"}; return r; }(), &env, false},
      {"bearer blank value", [&] { auto r = base(); r.auth = AuthBearer{"{{blank}}"}; return r; }(), &env, true},
      {"basic password", [&] { auto r = base(); r.auth = AuthBasic{"u", "{{x}}"}; return r; }(), &env, true},
      {"api key value", [&] { auto r = base(); r.auth = AuthApiKey{"k", "{{x}}", AddTo::Header}; return r; }(), &env, true},
      {"form row only", [&] { auto r = base(); r.body.url_encoded = {KeyValue{true, "{{x}}", "", ""}}; return r; }(), &env, false},
      {"multipart row only", [&] { auto r = base(); r.body.multipart = {FormField{true, "{{x}}", "", false}}; return r; }(), &env, false},
  };
  for (const auto& c : cases) EXPECT_EQ(request_has_unresolved_vars(c.request, c.env), c.want) << c.label;
}

}  // namespace
}  // namespace sorvel
