// The update manifest that the update service serves, its readers, and the
// result of an update check (UpdateInfo) with its JSON form.
//
// Reading rules: unknown keys skipped; text fields must be JSON strings (null
// refused); a key twice in one record refuses the manifest, while a platform
// key twice in `platforms` keeps its last entry; every platform entry must be
// valid, also those of other platforms; a record may also be an array of its
// fields in order; only white space may follow the value.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvel {

struct PlatformAsset {
  std::string url;              // required
  std::string sha256;           // required
  std::uint64_t size_bytes = 0;  // default 0
  friend bool operator==(const PlatformAsset&, const PlatformAsset&) = default;
};

using PlatformAssets = std::map<std::string, PlatformAsset>;

struct UpdateManifest {
  std::string app;                    // read, then ignored
  std::string version;                // required
  std::string min_supported_version;
  std::string published_at;
  std::string notes_en;
  std::string notes_vi;
  PlatformAssets platforms;
  friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

std::expected<UpdateManifest, std::string> update_manifest_from_json_bytes(std::string_view bytes);

struct UpdateInfo {
  std::string current_version;
  std::string latest_version;
  std::string min_supported_version;  // trimmed
  bool update_available = false;
  bool force_update = false;
  std::string published_at;
  std::string notes_en;
  std::string notes_vi;
  std::string download_url;
  std::string sha256;  // as the manifest gives it
  std::uint64_t size_bytes = 0;
  std::string platform_key;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The check's verdict on `manifest` for the running version and platform: an
// update is available when the platform's entry has a url and a newer
// version; it is forced when, in addition, the trimmed minimum is newer.
UpdateInfo make_update_info(const UpdateManifest& manifest, std::string_view current_version,
                            std::string_view platform_key);

// The twelve keys in their fixed order.
nlohmann::ordered_json update_check_to_json(const UpdateInfo& info);

}  // namespace sorvel
