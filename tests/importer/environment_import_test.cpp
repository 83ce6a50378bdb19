/*
 * Tests import_environment_text, which turns pasted or loaded text into an Environment from three
 * forms: a Postman environment object with a values array, a Postman globals array of variable
 * objects, or KEY=VALUE .env lines. Other valid JSON, and text that yields no pair, fail with
 * kNoDotenvPairMessage. Every successful import gets a new id and ends its variables with one
 * blank row, which each table adds to its expected list before comparing. import_text_from_bytes
 * is tested as the step before it, turning file bytes in UTF-8 or UTF-16 into UTF-8 text.
 */
#include "importer/environment_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/byte_order_mark.hpp"

namespace sorvel {
namespace {

// Builds a row in EnvVar's field order (enabled, key, value, secret), so cases need only key and
// value for the usual enabled, non-secret row.
EnvVar var(std::string key, std::string value, bool enabled = true, bool secret = false) {
  return EnvVar{enabled, std::move(key), std::move(value), secret};
}
// The trailing row every successful import appends; expected lists are written without it and it
// is pushed on before comparing.
const EnvVar blank{true, "", "", false};

TEST(PostmanEnvironmentImport, Documents) {
  struct Case {
    const char* name;
    std::string text;
    std::string env_name;
    std::vector<EnvVar> variables;  // before the final blank variable
  };
  // Each case is imported with the caller name "caller". The document's name is used only when it
  // is a string, even an empty one. A variable is secret only for type exactly "secret", disabled
  // only by a JSON false, and kept only when it is an object whose string key is not blank after
  // trimming, so the entries 3 and {"key":5} are dropped.
  const Case cases[] = {
      {"name and values",
       R"({"name":"Staging","values":[{"key":"base","value":"https://s","enabled":true,"type":"default"}]})",
       "Staging", {var("base", "https://s")}},
      {"missing name takes the caller's", R"({"values":[]})", "caller", {}},
      {"empty name stays empty", R"({"name":"","values":[]})", "", {}},
      {"non-text name takes the caller's", R"({"name":7,"values":[]})", "caller", {}},
      {"secret only exactly", R"({"values":[{"key":"a","value":"1","type":"secret"},{"key":"b","value":"2","type":"Secret"}]})",
       "caller", {var("a", "1", true, true), var("b", "2")}},
      {"keys trimmed, values not, blank keys dropped",
       R"({"values":[{"key":"  k  ","value":"  v  "},{"key":"   ","value":"x"},{"value":"y"},3,{"key":5,"value":"z"}]})",
       "caller", {var("k", "  v  ")}},
      {"enabled only from a boolean",
       R"({"values":[{"key":"a","value":"1","enabled":"false"},{"key":"b","value":"2","enabled":false}]})", "caller",
       {var("a", "1"), var("b", "2", false)}},
      {"non-text value is empty", R"({"values":[{"key":"a","value":5}]})", "caller", {var("a", "")}},
      {"white space around the document", "\n  {\"values\":[{\"key\":\"a\",\"value\":\"1\"}]}  \n", "caller",
       {var("a", "1")}},
  };
  for (const Case& c : cases) {
    auto env = import_environment_text(c.text, "caller");
    ASSERT_TRUE(env.has_value()) << c.name;
    EXPECT_EQ(env->name, c.env_name) << c.name;
    std::vector<EnvVar> expected = c.variables;
    expected.push_back(blank);
    EXPECT_EQ(env->variables, expected) << c.name;
    EXPECT_FALSE(env->file_stem.has_value());
  }
}

// Each case is imported with the caller name "dev.env", which becomes the environment name
// unchanged.
TEST(DotenvImport, Lines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<EnvVar> variables;  // before the final blank variable
  };
  // Quotes come off only when the same quote character opens and closes a value of two or more
  // characters, so a lone double quote stays. Only double-quoted values undo backslash-quote,
  // backslash-backslash and backslash-n; other escapes, a final lone backslash and every backslash
  // in single-quoted or bare values stay as written. "export" is dropped only when white space
  // follows it, and API_TOKEN becomes secret from its name alone. The two JSON-looking texts are
  // not whole JSON documents, so they are read line by line and their first line, having no equals
  // sign, is skipped.
  const Case cases[] = {
      {"plain pairs", "A=1\nB=two", {var("A", "1"), var("B", "two")}},
      {"crlf line breaks", "A=1\r\nB=2\r\n", {var("A", "1"), var("B", "2")}},
      {"comments and blank lines", "# c\n\n   \n  # indented\nA=1\n", {var("A", "1")}},
      {"export prefix", "export API_TOKEN=\"abc def\"", {var("API_TOKEN", "abc def", true, true)}},
      {"export with extra blanks", "export    X=1", {var("X", "1")}},
      {"export without space is part of the key", "exportKEY=1", {var("exportKEY", "1")}},
      {"single quotes removed", "A='x y'", {var("A", "x y")}},
      {"mixed quotes kept", "A='x\"", {var("A", "'x\"")}},
      {"one quote character", "A=\"", {var("A", "\"")}},
      {"only quotes", "A=\"\"", {var("A", "")}},
      {"no equals and empty key skipped", "NOEQ\n  =v\nK=", {var("K", "")}},
      {"first equals splits", "A=b=c", {var("A", "b=c")}},
      {"key and value trimmed", "  K  =  v  ", {var("K", "v")}},
      {"single quotes are literal", "A='a\\nb'", {var("A", "a\\nb")}},
      {"unquoted backslashes literal", "A=c:\\new", {var("A", "c:\\new")}},
      {"double-quoted escapes undone", "A=\"say \\\"hi\\\" \\\\ \\n end\"", {var("A", "say \"hi\" \\ \n end")}},
      {"unknown escape kept", "A=\"\\t\\x\"", {var("A", "\\t\\x")}},
      {"trailing lone backslash kept", "A=\"x\\\"", {var("A", "x\\")}},
      {"inline hash is value", "A=1 # not a comment", {var("A", "1 # not a comment")}},
      {"JSON without values is .env text", "{\"a\":1}\nB=2", {var("B", "2")}},
      {"broken JSON is .env text", "{ not json\nB=2", {var("B", "2")}},
      {"placeholders are data", "A=$(rm -rf /)\nB=${HOME}", {var("A", "$(rm -rf /)"), var("B", "${HOME}")}},
  };
  for (const Case& c : cases) {
    auto env = import_environment_text(c.text, "dev.env");
    ASSERT_TRUE(env.has_value()) << c.name;
    std::vector<EnvVar> expected = c.variables;
    expected.push_back(blank);
    EXPECT_EQ(env->variables, expected) << c.name;
    EXPECT_EQ(env->name, "dev.env") << c.name;
  }
}

// Each text yields no KEY=VALUE pair: nothing, only blank or comment lines, a line without an
// equals sign, a line with an empty key, or valid JSON that is neither an environment nor a
// globals array. All report kNoDotenvPairMessage rather than an empty environment.
TEST(DotenvImport, Failures) {
  const std::string texts[] = {"", "   \n", "# only\n# comments", "NOEQ", "=1", "{\"a\":1}", "[1,2]"};
  for (const std::string& t : texts) {
    auto env = import_environment_text(t, "x");
    ASSERT_FALSE(env.has_value()) << t;
    EXPECT_EQ(env.error(), kNoDotenvPairMessage) << t;
  }
}

// JSON that is not an environment file is refused, not read as KEY=VALUE
// lines: a collection saved under an environment's name would otherwise give
// variables made of its punctuation.
TEST(EnvironmentImport, OtherJsonRefused) {
  // Each text is valid JSON with an equals sign inside it (the raw URL, the token, the values
  // string, the array's strings, the bare string), so a line reader would find pairs in it; each
  // must still fail.
  const std::string texts[] = {
      // A Postman collection, pretty-printed as the format's tools save it.
      "{\n  \"info\": {\"name\": \"Studio\"},\n  \"item\": [\n    {\n      \"name\": \"List\",\n"
      "      \"request\": {\"url\": {\n        \"raw\": \"{{Studio_Server_URL}}/api?page=1\"\n      }}\n    }\n  ]\n}",
      "{\n  \"name\": \"no values list\",\n  \"token\": \"a=b\"\n}",
      "{\"values\": \"A=1\"}",
      "[\"A=1\",\n\"B=2\"]",
      "\"A=1\"",
  };
  for (const std::string& text : texts) {
    auto env = import_environment_text(text, "x");
    ASSERT_FALSE(env.has_value()) << text;
    EXPECT_EQ(env.error(), kNoDotenvPairMessage) << text;
  }
  // Text that only looks like JSON at its start is .env text.
  auto dotenv = import_environment_text("{A=1\n", "x");
  ASSERT_TRUE(dotenv.has_value());
  // The brace stays part of the key, since the line reader takes everything before the first
  // equals sign, trimmed.
  EXPECT_EQ(dotenv->variables, (std::vector<EnvVar>{var("{A", "1"), blank}));
}

// A .env import takes the caller's name trimmed, and falls back to "Imported .env" when that name
// is empty or only white space.
TEST(DotenvImport, Names) {
  struct Case {
    std::string given;
    std::string name;
  };
  const Case cases[] = {{"", "Imported .env"}, {"   ", "Imported .env"}, {"  dev  ", "dev"}, {"staging.env", "staging.env"}};
  for (const Case& c : cases) EXPECT_EQ(import_environment_text("A=1", c.given)->name, c.name) << c.given;
}

// Secret detection by key name: the true keys carry SECRET, Token, PASSWORD or an API key spelling
// in mixed case, while bare KEY, BASE_URL and PASS stay plain.
TEST(DotenvImport, SecretKeys) {
  struct Case {
    const char* key;
    bool secret;
  };
  const Case cases[] = {{"MY_SECRET", true}, {"AccessToken", true}, {"DB_PASSWORD", true}, {"X_API_KEY", true},
                        {"apikey", true},    {"KEY", false},        {"BASE_URL", false},  {"PASS", false}};
  for (const Case& c : cases) EXPECT_EQ(dotenv_key_is_secret(c.key), c.secret) << c.key;
}

// A leading UTF-8 byte-order mark is skipped before the form is chosen, so each of the three forms
// still parses and a globals array still takes the caller's name.
TEST(EnvironmentImport, ByteOrderMarkSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    std::string env_name;
    std::vector<EnvVar> variables;  // before the final blank variable
  };
  const Case cases[] = {
      {"postman environment", bom + R"({"name":"Pm","values":[{"key":"a","value":"1"}]})", "Pm", {var("a", "1")}},
      {".env", bom + "A=1\n", "caller", {var("A", "1")}},
      {"globals", bom + R"([{"key":"g","value":"2","enabled":true}])", "caller", {var("g", "2")}},
  };
  for (const Case& c : cases) {
    auto env = import_environment_text(c.text, "caller");
    ASSERT_TRUE(env.has_value()) << c.name;
    EXPECT_EQ(env->name, c.env_name) << c.name;
    std::vector<EnvVar> expected = c.variables;
    expected.push_back(blank);
    EXPECT_EQ(env->variables, expected) << c.name;
  }
}

TEST(EnvironmentImport, FileBytesInUtf16AreDecoded) {
  // "{"name":"Wé","values":[{"key":"k","value":"😀"}]}" as Windows tools save it.
  const std::u16string text = u"{\"name\":\"W\u00e9\",\"values\":[{\"key\":\"k\",\"value\":\"\U0001F600\"}]}";
  // Builds the file bytes by hand from the UTF-16 string: the byte-order mark for the chosen
  // order, then each code unit split into its two bytes. The emoji is a surrogate pair, so it adds
  // two units, four bytes.
  auto as_bytes = [&](bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
      // lo and hi are the unit's two bytes; the little-endian form writes lo first, so the unit
      // 0x00E9 becomes E9 00, and the big-endian form writes 00 E9.
      char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
    return out;
  };
  // Both byte orders must decode to the same UTF-8 text, which then imports with the document's
  // name and the four-byte emoji as the value.
  for (bool little : {true, false}) {
    auto decoded = import_text_from_bytes(as_bytes(little));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    auto env = import_environment_text(*decoded, "caller");
    ASSERT_TRUE(env.has_value());
    EXPECT_EQ(env->name, "W\u00e9");
    EXPECT_EQ(env->variables, (std::vector<EnvVar>{var("k", "\U0001F600"), blank}));
  }
  // Bytes without a UTF-16 mark come back unchanged, a UTF-8 byte-order mark included;
  // import_environment_text skips that mark later.
  EXPECT_EQ(import_text_from_bytes("A=1\n").value(), "A=1\n");
  EXPECT_EQ(import_text_from_bytes("\xEF\xBB\xBF" "A=1").value(), "\xEF\xBB\xBF" "A=1");
  // The byte 0xFF never occurs in UTF-8, so this fails instead of passing through.
  EXPECT_EQ(import_text_from_bytes("A=\xFF").error(), "stream did not contain valid UTF-8");
  // After the little-endian mark only one byte remains, an incomplete code unit.
  EXPECT_EQ(import_text_from_bytes("\xFF\xFE\x3D").error(), "stream did not contain valid UTF-16");
  // A high surrogate followed by "A".
  EXPECT_EQ(import_text_from_bytes(std::string("\xFF\xFE\x3D\xD8\x41\x00", 6)).error(),
            "stream did not contain valid UTF-16");
}

// A top-level JSON array of variable objects is read as Postman globals with the same key, enabled
// and secret rules as an environment. The name is the caller's, or "Globals" when that is blank.
// An empty array still imports, giving only the blank row, while an array of non-objects is
// refused like other JSON.
TEST(EnvironmentImport, PostmanGlobalsFile) {
  struct Case {
    const char* name;
    std::string text;
    std::string caller;
    std::string env_name;
    std::vector<EnvVar> variables;  // before the final blank variable
  };
  const Case cases[] = {
      {"variables", R"([{"key":"base","value":"https://h","enabled":true},{"key":"off","value":"0","enabled":false},{"key":"pw","value":"s","type":"secret"}])",
       "g.json", "g.json", {var("base", "https://h"), var("off", "0", false), var("pw", "s", true, true)}},
      {"blank caller name", R"([{"key":"a","value":"1"}])", "  ", "Globals", {var("a", "1")}},
      {"empty array", "[]", "x", "x", {}},
  };
  for (const Case& c : cases) {
    auto env = import_environment_text(c.text, c.caller);
    ASSERT_TRUE(env.has_value()) << c.name;
    EXPECT_EQ(env->name, c.env_name) << c.name;
    std::vector<EnvVar> expected = c.variables;
    expected.push_back(blank);
    EXPECT_EQ(env->variables, expected) << c.name;
  }
  // An array of other things is no globals file.
  auto other = import_environment_text("[1,2]", "x");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), kNoDotenvPairMessage);
}

// Two imports of the same text get different ids, and a single pair yields exactly two rows: the
// pair and one blank row.
TEST(EnvironmentImport, NewIdsAndOneBlankVariable) {
  auto a = import_environment_text("A=1\n", "e");
  auto b = import_environment_text("A=1\n", "e");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->variables.back(), blank);
  EXPECT_EQ(a->variables.size(), 2u);
}

TEST(EnvironmentImport, ExportedDotenvReadsBack) {
  // The text the .env export writes for these variables.
  const std::string exported =
      "# Environment: Dev\nPLAIN=1\nSPACED=\"a b\"\nQUOTED=\"say \\\"hi\\\"\"\nTWO=\"l1\\nl2\"\n"
      "SLASH=\"c:\\\\x y\"\nBARE_SLASH=c:\\x\nAPI_TOKEN=t\n# OFF=0\n";
  // The header comment and the disabled variable written as "# OFF=0" are both skipped, so OFF
  // does not come back. Double-quoted values lose their escapes, the bare c:\x keeps its
  // backslash, and API_TOKEN is secret again by its name.
  auto env = import_environment_text(exported, "Dev");
  ASSERT_TRUE(env.has_value());
  std::vector<EnvVar> expected = {var("PLAIN", "1"),          var("SPACED", "a b"),   var("QUOTED", "say \"hi\""),
                                  var("TWO", "l1\nl2"),       var("SLASH", "c:\\x y"), var("BARE_SLASH", "c:\\x"),
                                  var("API_TOKEN", "t", true, true), blank};
  EXPECT_EQ(env->variables, expected);
}

}  // namespace
}  // namespace sorvel
