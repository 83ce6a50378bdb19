/*
 * Checks run_extractors, which turns response-extractor rows into named variables read from a
 * response's JSON body, its headers and cookies, or its status code. Every test starts from
 * response_with, a 201 response whose headers repeat names in different cases and carry several
 * Set-Cookie lines. Most tests run a single row through extract_one. The tables pin down path
 * forms, header and cookie lookup, which rows produce nothing, and the order and naming of
 * results. They also check that a body that fails to parse stops only the body rows.
 */
#include "env/extractors.hpp"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

// The null member yields no value, and "price" must keep its decimal point as "1.0". "constructor"
// is an own key that must be found, while "__proto__" and "toString", which this body lacks, give
// nothing.
constexpr std::string_view kBody = R"(
  {"data": {"items": [{"id": 7}, {"id": 8}]}, "ok": true, "n": null, "price": 1.0,
   "token": "abc \"q\"", "constructor": "own"}
)";

ApiResponse response_with(std::string body = std::string(kBody)) {
  ApiResponse r;
  r.status = 201;
  // Header order matters: a lookup ignores case and takes the first match, so x-request-id reads
  // "first". Among the cookies, "flag" has no '=' and gives none, and the first "a" wins with "1".
  // " sid = xyz=9" is trimmed and split at its first '=' to give "xyz=9".
  r.headers = {
      {"content-type", "application/json"},
      {"x-request-id", "first"},
      {"X-Request-Id", "second"},
      {"set-cookie", "flag"},
      {"Set-Cookie", "a=1; Path=/"},
      {"SET-COOKIE", " sid = xyz=9; HttpOnly"},
      {"set-cookie", "a=2"},
  };
  r.body_raw = std::move(body);
  return r;
}

ResponseExtractor row(ExtractorSource source, std::string path, std::string variable,
                      bool enabled = true, bool secret = false) {
  return ResponseExtractor{enabled, source, std::move(path), std::move(variable), secret};
}

// An empty result means the row produced nothing and becomes nullopt; a result with more than one
// entry fails the size check.
std::optional<std::string> extract_one(const ResponseExtractor& extractor, const ApiResponse& response) {
  const auto got = run_extractors({extractor}, response);
  if (got.empty()) return std::nullopt;
  EXPECT_EQ(got.size(), 1u);
  return got.front().value;
}

TEST(RunExtractors, BodyPaths) {
  const ApiResponse response = response_with();
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"$.data.items[0].id", "7"},
      {"  data.items[-1].id  ", "8"},  // path trimmed
      {"$.data.items.1.id", "8"},
      {"$['data'][\"items\"][ 0 ]", R"({"id":7})"},
      {"$.ok", "true"},
      {"$.n", std::nullopt},
      {"$.price", "1.0"},
      {"$.token", "abc \"q\""},
      {"$.data.items[2]", std::nullopt},
      {"$.data.items[-3]", std::nullopt},
      {"$.data[0]", std::nullopt},
      {"$.constructor", "own"},
      {"$.__proto__", std::nullopt},
      {"$.toString", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"$", R"({"data":{"items":[{"id":7},{"id":8}]},"ok":true,"n":null,"price":1.0,"token":"abc \"q\"","constructor":"own"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_one(row(ExtractorSource::Body, c.path, "v"), response), c.want) << c.path;
}

TEST(RunExtractors, HeadersAndCookies) {
  const ApiResponse response = response_with();
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"X-REQUEST-ID", "first"},
      {" x-request-id ", "first"},
      {"Content-Type", "application/json"},
      {"x-missing", std::nullopt},
      {"cookie:sid", "xyz=9"},
      {"cookie: sid ", "xyz=9"},
      {"cookie:a", "1"},
      {"cookie:b", std::nullopt},
      {"cookie:flag", std::nullopt},
      {"cookie:Path", std::nullopt},   // attributes are never read
      {"cookie:SID", std::nullopt},    // cookie names are case-sensitive
      {"Cookie:sid", std::nullopt},    // looked up as a header name
      {"set-cookie", "flag"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_one(row(ExtractorSource::Header, c.path, "v"), response), c.want) << c.path;
}

TEST(RunExtractors, StatusIgnoresPath) {
  ApiResponse response = response_with("not json");
  // The status is written as decimal text whatever the path, even with a body that is not JSON; 0
  // and 65535 are the ends of uint16_t.
  for (std::uint16_t status : {200, 404, 0, 65535}) {
    response.status = status;
    EXPECT_EQ(extract_one(row(ExtractorSource::Status, "$.anything", "code"), response), std::to_string(status));
  }
}

TEST(RunExtractors, SelectionNamesSecretAndOrder) {
  const ApiResponse response = response_with();
  // The disabled row, the row whose variable name is only spaces, and the missing header are
  // dropped. "  id\t" is trimmed to "id" and keeps its secret flag, and the later "id" row is
  // listed again rather than merged.
  const std::vector<ResponseExtractor> rows = {
      row(ExtractorSource::Body, "$.ok", "off", false),
      row(ExtractorSource::Body, "$.ok", "  "),
      row(ExtractorSource::Body, "$.data.items[0].id", "  id\t", true, true),
      row(ExtractorSource::Header, "x-missing", "nothing"),
      row(ExtractorSource::Status, "", "code"),
      row(ExtractorSource::Header, "cookie:sid", "id"),
  };
  const std::vector<ExtractedVar> want = {
      {"id", "7", true},
      {"code", "201", false},
      {"id", "xyz=9", false},
  };
  EXPECT_EQ(run_extractors(rows, response), want);
  EXPECT_TRUE(run_extractors({}, response).empty());
}

TEST(RunExtractors, BodyThatIsNotJson) {
  struct Case {
    std::string label;
    std::string body;
    bool body_rows_work;
  } cases[] = {
      {"plain text", "hello", false},
      {"trailing text", R"({"ok":true} x)", false},
      {"surrounding white space", "\u00a0\n {\"ok\":true} \t\r\n", true},
      {"too deep", std::string(200, '[') + std::string(200, ']'), false},
      {"empty", "", false},
  };
  // The body with a no-break space and JSON white space around it still parses, so only the other
  // four bodies switch off the "$.ok" row. The 200 nested arrays lie past the nesting limit.
  for (const auto& c : cases) {
    const ApiResponse response = response_with(c.body);
    const auto got = run_extractors({row(ExtractorSource::Body, "$.ok", "ok"),
                                     row(ExtractorSource::Header, "x-request-id", "rid"),
                                     row(ExtractorSource::Status, "", "code")},
                                    response);
    std::vector<ExtractedVar> want;
    if (c.body_rows_work) want.push_back({"ok", "true", false});
    want.push_back({"rid", "first", false});
    want.push_back({"code", "201", false});
    EXPECT_EQ(got, want) << c.label;
  }
}

}  // namespace
}  // namespace sorvel
