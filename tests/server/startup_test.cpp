#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>
#include <chrono>

#include "page_text.hpp"
#include "platform/replaced_process.hpp"
#include "server/reply.hpp"
#include "server/startup.hpp"
#include "headless_process.hpp"
#include "rpc_test_server.hpp"
#include "support/forked_child.hpp"
#include "support/other_user.hpp"

extern char** environ;

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using test::RawClient;
using test::body_of;
using test::get;
using test::post;
using test::token_written_into;
#ifdef SORVEL_HEADLESS_PATH
using test::HeadlessProcess;
using test::port_from;
#endif

const std::regex uuid_v4_text("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sorvel-rpc-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};


struct PageCase {
  std::string page;
  std::string expected;
};

TEST(PageWithToken, ReplacesEveryPlaceholder) {
  const PageCase cases[] = {
      {"", ""},
      {"no placeholder", "no placeholder"},
      {"__SESSION_TOKEN__", "TOK"},
      {"a__SESSION_TOKEN__b__SESSION_TOKEN__c", "aTOKbTOKc"},
      {"__SESSION_TOKEN____SESSION_TOKEN__", "TOKTOK"},
      {"__SESSION_TOKEN_", "__SESSION_TOKEN_"},
      {"___SESSION_TOKEN___", "_TOK_"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_with_token(c.page, "TOK"), c.expected) << c.page;
}

TEST(PageWithToken, TheEmbeddedPageHasAPlaceholder) {
  EXPECT_NE(embedded_page_text().find("__SESSION_TOKEN__"), std::string_view::npos);
}

enum class Entry { none, file, folder, link };

struct StaleCase {
  const char* name;
  Entry entry;
  bool gone;
};

TEST(RemoveStaleExecutable, RemovesFilesOnly) {
  const StaleCase cases[] = {
      {"file", Entry::file, true},
      {"link", Entry::link, true},
      {"folder stays", Entry::folder, false},
      {"nothing there", Entry::none, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path exe = dir.path() / "sorvel";
    fs::path stale = dir.path() / "sorvel.old";
    switch (c.entry) {
      case Entry::none: break;
      case Entry::file: std::ofstream(stale) << "old"; break;
      case Entry::folder: fs::create_directory(stale); break;
      case Entry::link: fs::create_symlink(dir.path() / "elsewhere", stale); break;
    }
    remove_stale_executable(exe);
    EXPECT_EQ(!fs::exists(fs::symlink_status(stale)), c.gone) << c.name;
  }
}

TEST(StartBackend, ServesThePageWithItsToken) {
  TempDir dir;
  const fs::path data_dir = dir.path() / "data" / "nested";
  ScopedEnv data_env("SORVEL_DATA_DIR", data_dir.string());
  const fs::path exe = dir.path() / "sorvel";
  std::ofstream(dir.path() / "sorvel.old") << "stale";

  StartupOptions options;
  options.server.router = test::no_routes;
  options.executable = exe;
  options.services = {std::make_shared<ScriptedFileDialogs>(), std::make_shared<MemoryClipboard>()};
  auto backend = start_backend(options);
  ASSERT_TRUE(backend) << backend.error().message;

  EXPECT_FALSE(fs::exists(dir.path() / "sorvel.old"));
  EXPECT_TRUE(fs::is_directory(data_dir / "collections"));
  EXPECT_TRUE(fs::is_directory(data_dir / "environments"));
  EXPECT_EQ(backend->state->paths.storage_dir, data_dir);
  EXPECT_TRUE(std::regex_match(backend->state->session_token, uuid_v4_text)) << backend->state->session_token;
  EXPECT_EQ(backend->page_url, "http://127.0.0.1:" + std::to_string(backend->port) + "/");
  EXPECT_NE(backend->state->client, nullptr);

  std::string page = body_of(get(backend->port, "/"));
  EXPECT_EQ(page, backend->state->page_html);
  EXPECT_EQ(token_written_into(page), backend->state->session_token);
  EXPECT_EQ(page.find("__SESSION_TOKEN__"), std::string::npos);

  const std::string token_line = "X-Zembralion-Token: " + backend->state->session_token + "\r\n";
  EXPECT_EQ(body_of(get(backend->port, "/rpc/nope", token_line)), R"({"ok":false,"error":"Not Found"})");
  EXPECT_EQ(body_of(get(backend->port, "/rpc/nope")), R"({"ok":false,"error":"Forbidden"})");

  // A second backend, on a folder of its own, gets its own port and token.
  ScopedEnv other_env("SORVEL_DATA_DIR", (dir.path() / "other").string());
  auto second = start_backend(options);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_NE(second->port, backend->port);
  EXPECT_NE(second->state->session_token, backend->state->session_token);
}

// One backend per data folder: a second is turned away before it reads a file
// or listens, saying which folder; the first serves on, and once it is gone
// the folder can be taken again.
TEST(StartBackend, ASecondBackendOnOneDataFolderIsTurnedAway) {
  TempDir dir;
  const fs::path data_dir = dir.path() / "data";
  ScopedEnv data_env("SORVEL_DATA_DIR", data_dir.string());
  StartupOptions options;
  options.server.router = test::no_routes;
  options.executable = dir.path() / "sorvel";
  auto first = std::make_optional(start_backend(options));
  ASSERT_TRUE(*first) << (*first).error().message;

  auto second = start_backend(options);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().data_folder_in_use);
  EXPECT_EQ(second.error().message, "Sorvel is already running with the data folder " + data_dir.string() +
                                        ". Close it first, or set SORVEL_DATA_DIR to another folder.");
  EXPECT_EQ(token_written_into(body_of(get((*first)->port, "/"))), (*first)->state->session_token);

  first.reset();
  auto third = start_backend(options);
  ASSERT_TRUE(third) << third.error().message;
}

// Where no connection's peer owner can be looked up, every connection would
// be refused: start-up stops with a message for the user instead, before it
// takes the data folder.
TEST(StartBackend, StopsWhereNoPeerOwnerCanBeLookedUp) {
  TempDir dir;
  ScopedEnv data_env("SORVEL_DATA_DIR", (dir.path() / "data").string());
  StartupOptions options;
  options.server.router = test::no_routes;
  options.server.peer_tables = PeerTables{[] { return -1; }, "/nonexistent/tcp", "/nonexistent/tcp6"};
  options.executable = dir.path() / "sorvel";
  auto backend = start_backend(options);
  ASSERT_FALSE(backend) << "started, refusing every connection: " << get(backend->port, "/").substr(0, 40);
  EXPECT_EQ(backend.error().message, kPeerLookupFailedMessage);
  EXPECT_TRUE(backend.error().for_the_user);
  EXPECT_FALSE(backend.error().data_folder_in_use);
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "sorvel.lock"));
}

// A call's timers (a send's history flush and memory return, on the blocking
// pool; time limits, on the workers) take no descriptor of their own once the
// backend serves: with none left, they still run.
TEST(StartBackend, TimersTakeNoDescriptorOnceItServes) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers probe memory through a pipe: without free descriptors
  // they report type errors that are not there.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  TempDir dir;
  ScopedEnv data_env("SORVEL_DATA_DIR", (dir.path() / "data").string());
  const std::string got = test::in_forked_child([&]() -> std::string {
    StartupOptions options;
    options.server.router = test::no_routes;
    options.executable = dir.path() / "sorvel";
    auto backend = start_backend(options);
    if (!backend) return backend.error().message;
    if (!test::leave_descriptors(0)) return "no limit";
    std::string fired;
    try {
      for (const boost::asio::any_io_executor& executor :
           {backend->state->blocking, boost::asio::any_io_executor(backend->runtime->io().get_executor())}) {
        std::promise<void> done;
        boost::asio::steady_timer timer(executor, std::chrono::milliseconds(1));
        timer.async_wait([&done](const boost::system::error_code&) { done.set_value(); });
        done.get_future().wait();
        fired += "fired ";
      }
    } catch (const std::exception& e) {
      fired += e.what();
    }
    return fired;
  });
  EXPECT_EQ(got, "fired fired ");
}

TEST(StartBackend, UnwritableDataFolderIsNotFatal) {
  TempDir dir;
  std::ofstream(dir.path() / "blocker") << "a file where a folder should be";
  ScopedEnv data_env("SORVEL_DATA_DIR", (dir.path() / "blocker" / "data").string());
  StartupOptions options;
  options.server.router = test::no_routes;
  options.executable = dir.path() / "sorvel";
  auto backend = start_backend(options);
  ASSERT_TRUE(backend) << backend.error().message;
  EXPECT_FALSE(body_of(get(backend->port, "/")).empty());
}

#ifdef SORVEL_HEADLESS_PATH


enum class Ending { close_stdin, sigterm };

TEST(SorvelHeadless, ServesThePageAndEndsWhenAsked) {
  for (Ending ending : {Ending::close_stdin, Ending::sigterm}) {
    TempDir dir;
    HeadlessProcess process(dir.path() / "data");
    std::string first = process.read_line();
    std::uint16_t port = port_from(first);
    ASSERT_NE(port, 0) << first;

    std::string page = body_of(get(port, "/"));
    std::optional<std::string> token = token_written_into(page);
    ASSERT_TRUE(token) << page.substr(0, 200);
    EXPECT_TRUE(std::regex_match(*token, uuid_v4_text));
    EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "collections"));

    EXPECT_EQ(body_of(get(port, "/rpc/nope", "X-Zembralion-Token: " + *token + "\r\n")), R"({"ok":false,"error":"Not Found"})");
    EXPECT_EQ(body_of(get(port, "/rpc/nope")), R"({"ok":false,"error":"Forbidden"})");

    if (ending == Ending::close_stdin) {
      process.write("clipboard hello\n");
      process.close_stdin();
    } else {
      ::kill(process.pid(), SIGTERM);
    }
    EXPECT_EQ(process.wait_exit(), 0);
  }
}


// Ending while a change is not written to disk (a folder stands where its
// file goes): no one can be asked, so standard error names it and why, and the
// status is not 0. Once it could be written, the end is quiet again.
TEST(SorvelHeadless, EndingWithAChangeNotWrittenNamesItAndFails) {
  for (Ending ending : {Ending::close_stdin, Ending::sigterm}) {
    for (bool freed : {false, true}) {
      TempDir dir;
      const fs::path data = dir.path() / "data";
      const fs::path error_file = dir.path() / "headless.err";
      HeadlessProcess process(data, SORVEL_HEADLESS_PATH, error_file);
      const std::uint16_t port = port_from(process.read_line());
      ASSERT_NE(port, 0);
      const std::optional<std::string> token = token_written_into(body_of(get(port, "/")));
      ASSERT_TRUE(token);
      const std::string created = post(port, *token, "/rpc/collection/create", R"({"name":"Orders"})");
      const std::string id = nlohmann::json::parse(created)["collection_id"];
      fs::path file;
      for (const auto& entry : fs::directory_iterator(data / "collections"))
        if (entry.path().filename().string().starts_with("orders-")) file = entry.path();
      ASSERT_FALSE(file.empty());
      fs::remove(file);
      fs::create_directories(file / "in-the-way");
      const std::string renamed =
          post(port, *token, "/rpc/collection/rename", R"({"id":")" + id + R"(","name":"Orders"})");
      ASSERT_NE(renamed.find("\"save_error\""), std::string::npos) << renamed;
      if (freed) fs::remove_all(file);

      if (ending == Ending::close_stdin) {
        process.close_stdin();
      } else {
        ::kill(process.pid(), SIGTERM);
      }
      const int status = process.wait_exit();
      std::ifstream error_stream(error_file);
      const std::string error_text(std::istreambuf_iterator<char>(error_stream), {});
      if (freed) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(error_text, "");
        EXPECT_TRUE(fs::is_regular_file(file));
      } else {
        EXPECT_NE(status, 0);
        EXPECT_NE(error_text.find("1 change not saved to disk"), std::string::npos) << error_text;
        EXPECT_NE(error_text.find("collection \"Orders\": "), std::string::npos) << error_text;
        EXPECT_NE(error_text.find("(os error "), std::string::npos) << error_text;
      }
    }
  }
}

// Another user of the machine gets nothing: not the page, which carries the
// token, and no route, not even with the token. The owner's calls go on.
TEST(SorvelHeadless, AnotherUserGetsNeitherThePageNorARoute) {
  if (!test::can_act_as_other_user()) GTEST_SKIP() << "needs root to run a client as another user";
  TempDir dir;
  HeadlessProcess process(dir.path() / "data");
  const std::uint16_t port = port_from(process.read_line());
  ASSERT_NE(port, 0);
  const std::optional<std::string> token = token_written_into(body_of(get(port, "/")));
  ASSERT_TRUE(token);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string token_header = "X-Zembralion-Token: " + *token;
  const std::vector<std::vector<std::string>> calls = {
      {base + "/"},
      {base + "/?from=menu"},
      {"-H", token_header, base + "/rpc/bootstrap"},
      {"-H", token_header, "-H", "Content-Type: application/json", "--data", R"({"name":"Planted"})",
       base + "/rpc/collection/create"},
  };
  for (const auto& call : calls) {
    const std::string reply = test::OtherUserCurl(call).output();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403 Forbidden\r\n")) << call.back() << ": " << reply.substr(0, 300);
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" R"({"ok":false,"error":"Forbidden"})")) << call.back();
    EXPECT_EQ(reply.find(*token), std::string::npos) << call.back();
  }

  EXPECT_EQ(token_written_into(body_of(get(port, "/"))), token);
  const std::string bootstrap = body_of(get(port, "/rpc/bootstrap", token_header + "\r\n"));
  EXPECT_NE(bootstrap.find("Demo Public API"), std::string::npos) << bootstrap.substr(0, 300);
  EXPECT_EQ(bootstrap.find("Planted"), std::string::npos);
  process.close_stdin();
  EXPECT_EQ(process.wait_exit(), 0);
}

// Two processes on one data folder: the second stops before it listens, with
// the folder named on standard error and status 1; the first keeps every
// edit it acknowledged, before and after, and lets go of the folder when it ends.
TEST(SorvelHeadless, ASecondOnOneDataFolderStopsAndTheFirstKeepsItsEdits) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  HeadlessProcess first(data);
  const std::uint16_t port = port_from(first.read_line());
  ASSERT_NE(port, 0);
  const std::optional<std::string> token = token_written_into(body_of(get(port, "/")));
  ASSERT_TRUE(token);
  EXPECT_NE(post(port, *token, "/rpc/collection/create", R"({"name":"Kept before"})").find("\"collection_id\""),
            std::string::npos);

  const fs::path error_file = dir.path() / "second.err";
  {
    HeadlessProcess second(data, SORVEL_HEADLESS_PATH, error_file);
    EXPECT_EQ(second.read_line(), "<eof>");
    EXPECT_EQ(second.wait_exit_for(std::chrono::seconds(60)), std::optional<int>(1));
  }  // one that serves after all is ended here
  std::ifstream error_text(error_file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(error_text), {}),
            "Sorvel is already running with the data folder " + data.string() +
                ". Close it first, or set SORVEL_DATA_DIR to another folder.\n");

  EXPECT_NE(post(port, *token, "/rpc/collection/create", R"({"name":"Kept after"})").find("\"collection_id\""),
            std::string::npos);
  first.close_stdin();
  EXPECT_EQ(first.wait_exit(), 0);

  HeadlessProcess third(data);
  EXPECT_NE(port_from(third.read_line()), 0) << "the folder stayed locked";
  std::string collections;
  for (const auto& entry : fs::directory_iterator(data / "collections")) {
    std::ifstream file(entry.path());
    collections.append(std::istreambuf_iterator<char>(file), {});
  }
  EXPECT_NE(collections.find("\"Kept before\""), std::string::npos);
  EXPECT_NE(collections.find("\"Kept after\""), std::string::npos);
}

// Restarted by an update while the Sorvel it replaces (its parent) is still
// ending, a launch waits for that end, and after a moment says so.
TEST(SorvelHeadless, SaysItWaitsForTheSorvelItReplaces) {
  TempDir dir;
  const fs::path error_file = dir.path() / "replacing.err";
  const std::string said = std::string(kWaitingForReplacedMessage) + " (process " + std::to_string(::getpid()) +
                           ") to end, at most " +
                           std::to_string(std::chrono::ceil<std::chrono::seconds>(replaced_process_patience).count()) +
                           " s.\n";
  std::string error_text;
  {
    ScopedEnv replaces(kReplacedProcessVariable, std::to_string(::getpid()));  // this test is its parent
    HeadlessProcess replacing(dir.path() / "data", SORVEL_HEADLESS_PATH, error_file);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (error_text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream file(error_file);
      error_text.assign(std::istreambuf_iterator<char>(file), {});
    }
  }  // still waiting: ended here
  EXPECT_EQ(error_text, said);
}

// The data folder renamed, replaced or removed while the first runs: a second
// serves on what its path names now, and the first saves only into the folder
// it locked (the moved one), or nowhere once that is gone, with save_error.
TEST(SorvelHeadless, AFolderMovedAwayKeepsTheFirstOutOfTheNextOne) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data, const fs::path& moved)> change;
    bool still_there;
  };
  const Case cases[] = {
      {"renamed", [](const fs::path& data, const fs::path& moved) { fs::rename(data, moved); }, true},
      {"replaced",
       [](const fs::path& data, const fs::path& moved) {
         fs::rename(data, moved);
         fs::create_directory(data);
       },
       true},
      {"removed", [](const fs::path& data, const fs::path&) { fs::remove_all(data); }, false},
  };
  const auto collections_text = [](const fs::path& data) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data / "collections", ec)) {
      std::ifstream file(entry.path());
      text.append(std::istreambuf_iterator<char>(file), {});
    }
    return text;
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path data = dir.path() / "data", moved = dir.path() / "data.old";
    HeadlessProcess first(data);
    const std::uint16_t first_port = port_from(first.read_line());
    ASSERT_NE(first_port, 0) << c.name;
    const std::optional<std::string> first_token = token_written_into(body_of(get(first_port, "/")));
    ASSERT_TRUE(first_token) << c.name;
    EXPECT_NE(post(first_port, *first_token, "/rpc/collection/create", R"({"name":"First before"})")
                  .find("\"collection_id\""),
              std::string::npos)
        << c.name;

    c.change(data, moved);
    HeadlessProcess second(data);
    const std::uint16_t second_port = port_from(second.read_line());
    ASSERT_NE(second_port, 0) << c.name << ": the folder at the path is free";
    const std::optional<std::string> second_token = token_written_into(body_of(get(second_port, "/")));
    ASSERT_TRUE(second_token) << c.name;
    const std::string second_reply =
        post(second_port, *second_token, "/rpc/collection/create", R"({"name":"Second's"})");
    EXPECT_EQ(second_reply.find("save_error"), std::string::npos) << c.name << ": " << second_reply.substr(0, 300);

    const std::string first_reply =
        post(first_port, *first_token, "/rpc/collection/create", R"({"name":"First after"})");
    EXPECT_EQ(first_reply.find("\"save_error\"") != std::string::npos, !c.still_there)
        << c.name << ": " << first_reply.substr(first_reply.size() > 300 ? first_reply.size() - 300 : 0);
    const std::string second_files = collections_text(data);
    EXPECT_NE(second_files.find("\"Second's\""), std::string::npos) << c.name;
    EXPECT_EQ(second_files.find("\"First"), std::string::npos) << c.name << ": the first wrote into the second's";
    if (c.still_there) {
      EXPECT_NE(collections_text(moved).find("\"First after\""), std::string::npos) << c.name;
    }

    // The second first: it holds the first's standard input too. The first
    // ends saying it could not write its last change where its folder is gone.
    second.close_stdin();
    EXPECT_EQ(second.wait_exit(), 0) << c.name;
    first.close_stdin();
    EXPECT_EQ(first.wait_exit(), c.still_there ? 0 : 1) << c.name;
  }
}

// The dialog and clipboard routes of the test backend answer from the
// services its standard input scripts, and every dialog shown is announced.
// Whatever stands at "sorvel.lock" in the data folder, or is done to it while
// the first runs, a second process on that folder stops before it serves.
TEST(SorvelHeadless, NoLockFileLetsASecondServe) {
  using Setup = std::function<void(const fs::path& lock_file)>;
  struct Case {
    const char* name;
    Setup before_first;
    Setup while_first_runs;
  };
  const Setup nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directories(f); }, nothing},
      {"a dangling link",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         fs::create_symlink(f.parent_path() / "nowhere", f);
       },
       nothing},
      {"removed while the first runs", nothing, [](const fs::path& f) { fs::remove(f); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    c.before_first(data / "sorvel.lock");
    HeadlessProcess first(data);
    ASSERT_NE(port_from(first.read_line()), 0) << c.name;
    c.while_first_runs(data / "sorvel.lock");
    const fs::path error_file = dir.path() / "second.err";
    {
      HeadlessProcess second(data, SORVEL_HEADLESS_PATH, error_file);
      EXPECT_EQ(second.read_line(), "<eof>") << c.name << ": the second serves";
      EXPECT_EQ(second.wait_exit_for(std::chrono::seconds(60)), std::optional<int>(1)) << c.name;
    }
    std::ifstream error_text(error_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(error_text), {}),
              "Sorvel is already running with the data folder " + data.string() +
                  ". Close it first, or set SORVEL_DATA_DIR to another folder.\n")
        << c.name;
    first.close_stdin();
    EXPECT_EQ(first.wait_exit(), 0) << c.name;
  }
}

TEST(SorvelHeadless, DialogAndClipboardRoutesUseTheScriptedServices) {
  TempDir dir;
  HeadlessProcess process(dir.path() / "data");
  std::uint16_t port = port_from(process.read_line());
  ASSERT_NE(port, 0);
  std::optional<std::string> token = token_written_into(body_of(get(port, "/")));
  ASSERT_TRUE(token);
  const std::string auth = "X-Zembralion-Token: " + *token + "\r\n";

  process.write("dialog /tmp/picked file.txt\n");
  // Commands are read asynchronously: the clipboard command below is answered
  // in order after the dialog one, so its effect shows that both were taken.
  process.write("clipboard ready\n");
  for (int i = 0; i < 500 && body_of(get(port, "/rpc/clipboard/read", auth)) != R"({"text":"ready"})"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(post(port, *token, "/rpc/pick-file", ""), R"({"path":"/tmp/picked file.txt"})");
  EXPECT_EQ(process.read_line(), R"(DIALOG {"kind":"open","suggested_name":null,"filters":[]})");

  process.write("dialog-cancel\nclipboard-clear\n");
  for (int i = 0; i < 500 && body_of(get(port, "/rpc/clipboard/read", auth)) != R"({"text":""})"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(post(port, *token, "/rpc/pick-file", "{}"), R"({"path":null})");
  EXPECT_EQ(process.read_line(), R"(DIALOG {"kind":"open","suggested_name":null,"filters":[]})");

  EXPECT_EQ(post(port, *token, "/rpc/clipboard/write", R"({"text":"h\u00e9llo"})"), R"({"ok":true})");
  EXPECT_EQ(body_of(get(port, "/rpc/clipboard/read", auth)), "{\"text\":\"h\xC3\xA9llo\"}");
  EXPECT_EQ(post(port, *token, "/rpc/clipboard/write", "not json"), R"({"ok":true})");
  EXPECT_EQ(body_of(get(port, "/rpc/clipboard/read", auth)), "{\"text\":\"h\xC3\xA9llo\"}");

  process.close_stdin();
  EXPECT_EQ(process.wait_exit(), 0);
}

#else
TEST(SorvelHeadless, IsBuiltWithTheTests) { FAIL() << "SORVEL_HEADLESS_PATH is not set: sorvel-headless not built"; }
#endif

}  // namespace
}  // namespace sorvel
