// What the updater produces for its callers: plain values that the update
// routes turn into replies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// The version of this build: what the update check compares the latest with,
// and what the page shows after start-up.
inline constexpr std::string_view kAppVersion = "0.5.0";

// The result of an update install that did not fail.
struct InstallResult {
  bool ok = true;
  std::string mode;                           // "relaunching" or "opened_installer"
  std::string message;
  std::optional<std::string> installer_path;  // the copied image, when opened for the user
  friend bool operator==(const InstallResult&, const InstallResult&) = default;
};

}  // namespace sorvel
