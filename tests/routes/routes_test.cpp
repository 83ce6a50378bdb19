/*
 * Checks the RPC route table and the lookup that dispatches on it. The table must hold 44 routes,
 * each under /rpc/ with a handler, each path once, four of them GET, in the exact order and with
 * the exact methods the page calls. find_route must map each method name and path to that route's
 * handler, and it matches only exact text: a different method case, path case, query string or
 * trailing slash all miss.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "routes/routes.hpp"

namespace sorvel {
namespace {

TEST(RouteTable, HasTheFortyFourRoutesOnce) {
  auto table = route_table();
  ASSERT_EQ(table.size(), 44u);
  std::set<std::string_view> paths;
  int gets = 0;
  for (const Route& route : table) {
    EXPECT_TRUE(route.path.starts_with("/rpc/")) << route.path;
    EXPECT_NE(route.handler, nullptr) << route.path;
    paths.insert(route.path);
    // Adds one per GET, since the comparison yields a bool that converts to 0 or 1.
    gets += route.method == RouteMethod::get;
  }
  // A count below 44 would mean two routes share a path.
  EXPECT_EQ(paths.size(), 44u);
  EXPECT_EQ(gets, 4);
}

// The page calls these exact methods and paths; each must reach a handler.
TEST(RouteTable, ExactMethodsAndPaths) {
  using enum RouteMethod;
  // Order matters: the loop below compares entry i of the table with entry i here.
  const std::pair<RouteMethod, std::string_view> expected[] = {
      {get, "/rpc/bootstrap"},
      {get, "/rpc/unwritten"},
      {get, "/rpc/update/check"},
      {get, "/rpc/clipboard/read"},
      {post, "/rpc/send"},
      {post, "/rpc/cancel"},
      {post, "/rpc/preview"},
      {post, "/rpc/compare-envs"},
      {post, "/rpc/env/save"},
      {post, "/rpc/env/delete"},
      {post, "/rpc/env/select"},
      {post, "/rpc/env/upsert-var"},
      {post, "/rpc/history/clear"},
      {post, "/rpc/history/delete"},
      {post, "/rpc/workspace/save"},
      {post, "/rpc/collection/create"},
      {post, "/rpc/collection/rename"},
      {post, "/rpc/collection/delete"},
      {post, "/rpc/collection/duplicate"},
      {post, "/rpc/collection/save-request"},
      {post, "/rpc/collection/delete-request"},
      {post, "/rpc/collection/rename-request"},
      {post, "/rpc/collection/duplicate-request"},
      {post, "/rpc/collection/create-folder"},
      {post, "/rpc/collection/rename-folder"},
      {post, "/rpc/collection/delete-folder"},
      {post, "/rpc/collection/duplicate-folder"},
      {post, "/rpc/collection/move-item"},
      {post, "/rpc/pick-file"},
      {post, "/rpc/clipboard/write"},
      {post, "/rpc/codegen"},
      {post, "/rpc/curl/parse"},
      {post, "/rpc/curl/export"},
      {post, "/rpc/import/openapi"},
      {post, "/rpc/import/collection"},
      {post, "/rpc/import/env"},
      {post, "/rpc/export/collection"},
      {post, "/rpc/export/env"},
      {post, "/rpc/stream/start"},
      {post, "/rpc/stream/poll"},
      {post, "/rpc/stream/send"},
      {post, "/rpc/stream/stop"},
      {post, "/rpc/stream/stop-all"},
      {post, "/rpc/update/install"},
  };
  auto table = route_table();
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].method, expected[i].first) << expected[i].second;
    EXPECT_EQ(table[i].path, expected[i].second);
    // The method is rebuilt as upper-case text from the enum, since find_route takes the request's
    // method string.
    EXPECT_EQ(find_route(table[i].method == get ? "GET" : "POST", expected[i].second), table[i].handler)
        << expected[i].second;
  }
}

// A method and path as a request would carry them, and whether a handler should be found for them.
struct FindCase {
  std::string method;
  std::string path;
  bool found;
};

TEST(FindRoute, ExactMethodAndPath) {
  // A route under the other method, a lower-case method, an unknown method, a query string, a
  // trailing slash, an upper-case prefix and the root path all miss.
  const FindCase cases[] = {
      {"GET", "/rpc/bootstrap", true},
      {"GET", "/rpc/update/check", true},
      {"GET", "/rpc/clipboard/read", true},
      {"POST", "/rpc/send", true},
      {"POST", "/rpc/collection/move-item", true},
      {"POST", "/rpc/update/install", true},
      {"POST", "/rpc/bootstrap", false},
      {"GET", "/rpc/send", false},
      {"get", "/rpc/bootstrap", false},
      {"PUT", "/rpc/send", false},
      {"POST", "/rpc/send?x=1", false},
      {"POST", "/rpc/send/", false},
      {"POST", "/RPC/send", false},
      {"POST", "/rpc/unknown", false},
      {"GET", "/", false},
  };
  // Only whether a handler is found is checked here; ExactMethodsAndPaths checks which one.
  for (const auto& c : cases)
    EXPECT_EQ(find_route(c.method, c.path) != nullptr, c.found) << c.method << " " << c.path;
}

}  // namespace
}  // namespace sorvel
