// The update routes: through sorvel-headless against a local update server,
// and in-process with a recording installer for the in-place road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "server/headless_process.hpp"
#include "platform/digest.hpp"
#include "routes/routes.hpp"
#include "routes/update_routes.hpp"
#include "server/rpc_test_server.hpp"
#include "support/local_http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "updater/install_guard.hpp"
#include "updater/update_settings.hpp"
#include "../updater/updater_fixtures.hpp"

namespace sorvel {
namespace {

using namespace test;
using namespace std::chrono_literals;

// The manifest's version 0.6.0 is above the backend's own version 0.5.0, so the check reports an
// update. Its single platform entry sits under the build's own key, so the url, sha256 and
// size_bytes are found and echoed back.
const std::string kManifest = R"({"version":"0.6.0","platforms":{")" + std::string(kUpdatePlatformKey) +
                              R"(":{"url":"https://x/p.tar.gz","sha256":"ab","size_bytes":3}}})";

#ifdef SORVEL_HEADLESS_PATH

TEST(UpdateRoutes, ThroughTheTestBackend) {
  LocalHttpServer updates;
  updates.on("/latest.json", [](const SeenRequest&) { return ScriptedReply::json(kManifest); });
  updates.on("/p.tar.gz", [](const SeenRequest&) { return ScriptedReply::text("bytes"); });
  ScratchDir dir;
  // Set before the process starts, so the child inherits it and checks this local server.
  ScopedEnv url("SORVEL_UPDATE_URL", updates.url("/latest.json"));
  HeadlessProcess process(dir.path() / "data");
  // The process's first output line names its port; 0 means no usable line was read.
  std::uint16_t port = port_from(process.read_line());
  ASSERT_NE(port, 0);
  // The token is taken from the page served at /, and every call below needs it.
  std::optional<std::string> token = token_written_into(body_of(get(port, "/")));
  ASSERT_TRUE(token);
  const std::string auth = "X-Zembralion-Token: " + *token + "\r\n";

  // Without the token header the route answers 403 Forbidden.
  EXPECT_EQ(body_of(get(port, "/rpc/update/check")), R"({"ok":false,"error":"Forbidden"})");
  EXPECT_TRUE(get(port, "/rpc/update/check").starts_with("HTTP/1.1 403 "));
  // check answers only GET and install only POST; the other method gets Not Found.
  EXPECT_EQ(post(port, *token, "/rpc/update/check", ""), R"({"ok":false,"error":"Not Found"})");
  EXPECT_EQ(body_of(get(port, "/rpc/update/install", auth)), R"({"ok":false,"error":"Not Found"})");

  // update_host is the host and port of the configured update URL.
  EXPECT_EQ(body_of(get(port, "/rpc/update/check", auth)),
            R"({"ok":true,"info":{"current_version":"0.5.0","latest_version":"0.6.0","min_supported_version":"",)"
            R"("update_available":true,"force_update":false,"published_at":"","notes_en":"","notes_vi":"",)"
            R"("download_url":"https://x/p.tar.gz","sha256":"ab","size_bytes":3,"platform_key":")" +
                std::string(kUpdatePlatformKey) + R"("},"update_host":"127.0.0.1:)" + std::to_string(updates.port()) +
                R"("})");
  // The start-up snapshot names the same host, before any check.
  const std::string boot = body_of(get(port, "/rpc/bootstrap", auth));
  // The bootstrap snapshot reports the same host, without any check having been made.
  EXPECT_TRUE(boot.ends_with(R"(,"update_host":"127.0.0.1:)" + std::to_string(updates.port()) + "\"}")) << boot;

  // The body lacks "version", and a raw request is used so that the 400 status line can be checked
  // as well.
  const std::string no_version = R"({"download_url":")" + updates.url("/p.tar.gz") + R"(","sha256":"ab"})";
  std::string reply = round_trip(port, "POST /rpc/update/install HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                           "\r\n" + auth + "Content-Length: " +
                                           std::to_string(no_version.size()) + "\r\n\r\n" + no_version);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 ")) << reply;
  EXPECT_EQ(body_of(reply), R"({"ok":false,"error":"Invalid JSON"})");

  // A download URL outside the allowed domains is refused before anything is fetched.
  EXPECT_EQ(post(port, *token, "/rpc/update/install",
                 R"({"download_url":"https://evil.example/p.tar.gz","sha256":"ab","version":"0.6.0"})"),
            R"({"ok":false,"error":"Update URL is not from an authorized Tevanor domain."})");
  // The error names both the expected digest and the digest of "bytes", so the package is
  // downloaded before its digest is compared.
  const std::string wrong(64, '0');
  EXPECT_EQ(post(port, *token, "/rpc/update/install",
                 R"({"download_url":")" + updates.url("/p.tar.gz") + R"(","sha256":")" + wrong + R"(","version":"0.6.0"})"),
            R"({"ok":false,"error":"SHA-256 integrity check failed (expected )" + wrong + ", got " + sha256_hex("bytes") +
                ").\"}");

  // The manifest route is replaced, and the error message includes the status code and reason.
  updates.on("/latest.json", [](const SeenRequest&) { return ScriptedReply::text("", 500); });
  EXPECT_EQ(body_of(get(port, "/rpc/update/check", auth)),
            R"({"ok":false,"error":"Update server returned HTTP 500 Internal Server Error"})");

  // Closing standard input ends the backend with exit code 0.
  process.close_stdin();
  EXPECT_EQ(process.wait_exit(), 0);
}

// After an in-place install the backend ends by itself, also while its main
// thread waits for a line on standard input.
TEST(UpdateRoutes, HeadlessExitsAfterAnInstall) {
  ReleaseKey key;
  // The package is signed with this key, and the key's public half is handed to the backend below
  // so that verification passes.
  const std::string package = key.signed_package("release");
  LocalHttpServer updates;
  updates.on("/Sorvel-0.6.0.tar.gz", [&](const SeenRequest&) { return ScriptedReply::text(package); });
  ScratchDir dir;
  // The backend runs from an installed tree, so that it can be replaced.
  const fs::path executable = dir.path() / "apps/Sorvel.app/Contents/MacOS/sorvel";
  fs::create_directories(executable.parent_path());
  // The copy runs from the installed tree, so the install replaces this copy and leaves the built
  // binary untouched.
  fs::copy_file(SORVEL_HEADLESS_PATH, executable);
  ScopedEnv url("SORVEL_UPDATE_URL", updates.url("/latest.json"));
  ScopedEnv key_hex("SORVEL_HEADLESS_UPDATE_KEY", ed25519_public_key_hex(key.public_key));
  ScopedEnv team("SORVEL_HEADLESS_UPDATE_TEAM", std::string(kTestTeam));
  HeadlessProcess process(dir.path() / "data", executable);
  std::uint16_t port = port_from(process.read_line());
  ASSERT_NE(port, 0);
  std::optional<std::string> token = token_written_into(body_of(get(port, "/")));
  ASSERT_TRUE(token);

  // The correct digest lets the download pass the integrity check.
  const std::string body = R"({"download_url":")" + updates.url("/Sorvel-0.6.0.tar.gz") + R"(","sha256":")" +
                           sha256_hex(package) + R"(","version":"0.6.0"})";
  EXPECT_EQ(post(port, *token, "/rpc/update/install", body),
            R"({"ok":true,"mode":"relaunching","message":"Updated to Sorvel v0.6.0. Restarting)"
            "\xE2\x80\xA6"
            R"(","installer_path":null})");
  // The copied binary has been replaced by the package's executable.
  EXPECT_EQ(read_file(executable), "#!/bin/sh\necho new\n");
  // wait_exit_for returns nullopt if the process is still running after 10 seconds.
  EXPECT_EQ(process.wait_exit_for(10s), std::optional<int>(0)) << "still running after the install";
}

// An update's restart while the page still saves (3 s, more than a start-up
// waits for the data folder): the new process waits for the old one's end,
// then takes the folder and serves what the old one saved.
TEST(UpdateRoutes, RestartOutwaitsASlowPageSave) {
  ReleaseKey key;
  // The new tree's executable is the test backend, through a script that
  // keeps the process: it writes on the old one's standard output.
  const fs::path app = key.new_tree("release");
  write_file(app / "Contents/MacOS/sorvel", "#!/bin/sh\nexec '" + std::string(SORVEL_HEADLESS_PATH) + "'\n", 0755);
  // Signing after the script is written makes the signature cover it.
  key.sign(app);
  const std::string package = ReleaseKey::pack_with_tar(app);
  LocalHttpServer updates;
  updates.on("/Sorvel-0.6.0.tar.gz", [&](const SeenRequest&) { return ScriptedReply::text(package); });
  ScratchDir dir;
  const fs::path executable = dir.path() / "apps/Sorvel.app/Contents/MacOS/sorvel";
  fs::create_directories(executable.parent_path());
  fs::copy_file(SORVEL_HEADLESS_PATH, executable);
  ScopedEnv url("SORVEL_UPDATE_URL", updates.url("/latest.json"));
  ScopedEnv key_hex("SORVEL_HEADLESS_UPDATE_KEY", ed25519_public_key_hex(key.public_key));
  ScopedEnv team("SORVEL_HEADLESS_UPDATE_TEAM", std::string(kTestTeam));
  // The slow page save makes the restart have to wait longer than a start-up normally waits for
  // the data folder.
  ScopedEnv slow_save("SORVEL_HEADLESS_PAGE_SAVE_MS", "3000");
  const fs::path errors = dir.path() / "errors";
  // The process's errors go to this file, which is printed if the restarted backend fails to
  // serve.
  HeadlessProcess process(dir.path() / "data", executable, errors);
  std::uint16_t port = port_from(process.read_line());
  ASSERT_NE(port, 0);
  std::optional<std::string> token = token_written_into(body_of(get(port, "/")));
  ASSERT_TRUE(token);
  // The collection created here must still be there after the restart.
  EXPECT_NE(post(port, *token, "/rpc/collection/create", R"({"name":"Saved before the update"})").find("collection_id"),
            std::string::npos);

  const std::string body = R"({"download_url":")" + updates.url("/Sorvel-0.6.0.tar.gz") + R"(","sha256":")" +
                           sha256_hex(package) + R"(","version":"0.6.0"})";
  EXPECT_NE(post(port, *token, "/rpc/update/install", body).find(R"("mode":"relaunching")"), std::string::npos);
  EXPECT_EQ(process.wait_exit_for(60s), std::optional<int>(0));

  // The next output line comes from the restarted backend, which writes to the old process's
  // standard output.
  port = port_from(process.read_line());
  ASSERT_NE(port, 0) << "the restarted one did not serve: " << read_file(errors);
  token = token_written_into(body_of(get(port, "/")));
  ASSERT_TRUE(token);
  EXPECT_NE(body_of(get(port, "/rpc/bootstrap", "X-Zembralion-Token: " + *token + "\r\n")).find("Saved before the update"),
            std::string::npos);
  process.close_stdin();  // the restarted one reads it too, and ends
  // Once the restarted backend ends, reading returns "<eof>".
  EXPECT_EQ(process.read_line(), "<eof>");
}

#endif

// The install route with a recording installer: a signed package from the
// local server is installed in place, the reply says so, the relaunch is
// started and the exit hook called; meanwhile a second install is refused.
TEST(UpdateRoutes, InstallInPlaceThroughTheRoute) {
  ReleaseKey key;
  InstallWorld world;
  const std::string package = key.signed_package("release");
  LocalHttpServer updates;
  updates.on("/Sorvel-0.6.0.tar.gz", [&](const SeenRequest&) { return ScriptedReply::text(package); });
  ScopedEnv url("SORVEL_UPDATE_URL", updates.url("/latest.json"));
  // The installer is directed into the test world, so the install, relaunch and exit are recorded
  // rather than carried out.
  set_installer_env_for_tests(world.env(key.public_key));
  RpcTestServer server(ServerOptions{.router = find_route});
  const std::string body =
      R"({"download_url":")" + updates.url("/Sorvel-0.6.0.tar.gz") + R"(","sha256":")" + sha256_hex(package) +
      R"(","version":"0.6.0"})";
  EXPECT_EQ(post(server.port(), std::string(test_token), "/rpc/update/install", body),
            R"({"ok":true,"mode":"relaunching","message":"Updated to Sorvel v0.6.0. Restarting)"
            "\xE2\x80\xA6"
            R"(","installer_path":null})");
  EXPECT_EQ(read_file(world.executable), "#!/bin/sh\necho new\n");
  // Exactly one relaunch was spawned, and it names the installed executable and this process's id.
  EXPECT_EQ(world.spawner->calls(),
            (std::vector<std::vector<std::string>>{relaunch_command(world.executable, ::getpid())}));
  // While the first install is still running, the install guard refuses a second one.
  EXPECT_EQ(post(server.port(), std::string(test_token), "/rpc/update/install", body),
            R"({"ok":false,"error":"An update is already being installed."})");
  // The exit hook is called within 5 seconds.
  EXPECT_EQ(world.exit_seen.wait_for(5s), std::future_status::ready);
  // Both global settings are reset so that later tests start with no test installer and a free
  // guard.
  set_installer_env_for_tests(std::nullopt);
  reset_install_guard_for_tests();
}

// The exit after an in-place install waits for a data write in progress.
TEST(UpdateRoutesDeathTest, ExitTakesTheDataLockFirst) {
  ScratchDir dir;
  const fs::path marker = dir.path() / "written";
  // The block runs in a child process that must exit with code 0. The marker is checked from the
  // parent, after that child has gone.
  EXPECT_EXIT(
      {
        boost::asio::thread_pool pool(1);
        auto state = std::make_shared<AppState>(DataPaths{}, std::string(test_token), "", AppData{},
                                                PlatformServices{}, pool.get_executor(), nullptr);
        auto holding = std::make_shared<std::promise<void>>();
        std::future<void> held = holding->get_future();
        std::thread([state, marker, holding] {
          // The promise is set while the data lock is held, so the exit starts during a write that
          // has not finished.
          state->with_data([&](AppData&) {
            holding->set_value();
            std::this_thread::sleep_for(300ms);
            std::ofstream(marker) << "done";
          });
        }).detach();
        held.wait();  // the write is under way before the exit begins
        exit_after_install(state)();
      },
      ::testing::ExitedWithCode(0), "");
  // "done" in the marker shows that the write finished before the process ended, so the exit
  // waited for the data lock.
  EXPECT_EQ(read_file(marker), "done");
}

// Before that, the page is asked to save what it has not saved yet, with a
// bounded wait.
TEST(UpdateRoutesDeathTest, ExitLetsThePageSaveFirst) {
  ScratchDir dir;
  const fs::path marker = dir.path() / "page-saved";
  EXPECT_EXIT(
      {
        boost::asio::thread_pool pool(1);
        PlatformServices services;
        services.save_page_before_exit = [marker](std::chrono::milliseconds limit) {
          // The callback writes the wait limit it was given, in milliseconds.
          std::ofstream(marker) << limit.count();
        };
        auto state = std::make_shared<AppState>(DataPaths{}, std::string(test_token), "", AppData{}, services,
                                                pool.get_executor(), nullptr);
        exit_after_install(state)();
      },
      ::testing::ExitedWithCode(0), "");
  // The page save is given a limit of 5000 ms.
  EXPECT_EQ(read_file(marker), "5000");
}

}  // namespace
}  // namespace sorvel
