/*
 * Tests the two environment exports, the shared JSON environment document and dotenv text, each
 * built from an Environment with a fixed id. Both drop variables whose key is blank after
 * trimming. The JSON keeps disabled variables with enabled false and marks secret ones by type,
 * while dotenv comments out disabled ones and quotes or escapes values that could change how a
 * line reads.
 */
#include "exporter/environment_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

// Fixed id bytes, so the exact-text checks can spell out the id's text form.
Environment env_of(std::string name, std::vector<EnvVar> vars) {
  Environment e;
  e.id.bytes = {0xab, 0xcd, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
  e.name = std::move(name);
  e.variables = std::move(vars);
  return e;
}

EnvVar var(std::string key, std::string value, bool enabled = true, bool secret = false) {
  return EnvVar{enabled, std::move(key), std::move(value), secret};
}

// The empty key and the one-space key are both dropped, and the disabled off stays with enabled
// false.
TEST(PostmanEnvironmentExport, ExactText) {
  Environment e = env_of("Dev", {var("base", "https://x"), var("token", "s3", true, true), var("off", "1", false),
                                 var("", ""), var(" ", " ")});
  EXPECT_EQ(export_postman_environment(e), R"({
  "id": "abcd0000-0000-4000-8000-000000000001",
  "name": "Dev",
  "values": [
    {
      "key": "base",
      "value": "https://x",
      "type": "default",
      "enabled": true
    },
    {
      "key": "token",
      "value": "s3",
      "type": "secret",
      "enabled": true
    },
    {
      "key": "off",
      "value": "1",
      "type": "default",
      "enabled": false
    }
  ],
  "_postman_variable_scope": "environment"
})");
}

TEST(PostmanEnvironmentExport, OnlyBlankVariable) {
  Environment e = env_of("E", {var("", "")});
  EXPECT_EQ(export_postman_environment(e),
            "{\n  \"id\": \"abcd0000-0000-4000-8000-000000000001\",\n  \"name\": \"E\",\n  \"values\": [],\n"
            "  \"_postman_variable_scope\": \"environment\"\n}");
}

// A value is quoted when it has a space, #, a quote or a line feed, or a leading tab or trailing
// carriage return. Inside quotes, double quotes, backslashes, line feeds and carriage returns are
// escaped; unquoted values keep these characters as is. Keys are trimmed and line breaks in them
// become spaces. Secrets are written in clear, and a disabled variable becomes a comment.
TEST(DotenvExport, Values) {
  struct Case {
    const char* name;
    EnvVar variable;
    std::string line;  // without the line feed
  };
  const Case cases[] = {
      {"plain", var("A", "1"), "A=1"},
      {"space", var("A", "a b"), "A=\"a b\""},
      {"hash", var("A", "a#b"), "A=\"a#b\""},
      {"double quotes", var("A", "say \"hi\""), "A=\"say \\\"hi\\\"\""},
      {"single quote", var("A", "it's"), "A=\"it's\""},
      {"two lines", var("A", "l1\nl2"), "A=\"l1\\nl2\""},
      {"backslash alone", var("A", "c:\\x"), "A=c:\\x"},
      {"backslash with space", var("A", "c:\\x y"), "A=\"c:\\\\x y\""},
      {"tab and cr inside not quoted", var("A", "a\tb\rc"), "A=a\tb\rc"},
      {"leading tab quoted", var("A", "\tx"), "A=\"\tx\""},
      {"trailing cr quoted and escaped", var("A", "x\r"), "A=\"x\\r\""},
      {"cr escaped inside quotes", var("A", "a b\r\nc"), "A=\"a b\\r\\nc\""},
      {"line break in key", var("A\nINJECTED", "1"), "A INJECTED=1"},
      {"carriage return in key", var("A\rB", "1"), "A B=1"},
      {"empty", var("A", ""), "A="},
      {"disabled", var("FOO", "1", false), "# FOO=1"},
      {"key trimmed", var("  K  ", "v"), "K=v"},
      {"key with equals", var("a=b", "c"), "a=b=c"},
      {"secret in clear", var("TOKEN", "s3cr3t", true, true), "TOKEN=s3cr3t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(export_env_dotenv(env_of("Dev", {c.variable})), "# Environment: Dev\n" + c.line + "\n") << c.name;
  }
}

// A blank-key variable adds no line even when it has a value. Each line-break character in the
// name becomes a space, so \r\n gives two spaces.
TEST(DotenvExport, WholeText) {
  EXPECT_EQ(export_env_dotenv(env_of("Dev", {var("", "")})), "# Environment: Dev\n");
  // A line break in the name stays in the comment line.
  EXPECT_EQ(export_env_dotenv(env_of("Prod\nINJECTED=1", {})), "# Environment: Prod INJECTED=1\n");
  EXPECT_EQ(export_env_dotenv(env_of("a\r\nb", {})), "# Environment: a  b\n");
  EXPECT_EQ(export_env_dotenv(env_of("D", {var("A", "1"), var("", " "), var("B", "2", false)})),
            "# Environment: D\nA=1\n# B=2\n");
}

}  // namespace
}  // namespace sorvel
