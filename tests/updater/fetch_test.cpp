// The updater's own GET: bounded bodies, redirects followed one checked hop
// at a time, at most ten.
#include <gtest/gtest.h>

#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"
#include "updater/check.hpp"
#include "updater/download.hpp"
#include "updater/fetch.hpp"

namespace sorvel {
namespace {

using test::LocalHttpServer;
using test::ScriptedReply;
using test::SeenRequest;
using namespace std::chrono_literals;

// Builds a request with a fixed 10-second timeout, the given body limit and the given redirect
// rule, then runs updater_fetch to completion. A null rule is passed through unchanged.
std::expected<UpdateFetchResult, UpdateFetchFailure> fetch(std::string url, std::uint64_t max_bytes,
                                                           std::function<bool(std::string_view)> allowed) {
  UpdateFetch f;
  f.url = std::move(url);
  f.timeout = 10s;
  f.max_body_bytes = max_bytes;
  f.redirect_allowed = std::move(allowed);
  return test::run_awaitable(updater_fetch(std::move(f)));
}

// The bounds are 1 MiB for manifests and 512 MiB for packages. A 1001-byte body fails at the body
// stage against a limit of 1000 and passes against 1001, so a body exactly at the limit is
// accepted.
TEST(UpdaterFetch, BodiesAreBounded) {
  EXPECT_EQ(kMaxUpdateManifestBytes, 1u << 20);
  EXPECT_EQ(kMaxPackageBytes, 512ull << 20);
  LocalHttpServer server;
  server.on("/body", [](const SeenRequest&) { return ScriptedReply::text(std::string(1001, 'b')); });
  auto over = fetch(server.url("/body"), 1000, nullptr);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().stage, UpdateFetchFailure::Stage::body);
  // The failure text is given three prefixes; a body-stage failure must start with the third one.
  EXPECT_EQ(update_fetch_failure_text(over.error(), {"c: ", "e: ", "Interrupted: "}).rfind("Interrupted: ", 0), 0u);
  auto fits = fetch(server.url("/body"), 1001, nullptr);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  EXPECT_EQ(fits->body.size(), 1001u);
}

// Routes /r0 to /r10 each redirect by a relative name to the next, and /r11 redirects to /end.
// Starting at /r2 makes ten hops (r3 to r11, then end), which is just within the cap. Starting at
// /r0 would need twelve hops and fails.
TEST(UpdaterFetch, RedirectsAreCheckedHopByHopAndCapped) {
  LocalHttpServer server;
  std::vector<std::string> asked;
  server.on("/end", [](const SeenRequest&) { return ScriptedReply::text("end"); });
  for (int i = 0; i < 12; ++i)
    server.on("/r" + std::to_string(i), [i](const SeenRequest&) {
      return ScriptedReply::redirect(302, i == 11 ? "/end" : "r" + std::to_string(i + 1));
    });
  // The rule records each target it is asked about and allows it. asked is shared across fetches,
  // but it is read only after the short chain.
  auto record = [&](std::string_view next) {
    asked.emplace_back(next);
    return true;
  };
  auto short_chain = fetch(server.url("/r2"), 100, record);
  ASSERT_TRUE(short_chain) << short_chain.error().message;
  EXPECT_EQ(short_chain->body, "end");
  EXPECT_EQ(asked.size(), 10u) << "every hop was put to the rule";
  // The first recorded target is an absolute URL, so the relative name "r3" was resolved against
  // /r2 before it was checked.
  EXPECT_EQ(asked.front(), server.url("/r3"));

  auto long_chain = fetch(server.url("/r0"), 100, record);
  ASSERT_FALSE(long_chain);
  EXPECT_EQ(long_chain.error().stage, UpdateFetchFailure::Stage::exchange);
  EXPECT_EQ(long_chain.error().message, "too many redirects (more than 10)");

  // A rule that refuses everything stops at the first hop, and the error names that hop's resolved
  // address.
  auto refused = fetch(server.url("/r0"), 100, [](std::string_view) { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "redirect to a refused address: " + server.url("/r1"));
}

}  // namespace
}  // namespace sorvel
