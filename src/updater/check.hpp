// The update check: fetch the manifest, read it, and judge it for this
// version and platform.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "updater/manifest.hpp"

namespace sorvel {

// The largest update manifest the check downloads.
inline constexpr std::uint64_t kMaxUpdateManifestBytes = 1u << 20;

// SORVEL_UPDATE_URL when it is set and not blank (the value untrimmed), else
// "https://<update domain>/sorvel/latest.json".
std::string manifest_address();

// The host (with an explicit port) of manifest_address(), as the page names
// the update service; empty when that address does not parse as a URL.
std::string manifest_host();

// Whether SORVEL_UPDATE_URL is set at all (even empty): it also lets package
// downloads use plain http on this machine.
bool update_url_override_set();

// Fails with "Failed to initialize update client: …", "Could not reach update
// server: …", "Update server returned HTTP …" or "Invalid update manifest JSON: …".
boost::asio::awaitable<std::expected<UpdateInfo, std::string>> check_for_update();

}  // namespace sorvel
