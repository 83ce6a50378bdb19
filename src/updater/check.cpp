/*
 * Fetches the update manifest from an address taken from SORVEL_UPDATE_URL or the update domain,
 * with a short timeout and a size cap, then parses it and judges it against the built-in version
 * and platform key. Fetch failures get their text from a prefix chosen by the stage that failed.
 */
#include "updater/check.hpp"

#include <cstdlib>

#include "http_client/url.hpp"
#include "model/text.hpp"
#include "updater/fetch.hpp"
#include "updater/records.hpp"
#include "updater/update_settings.hpp"

namespace sorvel {

namespace {

constexpr std::chrono::seconds kCheckTimeout{10};

}  // namespace

std::string manifest_address() {
  const char* value = std::getenv("SORVEL_UPDATE_URL");
  // An unset, non-UTF-8 or blank value falls back to the default, while update_url_override_set
  // below counts an empty or blank value as set.
  if (value && is_valid_utf8(value) && !is_blank(value)) return value;
  return "https://" + std::string(update_service_domain()) + "/sorvel/latest.json";
}

std::string manifest_host() {
  auto url = Url::parse(manifest_address());
  return url ? url->host() : std::string();
}

bool update_url_override_set() {
  const char* value = std::getenv("SORVEL_UPDATE_URL");
  return value && is_valid_utf8(value);
}

boost::asio::awaitable<std::expected<UpdateInfo, std::string>> check_for_update() {
  UpdateFetch fetch;
  fetch.url = manifest_address();
  // Asks caches between the app and the server not to answer with an older manifest.
  fetch.headers = {{"Cache-Control", "no-cache"}};
  fetch.timeout = kCheckTimeout;
  fetch.max_body_bytes = kMaxUpdateManifestBytes;
  // The manifest only names what to fetch next; the package is held to the
  // address rule and its signature, so manifest redirects are not narrowed.
  fetch.redirect_allowed = [](std::string_view) { return true; };
  auto fetched = co_await updater_fetch(std::move(fetch));
  if (!fetched)
    co_return std::unexpected(update_fetch_failure_text(
        fetched.error(),
        {"Failed to initialize update client: ", "Could not reach update server: ", "Invalid update manifest JSON: "}));
  // A redirect status without a Location header also ends here, since updater_fetch returns it as
  // the result.
  if (fetched->status < 200 || fetched->status > 299)
    co_return std::unexpected("Update server returned HTTP " + status_with_reason(fetched->status));
  auto manifest = update_manifest_from_json_bytes(fetched->body);
  if (!manifest) co_return std::unexpected("Invalid update manifest JSON: " + manifest.error());
  // Only after a parsed manifest is the version and platform decision made.
  co_return make_update_info(*manifest, kAppVersion, kUpdatePlatformKey);
}

}  // namespace sorvel
