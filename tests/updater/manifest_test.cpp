// Reading the update manifest and judging it for this version and platform.
#include <gtest/gtest.h>

#include "updater/manifest.hpp"
#include "updater/update_settings.hpp"

namespace sorvel {
namespace {

// Checks both manifest forms and that unknown nested keys such as "extra" are accepted.
// min_supported_version keeps its padding when read. A platform entry given as an array takes url
// then sha256 by position, and size_bytes stays 0 when not given.
TEST(UpdateManifest, ReadsObjectAndArrayForms) {
  auto m = update_manifest_from_json_bytes(R"({"app":"sorvel","version":"0.6.0","min_supported_version":" 0.6.0 ",
    "published_at":"2026-01-02","notes_en":"New","notes_vi":"Mới","extra":{"x":[1,null]},
    "platforms":{"linux_x86_64":{"url":"https://u/a","sha256":"AB","size_bytes":12},
                 "macos_arm64":["https://u/b","cd"],
                 "linux_x86_64":{"url":"https://u/last","sha256":"EF"}}} )");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.6.0");
  EXPECT_EQ(m->min_supported_version, " 0.6.0 ");
  EXPECT_EQ(m->notes_vi, "Mới");
  // There are only two entries because the second "linux_x86_64" replaces the first whole rather
  // than merging with it, so its size_bytes of 12 is lost and reads 0.
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms.at("linux_x86_64"), (PlatformAsset{"https://u/last", "EF", 0})) << "a repeated key keeps the last";
  EXPECT_EQ(m->platforms.at("macos_arm64"), (PlatformAsset{"https://u/b", "cd", 0}));

  // At the top level an array is read by position: here the second element becomes the version,
  // and no platforms follow, so the map is empty.
  auto a = update_manifest_from_json_bytes(R"(["", "1.0.0"])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->version, "1.0.0");
  EXPECT_TRUE(a->platforms.empty());

  // 18446744073709551615 is the largest 64-bit unsigned value, and it is kept exactly.
  auto p = update_manifest_from_json_bytes(
      R"({"version":"1","platforms":{"k":{"url":"u","sha256":"s","size_bytes":18446744073709551615}}})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->platforms.at("k").size_bytes, 18446744073709551615ull);
}

TEST(UpdateManifest, RefusesMalformedManifests) {
  // Each text must fail. A repeated key fails at the top level and inside an entry, unlike a
  // repeated platform key. Every platform entry is checked, even one not for this platform. Sizes
  // must be whole and not negative, and empty input, "null" and an empty array fail too.
  const char* cases[] = {
      R"({"app":"a"})",                                                     // no version
      R"({"version":"1","version":"2"})",                                   // a key twice
      R"({"version":"1","notes_en":null})",                                 // null text
      R"({"version":1})",                                                   // not a string
      R"({"version":"1"} x)",                                               // trailing text
      R"({"version":"1","platforms":{"other_os":{"sha256":"x"}}})",         // another platform's bad entry
      R"({"version":"1","platforms":{"k":{"url":"u","sha256":"s","size_bytes":-1}}})",
      R"({"version":"1","platforms":{"k":{"url":"u","sha256":"s","size_bytes":1.5}}})",
      R"({"version":"1","platforms":{"k":{"url":"u","url":"v","sha256":"s"}}})",
      R"({"version":"1","platforms":[]})",                                  // not a map
      R"({"version":"1","platforms":{"k":["u"]}})",                         // array form stops too early
      R"([])",
      "",
      "null",
  };
  for (const char* text : cases) EXPECT_FALSE(update_manifest_from_json_bytes(text)) << text;
}

// Builds a manifest from a version, a minimum and platforms, with every other field left default.
UpdateManifest manifest(std::string version, std::string minimum, PlatformAssets platforms) {
  UpdateManifest m;
  m.version = std::move(version);
  m.min_supported_version = std::move(minimum);
  m.platforms = std::move(platforms);
  return m;
}

TEST(UpdateInfo, AvailableAndForcedFollowTheEntryAndTheVersions) {
  const std::string key(kUpdatePlatformKey);
  struct Case {
    const char* what;
    UpdateManifest m;
    bool available, forced;
  };
  // Against current 0.5.0, available needs this platform's entry with a non-empty url and a newer
  // version; "v" is ignored, and "-beta" does not make 0.5.0 newer. Forced also needs a minimum
  // newer than 0.5.0 after its whitespace is trimmed, so a minimum of 9.0.0 does not force when
  // the versions are equal.
  const Case cases[] = {
      {"newer with a url", manifest("v0.6.0", "", {{key, {"https://u", "AB", 0}}}), true, false},
      {"forced by a padded minimum", manifest("0.6.0", "  0.6.0\t", {{key, {"https://u", "ab", 0}}}), true, true},
      {"minimum not newer", manifest("0.6.0", "0.5.0", {{key, {"https://u", "ab", 0}}}), true, false},
      {"no entry for this platform", manifest("0.6.0", "0.6.0", {{"macos_arm64", {"https://u", "ab", 0}}}), false, false},
      {"empty url", manifest("0.6.0", "0.6.0", {{key, {"", "ab", 0}}}), false, false},
      {"same version", manifest("0.5.0", "9.0.0", {{key, {"https://u", "ab", 0}}}), false, false},
      {"pre-release of the same", manifest("0.5.0-beta", "", {{key, {"https://u", "ab", 0}}}), false, false},
  };
  for (const Case& c : cases) {
    UpdateInfo info = make_update_info(c.m, "0.5.0", kUpdatePlatformKey);
    EXPECT_EQ(info.update_available, c.available) << c.what;
    EXPECT_EQ(info.force_update, c.forced) << c.what;
  }
}

TEST(UpdateInfo, JsonHasTwelveKeysInOrder) {
  UpdateManifest m = manifest("v0.6.0", " 0.6.0 ", {{std::string(kUpdatePlatformKey), {"https://u/p", "ABCD", 0}}});
  m.published_at = "2026-01-02";
  m.notes_en = "Notes";
  m.notes_vi = "Ghi chú";
  UpdateInfo info = make_update_info(m, "0.5.0", kUpdatePlatformKey);
  // Keys come out in a fixed order. latest_version keeps its "v", min_supported_version is
  // trimmed, and download_url, sha256 and size_bytes come from this platform's entry.
  EXPECT_EQ(update_check_to_json(info).dump(),
            std::string(R"({"current_version":"0.5.0","latest_version":"v0.6.0","min_supported_version":"0.6.0",)") +
                R"("update_available":true,"force_update":true,"published_at":"2026-01-02","notes_en":"Notes",)" +
                R"("notes_vi":"Ghi chú","download_url":"https://u/p","sha256":"ABCD","size_bytes":0,)" +
                R"("platform_key":")" + std::string(kUpdatePlatformKey) + R"("})");
}

}  // namespace
}  // namespace sorvel
