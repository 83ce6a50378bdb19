// The response record of one exchange and its JSON form. Extractors read
// `status`, `headers` and `body_raw`; the send and compare replies embed
// response_to_json.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client/timing.hpp"
#include "http_client/transfer.hpp"
#include "model/json_check.hpp"
#include "model/json_write.hpp"
#include "model/datetime.hpp"

namespace sorvel {

struct ApiResponse {
  std::uint16_t status = 0;
  std::string status_text;  // standard phrase of the code, "" when it has none
  std::string final_url;
  std::uint64_t duration_ms = 0;
  std::uint64_t size_bytes = 0;  // decoded body
  std::string human_size;
  std::string content_type;  // value text of the last content-type header, or ""
  std::vector<std::pair<std::string, std::string>> headers;  // see group_response_headers
  std::string body_raw;     // body as UTF-8, invalid sequences replaced by U+FFFD
  std::string body_pretty;  // see analyse_body
  bool is_json = false;
  // The check of a large body was left to the caller (JsonCheck::later):
  // is_json stays false until settle_json_check.
  bool json_check_pending = false;
  ResponseTiming timing;
  LocalDateTime timestamp;
  friend bool operator==(const ApiResponse&, const ApiResponse&) = default;
};

// Bodies above this many bytes are never pretty-printed.
inline constexpr std::uint64_t kPrettyBodyLimit = 262'144;

// "N B" below 1024, else "x.xx KB" below 1 MiB, else "x.xx MB" (two
// decimals, an exact half to even).
std::string human_size_text(std::uint64_t size_bytes);

// The standard reason phrase of a status code, "" for an unregistered one.
std::string_view status_reason(std::uint16_t status);

// Names in lower case, ordered by first appearance, all values of a name
// together in arrival order; a value with a byte that is not visible ASCII
// or a tab becomes "<binary>".
std::vector<std::pair<std::string, std::string>> group_response_headers(const HeaderList& received);

// Value text of the last content-type header of grouped headers, or "".
std::string content_type_of(const std::vector<std::pair<std::string, std::string>>& grouped);

struct BodyView {
  std::string body_raw;
  std::string body_pretty;
  bool is_json = false;
  bool json_check_pending = false;
};

// When a JSON candidate over kPrettyBodyLimit is checked for being one value:
// at once, or by the caller (settle_json_check), who may run the check beside
// other work, as the send reply does while it writes the body.
enum class JsonCheck { now, later };

// body_raw, and is_json/body_pretty: a JSON candidate (content type holding
// "json", or a trimmed body starting with "{" or "[") of at most
// kPrettyBodyLimit bytes is parsed (127 levels at most) and written again
// with 2-space indentation, or kept as is when it does not parse; a larger
// candidate is only checked for being one well-formed value and gets no
// pretty text; other bodies are their own pretty text up to the limit.
BodyView analyse_body(std::string_view bytes, std::string_view content_type, JsonCheck check = JsonCheck::now);
// The same, taking over the bytes when they are valid UTF-8 already.
BodyView analyse_body(std::string&& bytes, std::string_view content_type, JsonCheck check = JsonCheck::now);

// The whole record from a finished transfer. `sent_url` is the URL text the
// request went to (kept as given when no redirect happened).
ApiResponse make_api_response(TransferResult result, const std::string& sent_url, JsonCheck check = JsonCheck::now);

// The answer of a check left pending, for body_raw; safe to run on another
// thread while body_raw is only read.
bool pending_body_is_json(std::string_view body_raw);
// The same check cut into at most `most_parts` parts for threads to share.
JsonCheckInParts pending_body_json_check(std::string_view body_raw, std::size_t most_parts);
// Runs a pending check into is_json; nothing when none is pending.
void settle_json_check(ApiResponse& response);

// The 13 keys in order; "timing" as timing_to_json, "timestamp" as RFC 3339.
nlohmann::ordered_json response_to_json(const ApiResponse& response);
// Offsets in a writer's buffer of the parts of a record that its writer fills
// in later.
struct ResponseRecordPlaces {
  std::size_t body_raw_end = 0;   // body_raw's closing quote: where a body left out goes
  std::size_t is_json_value = 0;  // is_json's value, five bytes ("false") while a check is pending
};
// The same object written straight into a text writer: the bodies are
// escaped once into the writer's buffer, never copied into a tree first.
void write_response_record(const ApiResponse& response, JsonWriter& w, ResponseRecordPlaces* places = nullptr);

}  // namespace sorvel
