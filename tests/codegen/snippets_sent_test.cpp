// Snippets run against a local server beside Sorvel's own send of the same
// request: what arrives must be alike. bash runs the cURL snippet, node the
// fetch snippet (each file stand-in given the file its row names) and
// python3 the Python one. A missing tool skips its run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/thread_pool.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/generate_code.hpp"
#include "codegen_fixtures.hpp"
#include "env/resolve_request.hpp"
#include "http_client/engine.hpp"
#include "http_client/execute.hpp"
#include "model/text.hpp"
#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// One part of a multipart body: its header lines and its content.
struct Part {
  std::string head;
  std::string content;
  friend bool operator==(const Part&, const Part&) = default;
  friend void PrintTo(const Part& p, std::ostream* os) { *os << "{" << p.head << " | " << p.content << "}"; }
};

std::vector<Part> parts_of(const SeenRequest& request) {
  const std::string type = request.header("content-type");
  const std::size_t at = type.find("boundary=");
  if (at == std::string::npos) return {};
  const std::string delimiter = "--" + type.substr(at + 9);
  std::vector<Part> parts;
  std::size_t pos = request.body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (request.body.compare(pos, 2, "--") == 0) break;
    const std::size_t next = request.body.find("\r\n" + delimiter, pos);
    if (next == std::string::npos) break;
    const std::string part = request.body.substr(pos + 2, next - pos - 2);
    const std::size_t blank = part.find("\r\n\r\n");
    parts.push_back(blank == std::string::npos ? Part{part, ""} : Part{part.substr(0, blank), part.substr(blank + 4)});
    pos = next + 2;
  }
  return parts;
}

// The values of one header as a server reads them: repeated fields joined,
// a cookie header's with "; " and any other's with ", ".
std::string joined(const SeenRequest& request, std::string_view name) {
  std::string out;
  for (const std::string& value : request.all(name))
    out += (out.empty() ? "" : ascii_iequals(name, "cookie") ? "; " : ", ") + value;
  return out;
}

class SnippetsSent : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sorvel-snippets-sent-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    server_.on("/echo", [](const SeenRequest&) { return ScriptedReply::json("{}"); });
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // The request as Sorvel sends it.
  SeenRequest sent_by_sorvel(const ApiRequest& request) {
    const std::size_t before = server_.request_count();
    auto result = run_awaitable(execute_request(engine_, resolve_request(request, nullptr), pool_.get_executor()));
    EXPECT_TRUE(result) << (result ? "" : result.error());
    EXPECT_TRUE(server_.wait_for_requests(before + 1));
    return server_.requests().back();
  }

  // The request as the command sends it; its output when it fails.
  SeenRequest sent_by(const std::string& command) {
    const std::size_t before = server_.request_count();
    const fs::path log = dir_ / "run.log";
    // No proxy from the environment: the server is on loopback.
    const std::string line = "env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY " + command + " >'" +
                             log.string() + "' 2>&1";
    if (std::system(line.c_str()) != 0) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      ADD_FAILURE() << command << " failed: " << text.str();
      return {};
    }
    EXPECT_TRUE(server_.wait_for_requests(before + 1));
    return server_.requests().back();
  }

  std::string snippet(std::string_view lang, const ApiRequest& request) {
    auto code = generate_code(lang, request, nullptr, false);
    EXPECT_TRUE(code);
    return code ? *code : std::string();
  }

  LocalHttpServer server_;
  Engine engine_{[] {
    EngineOptions options;
    options.proxies = ProxySettings{};
    return options;
  }()};
  boost::asio::thread_pool pool_{1};
  fs::path dir_;
};

// curl drops a header written "Name:"; the snippet must send the empty value
// as Sorvel does, beside repeated and ordinary ones.
TEST_F(SnippetsSent, CurlSendsEmptyAndRepeatedHeaders) {
  if (!have("curl") || !have("bash")) GTEST_SKIP() << "curl or bash is not installed";
  const ApiRequest request = with_headers(request_of(HttpMethod::Get, server_.url("/echo")),
                                          {row("X-Empty", ""), row("X-Blank", "  "), row("X-Tag", "a"),
                                           row("X-Tag", "b")});
  const SeenRequest sorvel = sent_by_sorvel(request);
  const SeenRequest curl = sent_by("bash '" + write("cmd.sh", snippet("curl", request) + "\n").string() + "'");
  for (const char* name : {"X-Empty", "X-Blank", "X-Tag"}) {
    EXPECT_TRUE(curl.has(name)) << name;
    EXPECT_EQ(curl.all(name), sorvel.all(name)) << name;
  }
}

// A form beside a leftover JSON type row, and an Authorization row beside
// Basic credentials: one Content-Type, the form's, and one Authorization.
TEST_F(SnippetsSent, CurlSendsOneContentTypeAndOneAuthorization) {
  if (!have("curl") || !have("bash")) GTEST_SKIP() << "curl or bash is not installed";
  const ApiRequest request = with_auth(
      with_multipart(with_headers(request_of(HttpMethod::Post, server_.url("/echo")),
                                  {row("Content-Type", "application/json"), row("Authorization", "Token row")}),
                     {text_part("grant_type", "client_credentials")}),
      AuthBasic{"ann", "pw"});
  const SeenRequest sorvel = sent_by_sorvel(request);
  const SeenRequest curl = sent_by("bash '" + write("form.sh", snippet("curl", request) + "\n").string() + "'");
  for (const SeenRequest* seen : {&sorvel, &curl}) {
    ASSERT_EQ(seen->all("content-type").size(), 1u) << seen->header("user-agent");
    EXPECT_TRUE(seen->header("content-type").starts_with("multipart/form-data; boundary=")) << seen->header("content-type");
    EXPECT_EQ(seen->all("authorization"), std::vector<std::string>{"Basic YW5uOnB3"}) << seen->header("user-agent");
  }
  EXPECT_EQ(parts_of(curl), parts_of(sorvel));
}

// Repeated names and cookies keep every value; an Authorization row gives
// way to the bearer; a form's type is its own.
TEST_F(SnippetsSent, FetchSendsEveryHeaderValue) {
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  const ApiRequest request =
      with_auth(with_multipart(with_headers(request_of(HttpMethod::Post, server_.url("/echo")),
                                            {row("X-Dup", "1"), row("Cookie", "a=1"), row("X-Dup", "2"),
                                             row("Cookie", "b=2"), row("Authorization", "Token row"),
                                             row("content-type", "application/json")}),
                               {text_part("note", "hi")}),
                AuthBearer{"t-1"});
  const SeenRequest sorvel = sent_by_sorvel(request);
  const SeenRequest fetch = sent_by("node '" + write("headers.mjs", snippet("fetch", request) + "\n").string() + "'");
  EXPECT_EQ(joined(sorvel, "X-Dup"), "1, 2");
  EXPECT_EQ(joined(sorvel, "Cookie"), "a=1; b=2");
  EXPECT_EQ(sorvel.all("authorization"), std::vector<std::string>{"Bearer t-1"});
  for (const char* name : {"X-Dup", "Cookie", "Authorization"}) EXPECT_EQ(joined(fetch, name), joined(sorvel, name)) << name;
  for (const SeenRequest* seen : {&sorvel, &fetch}) {
    ASSERT_EQ(seen->all("content-type").size(), 1u) << seen->header("user-agent");
    EXPECT_TRUE(seen->header("content-type").starts_with("multipart/form-data; boundary=")) << seen->header("content-type");
  }
  EXPECT_EQ(parts_of(fetch), parts_of(sorvel));
}

// The same through Python requests, where it is installed.
TEST_F(SnippetsSent, PythonSendsEveryHeaderValue) {
  if (std::system("python3 -c 'import requests' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with requests is not installed";
  const ApiRequest request = with_auth(
      with_headers(request_of(HttpMethod::Get, server_.url("/echo")),
                   {row("X-Dup", "1"), row("Cookie", "a=1"), row("X-Dup", "2"), row("Cookie", "b=2"),
                    row("Authorization", "Token row")}),
      AuthBasic{"ann", "pw"});
  const SeenRequest sorvel = sent_by_sorvel(request);
  const SeenRequest python = sent_by("python3 '" + write("headers.py", snippet("python", request) + "\n").string() + "'");
  EXPECT_EQ(sorvel.all("authorization"), std::vector<std::string>{"Basic YW5uOnB3"});
  for (const char* name : {"X-Dup", "Cookie", "Authorization"})
    EXPECT_EQ(joined(python, name), joined(sorvel, name)) << name;
}

// Two file fields, one with a type of its own, and a text field: each part
// arrives with its own file, file name and type.
TEST_F(SnippetsSent, FetchSendsEveryFileWithItsType) {
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  const fs::path first = write("first.bin", "first file\n");
  const fs::path second = write("cat.bin", "\x89PNG not really");
  const ApiRequest request =
      with_multipart(request_of(HttpMethod::Post, server_.url("/echo")),
                     {file_part("doc", first.string()), text_part("note", "hi"),
                      typed_file_part("img", second.string(), "image/png")});
  const SeenRequest sorvel = sent_by_sorvel(request);

  // What a page's file inputs would hold: the file, under its own name and
  // without a type of its own. One input alone would be named fileInput.
  std::string module = "import { readFileSync } from \"node:fs\";\n";
  int k = 0;
  for (const fs::path& file : {first, second}) {
    module += "const fileInput" + std::to_string(++k) + " = { files: [new File([readFileSync(\"" + file.string() +
              "\")], \"" + file.filename().string() + "\")] };\n";
  }
  module += "const fileInput = fileInput1;\n";
  module += snippet("fetch", request) + "\n";
  const SeenRequest fetch = sent_by("node '" + write("fetch.mjs", module).string() + "'");

  const std::vector<Part> parts = parts_of(sorvel);
  ASSERT_EQ(parts.size(), 3u) << sorvel.body;
  EXPECT_NE(parts[2].head.find("image/png"), std::string::npos) << parts[2].head;
  EXPECT_EQ(parts_of(fetch), parts);
}

// fetch refuses a GET with a body: the snippet runs and sends the GET.
TEST_F(SnippetsSent, FetchRunsForAGetWithABody) {
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  const ApiRequest request =
      with_raw(request_of(HttpMethod::Get, server_.url("/echo")), BodyType::Json, "{\"q\": 1}");
  const SeenRequest fetch = sent_by("node '" + write("get.mjs", snippet("fetch", request) + "\n").string() + "'");
  EXPECT_EQ(fetch.method, "GET");
  EXPECT_EQ(fetch.body, "");
}

}  // namespace
}  // namespace sorvel::test
