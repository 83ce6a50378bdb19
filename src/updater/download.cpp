/*
 * Runs one package install: the install guard is taken first, then the address and the expected
 * digest are checked before any byte is fetched. The package is downloaded under its own redirect
 * rule and compared by SHA-256. Installation then runs on the blocking executor and resumes on the
 * caller's executor. The guard, held in the coroutine frame across every suspension, is released
 * at return unless the installer is relaunching.
 */
#include "updater/download.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "platform/digest.hpp"
#include "updater/check.hpp"
#include "updater/download_rules.hpp"
#include "updater/fetch.hpp"
#include "updater/install_guard.hpp"
#include "updater/update_settings.hpp"

namespace sorvel {

namespace {

namespace asio = boost::asio;

using InstallOutcome = std::expected<InstallResult, std::string>;

constexpr std::chrono::seconds kDownloadTimeout{180};

// install_update on `pool`, resumed on the caller's executor; an exception
// becomes the installer-task failure.
asio::awaitable<InstallOutcome> install_on_pool(asio::any_io_executor pool, std::string package, std::string version,
                                                InstallerEnv env) {
  // The work guard on the handler's executor keeps that executor from running out of work while
  // the pool thread installs.
  auto initiate = [pool](auto handler, std::string package, std::string version, InstallerEnv env) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(pool, [handler = std::move(handler), work = std::move(work), package = std::move(package),
                      version = std::move(version), env = std::move(env)]() mutable {
      InstallOutcome outcome;
      try {
        // Only std::exception is turned into a failure text here.
        outcome = install_update(package, version, env);
      } catch (const std::exception& e) {
        outcome = std::unexpected("Update installer task panicked: " + std::string(e.what()));
      }
      auto home = work.get_executor();
      // Posting back to the handler's executor makes the coroutine resume there, not on the pool
      // thread.
      asio::post(home, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
        std::move(handler)(std::move(outcome));
      });
      // Reset only after the post, when the result is already queued on the home executor.
      work.reset();
    });
  };
  // async_initiate with use_awaitable turns the callback form into an awaitable whose result is
  // the single InstallOutcome argument.
  auto installing = asio::async_initiate<const asio::use_awaitable_t<>, void(InstallOutcome)>(
      initiate, asio::use_awaitable, std::move(package), std::move(version), std::move(env));
  co_return co_await std::move(installing);
}

}  // namespace

asio::awaitable<InstallOutcome> download_and_verify_update(InstallUpdateReq req, InstallerEnv env,
                                                           asio::any_io_executor blocking) {
  // A second call while this guard lives returns the busy message before touching the network.
  std::optional<InstallGuard> guard = InstallGuard::try_acquire();
  if (!guard) co_return std::unexpected(std::string(kInstallBusyMessage));

  // True whenever the variable is set, even empty, so a blank override still allows loopback http.
  const bool local_http = update_url_override_set();
  if (!is_allowed_download_url(req.download_url, update_service_domain(), local_http))
    co_return std::unexpected(std::string(kUnauthorizedUrlMessage));
  // Checked before the download, so a bad digest in the request costs no transfer.
  std::optional<std::string> expected = clean_expected_sha256(req.sha256);
  if (!expected) co_return std::unexpected(std::string("Invalid expected SHA-256 checksum in update manifest."));

  UpdateFetch fetch;
  fetch.url = req.download_url;
  fetch.timeout = kDownloadTimeout;
  fetch.max_body_bytes = kMaxPackageBytes;
  // Redirects may go to any https address, unlike the first address, which is held to the domain
  // rule above.
  fetch.redirect_allowed = [local_http](std::string_view next) { return is_allowed_redirect(next, local_http); };
  auto fetched = co_await updater_fetch(std::move(fetch));
  if (!fetched)
    co_return std::unexpected(update_fetch_failure_text(
        fetched.error(),
        {"Failed to initialize download client: ", "Download failed: ", "Interrupted while downloading update: "}));
  if (fetched->status < 200 || fetched->status > 299)
    co_return std::unexpected("Download failed with HTTP " + status_with_reason(fetched->status));

  std::string actual = sha256_hex(fetched->body);
  // The expected value is in lower-case hex after clean_expected_sha256, and the mismatch text
  // names both digests.
  if (actual != *expected)
    co_return std::unexpected("SHA-256 integrity check failed (expected " + *expected + ", got " + actual + ").");

  // The version reaches the installer cleaned to letters, digits, "-" and ".".
  auto installing = install_on_pool(std::move(blocking), std::move(fetched->body), clean_version(req.version),
                                    std::move(env));
  InstallOutcome outcome = co_await std::move(installing);
  // A relaunch keeps the guard held until the process exits, so no other install can start
  // meanwhile.
  if (outcome && outcome->mode == "relaunching") guard->keep_until_exit();
  co_return outcome;
}

}  // namespace sorvel
