// Commands as people paste them: browser copies for bash and for the Windows
// command prompt, and examples from API documentation. Each must give the
// request that curl itself would send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curl/curl_parse.hpp"
#include "parsed_rows.hpp"

namespace sorvel {
namespace {

using test::Field;
using test::fields_of;
using test::Pairs;
using test::pairs_of;

struct Want {
  HttpMethod method;
  std::string url;
  Pairs params;
  Pairs headers;
  AuthConfig auth;
  BodyType body_type;
  std::string raw;
  Pairs url_encoded;
  std::vector<Field> multipart;
};

struct Case {
  std::string_view name;
  std::string_view command;
  Want want;
};

void expect_request(const Case& c) {
  SCOPED_TRACE(c.name);
  auto r = parse_curl(c.command);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->method, c.want.method);
  EXPECT_EQ(r->url, c.want.url);
  EXPECT_EQ(pairs_of(r->params), c.want.params);
  EXPECT_EQ(pairs_of(r->headers), c.want.headers);
  EXPECT_EQ(r->auth, c.want.auth);
  EXPECT_EQ(r->body.body_type, c.want.body_type);
  EXPECT_EQ(r->body.raw, c.want.raw);
  EXPECT_EQ(pairs_of(r->body.url_encoded), c.want.url_encoded);
  EXPECT_EQ(fields_of(r->body.multipart), c.want.multipart);
}

TEST(RealCommands, BrowserCopiesForBash) {
  const Case cases[] = {
      {"cart update with $'...' body",
       R"(curl 'https://api.shop.test/v2/cart/items?currency=EUR' \
  -H 'accept: application/json, text/plain, */*' \
  -H 'accept-language: en-US,en;q=0.9' \
  -H 'content-type: application/json' \
  -H 'cookie: sid=abc123; theme=dark' \
  -H 'origin: https://shop.test' \
  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64)' \
  --data-raw $'{"sku":"A-1","qty":2,"note":"it\'s a gift \u00e9","price":19.90}' \
  --compressed)",
       {HttpMethod::Post, "https://api.shop.test/v2/cart/items", {{"currency", "EUR"}},
        {{"accept", "application/json, text/plain, */*"},
         {"accept-language", "en-US,en;q=0.9"},
         {"content-type", "application/json"},
         {"cookie", "sid=abc123; theme=dark"},
         {"origin", "https://shop.test"},
         {"user-agent", "Mozilla/5.0 (X11; Linux x86_64)"}},
        AuthNone{}, BodyType::Json,
        "{\n  \"sku\": \"A-1\",\n  \"qty\": 2,\n  \"note\": \"it's a gift é\",\n  \"price\": 19.90\n}", {}, {}}},
      {"GET with a bearer header and a query",
       R"(curl 'https://api.shop.test/v2/orders?status=open&sort=-created_at&page%5Bsize%5D=50' \
  -H 'authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.x' \
  -H 'sec-fetch-mode: cors')",
       {HttpMethod::Get, "https://api.shop.test/v2/orders",
        {{"status", "open"}, {"sort", "-created_at"}, {"page[size]", "50"}}, {{"sec-fetch-mode", "cors"}},
        AuthBearer{"eyJhbGciOiJIUzI1NiJ9.e30.x"}, BodyType::None, "", {}, {}}},
      {"form post copied from a login page",
       R"(curl 'https://auth.shop.test/login' \
  -H 'content-type: application/x-www-form-urlencoded' \
  --data-raw 'email=jo%40mail.test&password=p%26ss+word&remember=on')",
       {HttpMethod::Post, "https://auth.shop.test/login", {}, {{"content-type", "application/x-www-form-urlencoded"}},
        AuthNone{}, BodyType::FormUrlEncoded, "",
        {{"email", "jo@mail.test"}, {"password", "p&ss word"}, {"remember", "on"}}, {}}},
      {"multipart copied as raw text with its boundary",
       R"(curl 'https://upload.shop.test/avatar' \
  -H 'content-type: multipart/form-data; boundary=----WebKitFormBoundaryX' \
  --data-raw $'------WebKitFormBoundaryX\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n------WebKitFormBoundaryX--\r\n')",
       {HttpMethod::Post, "https://upload.shop.test/avatar", {},
        {{"content-type", "multipart/form-data; boundary=----WebKitFormBoundaryX"}}, AuthNone{}, BodyType::RawText,
        "------WebKitFormBoundaryX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n------WebKitFormBoundaryX--\r\n",
        {}, {}}},
  };
  for (const Case& c : cases) expect_request(c);
}

TEST(RealCommands, BrowserCopiesForCmd) {
  const Case cases[] = {
      {"search with carets everywhere",
       "curl ^\"https://api.shop.test/v2/search?q=red^%^20shoes^&page=2^\" ^\r\n"
       "  -H ^\"accept: application/json^\" ^\r\n"
       "  -H ^\"content-type: application/json^\" ^\r\n"
       "  -H ^\"cookie: sid=abc123; theme=dark^\" ^\r\n"
       "  --data-raw ^\"^{^\\^\"q^\\^\":^\\^\"a ^& b^\\^\",^\\^\"n^\\^\":1.50,^\\^\"path^\\^\":^\\^\"C:^\\^\\tmp^\\^\"^}^\" ^\r\n"
       "  --compressed",
       {HttpMethod::Post, "https://api.shop.test/v2/search", {{"q", "red shoes"}, {"page", "2"}},
        {{"accept", "application/json"}, {"content-type", "application/json"}, {"cookie", "sid=abc123; theme=dark"}},
        AuthNone{}, BodyType::Json, "{\n  \"q\": \"a & b\",\n  \"n\": 1.50,\n  \"path\": \"C:\\\\tmp\"\n}", {}, {}}},
      {"text with a line break inside",
       "curl.exe ^\"https://api.shop.test/notes^\" ^\n"
       "  -H ^\"content-type: text/plain^\" ^\n"
       "  --data-raw ^\"first line^\n\nsecond ^<b^>line^</b^> 100^%^\"",
       {HttpMethod::Post, "https://api.shop.test/notes", {}, {{"content-type", "text/plain"}}, AuthNone{},
        BodyType::RawText, "first line\nsecond <b>line</b> 100%", {}, {}}},
      {"older copies: plain quotes, quotes inside as ^\\^\"",
       "curl \"https://api.shop.test/v2/items\" ^\r\n"
       "  -H \"accept: */*\" ^\r\n"
       "  -H \"sec-ch-ua: ^\\^\"Google Chrome^\\^\";v=^\\^\"107^\\^\", ^\\^\"Chromium^\\^\";v=^\\^\"107^\\^\"\" ^\r\n"
       "  -H \"sec-ch-ua-mobile: ?0\" ^\r\n"
       "  -H \"user-agent: Mozilla/5.0\" ^\r\n"
       "  --data-raw \"^{^\\^\"q^\\^\":1^}\" ^\r\n"
       "  --compressed",
       {HttpMethod::Post, "https://api.shop.test/v2/items", {},
        {{"accept", "*/*"},
         {"sec-ch-ua", "\"Google Chrome\";v=\"107\", \"Chromium\";v=\"107\""},
         {"sec-ch-ua-mobile", "?0"},
         {"user-agent", "Mozilla/5.0"}},
        AuthNone{}, BodyType::Json, "{\n  \"q\": 1\n}", {}, {}}},
      {"plain quotes with a caret continuation",
       "curl -X DELETE \"https://api.shop.test/v2/cart/7\" ^\n  -H \"Authorization: Bearer abc\"",
       {HttpMethod::Delete, "https://api.shop.test/v2/cart/7", {}, {}, AuthBearer{"abc"}, BodyType::None, "", {},
        {}}},
  };
  for (const Case& c : cases) expect_request(c);
}

// READMEs give PowerShell forms for Windows: curl.exe, lines continued by a
// backtick, PowerShell's quotes. The JSON of Windows PowerShell 5.1 writes
// its quotes \" for curl.exe's own argument splitter.
TEST(RealCommands, PowerShellCopies) {
  const Case cases[] = {
      {"URL last, JSON for current PowerShell",
       "curl.exe `\n"
       "  -X POST `\n"
       "  -H \"Content-Type: application/json\" `\n"
       "  -H \"Authorization: Bearer $env:API_KEY\" `\n"
       "  -d '{\"model\": \"m-1\", \"messages\": [{\"role\": \"user\", \"content\": \"It''s me\"}]}' `\n"
       "  https://api.chat.test/v1/chat/completions",
       {HttpMethod::Post, "https://api.chat.test/v1/chat/completions", {}, {{"Content-Type", "application/json"}},
        AuthBearer{"$env:API_KEY"}, BodyType::Json,
        "{\n  \"model\": \"m-1\",\n  \"messages\": [\n    {\n      \"role\": \"user\",\n      \"content\": \"It's me\"\n"
        "    }\n  ]\n}",
        {}, {}}},
      {"Windows PowerShell 5.1 quotes, CR LF lines",
       "curl.exe http://localhost:11434/api/generate `\r\n"
       "  -H 'Content-Type: application/json' `\r\n"
       "  -d '{\\\"prompt\\\": \\\"Why is the sky blue?\\\", \\\"stream\\\": false}'",
       {HttpMethod::Post, "http://localhost:11434/api/generate", {}, {{"Content-Type", "application/json"}}, AuthNone{},
        BodyType::Json, "{\n  \"prompt\": \"Why is the sky blue?\",\n  \"stream\": false\n}", {}, {}}},
      {"double quotes with backtick escapes, a query, blanks after a backtick",
       "curl -G `  \n"
       "  \"https://api.search.test/v1/find?q=a+b`&x=1\" `\n"
       "  -H \"X-Note: say `\"hi`\" and \"\"bye\"\"\" `\n"
       "  --data-urlencode \"name=J. Smith\"",
       {HttpMethod::Get, "https://api.search.test/v1/find", {{"q", "a b"}, {"x", "1"}, {"name", "J. Smith"}},
        {{"X-Note", "say \"hi\" and \"bye\""}}, AuthNone{}, BodyType::None, "", {}, {}}},
      // Strings a POSIX shell reads otherwise: a backslash before the closing
      // quote is text, and `" is a quote inside "...". The output options are
      // skipped.
      {"a folder ending in a backslash",
       "curl.exe -o report.json --output-dir \"C:\\out\\\" `\n  https://api.test/report",
       {HttpMethod::Get, "https://api.test/report", {}, {}, AuthNone{}, BodyType::None, "", {}, {}}},
      {"a folder ending in a backslash, two continuations",
       "curl.exe -o report.json --output-dir \"C:\\out\\\" `\n  -o r.json `\n  https://api.test/report",
       {HttpMethod::Get, "https://api.test/report", {}, {}, AuthNone{}, BodyType::None, "", {}, {}}},
      {"a backtick-escaped quote in a header",
       "curl.exe -H \"X-Size: 5`\" screen\" `\n  https://api.test/m",
       {HttpMethod::Get, "https://api.test/m", {}, {{"X-Size", "5\" screen"}}, AuthNone{}, BodyType::None, "", {}, {}}},
      {"a backtick-escaped quote in a header, CR LF lines",
       "curl.exe -H \"X-Size: 5`\" screen\" `\r\n  https://api.test/m",
       {HttpMethod::Get, "https://api.test/m", {}, {{"X-Size", "5\" screen"}}, AuthNone{}, BodyType::None, "", {}, {}}},
      {"a header, then an output file in a folder ending in a backslash",
       "curl.exe -H \"Accept: application/json\" -o \"C:\\out\\\" `\n  https://api.test/x",
       {HttpMethod::Get, "https://api.test/x", {}, {{"Accept", "application/json"}}, AuthNone{}, BodyType::None, "", {},
        {}}},
      // POSIX pairs the quote after the backslash with the header's first one.
      {"an output file in a folder ending in a backslash, then a header",
       "curl.exe -o \"C:\\out\\\" `\n  -H \"A: b\" https://x/",
       {HttpMethod::Get, "https://x/", {}, {{"A", "b"}}, AuthNone{}, BodyType::None, "", {}, {}}},
      {"an output file in a folder ending in a backslash, then a header, CR LF lines",
       "curl.exe -o \"C:\\out\\\" `\r\n  -H \"A: b\" https://x/",
       {HttpMethod::Get, "https://x/", {}, {{"A", "b"}}, AuthNone{}, BodyType::None, "", {}, {}}},
  };
  for (const Case& c : cases) expect_request(c);
}

// Quoting that runs over a line end would lose the options after it: the
// command is refused instead.
TEST(RealCommands, BrokenCmdQuotingIsRefused) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"curl \"https://api.shop.test/a\" ^\n  -H \"sec-ch-ua: ^\"Google Chrome^\"\" ^\n  -H \"accept: */*\" ^\n"
       "  --compressed",
       "Thiếu giá trị cho cờ `-H`"},
      {"curl \"https://api.shop.test/a ^\n  -H \"accept: */*\"", "Không tìm thấy URL trong lệnh cURL."},
  };
  for (const auto& [command, message] : cases) {
    auto r = parse_curl(command);
    ASSERT_FALSE(r) << command;
    EXPECT_EQ(r.error(), message) << command;
  }
}

TEST(RealCommands, ApiDocumentation) {
  const Case cases[] = {
      {"payments: -u key: with form data and brackets",
       R"(curl https://api.payments.test/v1/charges \
  -u sk_test_4eC39HqLyjWDarjtT1zdp7dc: \
  -d amount=2000 \
  -d currency=usd \
  -d "metadata[order_id]=6735" \
  -d description="Charge for jenny@example.com")",
       {HttpMethod::Post, "https://api.payments.test/v1/charges", {}, {}, AuthBasic{"sk_test_4eC39HqLyjWDarjtT1zdp7dc", ""},
        BodyType::FormUrlEncoded, "",
        {{"amount", "2000"}, {"currency", "usd"}, {"metadata[order_id]", "6735"},
         {"description", "Charge for jenny@example.com"}},
        {}}},
      {"repository host: -L -X POST with a JSON body and '\\'' quotes",
       R"(curl -L \
  -X POST \
  -H "Accept: application/vnd.github+json" \
  -H "Authorization: Bearer <YOUR-TOKEN>" \
  -H "X-GitHub-Api-Version: 2022-11-28" \
  https://api.git.test/repos/OWNER/REPO/issues \
  -d '{"title":"Found a bug","body":"I'\''m having a problem.","labels":["bug"],"milestone":1}')",
       {HttpMethod::Post, "https://api.git.test/repos/OWNER/REPO/issues", {},
        {{"Accept", "application/vnd.github+json"}, {"X-GitHub-Api-Version", "2022-11-28"}}, AuthBearer{"<YOUR-TOKEN>"},
        BodyType::Json,
        "{\n  \"title\": \"Found a bug\",\n  \"body\": \"I'm having a problem.\",\n  \"labels\": [\n    \"bug\"\n  ],\n"
        "  \"milestone\": 1\n}",
        {}, {}}},
      {"search: -G with --data-urlencode and encoded -d values",
       R"(curl -G https://api.search.test/v1/find \
  --data-urlencode "query=name:\"John Smith\" & co" \
  -d 'limit=10' \
  -d 'q=hello%20world' \
  -d 'tags=a+b')",
       {HttpMethod::Get, "https://api.search.test/v1/find",
        {{"query", "name:\"John Smith\" & co"}, {"limit", "10"}, {"q", "hello world"}, {"tags", "a b"}}, {},
        AuthNone{}, BodyType::None, "", {}, {}}},
      {"mail: --data-urlencode mixed with -d in order",
       R"(curl -s --user 'api:key-3ax6xnjp29jd6fds4gc373sgvjxteol0' \
  https://api.mail.test/v3/example.test/messages \
  -F from='Excited User <mailgun@example.test>' \
  -F to=bar@example.test \
  -F subject='Hello; world' \
  -F text='Testing some awesomeness!')",
       {HttpMethod::Post, "https://api.mail.test/v3/example.test/messages", {}, {},
        AuthBasic{"api", "key-3ax6xnjp29jd6fds4gc373sgvjxteol0"}, BodyType::Multipart, "", {},
        {{"from", "Excited User <mailgun@example.test>", false},
         {"to", "bar@example.test", false},
         {"subject", "Hello", false},  // curl reads ";..." as part options
         {"text", "Testing some awesomeness!", false}}}},
      {"sms: --data-urlencode values and -d values all sent",
       R"(curl -X POST "https://api.sms.test/2010-04-01/Accounts/AC123/Messages.json" \
  --data-urlencode "Body=Hi there & welcome 100%" \
  -d "From=+15017122661" \
  --data-urlencode "To=+15558675310" \
  -u AC123:your_auth_token)",
       {HttpMethod::Post, "https://api.sms.test/2010-04-01/Accounts/AC123/Messages.json", {}, {},
        AuthBasic{"AC123", "your_auth_token"}, BodyType::FormUrlEncoded, "",
        {{"Body", "Hi there & welcome 100%"}, {"From", " 15017122661"}, {"To", "+15558675310"}}, {}}},
      {"upload: -F files with suffixes, text fields with suffixes, a boundary-less content type",
       R"(curl -X POST https://upload.test/v1/files \
  -H 'Authorization: Bearer t0k' \
  -H 'Content-Type: multipart/form-data' \
  -F 'file=@"/home/me/My Report;v2.pdf";type=application/pdf' \
  -F 'photo=@/tmp/cat.png;type=image/png;filename=kitty.png' \
  -F 'meta={"tags":["q1"]};type=application/json' \
  -F 'name= report ;filename=x.txt' \
  -F 'quoted="a;b"' \
  --form-string 'raw=@literal;kept')",
       {HttpMethod::Post, "https://upload.test/v1/files", {}, {{"Content-Type", "multipart/form-data"}},
        AuthBearer{"t0k"}, BodyType::Multipart, "", {},
        {{"file", "/home/me/My Report;v2.pdf", true},
         {"photo", "/tmp/cat.png", true},
         {"meta", "{\"tags\":[\"q1\"]}", false},
         {"name", "report", false},
         {"quoted", "a;b", false},
         {"raw", "@literal;kept", false}}}},
      {"--json keeps every number as written",
       R"(curl --json '{"id":123456789012345678901234567890,"ratio":1.10,"big":2E+3,"one":1.0,"n":1,"e":1E+2,"pi":3.14159265358979323846}' https://api.test/v1/things)",
       {HttpMethod::Post, "https://api.test/v1/things", {}, {{"Accept", "application/json"}}, AuthNone{},
        BodyType::Json,
        "{\n  \"id\": 123456789012345678901234567890,\n  \"ratio\": 1.10,\n  \"big\": 2E+3,\n  \"one\": 1.0,\n  \"n\": 1,\n"
        "  \"e\": 1E+2,\n  \"pi\": 3.14159265358979323846\n}",
        {}, {}}},
      {"transfer options with values do not take the URL's place",
       R"(curl -sS -w '%{http_code}' -o /dev/null --retry 3 --max-redirs 5 -c cookies.txt -m 10 \
  --connect-timeout 3 --max-time 20 -E client.pem --cert client.pem --key client.key --cacert ca.pem \
  --resolve api.test:443:127.0.0.1 --aws-sigv4 'aws:amz:us-east-1:execute-api' -x http://proxy:3128 \
  --proxy http://proxy:3128 -T upload.bin -D headers.txt --limit-rate 100K -r 0-99 -z 'Wed, 01 Jan 2025' \
  --oauth2-bearer TOKEN123 https://api.test/v1/ping)",
       {HttpMethod::Get, "https://api.test/v1/ping", {}, {}, AuthBearer{"TOKEN123"}, BodyType::None, "", {}, {}}},
      {"short options in one word, values attached",
       R"(curl -fsSLo out.json -HAccept:application/json -XPUT -d'{"a":1}' -uuser:pw https://api.test/v1/cluster)",
       {HttpMethod::Put, "https://api.test/v1/cluster", {}, {{"Accept", "application/json"}}, AuthBasic{"user", "pw"},
        BodyType::Json, "{\n  \"a\": 1\n}", {}, {}}},
      {"$'...' with escapes and double quotes as bash reads them",
       R"(curl https://api.test/echo -H $'X-Note: caf\xc3\xa9 \u00e9 \U0001F600 \101' \
  -H "Content-Type: application/json" -d "{\"t\":\"a\nb\",\"home\":\"\$HOME\"}")",
       {HttpMethod::Post, "https://api.test/echo", {},
        {{"X-Note", "café é 😀 A"}, {"Content-Type", "application/json"}}, AuthNone{}, BodyType::Json,
        "{\n  \"t\": \"a\\nb\",\n  \"home\": \"$HOME\"\n}", {}, {}}},
      {"--url-query adds encoded pairs",
       R"(curl https://api.test/v1/list?x=1 --url-query 'q=a b&c' --url-query '+raw=%41')",
       {HttpMethod::Get, "https://api.test/v1/list", {{"x", "1"}, {"q", "a b&c"}, {"raw", "A"}}, {}, AuthNone{},
        BodyType::None, "", {}, {}}},
  };
  for (const Case& c : cases) expect_request(c);
}

}  // namespace
}  // namespace sorvel
