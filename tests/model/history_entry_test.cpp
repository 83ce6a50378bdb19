// What a history entry keeps of a request's texts, and the history's texts
// written once per entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/blank_rows.hpp"
#include "model/history_entry.hpp"
#include "model/history_texts.hpp"
#include "model/json_write.hpp"
#include "model/record_readers.hpp"

namespace sorvel {
namespace {

const Uuid kId = parse_uuid("00000000-0000-4000-8000-000000000003").value();

TEST(HistoryBody, KeptLength) {
  const std::size_t limit = kHistoryEntryTextLimit;
  const std::string e_acute = "\xC3\xA9";       // 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;
  } cases[] = {
      {"empty", "", 0},
      {"short", "hello", 5},
      {"exactly the limit", std::string(limit, 'x'), limit},
      {"one byte over", std::string(limit + 1, 'x'), limit},
      {"60 MB", std::string(60u << 20, 'x'), limit},
      {"2-byte character across the limit", std::string(limit - 1, 'x') + e_acute + "tail", limit - 1},
      {"2-byte character ending at the limit", std::string(limit - 2, 'x') + e_acute + "tail", limit},
      {"3-byte character across the limit", std::string(limit - 2, 'x') + euro + "tail", limit - 2},
      {"4-byte character across the limit", std::string(limit - 3, 'x') + emoji + "tail", limit - 3},
      {"4-byte character ending at the limit", std::string(limit - 4, 'x') + emoji + "tail", limit},
  };
  for (const auto& c : cases) EXPECT_EQ(history_text_kept_length(c.text, limit), c.kept) << c.name;
}

// Its header has no value, so that its body is all its counted text.
ApiRequest request_with_body(std::string raw) {
  ApiRequest r;
  r.id = kId;
  r.name = "Upload";
  r.method = HttpMethod::Post;
  r.url = "http://127.0.0.1/up";
  r.headers = {KeyValue{true, "X-A", "", ""}, KeyValue{}};
  r.body.body_type = BodyType::RawText;
  r.body.raw = std::move(raw);
  return r;
}

TEST(HistoryBody, RequestForHistoryCutsOnlyLongBodies) {
  const std::string big(kHistoryEntryTextLimit + 10, 'b');
  struct Case {
    const char* name;
    std::string raw;
    std::string kept;
    std::optional<std::uint64_t> cut;
  } cases[] = {
      {"small body", "{\"a\":1}", "{\"a\":1}", std::nullopt},
      {"body at the limit", big.substr(0, kHistoryEntryTextLimit), big.substr(0, kHistoryEntryTextLimit),
       std::nullopt},
      {"long body", big, big.substr(0, kHistoryEntryTextLimit), big.size()},
  };
  for (const auto& c : cases) {
    const ApiRequest request = request_with_body(c.raw);
    HistoryRequest h = request_for_history(request);
    ApiRequest want = request_without_blank_rows(request);
    want.body.raw = c.kept;
    EXPECT_EQ(h.request, want) << c.name;
    EXPECT_EQ(h.cut_body_bytes, c.cut) << c.name;
  }
}

// The whole history keeps kHistoryTextsTotal bytes of text at most:
// the newest entries keep theirs, older ones are cut (to nothing once the
// total is spent) and say how big their body was.
TEST(HistoryBody, WholeHistoryKeepsTheNewestBodiesUpToItsTotal) {
  constexpr std::size_t K = 1024;
  static_assert(kHistoryTextsTotal == 256 * K && kHistoryEntryTextLimit == 256 * K);
  constexpr std::uint64_t kEarlierCut = 60u << 20;
  struct Body {
    std::size_t size;
    std::optional<std::uint64_t> cut;  // as recorded before
  };
  struct Case {
    const char* name;
    std::vector<Body> bodies;  // newest first
    std::vector<Body> kept;
    bool changed;
  } cases[] = {
      {"within the total", {{1 * K, {}}, {200 * K, {}}, {0, {}}}, {{1 * K, {}}, {200 * K, {}}, {0, {}}}, false},
      {"exactly the total", {{128 * K, {}}, {128 * K, {}}}, {{128 * K, {}}, {128 * K, {}}}, false},
      {"older bodies cut once the total is spent",
       {{1 * K, {}}, {300 * K, {}}, {300 * K, {}}, {1 * K, {}}},
       {{1 * K, {}}, {255 * K, 300 * K}, {0, 300 * K}, {0, 1 * K}},
       true},
      {"an entry cut before keeps the size it recorded",
       {{200 * K, {}}, {56 * K, kEarlierCut}, {10 * K, kEarlierCut}},
       {{200 * K, {}}, {56 * K, kEarlierCut}, {0, kEarlierCut}},
       true},
  };
  for (const auto& c : cases) {
    std::vector<HistoryEntry> history;
    for (const Body& b : c.bodies) {
      HistoryEntry entry;
      entry.request = request_with_body(std::string(b.size, 'z'));
      entry.cut_body_bytes = b.cut;
      entry.status = 200;
      history.push_back(std::move(entry));
    }
    EXPECT_EQ(bound_history_texts(history), c.changed) << c.name;
    ASSERT_EQ(history.size(), c.kept.size()) << c.name;
    for (std::size_t i = 0; i < history.size(); ++i) {
      EXPECT_EQ(history[i].request.body.raw.size(), c.kept[i].size) << c.name << " #" << i;
      EXPECT_EQ(history[i].cut_body_bytes, c.kept[i].cut) << c.name << " #" << i;
      EXPECT_EQ(history[i].status, 200) << c.name << " #" << i;
    }
    EXPECT_FALSE(bound_history_texts(history)) << c.name;
  }
}

// Every text the history keeps that a request can make big counts: the
// values of parameters and headers, the body text and the values of form
// rows, url-encoded and multipart (a file part's path is no text sent and
// stays whole). Each request is recorded as the send route does, after the
// ones before it; the history then keeps the newest first, cut to its total.
TEST(HistoryBody, EveryKindOfTextCountsTowardTheTotal) {
  constexpr std::size_t K = 1024;
  const std::string big(1'000'000, 'v');
  const std::string path = "/tmp/report.pdf";
  struct Case {
    const char* name;
    std::function<void(ApiRequest&)> fill;
  } kinds[] = {
      {"parameter value", [&](ApiRequest& r) { r.params = {KeyValue{true, "q", big, ""}}; }},
      {"header value", [&](ApiRequest& r) { r.headers = {KeyValue{true, "X-Big", big, ""}}; }},
      {"url-encoded value",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::FormUrlEncoded;
         r.body.url_encoded = {KeyValue{true, "a", "1", ""}, KeyValue{true, "note", big, ""}};
       }},
      {"multipart text value",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::Multipart;
         r.body.multipart = {FormField{true, "file", path, true}, FormField{true, "note", big, false}};
       }},
      {"body text", [&](ApiRequest& r) { r.body.raw = big; }},
  };
  auto texts_of = [](const ApiRequest& r) {
    std::vector<std::string> out;
    for (const auto& row : r.params) out.push_back(row.value);
    for (const auto& row : r.headers) out.push_back(row.value);
    out.push_back(r.body.raw);
    for (const auto& row : r.body.url_encoded) out.push_back(row.value);
    for (const auto& field : r.body.multipart) out.push_back(field.value);
    return out;
  };

  for (const Case& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ApiRequest request = request_with_body("");
    request.headers.clear();
    kind.fill(request);
    EXPECT_EQ(history_text_bytes(request), big.size() + (std::string_view(kind.name) == "url-encoded value"));

    // One entry on its own keeps the start of the text, up to its limit.
    HistoryRequest h = request_for_history(request);
    EXPECT_EQ(h.cut_body_bytes, history_text_bytes(request));
    EXPECT_EQ(history_text_bytes(h.request), kHistoryEntryTextLimit);
    const std::vector<std::string> sent = texts_of(request), kept = texts_of(h.request);
    ASSERT_EQ(kept.size(), sent.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(sent[i].starts_with(kept[i])) << i;
    for (const auto& field : h.request.body.multipart) {
      if (field.is_file) {
        EXPECT_EQ(field.value, path);
      }
    }
    ApiRequest rest = h.request, rest_sent = request_without_blank_rows(request);
    for (ApiRequest* r : {&rest, &rest_sent}) {
      for (auto& row : r->params) row.value.clear();
      for (auto& row : r->headers) row.value.clear();
      r->body.raw.clear();
      for (auto& row : r->body.url_encoded) row.value.clear();
      for (auto& field : r->body.multipart)
        if (!field.is_file) field.value.clear();
    }
    EXPECT_EQ(rest, rest_sent) << "only the counted texts are cut";

    // After a small send, the big one keeps what the small one left.
    std::vector<HistoryEntry> history(2);
    history[1].request = h.request;
    history[1].cut_body_bytes = h.cut_body_bytes;
    history[0].request = request_with_body(std::string(K, 's'));
    EXPECT_TRUE(bound_history_texts(history));
    EXPECT_EQ(history[0].request.body.raw.size(), K);
    EXPECT_EQ(history_text_bytes(history[1].request), kHistoryTextsTotal - K);
    EXPECT_EQ(history[1].cut_body_bytes, history_text_bytes(request));
  }

  // Big texts of every kind in one history: the newest entry keeps the
  // whole share, the older ones nothing of their big texts.
  std::vector<HistoryEntry> history;
  for (const Case& kind : kinds) {
    ApiRequest request = request_with_body("");
    kind.fill(request);
    HistoryRequest h = request_for_history(request);
    HistoryEntry entry;
    entry.request = std::move(h.request);
    entry.cut_body_bytes = h.cut_body_bytes;
    history.insert(history.begin(), std::move(entry));
    bound_history_texts(history);
  }
  std::size_t total = 0;
  for (const HistoryEntry& entry : history) total += history_text_bytes(entry.request);
  EXPECT_EQ(total, kHistoryTextsTotal);
  EXPECT_EQ(history_text_bytes(history[0].request), kHistoryTextsTotal);
  for (std::size_t i = 1; i < history.size(); ++i) EXPECT_EQ(history_text_bytes(history[i].request), 0u) << i;
}

// The sizes of the counted texts of `r` in the order it holds them: parameter
// values, header values, the body text, url-encoded values, multipart text
// values.
std::vector<std::size_t> text_sizes(const ApiRequest& r) {
  std::vector<std::size_t> out;
  for (const auto& row : r.params) out.push_back(row.value.size());
  for (const auto& row : r.headers) out.push_back(row.value.size());
  out.push_back(r.body.raw.size());
  for (const auto& row : r.body.url_encoded) out.push_back(row.value.size());
  for (const auto& field : r.body.multipart)
    if (!field.is_file) out.push_back(field.value.size());
  return out;
}

// What the send put on the wire is kept first; texts it did not send (the
// raw text left beside a form body, the form rows beside a raw one, disabled
// or unnamed rows) take what is left, and the cut size counts only what was
// sent.
TEST(HistoryBody, TextsNotSentAreCutFirst) {
  constexpr std::size_t K = 1024;
  const std::string stale(300 * K, 's');
  auto text = [](std::size_t n) { return std::string(n, 't'); };
  auto kv = [](bool on, std::string key, std::string value) { return KeyValue{on, std::move(key), std::move(value), ""}; };
  auto field = [](bool on, std::string key, std::string value) {
    return FormField{on, std::move(key), std::move(value), false};
  };
  struct Case {
    const char* name;
    std::function<void(ApiRequest&)> fill;
    std::vector<std::size_t> kept;  // text_sizes of the entry
    std::optional<std::uint64_t> cut;
  } cases[] = {
      {"multipart with the raw text from before the switch",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::Multipart;
         r.body.raw = stale;
         r.body.multipart = {FormField{true, "file", "/tmp/a.bin", true}, field(true, "note", text(K))};
       },
       {0, 255 * K, K},
       std::nullopt},
      {"raw text with the form rows from before the switch",
       [&](ApiRequest& r) {
         r.body.raw = text(K);
         r.body.url_encoded = {kv(true, "a", stale)};
         r.body.multipart = {field(true, "b", stale)};
       },
       {0, K, 255 * K, 0},
       std::nullopt},
      {"disabled and unnamed rows go before a sent body",
       [&](ApiRequest& r) {
         r.params = {kv(false, "off", stale), kv(true, "q", text(100 * K))};
         r.headers = {kv(true, " ", stale)};
         r.body.raw = text(200 * K);
       },
       {0, 100 * K, 0, 156 * K},
       300 * K},
      {"url-encoded rows, a disabled one and the raw text",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::FormUrlEncoded;
         r.body.raw = stale;
         r.body.url_encoded = {kv(true, "a", text(K)), kv(false, "b", stale), kv(true, "c", text(2 * K))};
       },
       {0, 253 * K, K, 0, 2 * K},
       std::nullopt},
      {"url-encoded rows sent beyond the limit",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::FormUrlEncoded;
         r.body.raw = stale;
         r.body.url_encoded = {kv(true, "a", stale), kv(true, "b", text(K))};
       },
       {0, 0, 256 * K, 0},
       301 * K},
      {"no body: its raw text was not sent",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::None;
         r.params = {kv(true, "q", text(K))};
         r.body.raw = stale;
       },
       {K, 0, 255 * K},
       std::nullopt},
      {"json body sent beside stale rows",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::Json;
         r.body.raw = stale;
         r.body.url_encoded = {kv(true, "a", text(K))};
       },
       {0, 256 * K, 0},
       300 * K},
  };
  for (const Case& c : cases) {
    ApiRequest request = request_with_body("");
    c.fill(request);
    const HistoryRequest h = request_for_history(request);
    EXPECT_EQ(text_sizes(h.request), c.kept) << c.name;
    EXPECT_EQ(h.cut_body_bytes, c.cut) << c.name;

    // Bounding the history alone keeps it as it is.
    std::vector<HistoryEntry> history(1);
    history[0].request = h.request;
    history[0].cut_body_bytes = h.cut_body_bytes;
    EXPECT_FALSE(bound_history_texts(history)) << c.name;
  }
}

// Across the history too: a newer entry's unsent text gives way to what an
// older entry sent.
TEST(HistoryBody, OlderSentTextsGoBeforeNewerUnsentOnes) {
  constexpr std::size_t K = 1024;
  std::vector<HistoryEntry> history(2);
  history[0].request = request_with_body(std::string(300 * K, 's'));
  history[0].request.body.body_type = BodyType::Multipart;
  history[0].request.body.multipart = {FormField{true, "note", std::string(K, 'n'), false}};
  history[1].request = request_with_body(std::string(100 * K, 'b'));
  EXPECT_TRUE(bound_history_texts(history));
  EXPECT_EQ(text_sizes(history[0].request), (std::vector<std::size_t>{0, 0, 155 * K, K}));
  EXPECT_EQ(text_sizes(history[1].request), (std::vector<std::size_t>{0, 0, 100 * K}));
  EXPECT_FALSE(history[0].cut_body_bytes);
  EXPECT_FALSE(history[1].cut_body_bytes);
}

// ---- Texts ------------------------------------------------------------------

HistoryEntry entry_named(std::string name, std::int64_t second) {
  HistoryEntry h;
  h.id = new_uuid_v4();
  h.timestamp = LocalDateTime{1709647629 + second, 120'000'000, 3600};
  h.request = request_with_body("{\"name\":\"" + name + "\",\"note\":\"caf\xC3\xA9 \\\" \t\"}");
  h.request.name = std::move(name);
  h.request.headers[0].value = "0123456789";
  append_blank_rows(h.request);
  h.status = 200;
  h.duration_ms = 12;
  h.size_bytes = 34;
  return h;
}

// The texts the writers make of a whole list, each entry written anew.
void expect_texts_of(const HistoryTexts& texts, const std::vector<HistoryEntry>& entries, const std::string& step) {
  EXPECT_EQ(texts.file_text(), history_to_pretty_json(history_without_blank_rows(entries)) + "\n") << step;
  std::string compact;
  CompactJsonWriter w(compact);
  write_history(entries, w);
  EXPECT_EQ(*texts.compact(), compact) << step;
}

TEST(HistoryTexts, SameBytesAsWritingTheWholeListAfterEveryChange) {
  HistoryTexts texts;
  std::vector<HistoryEntry> list;
  texts.sync(list);
  expect_texts_of(texts, list, "empty");

  for (int i = 0; i < 5; ++i) list.insert(list.begin(), entry_named("e" + std::to_string(i), i));
  list[2].cut_body_bytes = 70'000'000;
  texts.sync(list);
  expect_texts_of(texts, list, "five added");

  list.insert(list.begin(), entry_named("newest", 10));
  list.pop_back();
  texts.sync(list);
  expect_texts_of(texts, list, "one added, the oldest gone");

  list.erase(list.begin() + 2);
  texts.sync(list);
  expect_texts_of(texts, list, "one deleted in the middle");

  // Two entries of one id and time (a hand-made file): each keeps its own text.
  HistoryEntry twin = list[1];
  twin.request.name = "twin";
  list.insert(list.begin() + 2, twin);
  texts.sync(list);
  expect_texts_of(texts, list, "an entry with the id and time of another");

  // An entry already written whose body is cut later (newer entries took the share).
  list[1].request.body.raw.resize(3);
  list[1].cut_body_bytes = 70;
  texts.sync(list);
  expect_texts_of(texts, list, "one entry's body cut");

  list[3].request.headers[0].value.resize(2);
  list[3].cut_body_bytes = 10;
  texts.sync(list);
  expect_texts_of(texts, list, "one entry's header value cut");

  std::vector<HistoryEntry> other = {entry_named("other", 20), list[0]};
  texts.sync(other);
  expect_texts_of(texts, other, "another list");

  other.clear();
  texts.sync(other);
  expect_texts_of(texts, other, "cleared");
}

// The compact text handed to a reply stays as it was when the list changes later.
TEST(HistoryTexts, CompactTextOutlivesLaterChanges) {
  HistoryTexts texts;
  std::vector<HistoryEntry> list = {entry_named("a", 1)};
  texts.sync(list);
  const std::shared_ptr<const std::string> before = texts.compact();
  const std::string copy = *before;
  list.insert(list.begin(), entry_named("b", 2));
  texts.sync(list);
  EXPECT_EQ(*before, copy);
  EXPECT_NE(*texts.compact(), copy);
}

}  // namespace
}  // namespace sorvel
