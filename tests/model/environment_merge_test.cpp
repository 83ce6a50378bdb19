/*
 * Tests merge_environment_edit, which combines the copy an edit started from, the edited copy and
 * the copy held now. Rows are paired by key, and among repeated keys by their order, and each
 * field takes the edit's value only where the edit changed it from base; otherwise the held value
 * stays. Rows the edit added or removed are added or removed, and keyless rows come from the edit.
 * The environment name follows the same rule, and file_stem comes from the held copy.
 */
#include "model/environment_merge.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvel {

// Rows as the page shows them in a failure message.
void PrintTo(const EnvVar& v, std::ostream* os) {
  *os << (v.enabled ? "" : "!") << v.key << "=" << v.value << (v.secret ? "*" : "");
}

namespace {

EnvVar var(std::string key, std::string value, bool enabled = true, bool secret = false) {
  return EnvVar{enabled, std::move(key), std::move(value), secret};
}

const EnvVar kBlank = var("", "");

// Every environment gets the same zero id, so only name and variables differ between cases.
Environment env_of(std::string name, std::vector<EnvVar> vars) {
  Environment e;
  e.id = Uuid{};
  e.name = std::move(name);
  e.variables = std::move(vars);
  return e;
}

// base: the copy the edit was made on; edited: what the page sends; current: what is held now
// (a send may have captured into it meanwhile).
TEST(EnvironmentMerge, AppliesOnlyWhatTheEditChanged) {
  struct Case {
    const char* name;
    Environment base, edited, current, expected;
  };
  // The lost-row case worked through: base has a, b, c; the edit changes a to 7; the held copy
  // kept only c. a comes back as 7 because the edit changed it, while b, untouched by the edit,
  // stays lost. In the repeated-key case the second k pairs with the second k, giving 0 from the
  // held copy and 9 from the edit.
  const Case cases[] = {
      {"a capture and an edit of another variable",
       env_of("E", {var("v", "1"), kBlank}), env_of("E", {var("v", "2"), kBlank}),
       env_of("E", {var("v", "1"), var("cap", "c"), kBlank}),
       env_of("E", {var("v", "2"), var("cap", "c"), kBlank})},
      {"a capture of the variable the edit changed: the edit wins",
       env_of("E", {var("token", "old")}), env_of("E", {var("token", "typed")}),
       env_of("E", {var("token", "captured")}), env_of("E", {var("token", "typed")})},
      {"a capture of a variable the edit left alone stays",
       env_of("E", {var("token", "old"), var("q", "1")}), env_of("E", {var("token", "old"), var("q", "1 x")}),
       env_of("E", {var("token", "new", true, true), var("q", "1")}),
       env_of("E", {var("token", "new", true, true), var("q", "1 x")})},
      {"field by field: the edit's secret flag, the capture's value",
       env_of("E", {var("t", "a")}), env_of("E", {var("t", "a", true, true)}), env_of("E", {var("t", "b")}),
       env_of("E", {var("t", "b", true, true)})},
      {"a value typed back to what the base held is the held one",
       env_of("E", {var("v", "1")}), env_of("E", {var("v", "1")}), env_of("E", {var("v", "1X")}),
       env_of("E", {var("v", "1X")})},
      {"a row added", env_of("E", {var("a", "1"), kBlank}), env_of("E", {var("a", "1"), var("b", "2"), kBlank}),
       env_of("E", {var("a", "1"), kBlank}), env_of("E", {var("a", "1"), var("b", "2"), kBlank})},
      {"a row removed, though the capture changed it",
       env_of("E", {var("a", "1"), var("b", "2")}), env_of("E", {var("a", "1")}),
       env_of("E", {var("a", "1"), var("b", "3")}), env_of("E", {var("a", "1")})},
      {"a key renamed while a capture came in",
       env_of("E", {var("user", "u"), kBlank}), env_of("E", {var("usr", "u"), kBlank}),
       env_of("E", {var("user", "u"), var("cap", "c"), kBlank}),
       env_of("E", {var("usr", "u"), var("cap", "c"), kBlank})},
      {"a row the held copy lost stays only where the edit changed it",
       env_of("E", {var("a", "1"), var("b", "2"), var("c", "3")}), env_of("E", {var("a", "7"), var("b", "2"), var("c", "3")}),
       env_of("E", {var("c", "3")}), env_of("E", {var("a", "7"), var("c", "3")})},
      {"a repeated key is matched row by row",
       env_of("E", {var("k", "1"), var("k", "2")}), env_of("E", {var("k", "1"), var("k", "9")}),
       env_of("E", {var("k", "0"), var("k", "2")}), env_of("E", {var("k", "0"), var("k", "9")})},
      {"a row without a key is the edit's", env_of("E", {}), env_of("E", {var("", "v"), kBlank}),
       env_of("E", {var("", "x")}), env_of("E", {var("", "v"), kBlank})},
      {"a renamed environment", env_of("E", {var("a", "1")}), env_of("F", {var("a", "1")}),
       env_of("E", {var("a", "2")}), env_of("F", {var("a", "2")})},
      {"a name left alone is the held one", env_of("E", {}), env_of("E", {}), env_of("G", {}), env_of("G", {})},
  };
  // Only the held copy has a file stem, so the result's stem shows which copy it came from.
  for (const auto& c : cases) {
    Environment current = c.current;
    current.file_stem = "held-stem";
    Environment merged = merge_environment_edit(c.base, c.edited, current);
    EXPECT_EQ(merged.name, c.expected.name) << c.name;
    EXPECT_EQ(merged.variables, c.expected.variables) << c.name;
    EXPECT_EQ(merged.file_stem, std::optional<std::string>("held-stem")) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
