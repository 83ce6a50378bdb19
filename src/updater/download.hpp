// The install road from the route: address rule, expected digest, download on
// a client of its own, SHA-256 check, then the installer on the pool for
// blocking work. One install at a time per process (install_guard.hpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "updater/install.hpp"
#include "updater/install_request.hpp"
#include "updater/records.hpp"

namespace sorvel {

inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
inline constexpr std::string_view kInstallBusyMessage = "An update is already being installed.";

// Fails with the busy message at once while another install runs; else with
// the address, digest, client, download, HTTP status, body, integrity,
// installer-task or installer message, in that order of the steps.
boost::asio::awaitable<std::expected<InstallResult, std::string>> download_and_verify_update(
    InstallUpdateReq req, InstallerEnv env, boost::asio::any_io_executor blocking);

}  // namespace sorvel
