// fetch and axios snippets, request by request, compared as whole texts.
#include <gtest/gtest.h>

#include <string>

#include "codegen/generate_code.hpp"
#include "codegen_fixtures.hpp"

namespace sorvel::test {
namespace {

// One row of a snippet table: the request to render, whether environment placeholders are replaced
// first, and the exact text expected back.
struct SnippetCase {
  // Labels each failure message; it refers to the string literal in the table.
  std::string_view name;
  // Built with the fixture helpers, which nest so the innermost call is applied first.
  ApiRequest request;
  // When false, the same environment is still passed, but the output keeps placeholders such as
  // {{page}} and {{tok}} as typed.
  bool resolve_vars;
  // The whole snippet is compared as one string, so a single changed blank, line break or header
  // order fails the case.
  std::string want;
};

// Runs every case in [begin, end) through generate_code under one language name; the tests pass
// std::begin and std::end of a local array.
void expect_snippets(std::string_view lang, const SnippetCase* begin, const SnippetCase* end) {
  // Built once and shared by every case; generate_code gets its address whether or not the case
  // resolves variables.
  Environment env = dev_env();
  for (const SnippetCase* c = begin; c != end; ++c) {
    // The language name picks the generator; in this file it is "fetch" or "axios".
    auto code = generate_code(lang, c->request, &env, c->resolve_vars);
    // The result must test true before it is dereferenced; a failed ASSERT returns from this
    // helper, so the cases after the first failing one are not checked.
    ASSERT_TRUE(code) << c->name;
    // Streaming the case name makes each failure point at its row, since every case of a language
    // shares one TEST.
    EXPECT_EQ(*code, c->want) << c->name;
  }
}

// Every fetch case ends the same way: the options object closes, then the response is read as JSON
// and logged with its status.
const std::string fetch_tail = "});\n\nconst data = await response.json();\nconsole.log(response.status, data);";

// The table fixes fetch output. Headers come in row order, then the auth header, then the body's
// Content-Type, and disabled rows are left out. JSON that parses goes into JSON.stringify as a
// literal indented by two; JSON that does not parse becomes a quoted string, and JSON or raw text
// that is empty or all blanks gives no body line, though Content-Type is still written. A form is
// first built as a URLSearchParams named body and passed by shorthand.
TEST(FetchSnippet, Requests) {
  // Multipart is a FormData named form with no Content-Type header, an explicit row dropped. Each
  // file part gets a comment naming its path, with \n, \r and the three-byte sequence written as
  // escapes so the path cannot end the comment line, and reads fileInput, or fileInput1,
  // fileInput2 once there are two file parts; a typed part is wrapped in a Blob with its type and
  // base name. GET and HEAD drop a non-empty body and say so in a comment line.
  const SnippetCase cases[] = {
      {"json object with a header row",
       with_raw(with_headers(request_of(HttpMethod::Post, "https://api.test/users"), {row("X-Trace", "1")}),
                BodyType::Json, "{\"name\": \"Ann\"}"),
       false,
       R"x(const response = await fetch("https://api.test/users", {
  method: "POST",
  headers: {
    "X-Trace": "1",
    "Content-Type": "application/json",
  },
  body: JSON.stringify({
    "name": "Ann"
  }),
)x" + fetch_tail},
      {"get without headers or body", request_of(HttpMethod::Get, "https://api.test/x"), true,
       R"x(const response = await fetch("https://api.test/x", {
  method: "GET",
)x" + fetch_tail},
      {"json array",
       with_raw(request_of(HttpMethod::Put, "https://api.test/n"), BodyType::Json, " [1, 2] "), false,
       R"x(const response = await fetch("https://api.test/n", {
  method: "PUT",
  headers: {
    "Content-Type": "application/json",
  },
  body: JSON.stringify([
    1,
    2
  ]),
)x" + fetch_tail},
      {"json that does not parse is a string",
       with_raw(request_of(HttpMethod::Post, "https://api.test/n"), BodyType::Json, "{bad \"x\"\n"), false,
       R"x(const response = await fetch("https://api.test/n", {
  method: "POST",
  headers: {
    "Content-Type": "application/json",
  },
  body: "{bad \"x\"\n",
)x" + fetch_tail},
      {"json of blanks has no body line",
       with_raw(request_of(HttpMethod::Post, "https://api.test/n"), BodyType::Json, " \n "), false,
       R"x(const response = await fetch("https://api.test/n", {
  method: "POST",
  headers: {
    "Content-Type": "application/json",
  },
)x" + fetch_tail},
      {"form under the environment with bearer",
       with_form(with_auth(request_of(HttpMethod::Post, "{{host}}/login"), AuthBearer{"{{tok}}"}),
                 {row("a", "1"), row("b c", "d&e"), row("off", "x", false)}),
       true,
       R"x(const body = new URLSearchParams({
  "a": "1",
  "b c": "d&e",
});

const response = await fetch("https://api.test/login", {
  method: "POST",
  headers: {
    "Authorization": "Bearer s3cret",
    "Content-Type": "application/x-www-form-urlencoded",
  },
  body,
)x" + fetch_tail},
      {"multipart with basic and an explicit content type",
       with_auth(with_multipart(with_headers(request_of(HttpMethod::Put, "https://api.test/up"),
                                             {row("content-type", "multipart/form-data")}),
                                {text_part("note", "hi \"there\""), file_part("doc", "/tmp/x y.pdf")}),
                 AuthBasic{"ann", "pw"}),
       false,
       R"x(const form = new FormData();
form.append("note", "hi \"there\"");
// Replace with File / Blob instance for /tmp/x y.pdf
form.append("doc", fileInput.files[0]);

const response = await fetch("https://api.test/up", {
  method: "PUT",
  headers: {
    "Authorization": "Basic YW5uOnB3",
  },
  body: form,
)x" + fetch_tail},
      {"file path with a line break stays inside the comment",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"),
                      {file_part("doc", "/tmp/a\nalert(1)\r\xE2\x80\xA8z")}),
       false,
       R"x(const form = new FormData();
// Replace with File / Blob instance for /tmp/a\nalert(1)\r\u2028z
form.append("doc", fileInput.files[0]);

const response = await fetch("https://api.test/up", {
  method: "POST",
  body: form,
)x" + fetch_tail},
      {"raw text",
       with_raw(request_of(HttpMethod::Patch, "https://api.test/t"), BodyType::RawText, "line1\n\tline2 \"q\""), false,
       R"x(const response = await fetch("https://api.test/t", {
  method: "PATCH",
  headers: {
    "Content-Type": "text/plain",
  },
  body: "line1\n\tline2 \"q\"",
)x" + fetch_tail},
      {"empty raw text has no body line", with_raw(request_of(HttpMethod::Post, "https://api.test/t"), BodyType::RawText, ""),
       false,
       R"x(const response = await fetch("https://api.test/t", {
  method: "POST",
  headers: {
    "Content-Type": "text/plain",
  },
)x" + fetch_tail},
      {"basic with a placeholder names the encoding",
       with_auth(request_of(HttpMethod::Get, "https://api.test/me"), AuthBasic{"{{user}}", "pw"}), false,
       R"x(const response = await fetch("https://api.test/me", {
  method: "GET",
  headers: {
    "Authorization": "Basic <base64({{user}}:pw)>",
  },
)x" + fetch_tail},
      {"basic with a placeholder resolved first",
       with_auth(request_of(HttpMethod::Get, "https://api.test/me"), AuthBasic{"{{user}}", "pw"}), true,
       R"x(const response = await fetch("https://api.test/me", {
  method: "GET",
  headers: {
    "Authorization": "Basic YW5uOnB3",
  },
)x" + fetch_tail},
      {"api keys: header after the rows, query last",
       with_raw(with_auth(with_headers(with_params(request_of(HttpMethod::Post, "https://api.test/k?x=9"),
                                                   {row("page", "{{page}}")}),
                                       {row("Accept", "*/*")}),
                          AuthApiKey{"X-Key", "{{tok}}", AddTo::Header}),
                BodyType::RawText, "t"),
       false,
       R"x(const response = await fetch("https://api.test/k?page={{page}}", {
  method: "POST",
  headers: {
    "Accept": "*/*",
    "X-Key": "{{tok}}",
    "Content-Type": "text/plain",
  },
  body: "t",
)x" + fetch_tail},
      {"two file fields get a file each; a type of its own goes with its file",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"),
                      {file_part("doc", "/tmp/a.pdf"), text_part("note", "hi"),
                       typed_file_part("img", "/tmp/pics/cat.bin", "image/png")}),
       false,
       R"x(const form = new FormData();
// Replace with File / Blob instance for /tmp/a.pdf
form.append("doc", fileInput1.files[0]);
form.append("note", "hi");
// Replace with File / Blob instance for /tmp/pics/cat.bin
form.append("img", new Blob([fileInput2.files[0]], { type: "image/png" }), "cat.bin");

const response = await fetch("https://api.test/up", {
  method: "POST",
  body: form,
)x" + fetch_tail},
      // fetch throws on a GET or HEAD with a body.
      {"get with a json body leaves the body out",
       with_raw(request_of(HttpMethod::Get, "https://api.test/search"), BodyType::Json, "{\"q\": 1}"), false,
       R"x(const response = await fetch("https://api.test/search", {
  method: "GET",
  headers: {
    "Content-Type": "application/json",
  },
  // fetch sends no body with GET: the request's body is left out.
)x" + fetch_tail},
      {"head with a form body leaves the form out",
       with_form(request_of(HttpMethod::Head, "https://api.test/f"), {row("a", "1")}), false,
       R"x(const response = await fetch("https://api.test/f", {
  method: "HEAD",
  headers: {
    "Content-Type": "application/x-www-form-urlencoded",
  },
  // fetch sends no body with HEAD: the request's body is left out.
)x" + fetch_tail},
      {"get with a multipart body leaves the form out",
       with_multipart(request_of(HttpMethod::Get, "https://api.test/m"), {file_part("doc", "/tmp/a.pdf")}), false,
       R"x(const response = await fetch("https://api.test/m", {
  method: "GET",
  // fetch sends no body with GET: the request's body is left out.
)x" + fetch_tail},
      {"get with an empty raw body has nothing to leave out",
       with_raw(request_of(HttpMethod::Get, "https://api.test/t"), BodyType::RawText, ""), false,
       R"x(const response = await fetch("https://api.test/t", {
  method: "GET",
  headers: {
    "Content-Type": "text/plain",
  },
)x" + fetch_tail},
      {"query api key under the environment",
       with_auth(with_params(request_of(HttpMethod::Get, "https://api.test/k"), {row("q", "{{q}}")}),
                 AuthApiKey{"api_key", "{{tok}}", AddTo::Query}),
       true,
       R"x(const response = await fetch("https://api.test/k?q=a+b&api_key=s3cret", {
  method: "GET",
)x" + fetch_tail},
      // An object keeps the last value of a key: repeated names (in any
      // case) are joined, cookies as a cookie header lists them.
      {"repeated headers send every value",
       with_auth(with_headers(request_of(HttpMethod::Get, "https://api.test/x"),
                              {row("X-Dup", "1"), row("Cookie", "a=1"), row("x-dup", "2"), row("cookie", "b=2")}),
                 AuthApiKey{"X-DUP", "3", AddTo::Header}),
       false,
       R"x(const response = await fetch("https://api.test/x", {
  method: "GET",
  headers: {
    "X-Dup": "1, 2, 3",
    "Cookie": "a=1; b=2",
  },
)x" + fetch_tail},
      {"an Authorization row gives way to the auth's header",
       with_auth(with_headers(request_of(HttpMethod::Get, "https://api.test/x"), {row("authorization", "Token row")}),
                 AuthBasic{"ann", "pw"}),
       false,
       R"x(const response = await fetch("https://api.test/x", {
  method: "GET",
  headers: {
    "Authorization": "Basic YW5uOnB3",
  },
)x" + fetch_tail},
  };
  // Params rows replace the URL's own query, so ?x=9 gives way to ?page={{page}}, and a query API
  // key follows them, with a b written a+b. Basic with an unresolved placeholder is written
  // <base64(...)>; once resolved it matches the plain ann case. Repeated names, in any case, are
  // joined under the first spelling with ", " and cookies with "; ", the header API key included,
  // and an Authorization row in any case gives way to the auth.
  expect_snippets("fetch", std::begin(cases), std::end(cases));
}

// Each axios snippet opens with the import, makes one axios.request call with method and url as
// separate fields, and ends by logging status and data. Basic auth becomes an auth object with
// escaped username and password rather than a header; a bearer stays a header. JSON that parses
// becomes a data object literal, while text that must go out unchanged (JSON that does not parse,
// a number such as 1e400, or raw text under a JSON Content-Type row) is a string with an identity
// transformRequest.
TEST(AxiosSnippet, Requests) {
  // A form becomes a URLSearchParams filled by append. Multipart becomes a FormData whose file
  // parts carry no path, only fileBlob, numbered fileBlob1, fileBlob2 once there are two; a typed
  // part is wrapped in a Blob with its type and base name. Any Content-Type row is dropped for
  // multipart, even one naming application/json.
  const SnippetCase cases[] = {
      {"get", request_of(HttpMethod::Get, "https://api.test/x"), true,
       R"x(import axios from "axios";

const { data, status } = await axios.request({
  method: "GET",
  url: "https://api.test/x",
});

console.log(status, data);)x"},
      {"json object with basic",
       with_auth(with_raw(request_of(HttpMethod::Post, "https://api.test/users"), BodyType::Json,
                          "{\"name\":\"Ann\",\"n\":1.5,\"tags\":[]}"),
                 AuthBasic{"ann", "p\"w"}),
       false,
       R"x(import axios from "axios";

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/users",
  headers: {
    "Content-Type": "application/json",
  },
  auth: { username: "ann", password: "p\"w" },
  data: {
    "name": "Ann",
    "n": 1.5,
    "tags": []
  },
});

console.log(status, data);)x"},
      {"json that does not parse",
       with_raw(request_of(HttpMethod::Post, "https://api.test/j"), BodyType::Json, "{bad"), false,
       R"x(import axios from "axios";

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/j",
  headers: {
    "Content-Type": "application/json",
  },
  data: "{bad",
  transformRequest: [(body) => body],
});

console.log(status, data);)x"},
      {"form", with_form(request_of(HttpMethod::Post, "https://api.test/f"), {row("a", "1"), row("b", "x y")}), false,
       R"x(import axios from "axios";

const params = new URLSearchParams();
params.append("a", "1");
params.append("b", "x y");

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/f",
  headers: {
    "Content-Type": "application/x-www-form-urlencoded",
  },
  data: params,
});

console.log(status, data);)x"},
      {"multipart drops the explicit content type and the path",
       with_multipart(with_headers(request_of(HttpMethod::Post, "https://api.test/up"),
                                   {row("X-A", "1"), row("Content-Type", "multipart/form-data")}),
                      {file_part("doc", "/secret/path.pdf"), text_part("note", "hi")}),
       false,
       R"x(import axios from "axios";

const form = new FormData();
form.append("doc", fileBlob);
form.append("note", "hi");

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/up",
  headers: {
    "X-A": "1",
  },
  data: form,
});

console.log(status, data);)x"},
      {"two file fields get a blob each; a type of its own goes with its blob",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"),
                      {file_part("doc", "/tmp/a.pdf"), typed_file_part("img", "/tmp/cat.bin", "image/png")}),
       false,
       R"x(import axios from "axios";

const form = new FormData();
form.append("doc", fileBlob1);
form.append("img", new Blob([fileBlob2], { type: "image/png" }), "cat.bin");

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/up",
  data: form,
});

console.log(status, data);)x"},
      // Under a JSON type axios quotes text that is not JSON and trims the rest.
      {"raw text under a json type is sent as written",
       with_raw(with_headers(request_of(HttpMethod::Post, "https://api.test/t"),
                             {row("content-type", "application/json; charset=utf-8")}),
                BodyType::RawText, " {\"a\": 1} "),
       false,
       R"x(import axios from "axios";

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/t",
  headers: {
    "content-type": "application/json; charset=utf-8",
  },
  data: " {\"a\": 1} ",
  transformRequest: [(body) => body],
});

console.log(status, data);)x"},
      {"json numbers a JavaScript number cannot hold are sent as written",
       with_raw(request_of(HttpMethod::Post, "https://api.test/j"), BodyType::Json, "[1e400]"), false,
       R"x(import axios from "axios";

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/j",
  headers: {
    "Content-Type": "application/json",
  },
  data: "[1e400]",
  transformRequest: [(body) => body],
});

console.log(status, data);)x"},
      {"raw text under the environment",
       with_raw(with_auth(request_of(HttpMethod::Delete, "{{host}}/t/{{page}}"), AuthBearer{"{{tok}}"}),
                BodyType::RawText, "user={{user}}"),
       true,
       R"x(import axios from "axios";

const { data, status } = await axios.request({
  method: "DELETE",
  url: "https://api.test/t/3",
  headers: {
    "Authorization": "Bearer s3cret",
    "Content-Type": "text/plain",
  },
  data: "user=ann",
});

console.log(status, data);)x"},
      {"repeated headers send every value",
       with_headers(request_of(HttpMethod::Get, "https://api.test/x"),
                    {row("X-Dup", "1"), row("Cookie", "a=1"), row("X-DUP", "2"), row("COOKIE", "b=2")}),
       false,
       R"x(import axios from "axios";

const { data, status } = await axios.request({
  method: "GET",
  url: "https://api.test/x",
  headers: {
    "X-Dup": "1, 2",
    "Cookie": "a=1; b=2",
  },
});

console.log(status, data);)x"},
      {"an Authorization row gives way to the bearer; multipart keeps its own type",
       with_multipart(with_auth(with_headers(request_of(HttpMethod::Post, "https://api.test/m"),
                                             {row("Authorization", "Token row"), row("content-type", "application/json")}),
                                AuthBearer{"{{tok}}"}),
                      {text_part("a", "1")}),
       true,
       R"x(import axios from "axios";

const form = new FormData();
form.append("a", "1");

const { data, status } = await axios.request({
  method: "POST",
  url: "https://api.test/m",
  headers: {
    "Authorization": "Bearer s3cret",
  },
  data: form,
});

console.log(status, data);)x"},
  };
  // Header merging matches fetch: names are folded in any case under the first spelling, values
  // are joined by ", " and cookies by "; ", and under the environment the bearer replaces an
  // Authorization row.
  expect_snippets("axios", std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace sorvel::test
