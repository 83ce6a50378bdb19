// Snippets are checked as code, not only as text: every JavaScript snippet
// must pass `node --check`, every Python one `python3 -m py_compile`, the
// cURL commands `bash -n`, whatever the request holds (quotes, line breaks,
// backticks, ${}, </script>, ...) in its URL, header names and values,
// credentials and bodies. A missing tool skips its check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/generate_code.hpp"
#include "codegen_fixtures.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

const std::string kHostile[] = {
    "it's",         "say \"hi\"",       "back\\slash\\",   "line\nbreak\r\nend", "`whoami`",
    "${HOME} $(id)", "</script><!--",   "\\u0041 \\n",     "tab\there \x01\x1f", "\xE2\x80\xA8 and \xE2\x80\xA9",
    "emoji 😀 é",     "*/ /* // #",     "'''\"\"\"",        "{{not a var}}",       "\\",
};

// One request per place a value can sit.
std::vector<ApiRequest> requests_holding(const std::string& v) {
  std::vector<ApiRequest> out;
  out.push_back(with_auth(with_headers(with_params(request_of(HttpMethod::Get, "https://api.test/" + v + "?x=" + v),
                                                   {row("q", v), row(v, "1")}),
                                       {row("X-" + v, v)}),
                          AuthBearer{v}));
  out.push_back(with_auth(with_raw(request_of(HttpMethod::Post, "https://api.test/j"), BodyType::Json,
                                   "{\"" + v + "\": [\"" + v + "\", 1.10, 2E+3, null]}"),
                          AuthBasic{v, v}));
  out.push_back(with_auth(with_raw(request_of(HttpMethod::Put, "https://api.test/j"), BodyType::Json, v),
                          AuthApiKey{v, v, AddTo::Header}));
  out.push_back(with_auth(with_form(request_of(HttpMethod::Post, "https://api.test/f"), {row(v, v), row("k", v)}),
                          AuthApiKey{v, v, AddTo::Query}));
  out.push_back(with_multipart(request_of(HttpMethod::Post, "https://api.test/m"),
                               {text_part(v, v), file_part("f", "/tmp/" + v), file_part(v, ""),
                                typed_file_part(v, "/tmp/" + v, v)}));
  out.push_back(with_multipart(request_of(HttpMethod::Post, "https://api.test/m"), {text_part(v, v)}));
  out.push_back(with_raw(request_of(HttpMethod::Get, "https://api.test/g"), BodyType::Json, v));
  out.push_back(with_headers(with_raw(request_of(HttpMethod::Patch, "https://api.test/r"), BodyType::RawText, v),
                             {row("Content-Type", v)}));
  // Repeated keys and numbers a JavaScript number cannot hold take other forms.
  out.push_back(with_form(request_of(HttpMethod::Post, "https://api.test/f"), {row(v, v), row(v, "2")}));
  out.push_back(with_multipart(request_of(HttpMethod::Post, "https://api.test/m"),
                               {text_part(v, v), text_part(v, "2"), file_part(v, "/tmp/" + v), file_part(v, "")}));
  out.push_back(with_raw(request_of(HttpMethod::Post, "https://api.test/j"), BodyType::Json,
                         "{\"" + v + "\": 12345678901234567890}"));
  return out;
}

bool have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class SnippetsAsCode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sorvel-snippets-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // Runs the command; its output when it fails, else empty.
  std::string run(const std::string& command) {
    fs::path log = dir_ / "out.log";
    int rc = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    if (rc == 0) return {};
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    return "exit " + std::to_string(rc) + ": " + ss.str();
  }

  // Every snippet of `lang` over every hostile value.
  std::vector<std::string> snippets(std::string_view lang) {
    std::vector<std::string> out;
    Environment env = dev_env();
    for (const std::string& v : kHostile) {
      for (const ApiRequest& r : requests_holding(v)) {
        for (bool resolve : {false, true}) {
          auto code = generate_code(lang, r, &env, resolve);
          EXPECT_TRUE(code);
          if (code) out.push_back(*code);
        }
      }
    }
    return out;
  }

  // node starts slowly: the snippets of one language go into one module,
  // each in a block of its own (top-level await stays legal there). Only the
  // axios import line, the same in every snippet, is written once at the
  // top. When the module fails, each snippet is checked alone to name the
  // culprit.
  void check_js(std::string_view lang) {
    const std::string import_line = "import axios from \"axios\";\n";
    const std::vector<std::string> codes = snippets(lang);
    std::string module = lang == "axios" ? import_line : "";
    for (const std::string& code : codes) {
      std::string body = code;
      if (lang == "axios") {
        EXPECT_TRUE(body.starts_with(import_line)) << body;
        body = body.substr(import_line.size());
      }
      module += "{\n" + body + "\n}\n";
    }
    fs::path all = write(std::string(lang) + "-all.mjs", module);
    if (run("node --check '" + all.string() + "'").empty()) return;
    for (std::size_t k = 0; k < codes.size(); ++k) {
      fs::path one = write(std::string(lang) + "-" + std::to_string(k) + ".mjs", codes[k]);
      EXPECT_EQ(run("node --check '" + one.string() + "'"), "") << codes[k];
    }
  }

  fs::path dir_;
};

TEST_F(SnippetsAsCode, JavaScriptPassesNodeCheck) {
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  for (std::string_view lang : {"fetch", "axios"}) check_js(lang);
}

TEST_F(SnippetsAsCode, PythonCompiles) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::string> codes = snippets("python");
  std::string files;
  for (std::size_t k = 0; k < codes.size(); ++k)
    files += " '" + write("snippet_" + std::to_string(k) + ".py", codes[k]).string() + "'";
  if (run("python3 -m py_compile" + files).empty()) return;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    std::string failure = run("python3 -m py_compile '" + (dir_ / ("snippet_" + std::to_string(k) + ".py")).string() + "'");
    EXPECT_EQ(failure, "") << codes[k];
  }
}

TEST_F(SnippetsAsCode, CurlPassesBashCheck) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  std::vector<std::string> codes = snippets("curl");
  std::string all;
  for (const std::string& code : codes) all += code + "\n";
  if (run("bash -n '" + write("all.sh", all).string() + "'").empty()) return;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    fs::path p = write("cmd_" + std::to_string(k) + ".sh", codes[k] + "\n");
    EXPECT_EQ(run("bash -n '" + p.string() + "'"), "") << codes[k];
  }
}

}  // namespace
}  // namespace sorvel::test
