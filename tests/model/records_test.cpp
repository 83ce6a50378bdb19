/*
 * Checks the model layer's small building blocks: parsing HTTP method names, the defaults that new
 * requests, collections and environments start with, the exact texts that row constructors keep,
 * UUID parsing and printing, and Unicode-aware trimming with lossy UTF-8 repair. Each test stands
 * alone. Most run a table of cases through one function and stream the failing input next to the
 * expectation, so a failure names its row.
 */
#include "model/records.hpp"
#include "model/text.hpp"
#include "model/uuid.hpp"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

// Parsing ignores letter case and surrounding Unicode white space, including no-break spaces and a
// trailing newline. It rejects inner spaces, extra letters, methods outside the enum and
// look-alike letters from another script.
TEST(ParseHttpMethod, Table) {
  struct Case {
    std::string_view text;
    std::optional<HttpMethod> want;
  } cases[] = {
      {"post", HttpMethod::Post},      {"Post", HttpMethod::Post},  {" POST ", HttpMethod::Post},
      {"post\n", HttpMethod::Post},    {"sse", HttpMethod::Sse},    {"ws", HttpMethod::Ws},
      {"\u00a0GET\u00a0", HttpMethod::Get}, {"", std::nullopt},       {"   ", std::nullopt},
      {"GETT", std::nullopt},          {"GE T", std::nullopt},      {"CONNECT", std::nullopt},
      {"TRACE", std::nullopt},
      // Cyrillic "Е" looks like a Latin E.
      {"G\u0415T", std::nullopt},
  };
  // The table has no label field, so streaming c.text after the check names the failing input.
  for (const auto& c : cases) EXPECT_EQ(parse_http_method(c.text), c.want) << c.text;
}

TEST(NewApiRequest, DefaultsAndFreshIds) {
  ApiRequest a = new_api_request(), b = new_api_request();
  // Two calls must draw different ids. Once b takes a's id the two compare equal, which shows
  // every other field starts from the same defaults.
  EXPECT_NE(a.id, b.id);
  b.id = a.id;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.name, "New Request");
  // Each editable table starts with exactly one row, while the extractor list starts empty.
  ASSERT_EQ(a.params.size(), 1u);
  ASSERT_EQ(a.headers.size(), 1u);
  ASSERT_EQ(a.body.url_encoded.size(), 1u);
  ASSERT_EQ(a.body.multipart.size(), 1u);
  EXPECT_TRUE(a.extractors.empty());
  // The id is a version 4 UUID. The high nibble of byte 6 is 4, and the top two bits of byte 8 are
  // 10 (the RFC 4122 variant). For example, byte 8 = 0xA7 gives 0xA7 & 0xC0 = 0x80.
  EXPECT_EQ(a.id.bytes[6] >> 4, 4);
  EXPECT_EQ(a.id.bytes[8] & 0xC0, 0x80);
}

// Constructors copy key and value verbatim, with no trimming (" k " stays) and empty values
// allowed. Rows start enabled and the fourth text stays empty.
TEST(RowConstructors, KeepTheirTextsExactly) {
  struct Case {
    const char* label;
    KeyValue got;
    KeyValue want;
  } rows[] = {
      {"key_value_new", key_value_new(" k ", ""), {true, " k ", "", ""}},
      {"cookie_header", cookie_header("a=1; b=2"), {true, "Cookie", "a=1; b=2", ""}},
      {"empty cookie", cookie_header(""), {true, "Cookie", "", ""}},
      {"content_type_header", content_type_header("application/json"), {true, "Content-Type", "application/json", ""}},
      {"empty content type", content_type_header(""), {true, "Content-Type", "", ""}},
  };
  for (const auto& c : rows) EXPECT_EQ(c.got, c.want) << c.label;

  struct FieldCase {
    const char* label;
    FormField got;
    FormField want;
  } fields[] = {
      {"text", form_field_text("name", "v a l"), {true, "name", "v a l", false}},
      {"file", form_field_file("up", " /tmp/d\u00e9j\u00e0.txt"), {true, "up", " /tmp/d\u00e9j\u00e0.txt", true}},
  };
  // The last FormField flag is true only for form_field_file. Its path keeps its leading space and
  // its non-ASCII letters unchanged.
  for (const auto& c : fields) EXPECT_EQ(c.got, c.want) << c.label;
}

TEST(RecordDefaults, BodyCollectionAndEnvironment) {
  EXPECT_EQ(request_body_default(),
            (RequestBody{BodyType::None, "", {KeyValue{true, "", "", ""}}, {FormField{true, "", "", false}}}));

  // new_collection also draws a fresh id on each call, keeps the name as given and starts with no
  // description, folders or requests, and with file_stem unset.
  Collection a = new_collection("Orders"), b = new_collection("Orders");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.name, "Orders");
  EXPECT_TRUE(a.description.empty() && a.folders.empty() && a.requests.empty());
  EXPECT_FALSE(a.file_stem);

  // The two environment constructors differ only in the id they draw. Both keep the name's spaces
  // and start with a single blank variable row.
  Environment e = new_environment(" Dev "), f = new_environment_named(" Dev ");
  EXPECT_NE(e.id, f.id);
  EXPECT_EQ(e.name, " Dev ");
  EXPECT_EQ(e.variables, (std::vector<EnvVar>{EnvVar{true, "", "", false}}));
  EXPECT_FALSE(e.file_stem);
  f.id = e.id;
  EXPECT_EQ(e, f);
  EXPECT_EQ(e.id.bytes[6] >> 4, 4);
}

TEST(Uuid, FourTextFormsReadTheSameValue) {
  // All five accepted spellings (upper case, no hyphens, braces, and the urn:uuid prefix in either
  // case) must read to the same 16 bytes as the plain form.
  auto want = parse_uuid("67e55044-10b1-426f-9247-bb680e5fe0c8");
  ASSERT_TRUE(want);
  for (std::string_view form : {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
                                "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                                "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
                                "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    auto got = parse_uuid(form);
    ASSERT_TRUE(got) << form << ": " << got.error();
    EXPECT_EQ(*got, *want);
  }
  // to_string always prints the lowercase hyphenated form, whichever spelling was parsed.
  EXPECT_EQ(to_string(*want), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  // A text one digit short, a non-hex digit and an empty text are all refused.
  EXPECT_FALSE(parse_uuid("67e55044-10b1-426f-9247-bb680e5fe0c"));
  EXPECT_FALSE(parse_uuid("67e55044-10b1-426f-9247-bb680e5fe0cg"));
  EXPECT_FALSE(parse_uuid(""));
}

TEST(Text, TrimAndBlank) {
  // Trimming and blank checks follow the Unicode White_Space property, so the ideographic space
  // U+3000, the paragraph separator U+2029 and the no-break and wide spaces all count.
  EXPECT_EQ(trim_white_space("\u3000 a b\u2029\t"), "a b");
  EXPECT_TRUE(is_blank("\u00a0\u2000\u205f"));
  EXPECT_FALSE(is_blank("\u200b"));  // zero width space is not White_Space
  // Each invalid byte becomes U+FFFD (EF BF BD). A truncated three-byte sequence at the end
  // becomes a single replacement character, not one per byte.
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace sorvel
