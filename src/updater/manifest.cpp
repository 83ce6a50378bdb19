/*
 * Reads the update manifest through the generic JSON record reader, with a custom reader for the
 * platforms map. It then turns the manifest into the check's UpdateInfo and writes that out as
 * ordered JSON. make_update_info picks the entry for the running platform and compares versions
 * through parse_version.
 */
#include "updater/manifest.hpp"

#include <tuple>

#include "model/json_read.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"
#include "updater/version.hpp"

namespace sorvel {

namespace {

// The `platforms` map: an object whose every value is a PlatformAsset; a
// repeated key keeps its last value.
struct PlatformsRead {
  template <class Src>
  JsonReadStatus operator()(Src& src, PlatformAssets& out) const {
    auto form = src.begin_record("a map");
    if (!form) return std::unexpected(std::move(form.error()));
    PlatformAssets assets;
    JsonReadStatus status;
    // The array form opens the record but fails with an invalid-type error; that status still goes
    // to end_record, which decides the result.
    if (*form == JsonForm::array) {
      status = json_fail(json_invalid_type("sequence", "a map"));
    } else {
      status = [&]() -> JsonReadStatus {
        std::string key;
        for (;;) {
          auto more = src.next_key(key);
          if (!more) return std::unexpected(std::move(more.error()));
          if (!*more) return {};
          PlatformAsset asset;
          if (auto s = read_json(src, asset); !s) return s;
          // Assigning rather than inserting makes a repeated key keep its last value, yet every
          // entry must still read successfully.
          assets[key] = std::move(asset);
        }
      }();
    }
    if (auto end = src.end_record(*form, std::move(status), 0); !end) return end;
    // out changes only after end_record succeeds, so a failed read leaves the caller's map as it
    // was.
    out = std::move(assets);
    return {};
  }
};

}  // namespace

template <>
struct JsonRecordShape<PlatformAsset> {
  static constexpr std::string_view expecting = "struct PlatformAsset";
  static PlatformAsset defaults() { return {}; }
  static constexpr auto fields = std::tuple{
      JsonField<&PlatformAsset::url>{"url", FieldKind::required},
      JsonField<&PlatformAsset::sha256>{"sha256", FieldKind::required},
      JsonField<&PlatformAsset::size_bytes, JsonUnsignedAs>{"size_bytes", FieldKind::defaulted, {"u64"}}};
};

template <>
struct JsonRecordShape<UpdateManifest> {
  static constexpr std::string_view expecting = "struct UpdateManifest";
  static UpdateManifest defaults() { return {}; }
  static constexpr auto fields = std::tuple{
      JsonField<&UpdateManifest::app>{"app", FieldKind::defaulted},
      JsonField<&UpdateManifest::version>{"version", FieldKind::required},
      JsonField<&UpdateManifest::min_supported_version>{"min_supported_version", FieldKind::defaulted},
      JsonField<&UpdateManifest::published_at>{"published_at", FieldKind::defaulted},
      JsonField<&UpdateManifest::notes_en>{"notes_en", FieldKind::defaulted},
      JsonField<&UpdateManifest::notes_vi>{"notes_vi", FieldKind::defaulted},
      JsonField<&UpdateManifest::platforms, PlatformsRead>{"platforms", FieldKind::defaulted}};
};

std::expected<UpdateManifest, std::string> update_manifest_from_json_bytes(std::string_view bytes) {
  return read_json_bytes_as<UpdateManifest>(bytes);
}

UpdateInfo make_update_info(const UpdateManifest& manifest, std::string_view current_version,
                            std::string_view platform_key) {
  UpdateInfo info;
  info.current_version = std::string(current_version);
  info.latest_version = manifest.version;
  info.min_supported_version = std::string(trim_white_space(manifest.min_supported_version));
  info.published_at = manifest.published_at;
  info.notes_en = manifest.notes_en;
  info.notes_vi = manifest.notes_vi;
  info.platform_key = std::string(platform_key);
  // Without an entry for this platform the url stays empty, so update_available below is false.
  if (auto entry = manifest.platforms.find(info.platform_key); entry != manifest.platforms.end()) {
    info.download_url = entry->second.url;
    info.sha256 = entry->second.sha256;
    info.size_bytes = entry->second.size_bytes;
  }
  const VersionTriple current = parse_version(current_version);
  info.update_available = !info.download_url.empty() && parse_version(manifest.version) > current;
  // Forcing needs an available update first, so a minimum alone never forces one, and an empty
  // trimmed minimum never forces.
  info.force_update = info.update_available && !info.min_supported_version.empty() &&
                      parse_version(info.min_supported_version) > current;
  return info;
}

nlohmann::ordered_json update_check_to_json(const UpdateInfo& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // String fields pass through json_text, while the two flags and the size go in as native JSON
  // booleans and number.
  out["current_version"] = json_text(info.current_version);
  out["latest_version"] = json_text(info.latest_version);
  out["min_supported_version"] = json_text(info.min_supported_version);
  out["update_available"] = info.update_available;
  out["force_update"] = info.force_update;
  out["published_at"] = json_text(info.published_at);
  out["notes_en"] = json_text(info.notes_en);
  out["notes_vi"] = json_text(info.notes_vi);
  out["download_url"] = json_text(info.download_url);
  out["sha256"] = json_text(info.sha256);
  out["size_bytes"] = info.size_bytes;
  out["platform_key"] = json_text(info.platform_key);
  return out;
}

}  // namespace sorvel
