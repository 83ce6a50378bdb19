// Folder-subtree selections and the re-rooting steps of a folder move.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "routes/collection_edit.hpp"

namespace sorvel {
namespace {

// Builds a bare ApiRequest whose id differs from others only in its last byte, so a test can give
// two requests the same id on purpose; every field besides id, name and folder_path keeps its
// default.
ApiRequest req(std::string name, FolderPath folder = {}, std::uint8_t id_byte = 1) {
  ApiRequest r;
  r.id.bytes[15] = id_byte;
  r.name = std::move(name);
  r.folder_path = std::move(folder);
  return r;
}

// Reduces a request list to its names in order, so a whole list can be compared against one
// expected vector.
std::vector<std::string> names(const std::vector<ApiRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.name);
  return out;
}

// request_folder_path takes a non-empty folder_path as it stands; with an empty one it reads the
// folder from the name, splitting only on a slash with a space on each side, trimming each piece,
// dropping empty pieces and treating the last piece as the leaf.
TEST(RequestFolderPath, FolderPathOrLegacyName) {
  struct Case {
    ApiRequest request;
    FolderPath expected;
  };
  // Worked case: "  Users  /  Admin / List" splits into "Users", "Admin" and "List" after
  // trimming; "List" is the leaf, so the folder is {"Users","Admin"}. "a/Leaf" has no spaced
  // separator, so it stays one piece and its folder is empty.
  const Case cases[] = {
      {req("Leaf", {"a", "b"}), {"a", "b"}},
      {req("x / y / Leaf", {"a"}), {"a"}},  // a set folder_path wins over the name
      {req("Users / Admin / List"), {"Users", "Admin"}},
      {req("  Users  /  Admin / List"), {"Users", "Admin"}},
      {req("a / Leaf"), {"a"}},
      {req("a/Leaf"), {}},
      {req("Leaf"), {}},
      {req(" / Leaf"), {}},        // one piece left after dropping the empty one
      {req("a /  / Leaf"), {"a"}},  // the empty middle piece is dropped
      {req("a / b / "), {"a"}},    // the trailing empty piece is dropped; "b" is the leaf
      {req("\xC2\xA0" "a\xE2\x80\x83 / Leaf"), {"a"}},  // Unicode White_Space trimmed
      {req(""), {}},
  };
  // Streaming the name labels a failing case with its input.
  for (const auto& c : cases) EXPECT_EQ(request_folder_path(c.request), c.expected) << c.request.name;
}

// folder_path_lies_under is a whole-segment prefix test: exact, case-sensitive and untrimmed, so
// "ab" and "a " are not under "a". An empty parent holds every path, the empty one included, while
// an empty path lies only under an empty parent.
TEST(FolderPathLiesUnder, SegmentPrefix) {
  struct Case {
    FolderPath path, parent;
    bool under;
  };
  const Case cases[] = {
      {{"a"}, {"a"}, true},          {{"a", "b"}, {"a"}, true},  {{}, {}, true},
      {{"a"}, {}, true},             {{"ab"}, {"a"}, false},     {{"A"}, {"a"}, false},
      {{"a "}, {"a"}, false},        {{"b", "a"}, {"a"}, false}, {{}, {"a"}, false},
      {{"a"}, {"a", "b"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(folder_path_lies_under(c.path, c.parent), c.under) << testing::PrintToString(c.path);
}

// remove_folder_paths_under drops every entry that lies under the parent, the parent itself
// included, and keeps the rest in their order; an empty parent empties the list, and a parent
// matching nothing leaves it unchanged.
TEST(ListEdits, RemoveFolderPathsUnder) {
  struct Case {
    FolderPath parent;
    std::vector<FolderPath> folders, left;
  };
  // The list mixes near misses for "a": a longer segment, another case, a trailing space and "a"
  // as a later segment, plus the empty path.
  const std::vector<FolderPath> all = {{"a"}, {"ab"}, {"a", "b"}, {"A"}, {"b", "a"}, {"a", "b", "c"}, {"a "}, {}};
  const Case cases[] = {
      {{"a"}, all, {{"ab"}, {"A"}, {"b", "a"}, {"a "}, {}}},
      {{"a", "b"}, all, {{"a"}, {"ab"}, {"A"}, {"b", "a"}, {"a "}, {}}},
      {{}, all, {}},
      {{"zzz"}, all, all},
  };
  for (const auto& c : cases) {
    auto folders = c.folders;
    remove_folder_paths_under(folders, c.parent);
    EXPECT_EQ(folders, c.left) << testing::PrintToString(c.parent);
  }
}

// remove_requests_under judges each request by request_folder_path, so the legacy name "a / b /
// r2" puts it under "a", "a/r3" stays at the root, and "a / b / r7" counts as folder "c" because
// its folder_path wins over its name.
TEST(ListEdits, RemoveRequestsUnder) {
  const std::vector<ApiRequest> requests = {
      req("r1", {"a", "b"}),  req("a / b / r2"), req("a/r3"), req("b / r4"),
      req("r5", {"ab"}),      req("r6"),          req("a / b / r7", {"c"}), req("r8", {"a"}),
  };
  struct Case {
    FolderPath parent;
    std::vector<std::string> left;
  };
  // An empty parent holds every request, so the last case removes all of them.
  const Case cases[] = {
      {{"a"}, {"a/r3", "b / r4", "r5", "r6", "a / b / r7"}},
      {{"a", "b"}, {"a/r3", "b / r4", "r5", "r6", "a / b / r7", "r8"}},
      {{"c"}, {"r1", "a / b / r2", "a/r3", "b / r4", "r5", "r6", "r8"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto list = requests;
    remove_requests_under(list, c.parent);
    EXPECT_EQ(names(list), c.left) << testing::PrintToString(c.parent);
  }
}

// remove_request_by_id removes every request carrying the id, not just the first; "x" and "z"
// share id byte 1, so the second step drops both.
TEST(ListEdits, RemoveById) {
  std::vector<ApiRequest> requests = {req("x", {}, 1), req("y", {}, 2), req("z", {}, 1)};
  struct Case {
    std::uint8_t id;
    std::vector<std::string> left;
  };
  const Case cases[] = {{9, {"x", "y", "z"}}, {1, {"y"}}, {2, {}}};
  for (const auto& c : cases) {  // each step works on what the previous one left
    Uuid id;
    id.bytes[15] = c.id;
    remove_request_by_id(requests, id);
    EXPECT_EQ(names(requests), c.left) << int(c.id);
  }

  // Ids alternate 8, 7, 8, 7, so removing 7 must drop entries 1 and 3; entry 3 also has status
  // 500, which shows the status does not keep an entry.
  std::vector<HistoryEntry> history(4);
  for (std::size_t i = 0; i < history.size(); ++i) history[i].id.bytes[0] = i % 2 ? 7 : 8;
  history[3].status = 500;
  Uuid seven;
  seven.bytes[0] = 7;
  remove_history_entry(history, seven);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id.bytes[0], 8);
  EXPECT_EQ(history[1].id.bytes[0], 8);
  Uuid none;
  none.bytes[0] = 1;
  // An id no entry carries leaves the history as it is.
  remove_history_entry(history, none);
  EXPECT_EQ(history.size(), 2u);
}

// last_request_in_folder finds the last index whose folder equals the given one exactly, legacy
// names included: for {"a"} it is 2 ("a / p2"), since p3 sits in {"a","b"} and a subfolder does
// not count. Another case, no match or an empty list give nullopt.
TEST(MoveSteps, LastRequestInFolder) {
  const std::vector<ApiRequest> requests = {req("p0", {"a"}), req("p1"), req("a / p2"), req("p3", {"a", "b"})};
  struct Case {
    FolderPath folder;
    std::optional<std::size_t> position;
  };
  const Case cases[] = {{{"a"}, 2}, {{}, 1}, {{"c"}, std::nullopt}, {{"a", "b"}, 3}, {{"A"}, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(last_request_in_folder(requests, c.folder), c.position) << testing::PrintToString(c.folder);
  EXPECT_EQ(last_request_in_folder({}, {}), std::nullopt);
}

// take_folder_path_under, for a folder under the moved one, appends new_root followed by the
// segments after the moved prefix and answers remove; any other folder is kept and nothing is
// appended. {"a","b","c","d"} becomes {"x","b","c","d"}.
TEST(MoveSteps, TakeFolderPathUnder) {
  const FolderPath moved = {"a", "b"};
  const FolderPath new_root = {"x", "b"};
  struct Case {
    FolderPath folder;
    MoveStep step;
    std::optional<FolderPath> taken;
  };
  const Case cases[] = {
      {{"a", "b"}, MoveStep::remove, FolderPath{"x", "b"}},
      {{"a", "b", "c"}, MoveStep::remove, FolderPath{"x", "b", "c"}},
      {{"a", "b", "c", "d"}, MoveStep::remove, FolderPath{"x", "b", "c", "d"}},
      {{"a"}, MoveStep::keep, std::nullopt},
      {{"a", "bc"}, MoveStep::keep, std::nullopt},
      {{}, MoveStep::keep, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<FolderPath> taken;
    EXPECT_EQ(take_folder_path_under(c.folder, moved, new_root, taken), c.step) << testing::PrintToString(c.folder);
    EXPECT_EQ(taken.empty() ? std::nullopt : std::optional(taken.front()), c.taken);
    // Each call appends at most one path, whatever the case.
    EXPECT_LE(taken.size(), 1u);
  }
}

// take_request_under applies the same rule to requests, with the folder read through
// request_folder_path: "a / b / c / Leaf" has folder {"a","b","c"} and its copy moves into
// {"x","b","c"}.
TEST(MoveSteps, TakeRequestUnder) {
  const FolderPath moved = {"a", "b"};
  const FolderPath new_root = {"x", "b"};
  struct Case {
    ApiRequest request;
    MoveStep step;
    FolderPath new_folder;  // of the copy, when taken
  };
  const Case cases[] = {
      {req("a / b / Leaf", {}, 3), MoveStep::remove, {"x", "b"}},
      {req("Leaf", {"a", "b", "c"}, 4), MoveStep::remove, {"x", "b", "c"}},
      {req("a / b / c / Leaf", {}, 5), MoveStep::remove, {"x", "b", "c"}},
      {req("Leaf", {"a"}, 6), MoveStep::keep, {}},
      {req("a / b / Leaf", {"z"}, 7), MoveStep::keep, {}},
      {req("a/b/Leaf", {}, 8), MoveStep::keep, {}},
  };
  for (const auto& c : cases) {
    std::vector<ApiRequest> taken;
    EXPECT_EQ(take_request_under(c.request, moved, new_root, taken), c.step) << c.request.name;
    if (c.step == MoveStep::keep) {
      EXPECT_TRUE(taken.empty());
      continue;
    }
    ASSERT_EQ(taken.size(), 1u);
    // Because the copy's folder_path is now set, request_folder_path reads the new folder from it
    // and ignores the folder text still left in the legacy name.
    ApiRequest expected = c.request;  // same id, same (legacy) name, everything else unchanged
    expected.folder_path = c.new_folder;
    EXPECT_EQ(taken[0], expected) << c.request.name;
  }
}

// The caller's loop shows the intended use: kept folders stay in source order, and taken ones are
// appended in the order met, so {"a","b","2"} lands before the moved root itself.
TEST(MoveSteps, WalkKeepsSourceOrder) {
  const std::vector<FolderPath> source = {{"a"}, {"a", "b", "2"}, {"q"}, {"a", "b"}, {"a", "b", "1"}};
  std::vector<FolderPath> kept, taken;
  for (const auto& f : source)
    if (take_folder_path_under(f, {"a", "b"}, {"t", "b"}, taken) == MoveStep::keep) kept.push_back(f);
  EXPECT_EQ(kept, (std::vector<FolderPath>{{"a"}, {"q"}}));
  EXPECT_EQ(taken, (std::vector<FolderPath>{{"t", "b", "2"}, {"t", "b"}, {"t", "b", "1"}}));
}

}  // namespace
}  // namespace sorvel
