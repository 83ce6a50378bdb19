// Expected values of the generated tables come from Node's URLSearchParams
// (see gen_url_cases.mjs).
#include "http_client/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

using namespace std::literals;

// One serializer expectation: the ordered name/value pairs and the exact text they must produce.
struct SerializeCase {
  FormPairs pairs;
  const char* text;
};

// Pairs keep their order, joined by & with = between name and value, even when both are empty. A
// space becomes +, while *-._ stay as they are. Bytes such as ~, quotes and control bytes are
// percent-encoded in upper-case hex over their UTF-8 bytes, so € gives %E2%82%AC.
const SerializeCase kSerializeCases[] = {
    // BEGIN GENERATED serialize
    {{}, ""},
    {{{"a", "1"}}, "a=1"},
    {{{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
    {{{"q", "hello world"}}, "q=hello+world"},
    {{{"k", "a&b=c+d"}}, "k=a%26b%3Dc%2Bd"},
    {{{"name", "Bücher €"}}, "name=B%C3%BCcher+%E2%82%AC"},
    {{{"", ""}}, "="},
    {{{"", "v"}, {"k", ""}}, "=v&k="},
    {{{"sym", "*-._~!'()"}}, "sym=*-._%7E%21%27%28%29"},
    {{{"sym", " \"#$%,/:;<>?@[\\]^`{|}"}}, "sym=+%22%23%24%25%2C%2F%3A%3B%3C%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
    {{{"ctl", "\000\011\012\015\037\177"s}}, "ctl=%00%09%0A%0D%1F%7F"},
    {{{"emoji", "😀"}, {"cjk", "東京"}}, "emoji=%F0%9F%98%80&cjk=%E6%9D%B1%E4%BA%AC"},
    {{{"{{key}}", "{{value}}"}}, "%7B%7Bkey%7D%7D=%7B%7Bvalue%7D%7D"},
    // END GENERATED serialize
};

struct ParseCase {
  const char* text;
  FormPairs pairs;
};

// Parsing splits on & and drops empty pieces, then splits each piece at its first = only. So
// "a=b=c" keeps "b=c" as the value, and a piece without = gets an empty value. + decodes to a
// space, and malformed escapes such as %zz or a cut %4 stay as written. Decoded bytes that are not
// valid UTF-8 become replacement characters, and repeated names are all kept in order.
const ParseCase kParseCases[] = {
    // BEGIN GENERATED parse
    {"", {}},
    {"a=1", {{"a", "1"}}},
    {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
    {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
    {"a", {{"a", ""}}},
    {"a=", {{"a", ""}}},
    {"=b", {{"", "b"}}},
    {"=", {{"", ""}}},
    {"a=b=c", {{"a", "b=c"}}},
    {"q=hello+world", {{"q", "hello world"}}},
    {"q=hello%20world%2B", {{"q", "hello world+"}}},
    {"k=%zz%4", {{"k", "%zz%4"}}},
    {"name=B%C3%BCcher", {{"name", "Bücher"}}},
    {"bad=%ff%C3", {{"bad", "��"}}},
    {"ü=€", {{"ü", "€"}}},
    {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
    {"+=+", {{" ", " "}}},
    {"&&&", {}},
    // END GENERATED parse
};

TEST(FormUrlencoded, Serialize) {
  for (const SerializeCase& c : kSerializeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_urlencoded_serialize(c.pairs), c.text);
  }
}

TEST(FormUrlencoded, Parse) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_urlencoded_parse(c.text), c.pairs);
  }
}

// Covers the control bytes and multi-byte text of the serializer table too, so the decoder must
// undo every escape the encoder writes.
TEST(FormUrlencoded, SerializedPairsParseBack) {
  for (const SerializeCase& c : kSerializeCases) {
    SCOPED_TRACE(c.text);
    // Every pair comes back, even one with an empty name and value ("=").
    EXPECT_EQ(form_urlencoded_parse(form_urlencoded_serialize(c.pairs)), c.pairs);
  }
}

// Encodes one string with no pair structure. A literal + becomes %2B so it cannot be read back as
// a space, and every byte outside the kept set, including 0x00 and 0xFF, is escaped on its own.
TEST(FormUrlencoded, ByteSerializer) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {" ", "+"},
      {"+", "%2B"},
      {"a b&c=d", "a+b%26c%3Dd"},
      {"~!'()", "%7E%21%27%28%29"},
      {"\xC3\xBC", "%C3%BC"},
      {std::string("\0\xFF", 2), "%00%FF"},
      {"{{token}}", "%7B%7Btoken%7D%7D"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(form_urlencoded_byte_serialize(text), encoded) << encoded;
}

}  // namespace
}  // namespace sorvel
