// Downloading a package from a local update server (SORVEL_UPDATE_URL set):
// the address rule, the digest check, redirects, status failures, one
// install at a time, and the whole road to an in-place install.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "platform/digest.hpp"
#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"
#include "support/scoped_env.hpp"
#include "updater/download.hpp"
#include "updater/install_guard.hpp"
#include "updater_fixtures.hpp"

namespace sorvel {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// The fixture joins a local HTTP server, the update-URL variable pointed at it, a one-thread pool,
// a release signing key and a scratch install world. TearDown resets the install guard, so a guard
// still held after one test does not refuse the next test's install.
class Download : public ::testing::Test {
 protected:
  void TearDown() override { reset_install_guard_for_tests(); }

  // Runs the download coroutine to completion on the calling thread and passes the pool's executor
  // along, so each test reads a plain expected value.
  std::expected<InstallResult, std::string> install(InstallUpdateReq req, const InstallerEnv& env) {
    return run_awaitable(download_and_verify_update(std::move(req), env, pool_.get_executor()));
  }

  LocalHttpServer server_;
  // This member is declared after server_ because members are built in declaration order; the
  // server must exist before its address can be put into the variable.
  ScopedEnv local_{"SORVEL_UPDATE_URL", server_.url("/sorvel/latest.json")};
  asio::thread_pool pool_{1};
  ReleaseKey key_;
  InstallWorld world_;
};

// Addresses that fail the rule and digests that are not 64 hex digits are rejected, each with its
// own message. The request count of zero afterwards shows that none of them sent a request.
TEST_F(Download, RefusedAddressesAndDigestsFailBeforeAnyRequest) {
  const std::string good_digest(64, 'a');
  struct Case {
    InstallUpdateReq req;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"https://evil.example/p.tar.gz", good_digest, "0.6.0"}, "Update URL is not from an authorized Tevanor domain."},
      {{"ftp://127.0.0.1/p", good_digest, "0.6.0"}, "Update URL is not from an authorized Tevanor domain."},
      {{"http://127.0.0.2/p", good_digest, "0.6.0"}, "Update URL is not from an authorized Tevanor domain."},
      {{"nonsense", good_digest, "0.6.0"}, "Update URL is not from an authorized Tevanor domain."},
      {{server_.url("/p"), std::string(63, 'a'), "0.6.0"}, "Invalid expected SHA-256 checksum in update manifest."},
      {{server_.url("/p"), std::string(65, 'a'), "0.6.0"}, "Invalid expected SHA-256 checksum in update manifest."},
      {{server_.url("/p"), "g" + std::string(63, 'a'), "0.6.0"}, "Invalid expected SHA-256 checksum in update manifest."},
  };
  for (const Case& c : cases) {
    auto result = install(c.req, world_.env(key_.public_key));
    ASSERT_FALSE(result) << c.req.download_url;
    EXPECT_EQ(result.error(), c.message) << c.req.download_url;
  }
  EXPECT_EQ(server_.request_count(), 0u);

  // Unsetting the variable for the rest of this scope turns the same local http address into a
  // refused one. Local http therefore depends on the variable alone.
  ScopedEnv unset("SORVEL_UPDATE_URL", std::nullopt);
  auto result = install({server_.url("/p"), good_digest, "0.6.0"}, world_.env(key_.public_key));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Update URL is not from an authorized Tevanor domain.") << "local http only with the variable";
}

// The expected digest arrives padded and in upper case. The mismatch message shows it trimmed and
// lowered beside the actual digest, and nothing is left in the temp folder.
TEST_F(Download, DigestIsNormalisedAndAMismatchNamesBoth) {
  const std::string package = key_.signed_package("release");
  server_.on("/p.tar.gz", [&](const SeenRequest&) { return ScriptedReply::text(package); });
  const std::string actual = sha256_hex(package);
  const std::string wrong(64, 'A');
  auto result = install({server_.url("/p.tar.gz"), "  " + wrong + "\n", "0.6.0"}, world_.env(key_.public_key));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "SHA-256 integrity check failed (expected " + std::string(64, 'a') + ", got " + actual + ").");
  EXPECT_EQ(names_in(world_.temp), std::vector<std::string>{}) << "nothing written";

  std::string upper = actual;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  InstallerEnv env = world_.env(key_.public_key);
  // With no executable known the in-place road is skipped. A matching upper-case digest therefore
  // ends in a Downloads copy, named with the cleaned version "0.6.0..x".
  env.executable.reset();  // straight to the fallback
  auto ok = install({server_.url("/p.tar.gz"), " " + upper + " ", "0.6.0/../x"}, env);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->mode, "opened_installer");
  EXPECT_EQ(ok->installer_path, world_.downloads_copy("0.6.0..x").string());
  // The last request the server saw must carry this exact User-Agent header.
  EXPECT_EQ(server_.requests().back().header("User-Agent"), "Sorvel/0.5.0");
}

// Each row checks only the start of the error. A 404 is reported with its status line; a relative
// redirect is followed on the local server and reaches that same 404. An http redirect to a
// non-loopback host is refused and the target is named, and an ftp redirect fails without any
// fixed wording after the prefix.
TEST_F(Download, StatusAndRedirectFailures) {
  server_.on("/missing", [](const SeenRequest&) { return ScriptedReply::text("no", 404); });
  server_.on("/to-plain", [](const SeenRequest&) { return ScriptedReply::redirect(302, "http://example.com/p"); });
  server_.on("/to-ftp", [](const SeenRequest&) { return ScriptedReply::redirect(301, "ftp://example.com/p"); });
  server_.on("/to-local", [&](const SeenRequest&) { return ScriptedReply::redirect(302, "/missing"); });
  const std::string digest(64, 'a');
  struct Case {
    std::string path;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"/missing", "Download failed with HTTP 404 Not Found"},
      {"/to-local", "Download failed with HTTP 404 Not Found"},
      {"/to-plain", "Download failed: redirect to a refused address: http://example.com/p"},
      {"/to-ftp", "Download failed: "},
  };
  for (const Case& c : cases) {
    auto result = install({server_.url(c.path), digest, "0.6.0"}, world_.env(key_.public_key));
    ASSERT_FALSE(result) << c.path;
    EXPECT_TRUE(result.error().starts_with(c.message_start)) << c.path << ": " << result.error();
  }
  // A server built and destroyed inside this block leaves an address that nothing listens on. The
  // connection itself fails, and the temp folder stays empty.
  std::string closed;
  {
    LocalHttpServer gone;
    closed = gone.url("/p");
  }
  auto result = install({closed, digest, "0.6.0"}, world_.env(key_.public_key));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Download failed: ")) << result.error();
  EXPECT_EQ(names_in(world_.temp), std::vector<std::string>{});
}

// The first install runs on its own io_context thread, and its reply is held at the gate once the
// request arrives. While it waits, a second install is refused without sending a request. Once the
// first finishes through the fallback, the guard is free again and a third install succeeds.
TEST_F(Download, SecondInstallIsRefusedWhileTheFirstRuns) {
  auto gate = server_.gate();
  const std::string package = key_.signed_package("release");
  server_.on("/slow.tar.gz", [gate, &package](const SeenRequest&) {
    ScriptedReply reply = ScriptedReply::text(package);
    // hold_head holds back the reply until gate->release() is called further down, which keeps the
    // first install waiting in mid-download.
    reply.hold_head = gate;
    return reply;
  });
  InstallerEnv env = world_.env(key_.public_key);
  env.executable.reset();
  asio::io_context io;
  auto first = asio::co_spawn(io, download_and_verify_update({server_.url("/slow.tar.gz"), sha256_hex(package), "0.6.0"},
                                                             env, pool_.get_executor()),
                              asio::use_future);
  std::thread runner([&] { io.run(); });
  // Waiting for the request means the first install is under way when the second is tried, so the
  // second meets the guard that is already held.
  ASSERT_TRUE(server_.wait_for_requests(1));

  auto second = install({server_.url("/slow.tar.gz"), sha256_hex(package), "0.6.0"}, env);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "An update is already being installed.");
  EXPECT_EQ(server_.request_count(), 1u);

  gate->release();
  // first.get() blocks until the coroutine finishes on the runner thread; the thread is joined
  // only after that.
  auto done = first.get();
  runner.join();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->mode, "opened_installer");
  auto third = install({server_.url("/slow.tar.gz"), sha256_hex(package), "0.6.0"}, env);
  EXPECT_TRUE(third) << "the guard is given back after a fallback";
}

// After an in-place install the relaunch is spawned once and the exit hook fires, but the guard is
// not given back. A later install is refused, and only TearDown resets the guard for the next
// test.
TEST_F(Download, SignedPackageInstallsInPlaceAndKeepsTheGuard) {
  const std::string package = key_.signed_package("release");
  server_.on("/Sorvel-0.6.0.tar.gz", [&](const SeenRequest&) { return ScriptedReply::text(package); });
  auto result = install({server_.url("/Sorvel-0.6.0.tar.gz"), sha256_hex(package), "0.6.0"}, world_.env(key_.public_key));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (InstallResult{true, "relaunching", "Updated to Sorvel v0.6.0. Restarting\u2026", std::nullopt}));
  EXPECT_EQ(read_file(world_.executable), "#!/bin/sh\necho new\n");
  EXPECT_EQ(world_.spawner->calls().size(), 1u);
  ASSERT_EQ(world_.exit_seen.wait_for(5s), std::future_status::ready);

  auto again = install({server_.url("/Sorvel-0.6.0.tar.gz"), sha256_hex(package), "0.6.0"}, world_.env(key_.public_key));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "An update is already being installed.") << "held until the process ends";
}

}  // namespace
}  // namespace sorvel
