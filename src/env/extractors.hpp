// Response extractors: after a response arrives, the enabled rows of a
// request's extractor list copy values out of its status, headers, cookies
// or JSON body so that later requests can use them as {{variable}}.
#pragma once

#include <string>
#include <vector>

#include "http_client/response.hpp"
#include "model/records.hpp"

namespace sorvel {

// One captured value. Never written as JSON itself: callers show it masked
// when `secret` is set.
struct ExtractedVar {
  std::string variable;  // the extractor's variable name, trimmed
  std::string value;
  bool secret = false;
  friend bool operator==(const ExtractedVar&, const ExtractedVar&) = default;
};

// Evaluates every enabled row whose variable is not blank, in row order;
// rows that find nothing are left out. The body is parsed at most once, and
// only when a selected row reads it. Never fails.
std::vector<ExtractedVar> run_extractors(const std::vector<ResponseExtractor>& extractors,
                                         const ApiResponse& response);

}  // namespace sorvel
