// Commands whose reading depends on what curl itself does with them: each
// runs through the real curl and, imported, through Sorvel's own send,
// against one local server, and what arrives is compared. Without curl the
// tests are skipped.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "curl/curl_export.hpp"
#include "curl/curl_parse.hpp"
#include "env/resolve_request.hpp"
#include "http_client/engine.hpp"
#include "http_client/execute.hpp"
#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"

namespace sorvel::test {
namespace {

bool have_curl() { return std::system("command -v curl >/dev/null 2>&1") == 0; }

class CurlSent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_curl()) GTEST_SKIP() << "curl is not installed";
    server_.on("/h", [](const SeenRequest&) { return ScriptedReply::text(""); });
  }

  // The command, with the server's address in place of URL.
  std::string command(std::string_view options) const { return "curl " + std::string(options) + " " + server_.url("/h"); }

  // What arrives when the command runs.
  SeenRequest sent_by_curl(const std::string& line) {
    const std::size_t before = server_.request_count();
    // No proxy from the environment: the server is on loopback.
    const std::string run = "env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY " + line +
                            " -sS -o /dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << line;
    return last_after(before);
  }

  // What arrives when Sorvel sends the command's import; the import's note too.
  SeenRequest sent_by_sorvel(const std::string& line, std::string* note = nullptr) {
    CurlImportNotes notes;
    auto request = parse_curl(line, &notes);
    EXPECT_TRUE(request) << line;
    if (!request) return {};
    if (note) *note = curl_import_message(notes, request->method);
    const std::size_t before = server_.request_count();
    auto result = run_awaitable(execute_request(engine_, resolve_request(*request, nullptr), pool_.get_executor()));
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return last_after(before);
  }

  SeenRequest last_after(std::size_t before) {
    EXPECT_TRUE(server_.wait_for_requests(before + 1));
    auto seen = server_.requests();
    return seen.size() > before ? seen.back() : SeenRequest{};
  }

  LocalHttpServer server_;
  Engine engine_{[] {
    EngineOptions options;
    options.proxies = ProxySettings{};
    return options;
  }()};
  boost::asio::thread_pool pool_{1};
};

// "Name:" and "Name; " take a header out of what curl sends; "Name;" sends
// it empty. The import sends what curl sends.
TEST_F(CurlSent, HeadersTheCommandRemoves) {
  const std::string line =
      command("-H 'Expect:' -H 'X-Gone:' -H 'X-Blank:  ' -H 'X-Semi; ' -H 'X-Empty;' -H 'X-Kept: 1' -H 'Accept:'");
  const SeenRequest curl = sent_by_curl(line);
  const SeenRequest sorvel = sent_by_sorvel(line);
  for (const char* name : {"Expect", "X-Gone", "X-Blank", "X-Semi", "X-Empty", "X-Kept"})
    EXPECT_EQ(sorvel.all(name), curl.all(name)) << name;
  EXPECT_TRUE(curl.has("X-Empty"));
  EXPECT_TRUE(curl.has("X-Kept"));
  // curl sends no Accept at all; a request of Sorvel's without an Accept row
  // has the client's default, never an empty one.
  EXPECT_FALSE(curl.has("Accept"));
  EXPECT_EQ(sorvel.all("Accept"), std::vector<std::string>{"*/*"});
}

// --data-urlencode pieces without a name, alone or beside named ones and -d
// values: curl sends them encoded, with no "=", as a form.
TEST_F(CurlSent, FormPiecesWithoutAName) {
  const char* cases[] = {
      "--data-urlencode 'hello world'",
      "--data-urlencode '=a b'",
      "--data-urlencode 'plain'",
      "--data-urlencode ''",
      "--data-urlencode '{\"a\": 1}'",
      "--data-urlencode 42",
      "--data-urlencode 'q=' --data-urlencode 'r'",
      "-d 'a=1' --data-urlencode 'plain text'",
      "--data-urlencode 'a&b=c d'",
      "-H 'Content-Type: application/x-www-form-urlencoded; charset=utf-8' --data-urlencode 'x y'",
      "-H 'Content-Type: text/plain' --data-urlencode 'x y'",
  };
  for (const char* options : cases) {
    const std::string line = command(options);
    const SeenRequest curl = sent_by_curl(line);
    const SeenRequest sorvel = sent_by_sorvel(line);
    EXPECT_EQ(sorvel.method, curl.method) << options;
    EXPECT_EQ(sorvel.all("Content-Type"), curl.all("Content-Type")) << options;
    EXPECT_EQ(sorvel.body, curl.body) << options;
  }
}

// Copy as cURL: the export of a command's import, run through curl, sends
// what the command sends.
TEST_F(CurlSent, CopiedCommandSendsWhatTheCommandSends) {
  const char* cases[] = {
      "--data-urlencode 'hello world'",
      "--data-urlencode ''",
      "--data-urlencode 'q=' --data-urlencode 'r'",
      "-d 'a=1&flag' --data-urlencode 'plain text' -d 'b=%20'",
      "--data-urlencode 'name=J Doe' --data-urlencode '=raw value'",
      "--data-urlencode 'a b&c=d e'",
      "-I -H 'X-A: 1'",
      "--head -G --data-urlencode 'q=a b'",
  };
  for (const char* options : cases) {
    const std::string line = command(options);
    auto request = parse_curl(line);
    ASSERT_TRUE(request) << options;
    const std::string copied = export_curl(*request, nullptr);
    const SeenRequest original = sent_by_curl(line);
    const SeenRequest copy = sent_by_curl(copied);
    EXPECT_EQ(copy.method, original.method) << copied;
    EXPECT_EQ(copy.target, original.target) << copied;
    EXPECT_EQ(copy.all("Content-Type"), original.all("Content-Type")) << copied;
    EXPECT_EQ(copy.all("X-A"), original.all("X-A")) << copied;
    EXPECT_EQ(copy.body, original.body) << copied;
  }
}

// With --digest and its kin curl sends the credentials of -u only once the
// server asks, and never as Basic; Sorvel has no such authentication: the
// import has none, and its message says so. Basic alone, or no type left,
// sends Basic at once.
TEST_F(CurlSent, AuthenticationCurlDoesNotSendAsBasic) {
  const std::string digest = "Lệnh có xác thực `--digest` mà Sorvel không gửi được; request được nhập không có xác thực.";
  struct Case {
    const char* options;
    std::string note;
  } cases[] = {
      {"--digest -u a:b", digest},
      {"-u a:b --digest", digest},
      {"--digest --basic -u a:b", digest},
      {"--basic --digest -u a:b", digest},
      {"--ntlm -u a:b", "Lệnh có xác thực `--ntlm` mà Sorvel không gửi được; request được nhập không có xác thực."},
      {"--negotiate -u :", "Lệnh có xác thực `--negotiate` mà Sorvel không gửi được; request được nhập không có xác thực."},
      {"--anyauth -u a:b", "Lệnh có xác thực `--anyauth` mà Sorvel không gửi được; request được nhập không có xác thực."},
      {"--anyauth --no-digest -u a:b",
       "Lệnh có xác thực `--anyauth` mà Sorvel không gửi được; request được nhập không có xác thực."},
      {"--ntlm --digest --no-digest -u a:b",
       "Lệnh có xác thực `--ntlm` mà Sorvel không gửi được; request được nhập không có xác thực."},
      {"--digest -X PURGE -u a:b",
       "Lệnh có method `PURGE` mà Sorvel không gửi được; request được nhập với method GET. " + digest},
      {"--digest --no-digest -u a:b", ""},
      {"--no-basic -u a:b", ""},
      {"--basic -u a:b", ""},
      {"--digest", ""},
  };
  // The Basic header, or nothing: curl's first NTLM message is no credential.
  auto basic = [](const SeenRequest& r) {
    const std::string value = r.header("Authorization");
    return value.starts_with("Basic ") ? value : std::string();
  };
  for (const auto& c : cases) {
    const std::string line = command(c.options);
    std::string note;
    const SeenRequest sorvel = sent_by_sorvel(line, &note);
    EXPECT_EQ(basic(sorvel), basic(sent_by_curl(line))) << c.options;
    EXPECT_EQ(note, c.note) << c.options;
  }
}

// -I with a method Sorvel does not send: curl sends that method in either
// order, so both orders import alike: HEAD, with the note.
TEST_F(CurlSent, HeadAndAMethodSorvelDoesNotSendInEitherOrder) {
  for (const char* options : {"-I -X PURGE", "-X PURGE -I"}) {
    const std::string line = command(options);
    EXPECT_EQ(sent_by_curl(line).method, "PURGE") << options;
    std::string note;
    EXPECT_EQ(sent_by_sorvel(line, &note).method, "HEAD") << options;
    EXPECT_EQ(note, "Lệnh có method `PURGE` mà Sorvel không gửi được; request được nhập với method HEAD.") << options;
  }
}

}  // namespace
}  // namespace sorvel::test
