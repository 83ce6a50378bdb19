// Reading the request and workspace records from text, bytes and parsed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/record_readers.hpp"
#include "model/uuid.hpp"

namespace sorvel {
namespace {

// Tests for reading request, history and workspace records from JSON text, bytes and parsed trees.
// Each record type is read through several entry points, and the error messages are compared
// exactly. Text and byte readers report a line and column, while the tree reader reports the same
// message without a position. The cases cover rejected and tolerated input: repeated keys, nulls,
// array forms, tagged authentication, enum spellings, number ranges, defaults and skipped keys.
// kId is a hyphenated lower-case UUID used as the id in nearly every input.
constexpr const char* kId = "6f1c2a4e-9b3d-4c5e-8f70-112233445566";

// Cuts the message at the first " at line ". If it is absent, find returns npos and substr keeps
// the whole message.
std::string strip_position(const std::string& message) { return message.substr(0, message.find(" at line ")); }

// The outcome of reading `input` as T from text, and from the tree that the
// same text parses into ("ok" on success).
template <class T>
std::string text_outcome(std::string_view input) {
  auto r = read_json_text_as<T>(input);
  return r ? "ok" : r.error();
}

// Parses the text into a tree first and then reads T from that tree. A parse failure gets a
// "parse: " prefix, so it can never equal an expected read outcome.
template <class T>
std::string value_outcome(std::string_view input) {
  auto tree = parse_json_text(input);
  if (!tree) return "parse: " + tree.error();
  auto r = read_json_value_as<T>(*tree);
  return r ? "ok" : r.error();
}

// Builds the smallest request the tests treat as valid, with `extra` inserted before the closing
// brace, so `extra` must begin with a comma. req("") is 81 characters long, so the first character
// of `extra` sits at column 81.
std::string req(const std::string& extra) {
  return std::string(R"({"id":")") + kId + R"(","name":"n","method":"GET","url":"u")" + extra + "}";
}

// One input with two expected outcomes: one for text and bytes, and one for the tree path.
struct Case {
  const char* label;
  std::string input;
  std::string text;   // outcome from text (message with position)
  std::string value;  // outcome from a parsed value; "same" = text outcome without its position
};

// Reads every case three ways. Text and bytes must give the identical string, position included.
// The tree reading is checked against its own expectation.
template <class T>
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(text_outcome<T>(c.input), c.text) << c.label << " (text)";
    // The same characters are handed to the byte reader. This shows that the byte reader agrees
    // with the text reader on both success and message.
    auto bytes = read_json_bytes_as<T>(c.input);
    EXPECT_EQ(bytes ? std::string("ok") : bytes.error(), c.text) << c.label << " (bytes)";
    // "same" means the tree reader fails the same way without the position. A literal value is
    // used where the tree path behaves differently, for example when it accepts repeated keys or
    // reports a different message for extra array elements.
    std::string expected_value = c.value == "same" ? strip_position(c.text) : c.value;
    EXPECT_EQ(value_outcome<T>(c.input), expected_value) << c.label << " (value)";
  }
}

// The text readers reject a repeated key at the repeated key itself. In the first case, the second
// "enabled" ends with its closing quote at column 47. Trees have already collapsed repeats, so the
// tree reader sees only the last value.
TEST(RecordReaders, RepeatedKeysFailInTextAndTakeTheLastValueInTrees) {
  run_cases<KeyValue>({
      {"row enabled twice", R"({"enabled":true,"key":"a","value":"b","enabled":false})",
       "duplicate field `enabled` at line 1 column 47", "ok"},
  });
  // For "request name twice", the repeated "name" occupies columns 82 to 87 after req's
  // 81-character prefix, which gives column 87. In "auth type twice", the tree keeps "basic", so
  // the bearer-style token does not satisfy it and `username` is reported missing.
  run_cases<ApiRequest>({
      {"request name twice", req(R"(,"name":"second")"), "duplicate field `name` at line 1 column 87", "ok"},
      {"auth token twice", req(R"(,"auth":{"type":"bearer","token":"a","token":"b"})"),
       "duplicate field `token` at line 1 column 129", "ok"},
      {"auth type twice", req(R"(,"auth":{"type":"bearer","type":"basic","token":"t"})"),
       "duplicate field `type` at line 1 column 111", "missing field `username`"},
  });
  // Both repeats at once confirm that the last value wins: name becomes "second" and the bearer
  // token becomes "b".
  auto tree = parse_json_text(req(R"(,"name":"second","auth":{"type":"bearer","token":"a","token":"b"})"));
  ASSERT_TRUE(tree);
  auto r = read_json_value_as<ApiRequest>(*tree);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "second");
  EXPECT_EQ(r->auth, AuthConfig(AuthBearer{"b"}));
}

// Null is accepted only for the optional refresh id. Fields that merely have defaults, such as
// folder_path, body, auth, the row flags and descriptions, still reject an explicit null. An empty
// refresh-id string is not treated as absent and fails UUID parsing with length 0.
TEST(RecordReaders, NullOnlyForOptionalFields) {
  run_cases<ApiRequest>({
      {"refresh id null", req(R"(,"on_401_refresh_request_id":null)"), "ok", "ok"},
      {"folder_path null", req(R"(,"folder_path":null)"),
       "invalid type: null, expected a sequence at line 1 column 99", "same"},
      {"body null", req(R"(,"body":null)"), "invalid type: null, expected struct RequestBody at line 1 column 92",
       "same"},
      {"auth null", req(R"(,"auth":null)"),
       "invalid type: null, expected internally tagged enum AuthConfig at line 1 column 92", "same"},
      {"enabled null", req(R"(,"params":[{"enabled":null,"key":"a","value":"b"}])"),
       "invalid type: null, expected a boolean at line 1 column 106", "same"},
      {"description null", req(R"(,"headers":[{"key":"a","value":"b","description":null}])"),
       "invalid type: null, expected a string at line 1 column 133", "same"},
      {"url_encoded null", req(R"(,"body":{"url_encoded":null})"),
       "invalid type: null, expected a sequence at line 1 column 107", "same"},
      {"refresh id empty", req(R"(,"on_401_refresh_request_id":"")"),
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 0 at line 1 column 111",
       "same"},
      {"id as a number", R"({"id":5,"name":"n","method":"GET","url":"u"})",
       "invalid type: integer `5`, expected a formatted UUID string at line 1 column 7", "same"},
  });
  // A null refresh id reads as an empty optional, not as a default UUID.
  auto r = read_json_text_as<ApiRequest>(req(R"(,"on_401_refresh_request_id":null)"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->on_401_refresh_request_id);
}

// Records may also be given as positional arrays. A KeyValue needs at least three elements and
// accepts four. With five elements, text reading stops at the fifth with "trailing characters",
// while the tree reader gives its own length message.
TEST(RecordReaders, ArrayForms) {
  run_cases<KeyValue>({
      {"empty", "[]", "invalid length 1, expected struct KeyValue with 4 elements at line 1 column 2", "same"},
      {"one", "[true]", "invalid length 1, expected struct KeyValue with 4 elements at line 1 column 6", "same"},
      {"two", R"([true,"a"])", "invalid length 2, expected struct KeyValue with 4 elements at line 1 column 10",
       "same"},
      {"three", R"([true,"a","b"])", "ok", "ok"},
      {"four", R"([true,"a","b","d"])", "ok", "ok"},
      {"five", R"([true,"a","b","d","x"])", "trailing characters at line 1 column 19",
       "invalid length 5, expected fewer elements in array"},
      {"first not a boolean", R"(["a","b"])", "invalid type: string \"a\", expected a boolean at line 1 column 4",
       "same"},
  });
  // A ResponseExtractor array needs four of its five elements. Two or three elements fail with the
  // length found.
  run_cases<ResponseExtractor>({
      {"empty", "[]", "invalid length 2, expected struct ResponseExtractor with 5 elements at line 1 column 2",
       "same"},
      {"source only", R"([true,"header"])",
       "invalid length 2, expected struct ResponseExtractor with 5 elements at line 1 column 15", "same"},
      {"path only", R"([true,"header","p"])",
       "invalid length 3, expected struct ResponseExtractor with 5 elements at line 1 column 19", "same"},
      {"four", R"([true,"header","p","v"])", "ok", "ok"},
  });
  // Every RequestBody field can default, so even an empty array reads successfully. Five elements
  // is one too many.
  run_cases<RequestBody>({
      {"empty body array", "[]", "ok", "ok"},
      {"body type only", R"(["json"])", "ok", "ok"},
      {"body too long", R"(["json","",[],[],1])", "trailing characters at line 1 column 18",
       "invalid length 5, expected fewer elements in array"},
  });
  // The id wrapped in quotes so it can be spliced into array inputs as a JSON string.
  const std::string id = std::string("\"") + kId + "\"";
  // Five elements, in the order id, name, folder path, method and url, are the fewest accepted.
  // The remaining six of the eleven fall back to defaults, and twelve elements is too many.
  run_cases<ApiRequest>({
      {"0", "[]", "invalid length 0, expected struct ApiRequest with 11 elements at line 1 column 2", "same"},
      {"1", "[" + id + "]", "invalid length 1, expected struct ApiRequest with 11 elements at line 1 column 40", "same"},
      {"2", "[" + id + R"(,"n"])", "invalid length 3, expected struct ApiRequest with 11 elements at line 1 column 44",
       "same"},
      {"4", "[" + id + R"(,"n",[],"POST"])",
       "invalid length 4, expected struct ApiRequest with 11 elements at line 1 column 54", "same"},
      {"5", "[" + id + R"(,"n",[],"POST","u"])", "ok", "ok"},
      {"12", "[" + id + R"(,"n",[],"POST","u",[],[],{"type":"none"},{},[],null,1])",
       "trailing characters at line 1 column 92", "invalid length 12, expected fewer elements in array"},
  });
  // Checks that the defaults filled in for a five-element array are the default body and no
  // authentication.
  auto five = read_json_text_as<ApiRequest>("[" + id + R"(,"n",[],"POST","u"])");
  ASSERT_TRUE(five);
  EXPECT_EQ(five->method, HttpMethod::Post);
  EXPECT_EQ(five->body, request_body_default());
  EXPECT_EQ(five->auth, AuthConfig(AuthNone{}));
}

// Auth is an object tagged by "type", or an array whose first element is the tag. Case by case:
// the tag may come after the members, "none" ignores extra members, and tags must match exactly in
// lower case. For api_key, add_to takes either a lower-case string or a single-key map whose value
// is null or an empty map.
TEST(RecordReaders, Authentication) {
  // Wraps an auth value into a request. Because req adds the fixed prefix, auth errors land at
  // columns past 81.
  auto auth = [](const std::string& a) { return req(",\"auth\":" + a); };
  run_cases<ApiRequest>({
      {"type last", auth(R"({"token":"t","type":"bearer"})"), "ok", "ok"},
      {"none drops members", auth(R"({"type":"none","token":"t"})"), "ok", "ok"},
      {"add_to as map with null", auth(R"({"type":"api_key","key":"k","value":"v","add_to":{"query":null}})"), "ok",
       "ok"},
      {"add_to as map with empty map", auth(R"({"type":"api_key","key":"k","value":"v","add_to":{"query":{}}})"), "ok",
       "ok"},
      {"add_to empty map", auth(R"({"type":"api_key","key":"k","value":"v","add_to":{}})"),
       "invalid value: map, expected map with a single key at line 1 column 140", "same"},
      {"add_to two keys", auth(R"({"type":"api_key","key":"k","value":"v","add_to":{"query":null,"header":null}})"),
       "invalid value: map, expected map with a single key at line 1 column 166", "same"},
      {"add_to capitals", auth(R"({"type":"api_key","key":"k","value":"v","add_to":"QUERY"})"),
       "unknown variant `QUERY`, expected `header` or `query` at line 1 column 145", "same"},
      {"add_to map with a value", auth(R"({"type":"api_key","key":"k","value":"v","add_to":{"query":1}})"),
       "invalid type: integer `1`, expected unit at line 1 column 149", "same"},
      {"add_to number", auth(R"({"type":"api_key","key":"k","value":"v","add_to":1})"),
       "invalid type: integer `1`, expected string or map at line 1 column 139", "same"},
      {"tag capitals", auth(R"({"type":"Bearer","token":"t"})"),
       "unknown variant `Bearer`, expected one of `none`, `bearer`, `basic`, `api_key` at line 1 column 104", "same"},
      {"tag not a string", auth(R"({"type":0})"),
       "invalid type: integer `0`, expected variant identifier at line 1 column 97", "same"},
      {"no tag", auth(R"({"token":"t"})"), "missing field `type` at line 1 column 101", "same"},
      {"bearer without token", auth(R"({"type":"bearer"})"), "missing field `token` at line 1 column 105", "same"},
      {"basic without password", auth(R"({"type":"basic","username":"u"})"),
       "missing field `password` at line 1 column 119", "same"},
      {"api key without key and value", auth(R"({"type":"api_key"})"), "missing field `key` at line 1 column 106",
       "same"},
      {"bare string", auth(R"("none")"),
       "invalid type: string \"none\", expected internally tagged enum AuthConfig at line 1 column 94", "same"},
      {"array bearer", auth(R"(["bearer","t"])"), "ok", "ok"},
      {"array api key of two", auth(R"(["api_key","k","v"])"), "ok", "ok"},
      {"array none", auth(R"(["none"])"), "ok", "ok"},
      {"array empty", auth("[]"), "missing field `type` at line 1 column 90", "same"},
      {"array none and more", auth(R"(["none",1])"),
       "invalid length 1, expected 0 elements in sequence at line 1 column 98", "same"},
      {"array bearer too long", auth(R"(["bearer","a","b"])"),
       "invalid length 2, expected 1 element in sequence at line 1 column 106", "same"},
      {"array api key too short", auth(R"(["api_key","k"])"),
       "invalid length 1, expected struct variant AuthConfig::ApiKey with 3 elements at line 1 column 103", "same"},
  });
  // An auth input paired with the configuration it must read to.
  struct Expect {
    std::string auth;
    AuthConfig config;
  };
  // api_key without add_to defaults to Header. basic ignores a stray token, and the fourth array
  // element of api_key selects add_to.
  const std::vector<Expect> expects = {
      {R"({"token":"t","type":"bearer"})", AuthBearer{"t"}},
      {R"({"type":"basic","username":"u","password":"p","token":"x"})", AuthBasic{"u", "p"}},
      {R"({"type":"api_key","key":"k","value":"v"})", AuthApiKey{"k", "v", AddTo::Header}},
      {R"({"type":"api_key","key":"k","value":"v","add_to":{"query":{}}})", AuthApiKey{"k", "v", AddTo::Query}},
      {R"(["api_key","k","v","query"])", AuthApiKey{"k", "v", AddTo::Query}},
      {R"({"type":"none","token":"t"})", AuthNone{}},
  };
  for (const auto& e : expects) {
    auto r = read_json_text_as<ApiRequest>(auth(e.auth));
    ASSERT_TRUE(r) << e.auth << ": " << r.error();
    EXPECT_EQ(r->auth, e.config) << e.auth;
  }
}

// Every accepted textual form must read to the same Uuid as kId: upper-case hex, 32 digits without
// hyphens, braces, or a urn:uuid prefix in either case.
TEST(RecordReaders, UuidTextForms) {
  const Uuid expected = *parse_uuid(kId);
  const std::vector<std::string> forms = {
      "6F1C2A4E-9B3D-4C5E-8F70-112233445566", "6f1c2a4e9b3d4c5e8f70112233445566",
      "{6f1c2a4e-9b3d-4c5e-8f70-112233445566}", "urn:uuid:6f1c2a4e-9b3d-4c5e-8f70-112233445566",
      "URN:UUID:6f1c2a4e-9b3d-4c5e-8f70-112233445566"};
  for (const auto& form : forms) {
    auto r = read_json_text_as<Environment>(R"({"id":")" + form + R"(","name":"e"})");
    ASSERT_TRUE(r) << form << ": " << r.error();
    EXPECT_EQ(r->id, expected) << form;
  }
  // One digit short, or a non-hex character. Only the message prefix is checked, via rfind at
  // position 0.
  const std::vector<std::string> bad = {"6f1c2a4e-9b3d-4c5e-8f70-11223344556", "6g1c2a4e-9b3d-4c5e-8f70-112233445566"};
  for (const auto& form : bad) {
    auto r = read_json_text_as<Environment>(R"({"id":")" + form + R"(","name":"e"})");
    ASSERT_FALSE(r) << form;
    EXPECT_EQ(r.error().rfind("UUID parsing failed: ", 0), 0u) << r.error();
  }
}

// HTTP method names match upper case only. A unit variant may also be written as a single-key map
// whose value is null. For empty maps, two-key maps and null, the text reader gives "expected
// value" at the closing brace or the null, while the tree reader names the actual problem.
TEST(RecordReaders, Enumerations) {
  run_cases<ApiRequest>({
      {"lower-case method", R"({"id":")" + std::string(kId) + R"(","name":"n","method":"get","url":"u"})",
       "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`, `SSE`, "
       "`WS` at line 1 column 70",
       "same"},
      {"method as one-key map", R"({"id":")" + std::string(kId) + R"(","name":"n","method":{"GET":null},"url":"u"})",
       "ok", "ok"},
      {"map value not null", R"({"id":")" + std::string(kId) + R"(","name":"n","method":{"GET":1},"url":"u"})",
       "invalid type: integer `1`, expected unit at line 1 column 73", "same"},
      {"empty map", R"({"id":")" + std::string(kId) + R"(","name":"n","method":{},"url":"u"})",
       "expected value at line 1 column 67", "invalid value: map, expected map with a single key"},
      {"two-key map", R"({"id":")" + std::string(kId) + R"(","name":"n","method":{"GET":null,"PUT":null},"url":"u"})",
       "expected value at line 1 column 76", "invalid value: map, expected map with a single key"},
      {"method null", R"({"id":")" + std::string(kId) + R"(","name":"n","method":null,"url":"u"})",
       "expected value at line 1 column 66", "invalid type: null, expected string or map"},
      {"capital body type", req(R"(,"body":{"body_type":"JSON"})"),
       "unknown variant `JSON`, expected one of `none`, `json`, `form_url_encoded`, `multipart`, `raw_text` at line 1 "
       "column 107",
       "same"},
      {"unknown source", req(R"(,"extractors":[{"source":"cookie","path":"p","variable":"v"}])"),
       "unknown variant `cookie`, expected one of `body`, `header`, `status` at line 1 column 113", "same"},
  });
}

// History is a JSON array of entries. `entry` wraps one object and appends `tail` after its
// request member.
TEST(RecordReaders, HistoryEntries) {
  auto entry = [](const std::string& tail) {
    return std::string(R"([{"id":")") + kId + R"(","timestamp":"2024-05-01T10:20:30.120+07:00","request":)" +
           req("") + tail + "}]";
  };
  const std::string max128 = "340282366920938463463374607431768211455";
  auto r = history_from_json_text(entry(R"(,"status":200,"duration_ms":)" + max128 + R"(,"size_bytes":5)"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].duration_ms, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ((*r)[0].status, std::uint16_t{200});
  EXPECT_EQ((*r)[0].size_bytes, std::uint64_t{5});
  // The timestamp keeps its fraction: .120 seconds becomes 120'000'000 nanoseconds.
  EXPECT_EQ((*r)[0].timestamp, to_local(1714533630, 120'000'000));

  struct HCase {
    const char* label;
    std::string tail;
    std::string outcome;
  };
  // status, duration_ms and size_bytes may each be null or absent, which models a send that
  // produced no response. Out-of-range numbers fail. A size one past the 64-bit maximum is read as
  // floating point, so its message shows the rounded float.
  const std::vector<HCase> cases = {
      {"failed send with nulls", R"(,"status":null,"duration_ms":null,"size_bytes":null)", "ok"},
      {"failed send without keys", "", "ok"},
      {"duration -1", R"(,"duration_ms":-1)", "number out of range at line 1 column 198"},
      {"duration 2^128", R"(,"duration_ms":340282366920938463463374607431768211456)",
       "number out of range at line 1 column 235"},
      {"status 70000", R"(,"status":70000)", "invalid value: integer `70000`, expected u16 at line 1 column 196"},
      {"status -1", R"(,"status":-1)", "invalid value: integer `-1`, expected u16 at line 1 column 193"},
      {"status 200.0", R"(,"status":200.0)", "invalid type: floating point `200.0`, expected u16 at line 1 column 196"},
      {"size too large", R"(,"size_bytes":18446744073709551616)",
       "invalid type: floating point `18446744073709552000.0`, expected usize at line 1 column 215"},
      {"cut body size", R"(,"status":200,"duration_ms":1,"size_bytes":2,"cut_body_bytes":62914560)", "ok"},
      {"cut body size null", R"(,"cut_body_bytes":null)", "ok"},
      {"cut body size negative", R"(,"cut_body_bytes":-1)",
       "invalid value: integer `-1`, expected usize at line 1 column 201"},
  };
  for (const auto& c : cases) {
    auto h = history_from_json_text(entry(c.tail));
    EXPECT_EQ(h ? std::string("ok") : h.error(), c.outcome) << c.label;
  }
  // Absent keys leave all four optional fields empty rather than zero.
  auto failed = history_from_json_text(entry(""));
  ASSERT_TRUE(failed);
  EXPECT_FALSE((*failed)[0].status || (*failed)[0].duration_ms || (*failed)[0].size_bytes);
  EXPECT_FALSE((*failed)[0].cut_body_bytes);
  // cut_body_bytes given alone is kept as that exact value.
  auto cut = history_from_json_text(entry(R"(,"cut_body_bytes":62914560)"));
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)[0].cut_body_bytes, std::uint64_t{62914560});

  const std::string ts = R"("2024-05-01T10:20:30Z")";
  // The array form of an entry takes exactly six elements. Bad or non-string timestamps and a
  // missing timestamp fail with the messages shown.
  const std::vector<HCase> arrays = {
      {"five elements", std::string("[[\"") + kId + "\"," + ts + "," + req("") + ",null,null]]",
       "invalid length 5, expected struct HistoryEntry with 6 elements at line 1 column 156"},
      {"six elements", std::string("[[\"") + kId + "\"," + ts + "," + req("") + ",null,null,null]]", "ok"},
      // The size of a body kept cut is a key of the object form only.
      {"seven elements", std::string("[[\"") + kId + "\"," + ts + "," + req("") + ",null,null,null,5]]",
       "trailing characters at line 1 column 162"},
      {"bad timestamp", std::string(R"([{"id":")") + kId + R"(","timestamp":"yesterday","request":)" + req("") + "}]",
       "input contains invalid characters at line 1 column 69"},
      {"timestamp not a string", std::string(R"([{"id":")") + kId + R"(","timestamp":5,"request":)" + req("") + "}]",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 59"},
      {"missing timestamp", std::string(R"([{"id":")") + kId + R"("}])",
       "missing field `timestamp` at line 1 column 46"},
  };
  for (const auto& c : arrays) {
    auto h = history_from_json_text(c.tail);
    EXPECT_EQ(h ? std::string("ok") : h.error(), c.outcome) << c.label;
  }
}

// An empty object gives default preferences. active_tab_idx accepts the 64-bit maximum unchanged.
// A tab holding only a request defaults to no collection, not dirty, and the "params" and "body"
// sub-tabs.
TEST(RecordReaders, WorkspaceCollectionsAndEnvironments) {
  auto prefs = workspace_prefs_from_json_text("{}");
  ASSERT_TRUE(prefs);
  EXPECT_EQ(*prefs, WorkspacePrefs{});
  auto tabs = workspace_prefs_from_json_text(R"({"active_env_id":null,"open_tabs":[{"request":)" + req("") +
                                             R"(}],"active_tab_idx":18446744073709551615})");
  ASSERT_TRUE(tabs) << tabs.error();
  ASSERT_EQ(tabs->open_tabs.size(), 1u);
  EXPECT_FALSE(tabs->active_env_id);
  EXPECT_EQ(tabs->active_tab_idx, 18446744073709551615ULL);
  EXPECT_FALSE(tabs->open_tabs[0].collection_id);
  EXPECT_FALSE(tabs->open_tabs[0].dirty);
  EXPECT_EQ(tabs->open_tabs[0].req_sub_tab, "params");
  EXPECT_EQ(tabs->open_tabs[0].resp_sub_tab, "body");

  // description, folders and requests default to empty, and the given file_stem still leaves the
  // field empty.
  auto col = collection_from_json_text(std::string(R"({"id":")") + kId + R"(","name":"c","file_stem":"x"})");
  ASSERT_TRUE(col) << col.error();
  EXPECT_TRUE(col->description.empty() && col->folders.empty() && col->requests.empty());
  EXPECT_FALSE(col->file_stem);

  // In "third request fails", each request from req spans 81 columns, so the third element's empty
  // object closes at column 234. That is where the missing `id` is reported, inside the nested
  // record.
  run_cases<Collection>({
      {"no name", std::string(R"({"id":")") + kId + R"("})", "missing field `name` at line 1 column 45", "same"},
      {"nothing", "{}", "missing field `id` at line 1 column 2", "same"},
      {"third request fails",
       std::string(R"({"id":")") + kId + R"(","name":"c","requests":[)" + req("") + "," + req("") + ",{}]}",
       "missing field `id` at line 1 column 234", "same"},
  });
  // An environment array of id and name is enough, because variables default. A null variables
  // field is rejected.
  run_cases<Environment>({
      {"array of id and name", std::string("[\"") + kId + R"(","e"])", "ok", "ok"},
      {"array of id", std::string("[\"") + kId + "\"]",
       "invalid length 1, expected struct Environment with 3 elements at line 1 column 40", "same"},
      {"variables null", std::string(R"({"id":")") + kId + R"(","name":"e","variables":null})",
       "invalid type: null, expected a sequence at line 1 column 72", "same"},
      {"variable array too short", std::string(R"({"id":")") + kId + R"(","name":"e","variables":[[]]})",
       "invalid length 1, expected struct EnvVar with 4 elements at line 1 column 71", "same"},
  });
  // Whitespace after the object is accepted by the byte reader. A variable given only key and
  // value gets true for its first flag and false for its last.
  auto env = environment_from_json_bytes(std::string(R"({"id":")") + kId +
                                         R"(","name":"e","variables":[{"key":"k","value":"v"}]} )");
  ASSERT_TRUE(env) << env.error();
  ASSERT_EQ(env->variables.size(), 1u);
  EXPECT_EQ(env->variables[0], (EnvVar{true, "k", "v", false}));

  // Keys match field names exactly; other keys ("file_stem" too) are skipped.
  auto c = collection_from_json_text(std::string(R"({"id":")") + kId +
                                     R"(","name":"c","folders":[["a"]],"file_stem":"x"})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->folders, (std::vector<FolderPath>{{"a"}}));
  EXPECT_EQ(c->file_stem, std::nullopt);
  // A present refresh id is read as the same UUID that parse_uuid gives for kId.
  auto refresh = read_json_text_as<ApiRequest>(req(R"(,"on_401_refresh_request_id":")" + std::string(kId) + "\""));
  ASSERT_TRUE(refresh) << refresh.error();
  EXPECT_EQ(refresh->on_401_refresh_request_id, parse_uuid(kId).value());
  // "Secret" differs in case from the field, so it is skipped and secret stays false.
  auto extractor = read_json_text_as<ResponseExtractor>(R"({"path":"$","variable":"v","Secret":true})");
  ASSERT_TRUE(extractor) << extractor.error();
  EXPECT_FALSE(extractor->secret);
  // A given resp_sub_tab replaces the "body" default.
  auto tab = read_json_text_as<SavedWorkspaceTab>("{\"request\":" + req("") + R"(,"resp_sub_tab":"headers"})");
  ASSERT_TRUE(tab) << tab.error();
  EXPECT_EQ(tab->resp_sub_tab, "headers");
}

// Values are kept as written: spaces and empty strings in the folder path, duplicate header keys,
// a disabled row, and an empty extractor path. An empty body object equals the default body, and
// the unknown nested "note" key is skipped.
TEST(RecordReaders, ReadsChangeNothing) {
  auto r = read_json_text_as<ApiRequest>(
      req(R"(,"folder_path":[" a ",""],"headers":[{"key":"X","value":"1"},{"key":"X","value":"2","enabled":false},)"
          R"({"key":" ","value":""}],"body":{},"extractors":[{"path":"","variable":"v"}],"note":{"a":[1,{"b":null}]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->folder_path, (FolderPath{" a ", ""}));
  ASSERT_EQ(r->headers.size(), 3u);
  EXPECT_FALSE(r->headers[1].enabled);
  EXPECT_EQ(r->body, RequestBody{});
  ASSERT_EQ(r->extractors.size(), 1u);
  // The extractor's unspecified fields take their defaults: the first flag true, the source Body
  // and secret false.
  EXPECT_EQ(r->extractors[0], (ResponseExtractor{true, ExtractorSource::Body, "", "v", false}));
  EXPECT_TRUE(r->params.empty());
}

}  // namespace
}  // namespace sorvel
