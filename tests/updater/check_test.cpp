// The update check against a local update server named by SORVEL_UPDATE_URL.
#include <gtest/gtest.h>

#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"
#include "support/scoped_env.hpp"
#include "updater/check.hpp"
#include "updater/update_settings.hpp"

namespace sorvel {
namespace {

using test::LocalHttpServer;
using test::ScopedEnv;
using test::ScriptedReply;

// Each call runs the coroutine on a fresh io_context in this thread, so checks run one after
// another and block until done.
std::expected<UpdateInfo, std::string> check() { return test::run_awaitable(check_for_update()); }

TEST(ManifestAddress, ComesFromTheVariableUnlessBlank) {
  const std::string built_in = "https://" + std::string(update_service_domain()) + "/sorvel/latest.json";
  {
    ScopedEnv env("SORVEL_UPDATE_URL", std::nullopt);
    EXPECT_EQ(manifest_address(), built_in);
    EXPECT_FALSE(update_url_override_set());
  }
  {
    // The test expects a value that is only whitespace, or empty, to count as set, while the
    // built-in address is still used.
    ScopedEnv env("SORVEL_UPDATE_URL", " \t ");
    EXPECT_EQ(manifest_address(), built_in);
    EXPECT_TRUE(update_url_override_set());
  }
  {
    ScopedEnv env("SORVEL_UPDATE_URL", "");
    EXPECT_EQ(manifest_address(), built_in);
    EXPECT_TRUE(update_url_override_set()) << "set, even empty";
  }
  // A non-blank value is expected to be used exactly as written, including its leading space.
  ScopedEnv env("SORVEL_UPDATE_URL", " http://127.0.0.1:1/m.json");
  EXPECT_EQ(manifest_address(), " http://127.0.0.1:1/m.json") << "the value untrimmed";
}

// The host the page names is that of the address really used: the build's
// domain, or the one SORVEL_UPDATE_URL points at (with its port).
TEST(ManifestHost, IsTheHostOfTheAddressUsed) {
  struct Case {
    std::optional<std::string> variable;
    std::string host;
  };
  // Expected hosts are lowercased. The default port 443 for https is dropped, while a non-default
  // port stays, IPv6 keeps its brackets, and text that is not an address gives "".
  const Case cases[] = {
      {std::nullopt, std::string(update_service_domain())},
      {"  ", std::string(update_service_domain())},
      {" http://127.0.0.1:18090/latest.json", "127.0.0.1:18090"},
      {"https://Mirror.Example.TEST/sorvel/latest.json", "mirror.example.test"},
      {"https://mirror.example.test:443/m.json", "mirror.example.test"},
      {"http://[::1]:8080/m.json", "[::1]:8080"},
      {"not an address", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv env("SORVEL_UPDATE_URL", c.variable);
    EXPECT_EQ(manifest_host(), c.host) << c.variable.value_or("(unset)");
  }
}

TEST(CheckForUpdate, ReadsTheManifestOfTheLocalServer) {
  LocalHttpServer server;
  const std::string key(kUpdatePlatformKey);
  server.on("/sorvel/latest.json", [&](const test::SeenRequest&) {
    // The manifest has an entry for the build's own platform key and one for another platform. The
    // test expects only the matching entry to be used, with its sha256 kept as given and
    // size_bytes 0 because that entry has none. The minimum version is expected to be trimmed.
    return ScriptedReply::json(R"({"version":"v0.6.0","min_supported_version":" 0.6.0 ","notes_en":"Faster",)"
                               R"("platforms":{")" + key + R"(":{"url":"https://x/p.tar.gz","sha256":"ABC"},)"
                               R"("macos_arm64":{"url":"https://x/p.dmg","sha256":"def","size_bytes":5}}})");
  });
  ScopedEnv env("SORVEL_UPDATE_URL", server.url("/sorvel/latest.json"));
  auto info = check();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->current_version, "0.5.0");
  EXPECT_EQ(info->latest_version, "v0.6.0");
  EXPECT_EQ(info->min_supported_version, "0.6.0");
  EXPECT_TRUE(info->update_available);
  // Expected because the current 0.5.0 is below the minimum 0.6.0.
  EXPECT_TRUE(info->force_update);
  EXPECT_EQ(info->download_url, "https://x/p.tar.gz");
  EXPECT_EQ(info->sha256, "ABC") << "unchanged";
  EXPECT_EQ(info->size_bytes, 0u);
  EXPECT_EQ(info->platform_key, key);

  // Exactly one request is expected for a single check.
  ASSERT_EQ(server.request_count(), 1u);
  const auto seen = server.requests()[0];
  EXPECT_EQ(seen.header("Cache-Control"), "no-cache");
  EXPECT_EQ(seen.header("User-Agent"), "Sorvel/0.5.0");
  EXPECT_EQ(seen.method, "GET");
}

TEST(CheckForUpdate, FailuresCarryTheirMessages) {
  LocalHttpServer server;
  server.on("/304", [](const test::SeenRequest&) { return ScriptedReply::text("", 304); });
  server.on("/500", [](const test::SeenRequest&) { return ScriptedReply::text("down", 500); });
  server.on("/599", [](const test::SeenRequest&) { return ScriptedReply::text("", 599); });
  server.on("/no-version", [](const test::SeenRequest&) { return ScriptedReply::json(R"({"app":"a"})"); });
  server.on("/null-notes", [](const test::SeenRequest&) { return ScriptedReply::json(R"({"version":"1","notes_en":null})"); });
  server.on("/trailing", [](const test::SeenRequest&) { return ScriptedReply::json(R"({"version":"1"}})"); });
  server.on("/other-bad", [](const test::SeenRequest&) {
    return ScriptedReply::json(R"({"version":"1","platforms":{"other":{"sha256":"x"}}})");
  });
  server.on("/huge", [](const test::SeenRequest&) {
    // The notes string alone is one mebibyte (1 << 20 bytes), and the test expects the manifest to
    // be refused with the JSON message.
    return ScriptedReply::json(R"({"version":"1","notes_en":")" + std::string(1 << 20, 'a') + "\"}");
  });
  // The redirect is expected to be followed, and the message reports the status of the final
  // reply, 500.
  server.on("/moved", [&](const test::SeenRequest&) { return ScriptedReply::redirect(302, "/500"); });
  struct Case {
    std::string path;
    std::string message_start;
    bool exact = false;
  };
  // HTTP status messages are compared whole; JSON failures only by prefix, because parser detail
  // follows it.
  const std::vector<Case> cases = {
      {"/304", "Update server returned HTTP 304 Not Modified", true},
      {"/500", "Update server returned HTTP 500 Internal Server Error", true},
      {"/599", "Update server returned HTTP 599 <unknown status code>", true},
      {"/moved", "Update server returned HTTP 500 Internal Server Error", true},
      {"/no-version", "Invalid update manifest JSON: "},
      {"/null-notes", "Invalid update manifest JSON: "},
      {"/trailing", "Invalid update manifest JSON: "},
      {"/other-bad", "Invalid update manifest JSON: "},
      {"/huge", "Invalid update manifest JSON: "},
  };
  for (const Case& c : cases) {
    ScopedEnv env("SORVEL_UPDATE_URL", server.url(c.path));
    auto info = check();
    ASSERT_FALSE(info) << c.path;
    if (c.exact) EXPECT_EQ(info.error(), c.message_start) << c.path;
    else EXPECT_TRUE(info.error().starts_with(c.message_start)) << c.path << ": " << info.error();
  }
  // The server is destroyed at the end of the scope, so its port no longer has this server
  // listening.
  std::string closed_port;
  {
    LocalHttpServer gone;
    closed_port = gone.url("/m.json");
  }
  // A closed port, an address without a host and a file address are all expected to fail with the
  // same "Could not reach" prefix.
  for (std::string address : {closed_port, std::string("http://"), std::string("file:///etc/passwd")}) {
    ScopedEnv env("SORVEL_UPDATE_URL", address);
    auto info = check();
    ASSERT_FALSE(info) << address;
    EXPECT_TRUE(info.error().starts_with("Could not reach update server: ")) << info.error();
  }
}

}  // namespace
}  // namespace sorvel
