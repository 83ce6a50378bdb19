// Python, Go and Dart snippets, request by request, compared as whole texts.
#include <gtest/gtest.h>

#include <string>

#include "codegen/generate_code.hpp"
#include "codegen_fixtures.hpp"

namespace sorvel::test {
namespace {

// The same case shape as the JavaScript tables, kept in this file's own anonymous namespace.
struct SnippetCase {
  std::string_view name;
  ApiRequest request;
  bool resolve_vars;
  std::string want;
};

// Renders each case under one language name with the fixture environment and compares the whole
// text; a failed ASSERT returns from here and skips the rest of the table.
void expect_snippets(std::string_view lang, const SnippetCase* begin, const SnippetCase* end) {
  Environment env = dev_env();
  for (const SnippetCase* c = begin; c != end; ++c) {
    auto code = generate_code(lang, c->request, &env, c->resolve_vars);
    ASSERT_TRUE(code) << c->name;
    EXPECT_EQ(*code, c->want) << c->name;
  }
}

// Go is indented with tabs; the tables write each leading tab as four blanks
// so that they stay readable.
std::string go(std::string_view text) {
  // Characters other than leading four-blank groups are copied one by one.
  std::string out;
  // True at the start of the text and after each copied line break.
  bool line_start = true;
  for (std::size_t k = 0; k < text.size();) {
    // substr clamps at the end of the text, so fewer than four characters left never match. Three
    // blanks before text do not match either: the first blank is copied, line_start turns false,
    // and the rest of that line stays as written.
    if (line_start && text.substr(k, 4) == "    ") {
      out += '\t';
      k += 4;
      // continue skips the update below and leaves line_start true, so the next group counts as
      // indentation too: eight blanks then x give two tabs then x.
      continue;
    }
    // Only a copied '\n' starts a new line, so blanks after any other character, such as those
    // inside a Go string literal, stay blanks.
    line_start = text[k] == '\n';
    out += text[k++];
  }
  return out;
}

// The last line of every Python snippet, added after the request call.
const std::string python_tail = "print(response.status_code, response.text)";

// The table fixes how Python output picks its keyword. JSON that parses is written as a Python
// literal under payload and sent with json=, with null, true and false turned into None, True and
// False and numbers kept as typed (2.50, 1E+2). A Content-Type row of plain application/json,
// matched after trimming and in any case, is then dropped from headers, while another media type
// such as application/vnd.api+json stays.
TEST(PythonSnippet, Requests) {
  // JSON that does not parse, or that holds a number such as 1e400, goes out whole as a string
  // with data=; its Content-Type row is kept, or with none application/json is added, as the
  // big-number case shows. All-blank JSON sends no body and no header. A form becomes a dict for
  // data=, written with braces even when it has no rows.
  const SnippetCase cases[] = {
      {"json with basic and a header row",
       with_auth(with_raw(with_headers(request_of(HttpMethod::Post, "https://api.test/users"), {row("X-Trace", "1")}),
                          BodyType::Json, "{\n  \"tags\": [\"a\", \"b\"]\n}"),
                 AuthBasic{"ann", "pw"}),
       false,
       R"x(import requests

url = "https://api.test/users"
headers = {
    "X-Trace": "1",
}
payload = {
    "tags": [
        "a",
        "b"
    ]
}

response = requests.request("POST", url, headers=headers, auth=("ann", "pw"), json=payload)
)x" + python_tail},
      {"get", request_of(HttpMethod::Get, "https://api.test/x"), true,
       R"x(import requests

url = "https://api.test/x"

response = requests.request("GET", url)
)x" + python_tail},
      {"empty json object",
       with_raw(request_of(HttpMethod::Post, "https://api.test/x"), BodyType::Json, "{}"), false,
       R"x(import requests

url = "https://api.test/x"
payload = {}

response = requests.request("POST", url, json=payload)
)x" + python_tail},
      {"json numbers and literals",
       with_raw(request_of(HttpMethod::Post, "https://api.test/x"), BodyType::Json, "[1, 1.5, null, true, false]"),
       false,
       R"x(import requests

url = "https://api.test/x"
payload = [
    1,
    1.5,
    None,
    True,
    False
]

response = requests.request("POST", url, json=payload)
)x" + python_tail},
      // Sent with data=, the text would go out without a Content-Type: the
      // header stays.
      {"json that does not parse keeps its content type",
       with_raw(with_headers(request_of(HttpMethod::Post, "https://api.test/x"), {row("Content-Type", "application/json")}),
                BodyType::Json, " {bad\n"),
       false,
       R"x(import requests

url = "https://api.test/x"
headers = {
    "Content-Type": "application/json",
}
payload = " {bad\n"

response = requests.request("POST", url, headers=headers, data=payload)
)x" + python_tail},
      {"json with its own media type keeps it",
       with_raw(with_headers(request_of(HttpMethod::Post, "https://api.test/x"),
                             {row("Content-Type", "application/vnd.api+json")}),
                BodyType::Json, "{\"data\": {\"id\": 7, \"price\": 2.50}}"),
       false,
       R"x(import requests

url = "https://api.test/x"
headers = {
    "Content-Type": "application/vnd.api+json",
}
payload = {
    "data": {
        "id": 7,
        "price": 2.50
    }
}

response = requests.request("POST", url, headers=headers, json=payload)
)x" + python_tail},
      {"plain json type is left to requests",
       with_raw(with_headers(request_of(HttpMethod::Post, "https://api.test/x"), {row("content-type", " Application/JSON ")}),
                BodyType::Json, "[1E+2, 123456789012345678901234567890]"),
       false,
       R"x(import requests

url = "https://api.test/x"
payload = [
    1E+2,
    123456789012345678901234567890
]

response = requests.request("POST", url, json=payload)
)x" + python_tail},
      {"json of blanks", with_raw(request_of(HttpMethod::Post, "https://api.test/x"), BodyType::Json, "  "), false,
       R"x(import requests

url = "https://api.test/x"

response = requests.request("POST", url)
)x" + python_tail},
      {"form under the environment",
       with_form(with_auth(request_of(HttpMethod::Post, "{{host}}/login"), AuthBearer{"{{tok}}"}),
                 {row("user", "{{user}}"), row("pw", "a\"b")}),
       true,
       R"x(import requests

url = "https://api.test/login"
headers = {
    "Authorization": "Bearer s3cret",
    "Content-Type": "application/x-www-form-urlencoded",
}
payload = {
    "user": "ann",
    "pw": "a\"b",
}

response = requests.request("POST", url, headers=headers, data=payload)
)x" + python_tail},
      {"form without rows", with_form(request_of(HttpMethod::Post, "https://api.test/f"), {}), false,
       R"x(import requests

url = "https://api.test/f"
headers = {
    "Content-Type": "application/x-www-form-urlencoded",
}
payload = {
}

response = requests.request("POST", url, headers=headers, data=payload)
)x" + python_tail},
      {"multipart with only files",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"),
                      {file_part("doc", "/tmp/a.pdf"), file_part("blank", "")}),
       false,
       R"x(import requests

url = "https://api.test/up"
files = {
    "doc": open("/tmp/a.pdf", "rb"),
    "blank": open("path/to/file", "rb"),
}

response = requests.request("POST", url, files=files)
)x" + python_tail},
      {"multipart with text and files, explicit content type dropped",
       with_multipart(with_headers(request_of(HttpMethod::Put, "https://api.test/up"),
                                   {row("content-type", "multipart/form-data"), row("X-A", "1")}),
                      {file_part("doc", "/tmp/a.pdf"), text_part("note", "hi")}),
       false,
       R"x(import requests

url = "https://api.test/up"
headers = {
    "X-A": "1",
}
data = {
    "note": "hi",
}
files = {
    "doc": open("/tmp/a.pdf", "rb"),
}

response = requests.request("PUT", url, headers=headers, data=data, files=files)
)x" + python_tail},
      // data= alone would go out url-encoded.
      {"multipart of text only stays multipart",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"), {text_part("note", "hi"), text_part("n", "2")}),
       false,
       R"x(import requests

url = "https://api.test/up"
files = {
    "note": (None, "hi"),
    "n": (None, "2"),
}

response = requests.request("POST", url, files=files)
)x" + python_tail},
      {"multipart of repeated text keys stays multipart",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"), {text_part("t", "1"), text_part("t", "2")}),
       false,
       R"x(import requests

url = "https://api.test/up"
files = [
    ("t", (None, "1")),
    ("t", (None, "2")),
]

response = requests.request("POST", url, files=files)
)x" + python_tail},
      {"a file with a type of its own",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"),
                      {typed_file_part("img", "/tmp/pics/cat.bin", "image/png"), file_part("doc", "/tmp/a.pdf")}),
       false,
       R"x(import requests

url = "https://api.test/up"
files = {
    "img": ("cat.bin", open("/tmp/pics/cat.bin", "rb"), "image/png"),
    "doc": open("/tmp/a.pdf", "rb"),
}

response = requests.request("POST", url, files=files)
)x" + python_tail},
      // A dict keeps one value per name, and requests folds names in any case.
      {"repeated header names send every value",
       with_auth(with_headers(request_of(HttpMethod::Get, "https://api.test/x"),
                              {row("X-Tag", "a"), row("Accept", "*/*"), row("x-tag", "b")}),
                 AuthApiKey{"X-TAG", "c", AddTo::Header}),
       false,
       R"x(import requests

url = "https://api.test/x"
headers = {
    "X-Tag": "a, b, c",
    "Accept": "*/*",
}

response = requests.request("GET", url, headers=headers)
)x" + python_tail},
      // A cookie parser reads "a=1, b=2" as one cookie a="1, b=2".
      {"cookie rows joined as one cookie header",
       with_headers(request_of(HttpMethod::Get, "https://api.test/x"), {row("Cookie", "a=1"), row("cookie", "b=2")}),
       false,
       R"x(import requests

url = "https://api.test/x"
headers = {
    "Cookie": "a=1; b=2",
}

response = requests.request("GET", url, headers=headers)
)x" + python_tail},
      // requests would read 1e400 as a float and refuse to send it.
      {"json numbers a float cannot hold are sent as written",
       with_raw(request_of(HttpMethod::Post, "https://api.test/x"), BodyType::Json, "{\"big\": 1e400, \"n\": 12345678901234567890}"),
       false,
       R"x(import requests

url = "https://api.test/x"
headers = {
    "Content-Type": "application/json",
}
payload = "{\"big\": 1e400, \"n\": 12345678901234567890}"

response = requests.request("POST", url, headers=headers, data=payload)
)x" + python_tail},
      {"raw text with a query api key",
       with_raw(with_auth(request_of(HttpMethod::Post, "https://api.test/t"), AuthApiKey{"k", "v 1", AddTo::Query}),
                BodyType::RawText, "it's\t\"x\""),
       false,
       R"x(import requests

url = "https://api.test/t?k=v+1"
headers = {
    "Content-Type": "text/plain",
}
payload = "it's\t\"x\""

response = requests.request("POST", url, headers=headers, data=payload)
)x" + python_tail},
  };
  // File parts go into files= with open(path, "rb"), an empty path becomes path/to/file, and a
  // typed file becomes a (base name, file, type) tuple. Text parts go to data= beside files, or
  // with no files into files= as (None, value) tuples, written as a list of pairs once a key
  // repeats. A Content-Type row is dropped for multipart. Header rows repeated in any case are
  // joined under the first spelling, with ", " or for cookies "; ", and a query API key is encoded
  // into the URL, v 1 as v+1.
  expect_snippets("python", std::begin(cases), std::end(cases));
}

// The shared end of every Go snippet: the request is sent with the default client, the body read
// and printed, and main closed. It starts with a line break, so it follows a case's last statement
// directly, and cases with a file part add their helper function after it.
const std::string go_call_tail = go(R"x(
    resp, err := http.DefaultClient.Do(req)
    if err != nil {
        panic(err)
    }
    defer resp.Body.Close()

    body, _ := io.ReadAll(resp.Body)
    fmt.Println(resp.StatusCode, string(body))
}
)x");

// The table fixes Go output. A request with no body passes nil; raw text, even all blanks, and
// JSON as typed (not re-indented, placeholders resolved) go through strings.NewReader, while an
// empty JSON body passes nil yet still sets Content-Type. A form is a url.Values filled by Set and
// encoded. Imports list only the packages each snippet uses, in sorted order.
TEST(GoSnippet, Requests) {
  // Multipart bodies are built with a multipart.Writer: text parts by WriteField, file parts by
  // addFormFile, or by addTypedFormFile when the part has its own type, and each helper is
  // appended after main only when a case has such a part; an empty path becomes path/to/file. Any
  // Content-Type row is replaced by the writer's own type, set after the other rows, and Basic
  // auth then comes last through SetBasicAuth.
  const SnippetCase cases[] = {
      {"get without body", request_of(HttpMethod::Get, "https://api.test/x"), true,
       go(R"x(package main

import (
    "fmt"
    "io"
    "net/http"
)

func main() {
    req, err := http.NewRequest("GET", "https://api.test/x", nil)
    if err != nil {
        panic(err)
    }
)x") + go_call_tail},
      {"form", with_form(request_of(HttpMethod::Post, "https://api.test/f"), {row("a", "1"), row("b c", "\"d\"")}), false,
       go(R"x(package main

import (
    "fmt"
    "io"
    "net/http"
    "net/url"
    "strings"
)

func main() {
    form := url.Values{}
    form.Set("a", "1")
    form.Set("b c", "\"d\"")
    payload := strings.NewReader(form.Encode())
    req, err := http.NewRequest("POST", "https://api.test/f", payload)
    if err != nil {
        panic(err)
    }
    req.Header.Set("Content-Type", "application/x-www-form-urlencoded")
)x") + go_call_tail},
      {"multipart with basic: file rows written by the writer, content type replaced",
       with_auth(with_multipart(with_headers(request_of(HttpMethod::Post, "https://api.test/up"),
                                             {row("Content-Type", "multipart/form-data"), row("X-A", "1")}),
                                {file_part("doc", "/tmp/a.pdf"), text_part("note", "hi"), file_part("blank", "")}),
                 AuthBasic{"ann", "pw"}),
       false,
       go(R"x(package main

import (
    "bytes"
    "fmt"
    "io"
    "mime/multipart"
    "net/http"
    "os"
    "path/filepath"
)

func main() {
    var buf bytes.Buffer
    writer := multipart.NewWriter(&buf)
    addFormFile(writer, "doc", "/tmp/a.pdf")
    _ = writer.WriteField("note", "hi")
    addFormFile(writer, "blank", "path/to/file")
    _ = writer.Close()
    req, err := http.NewRequest("POST", "https://api.test/up", &buf)
    if err != nil {
        panic(err)
    }
    req.Header.Set("X-A", "1")
    req.Header.Set("Content-Type", writer.FormDataContentType())
    req.SetBasicAuth("ann", "pw")
)x") + go_call_tail + go(R"x(
func addFormFile(writer *multipart.Writer, field, path string) {
    file, err := os.Open(path)
    if err != nil {
        panic(err)
    }
    defer file.Close()
    part, err := writer.CreateFormFile(field, filepath.Base(path))
    if err != nil {
        panic(err)
    }
    if _, err := io.Copy(part, file); err != nil {
        panic(err)
    }
}
)x")},
      {"multipart of text only needs no file helper",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"), {text_part("note", "hi")}), false,
       go(R"x(package main

import (
    "bytes"
    "fmt"
    "io"
    "mime/multipart"
    "net/http"
)

func main() {
    var buf bytes.Buffer
    writer := multipart.NewWriter(&buf)
    _ = writer.WriteField("note", "hi")
    _ = writer.Close()
    req, err := http.NewRequest("POST", "https://api.test/up", &buf)
    if err != nil {
        panic(err)
    }
    req.Header.Set("Content-Type", writer.FormDataContentType())
)x") + go_call_tail},
      // Set keeps one value per name.
      {"repeated header names add every value",
       with_headers(request_of(HttpMethod::Get, "https://api.test/x"),
                    {row("X-Tag", "a"), row("Accept", "*/*"), row("x-tag", "b")}),
       false,
       go(R"x(package main

import (
    "fmt"
    "io"
    "net/http"
)

func main() {
    req, err := http.NewRequest("GET", "https://api.test/x", nil)
    if err != nil {
        panic(err)
    }
    req.Header.Add("X-Tag", "a")
    req.Header.Add("Accept", "*/*")
    req.Header.Add("x-tag", "b")
)x") + go_call_tail},
      {"a file with a type of its own gets its own part header",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"),
                      {typed_file_part("img", "/tmp/cat.bin", "image/png")}),
       false,
       go(R"x(package main

import (
    "bytes"
    "fmt"
    "io"
    "mime/multipart"
    "net/http"
    "net/textproto"
    "os"
    "path/filepath"
    "strings"
)

func main() {
    var buf bytes.Buffer
    writer := multipart.NewWriter(&buf)
    addTypedFormFile(writer, "img", "/tmp/cat.bin", "image/png")
    _ = writer.Close()
    req, err := http.NewRequest("POST", "https://api.test/up", &buf)
    if err != nil {
        panic(err)
    }
    req.Header.Set("Content-Type", writer.FormDataContentType())
)x") + go_call_tail + go(R"x(
func addTypedFormFile(writer *multipart.Writer, field, path, contentType string) {
    file, err := os.Open(path)
    if err != nil {
        panic(err)
    }
    defer file.Close()
    quote := strings.NewReplacer("\\", "\\\\", `"`, "\\\"")
    header := textproto.MIMEHeader{}
    header.Set("Content-Disposition", fmt.Sprintf(`form-data; name="%s"; filename="%s"`,
        quote.Replace(field), quote.Replace(filepath.Base(path))))
    header.Set("Content-Type", contentType)
    part, err := writer.CreatePart(header)
    if err != nil {
        panic(err)
    }
    if _, err := io.Copy(part, file); err != nil {
        panic(err)
    }
}
)x")},
      {"json as typed under the environment",
       with_raw(with_auth(request_of(HttpMethod::Put, "{{host}}/j"), AuthBearer{"{{tok}}"}), BodyType::Json,
                "{\n  \"user\": \"{{user}}\"\n}"),
       true,
       go(R"x(package main

import (
    "fmt"
    "io"
    "net/http"
    "strings"
)

func main() {
    payload := strings.NewReader("{\n  \"user\": \"ann\"\n}")
    req, err := http.NewRequest("PUT", "https://api.test/j", payload)
    if err != nil {
        panic(err)
    }
    req.Header.Set("Authorization", "Bearer s3cret")
    req.Header.Set("Content-Type", "application/json")
)x") + go_call_tail},
      {"raw text of blanks is still sent",
       with_raw(request_of(HttpMethod::Post, "https://api.test/t"), BodyType::RawText, "  "), false,
       go(R"x(package main

import (
    "fmt"
    "io"
    "net/http"
    "strings"
)

func main() {
    payload := strings.NewReader("  ")
    req, err := http.NewRequest("POST", "https://api.test/t", payload)
    if err != nil {
        panic(err)
    }
    req.Header.Set("Content-Type", "text/plain")
)x") + go_call_tail},
      {"empty json body passes nil",
       with_raw(request_of(HttpMethod::Post, "https://api.test/t"), BodyType::Json, ""), false,
       go(R"x(package main

import (
    "fmt"
    "io"
    "net/http"
)

func main() {
    req, err := http.NewRequest("POST", "https://api.test/t", nil)
    if err != nil {
        panic(err)
    }
    req.Header.Set("Content-Type", "application/json")
)x") + go_call_tail},
  };
  // Headers are written with Header.Set unless some name repeats in any case; then every row,
  // Accept included, uses Header.Add with its spelling as typed.
  expect_snippets("go", std::begin(cases), std::end(cases));
}

// Every Dart snippet but the typed-file one opens with these imports and main; that case writes
// its own head to add the http_parser import.
const std::string dart_head = R"x(import 'dart:convert';
import 'package:http/http.dart' as http;

Future<void> main() async {
)x";
// Starts with a line break, so it follows a case's last statement directly; it sends the request,
// turns the stream into a Response and prints status and body.
const std::string dart_tail = R"x(
  final streamed = await request.send();
  final response = await http.Response.fromStream(streamed);
  print('${response.statusCode}: ${response.body}');
})x";

// The table fixes Dart output. A request without multipart uses http.Request with one
// headers.addAll map, a multipart one http.MultipartRequest with one headers[...] assignment per
// header. Strings are single-quoted, with ', $ and backslash escaped and a tab written as is.
// Basic auth becomes an Authorization header, written <base64(...)> around an unresolved
// placeholder.
TEST(DartSnippet, Requests) {
  // JSON that parses is sent compact as request.body; JSON that does not parse is sent as typed. A
  // form goes to bodyFields, with braces written even when there are no rows. In multipart, file
  // parts use MultipartFile.fromPath, an empty path becomes path/to/file, a typed file adds
  // contentType with MediaType.parse, and a Content-Type row is dropped whatever its case.
  const SnippetCase cases[] = {
      {"get without headers", request_of(HttpMethod::Get, "https://api.test/x"), true,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/x');
  final request = http.Request('GET', uri);)x" + dart_tail},
      {"raw text with quote, dollar and tab",
       with_raw(request_of(HttpMethod::Post, "https://api.test/t"), BodyType::RawText, "it's and $HOME\tend\\"), false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/t');
  final request = http.Request('POST', uri);
  request.headers.addAll({
    'Content-Type': 'text/plain',
  });
  request.body = 'it\'s and \$HOME	end\\';)x" + dart_tail},
      {"basic becomes a header",
       with_auth(with_headers(request_of(HttpMethod::Get, "https://api.test/me"), {row("X-A", "1")}),
                 AuthBasic{"ann", "pw"}),
       false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/me');
  final request = http.Request('GET', uri);
  request.headers.addAll({
    'X-A': '1',
    'Authorization': 'Basic YW5uOnB3',
  });)x" + dart_tail},
      {"basic with a placeholder",
       with_auth(request_of(HttpMethod::Get, "https://api.test/me"), AuthBasic{"{{user}}", "pw"}), false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/me');
  final request = http.Request('GET', uri);
  request.headers.addAll({
    'Authorization': 'Basic <base64({{user}}:pw)>',
  });)x" + dart_tail},
      {"json sent compact",
       with_raw(request_of(HttpMethod::Post, "https://api.test/j"), BodyType::Json,
                "{\n  \"a\": 1,\n  \"b\": [true, null],\n  \"s\": \"it's $x\"\n}\n"),
       false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/j');
  final request = http.Request('POST', uri);
  request.headers.addAll({
    'Content-Type': 'application/json',
  });
  request.body = '{"a":1,"b":[true,null],"s":"it\'s \$x"}';)x" + dart_tail},
      {"json that does not parse is sent as typed",
       with_raw(request_of(HttpMethod::Post, "https://api.test/j"), BodyType::Json, "{bad\n"), false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/j');
  final request = http.Request('POST', uri);
  request.headers.addAll({
    'Content-Type': 'application/json',
  });
  request.body = '{bad\n';)x" + dart_tail},
      {"form with and without rows under the environment",
       with_form(request_of(HttpMethod::Post, "{{host}}/f"), {row("user", "{{user}}")}), true,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/f');
  final request = http.Request('POST', uri);
  request.headers.addAll({
    'Content-Type': 'application/x-www-form-urlencoded',
  });
  request.bodyFields = {
    'user': 'ann',
  };)x" + dart_tail},
      {"form without rows", with_form(request_of(HttpMethod::Post, "https://api.test/f"), {}), false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/f');
  final request = http.Request('POST', uri);
  request.headers.addAll({
    'Content-Type': 'application/x-www-form-urlencoded',
  });
  request.bodyFields = {
  };)x" + dart_tail},
      {"multipart",
       with_auth(with_multipart(with_headers(request_of(HttpMethod::Put, "https://api.test/up"),
                                             {row("X-A", "1"), row("CONTENT-TYPE", "multipart/form-data")}),
                                {file_part("doc", "/tmp/a b.pdf"), file_part("blank", ""), text_part("note", "hi")}),
                 AuthBearer{"t"}),
       false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/up');
  final request = http.MultipartRequest('PUT', uri);
  request.headers['X-A'] = '1';
  request.headers['Authorization'] = 'Bearer t';
  request.files.add(await http.MultipartFile.fromPath('doc', '/tmp/a b.pdf'));
  request.files.add(await http.MultipartFile.fromPath('blank', 'path/to/file'));
  request.fields['note'] = 'hi';)x" + dart_tail},
      // A map keeps one value per name (and a literal may not repeat a key):
      // repeated names are joined, cookies with "; ".
      {"repeated headers send every value",
       with_headers(request_of(HttpMethod::Get, "https://api.test/x"),
                    {row("X-Dup", "1"), row("Cookie", "a=1"), row("x-dup", "2"), row("cookie", "b=2")}),
       false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/x');
  final request = http.Request('GET', uri);
  request.headers.addAll({
    'X-Dup': '1, 2',
    'Cookie': 'a=1; b=2',
  });)x" + dart_tail},
      {"repeated headers of a multipart body",
       with_multipart(with_headers(request_of(HttpMethod::Post, "https://api.test/up"),
                                   {row("X-Dup", "1"), row("X-Dup", "2")}),
                      {text_part("note", "hi")}),
       false,
       dart_head + R"x(  final uri = Uri.parse('https://api.test/up');
  final request = http.MultipartRequest('POST', uri);
  request.headers['X-Dup'] = '1, 2';
  request.fields['note'] = 'hi';)x" + dart_tail},
      {"a file part keeps its own type",
       with_multipart(request_of(HttpMethod::Post, "https://api.test/up"),
                      {typed_file_part("img", "/tmp/cat.bin", "image/png"), file_part("doc", "/tmp/a.pdf")}),
       false,
       R"x(import 'dart:convert';
import 'package:http/http.dart' as http;
import 'package:http_parser/http_parser.dart';

Future<void> main() async {
  final uri = Uri.parse('https://api.test/up');
  final request = http.MultipartRequest('POST', uri);
  request.files.add(await http.MultipartFile.fromPath('img', '/tmp/cat.bin', contentType: MediaType.parse('image/png')));
  request.files.add(await http.MultipartFile.fromPath('doc', '/tmp/a.pdf'));)x" + dart_tail},
  };
  // For both request kinds, header names repeated in any case are joined under the first spelling:
  // ", " for ordinary headers and "; " for cookies.
  expect_snippets("dart", std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace sorvel::test
