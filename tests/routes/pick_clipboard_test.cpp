// The file dialogs the routes ask for, and the file-pick and clipboard routes.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <set>

#include "edit_test_server.hpp"
#include "routes/dialog_tasks.hpp"

namespace sorvel {
namespace {

using test::EditTestServer;
using test::Json;
using test::TempFolder;

using Kind = FileDialogRequest::Kind;

// Runs each dialog task against ScriptedFileDialogs, which answers from a queue filled with
// push_answer and records every request it is shown, then checks both the answers and the recorded
// requests. The route tests post to an EditTestServer that owns such dialogs and a clipboard. Rows
// in a table share one server, so each row queues the answer its own call consumes, and the
// clipboard rows read what earlier rows wrote.
TEST(DialogTasks, WhatEachDialogAsksFor) {
  struct Case {
    const char* name;
    std::function<bool(FileDialogs&)> run;  // true when a path came back
    FileDialogRequest shown;
  };
  // Shared by the collection export and the JSON environment export; the .env export expects no
  // filter.
  const FileFilter json{"JSON", {"json"}};
  const Case cases[] = {
      {"openapi", [](FileDialogs& d) { return pick_openapi_file(d).has_value(); },
       {Kind::open_file, std::nullopt, {FileFilter{"OpenAPI / Swagger (JSON, YAML)", {"json", "yaml", "yml"}}}, std::nullopt}},
      {"collection import", [](FileDialogs& d) { return pick_collection_file(d).has_value(); },
       {Kind::open_file, std::nullopt, {FileFilter{"JSON Collection", {"json"}}}, std::nullopt}},
      {".env import", [](FileDialogs& d) { return pick_any_file(d).has_value(); },
       {Kind::open_file, std::nullopt, {}, std::nullopt}},
      {"attachment", [](FileDialogs& d) { return pick_any_file_path(d).has_value(); },
       {Kind::open_file, std::nullopt, {}, std::nullopt}},
      {"collection export",
       [](FileDialogs& d) { return choose_collection_export_path(d, "shop.json", "Export Shop").has_value(); },
       {Kind::save_file, "shop.json", {json}, "Export Shop"}},
      {"environment export as JSON",
       [](FileDialogs& d) {
         // The false asks for the JSON form and so gets the JSON filter; the next row's true drops
         // it.
         return choose_environment_export_path(d, "dev.postman_environment.json", false, "Export Dev").has_value();
       },
       {Kind::save_file, "dev.postman_environment.json", {json}, "Export Dev"}},
      {"environment export as .env",
       [](FileDialogs& d) { return choose_environment_export_path(d, "dev.env", true, "Export Dev").has_value(); },
       {Kind::save_file, "dev.env", {}, "Export Dev"}},
  };
  for (const auto& c : cases) {
    ScriptedFileDialogs dialogs;
    dialogs.push_answer(std::filesystem::path("/tmp/chosen"));
    EXPECT_TRUE(c.run(dialogs)) << c.name;
    EXPECT_FALSE(c.run(dialogs)) << c.name;  // the queue is empty: cancelled
    // The cancelled call is recorded too, which makes two, but only the first request is compared.
    ASSERT_EQ(dialogs.shown().size(), 2u) << c.name;
    EXPECT_EQ(dialogs.shown()[0], c.shown) << c.name;
  }
}

TEST(DialogTasks, PathTextIsLossyUtf8) {
  struct Case {
    std::string path;
    std::string text;
  };
  // Valid UTF-8 passes unchanged. A stray 0xFF byte, and a lead byte 0xC3 cut off at the end, each
  // become the three-byte replacement character EF BF BD.
  const Case cases[] = {
      {"/home/u/ảnh.png", "/home/u/ảnh.png"},
      {"/tmp/a\xff" "b", "/tmp/a\xEF\xBF\xBD" "b"},
      {"/tmp/\xC3", "/tmp/\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    ScriptedFileDialogs dialogs;
    dialogs.push_answer(std::filesystem::path(c.path));
    EXPECT_EQ(pick_any_file_path(dialogs), std::optional<std::string>(c.text)) << c.path;
  }
}

TEST(PickFileRoute, AnswersThePathOrNull) {
  TempFolder dir;
  EditTestServer server(dir.path());
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::string body;  // sent, and ignored
    std::string reply;
  };
  // The body is never read, so empty, {} and non-JSON bodies all work. The reply escapes a quote
  // in the path, and a cancelled dialog answers null.
  const Case cases[] = {
      {"picked", "/home/u/file.bin", "", R"({"path":"/home/u/file.bin"})"},
      {"cancelled", std::nullopt, "{}", R"({"path":null})"},
      {"not UTF-8", "/tmp/\xff.txt", "not json", "{\"path\":\"/tmp/\xEF\xBF\xBD.txt\"}"},
      {"quote in the name", "/tmp/a\"b", "", R"({"path":"/tmp/a\"b"})"},
  };
  for (const auto& c : cases) {
    if (c.answer) server.dialogs().push_answer(std::filesystem::path(*c.answer));
    else server.dialogs().push_answer(std::nullopt);
    test::Reply reply = server.post_text("/rpc/pick-file", c.body);
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.body, c.reply) << c.name;
  }
  auto shown = server.dialogs().shown();
  // One dialog per POST, each an open-file dialog with no filter, no default name and no title.
  ASSERT_EQ(shown.size(), 4u);
  const FileDialogRequest any_file{Kind::open_file, std::nullopt, {}, std::nullopt};
  for (const auto& request : shown) EXPECT_EQ(request, any_file);
  // GET is not this route.
  EXPECT_EQ(server.get("/rpc/pick-file").status, 404);
}

TEST(PickFileRoute, DialogsAtOnce) {
  TempFolder dir;
  EditTestServer server(dir.path());
  // All answers are queued before any call starts, so each concurrent call finds one waiting.
  constexpr int kCalls = 8;
  std::set<std::string> expected;
  for (int i = 0; i < kCalls; ++i) {
    std::string path = "/tmp/pick-" + std::to_string(i);
    server.dialogs().push_answer(std::filesystem::path(path));
    expected.insert(R"({"path":")" + path + R"("})");
  }
  std::vector<std::future<test::Reply>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(std::async(std::launch::async, [&server] { return server.post_text("/rpc/pick-file", ""); }));
  // A set, since which call takes which answer is not fixed. Being equal to the eight distinct
  // expected replies shows that no answer went to two calls or to none.
  std::set<std::string> got;
  for (auto& call : calls) got.insert(call.get().body);
  EXPECT_EQ(got, expected);
}

TEST(ClipboardRoutes, WriteThenRead) {
  TempFolder dir;
  EditTestServer server(dir.path());
  struct Case {
    const char* name;
    std::optional<std::string> write_body;  // none: only read
    std::string read_reply;
  };
  // Rows run in order on one server. Row two writes a text, rows three and four are answered ok
  // yet keep that text, and the last row writes the empty text.
  const Case cases[] = {
      {"nothing on the clipboard", std::nullopt, R"({"text":""})"},
      {"a text", R"({"text":"curl https://x.test -H \"A: b\""})", R"({"text":"curl https://x.test -H \"A: b\""})"},
      {"unreadable body leaves it", "not json", R"({"text":"curl https://x.test -H \"A: b\""})"},
      {"missing text leaves it", R"({"txt":"x"})", R"({"text":"curl https://x.test -H \"A: b\""})"},
      {"non-ASCII", R"({"text":"Xin chào\n\t✓"})", R"({"text":"Xin chào\n\t✓"})"},
      {"the empty text", R"({"text":""})", R"({"text":""})"},
  };
  for (const auto& c : cases) {
    if (c.write_body) {
      test::Reply wrote = server.post_text("/rpc/clipboard/write", *c.write_body);
      EXPECT_EQ(wrote.status, 200) << c.name;
      EXPECT_EQ(wrote.body, R"({"ok":true})") << c.name;
    }
    test::Reply read = server.get("/rpc/clipboard/read");
    EXPECT_EQ(read.status, 200) << c.name;
    EXPECT_EQ(read.body, c.read_reply) << c.name;
  }
  // The last row left an empty text on the clipboard, not an absent one.
  EXPECT_EQ(server.clipboard().read_text(), std::optional<std::string>(""));
  // An image-only clipboard reads as the empty text.
  server.clipboard().clear();
  EXPECT_EQ(server.get("/rpc/clipboard/read").body, R"({"text":""})");
  // The read route answers GET only.
  EXPECT_EQ(server.post_text("/rpc/clipboard/read", "").status, 404);
}

}  // namespace
}  // namespace sorvel
