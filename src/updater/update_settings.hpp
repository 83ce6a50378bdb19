// The updater's build settings (CMake cache variables SORVEL_UPDATE_DOMAIN,
// SORVEL_UPDATE_TEAM_ID and SORVEL_UPDATE_PUBLIC_KEY) and the platform's
// names for packages.
#pragma once

#include <optional>
#include <string_view>

#include "platform/ed25519.hpp"

namespace sorvel {

// The host of the update service: the built-in manifest address is
// "https://<domain>/sorvel/latest.json", and packages download only from it.
std::string_view update_service_domain();
// The team identifier that a package's signature manifest must name.
std::string_view update_team_identifier();
// The key that package signatures are checked with; none when the build set
// no valid key, and then no package verifies.
std::optional<Ed25519PublicKey> update_public_key();

#if defined(__aarch64__)
inline constexpr std::string_view kUpdatePlatformKey = "linux_aarch64";
inline constexpr std::string_view kPackageArch = "aarch64";
#else
inline constexpr std::string_view kUpdatePlatformKey = "linux_x86_64";
inline constexpr std::string_view kPackageArch = "x86_64";
#endif

}  // namespace sorvel
