// What a history entry keeps of a request's body, and the history's texts
// written once per entry.
#include <gtest/gtest.h>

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
  const std::size_t limit = kHistoryBodyLimit;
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
  for (const auto& c : cases) EXPECT_EQ(history_body_kept_length(c.text), c.kept) << c.name;
}

ApiRequest request_with_body(std::string raw) {
  ApiRequest r;
  r.id = kId;
  r.name = "Upload";
  r.method = HttpMethod::Post;
  r.url = "http://127.0.0.1/up";
  r.headers = {KeyValue{true, "X-A", "1", ""}, KeyValue{}};
  r.body.body_type = BodyType::RawText;
  r.body.raw = std::move(raw);
  return r;
}

TEST(HistoryBody, RequestForHistoryCutsOnlyLongBodies) {
  const std::string big(kHistoryBodyLimit + 10, 'b');
  struct Case {
    const char* name;
    std::string raw;
    std::string kept;
    std::optional<std::uint64_t> cut;
  } cases[] = {
      {"small body", "{\"a\":1}", "{\"a\":1}", std::nullopt},
      {"body at the limit", big.substr(0, kHistoryBodyLimit), big.substr(0, kHistoryBodyLimit), std::nullopt},
      {"long body", big, big.substr(0, kHistoryBodyLimit), big.size()},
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

// The whole history keeps kHistoryBodiesTotal bytes of body text at most:
// the newest entries keep theirs, older ones are cut (to nothing once the
// total is spent) and say how big their body was.
TEST(HistoryBody, WholeHistoryKeepsTheNewestBodiesUpToItsTotal) {
  constexpr std::size_t K = 1024;
  static_assert(kHistoryBodiesTotal == 256 * K && kHistoryBodyLimit == 256 * K);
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
    EXPECT_EQ(bound_history_bodies(history), c.changed) << c.name;
    ASSERT_EQ(history.size(), c.kept.size()) << c.name;
    for (std::size_t i = 0; i < history.size(); ++i) {
      EXPECT_EQ(history[i].request.body.raw.size(), c.kept[i].size) << c.name << " #" << i;
      EXPECT_EQ(history[i].cut_body_bytes, c.kept[i].cut) << c.name << " #" << i;
      EXPECT_EQ(history[i].status, 200) << c.name << " #" << i;
    }
    EXPECT_FALSE(bound_history_bodies(history)) << c.name;
  }
}

// ---- Texts ------------------------------------------------------------------

HistoryEntry entry_named(std::string name, std::int64_t second) {
  HistoryEntry h;
  h.id = new_uuid_v4();
  h.timestamp = LocalDateTime{1709647629 + second, 120'000'000, 3600};
  h.request = request_with_body("{\"name\":\"" + name + "\",\"note\":\"caf\xC3\xA9 \\\" \t\"}");
  h.request.name = std::move(name);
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
