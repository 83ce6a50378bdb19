/*
 * Turns a finished transfer into the ApiResponse record and writes that record as JSON.
 * make_api_response fills the status and reason, final URL, duration, grouped headers and content
 * type, and size, then passes the body to analyse_body. analyse_body makes body_raw valid UTF-8
 * and decides is_json and body_pretty, or leaves a large body's check pending for
 * settle_json_check. response_to_json builds a tree, while write_response_record writes the same
 * keys straight into a JsonWriter and can report offsets the caller patches later.
 */
#include "http_client/response.hpp"

#include <algorithm>
#include <cstdio>

#include "http_client/json_pretty.hpp"
#include "http_client/url.hpp"
#include "model/json_check.hpp"
#include "model/json_read_scan.hpp"
#include "model/json_write.hpp"
#include "model/rfc3339_write.hpp"
#include "model/text.hpp"

namespace sorvel {

std::string human_size_text(std::uint64_t n) {
  char buf[64];
  // printf rounds the exact binary value, an exact half to even.
  if (n < 1024) return std::to_string(n) + " B";
  // 1536 bytes give 1536 / 1024 = 1.5, so "1.50 KB"; 1'048'576 bytes give "1.00 MB".
  if (n < 1'048'576) std::snprintf(buf, sizeof buf, "%.2f KB", static_cast<double>(n) / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(n) / 1'048'576.0);
  return buf;
}

std::string_view status_reason(std::uint16_t status) {
  // Codes absent from this switch, such as 306 or 599, fall to the empty default.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

namespace {

bool visible_text(std::string_view v) {
  // Only a tab or printable ASCII 0x20 to 0x7E passes, so any byte at or above 0x80, even in valid
  // UTF-8, fails.
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

}  // namespace

// Groups by lower-cased name in order of first appearance, using a linear search per header.
// Headers Set-Cookie a, X b, set-cookie c give (set-cookie, a), (set-cookie, c), (x, b). The whole
// value becomes "<binary>" when one byte fails visible_text.
std::vector<std::pair<std::string, std::string>> group_response_headers(const HeaderList& received) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& [name, value] : received) {
    std::string lower = ascii_lower(name);
    std::string text = visible_text(value) ? value : "<binary>";
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == lower; });
    if (it == groups.end()) groups.push_back({std::move(lower), {std::move(text)}});
    else it->second.push_back(std::move(text));
  }
  std::vector<std::pair<std::string, std::string>> out;
  // Grouping neither adds nor drops values, so the output has exactly received.size() entries.
  out.reserve(received.size());
  for (auto& [name, values] : groups)
    for (auto& v : values) out.emplace_back(name, std::move(v));
  return out;
}

std::string content_type_of(const std::vector<std::pair<std::string, std::string>>& grouped) {
  std::string out;
  // There is no early exit: the last match wins, and grouping has already put all content-type
  // values next to each other.
  for (const auto& [name, value] : grouped)
    if (ascii_iequals(name, "content-type")) out = value;
  return out;
}

namespace {

// is_valid_utf8, skipping the all-ASCII start in blocks first (bodies are
// mostly ASCII; the rest starts at a code point boundary).
bool is_valid_utf8_fast(std::string_view bytes) {
  return is_valid_utf8(bytes.substr(json_scan::ascii_prefix_length(bytes.data(), bytes.data() + bytes.size())));
}

BodyView analyse_raw(BodyView view, std::size_t size, std::string_view content_type, JsonCheck check) {
  // size is the byte count as received, not body_raw's length, which U+FFFD replacement can
  // change.
  const bool small = size <= kPrettyBodyLimit;
  std::string_view trimmed = trim_white_space(view.body_raw);
  // The content type is matched anywhere and without regard to case, so "application/problem+json"
  // counts. The body test looks at the trimmed text.
  bool candidate = ascii_lower(content_type).find("json") != std::string::npos || trimmed.starts_with('{') ||
                   trimmed.starts_with('[');
  if (!candidate) {
    if (small) view.body_pretty = view.body_raw;
    return view;
  }
  // Large candidates never get pretty text, only an is_json answer, either now or left pending.
  if (!small) {
    if (check == JsonCheck::later) view.json_check_pending = true;
    else view.is_json = is_one_json_value(trimmed);
    return view;
  }
  // pretty_json leaves its output unspecified on failure, so body_pretty is replaced with the raw
  // text and is_json stays false.
  if (!pretty_json(trimmed, view.body_pretty)) {
    view.body_pretty = view.body_raw;
    return view;
  }
  view.is_json = true;
  return view;
}

}  // namespace

BodyView analyse_body(std::string_view bytes, std::string_view content_type, JsonCheck check) {
  BodyView view;
  // This overload always copies, through the lossy conversion.
  view.body_raw = utf8_lossy(bytes);
  return analyse_raw(std::move(view), bytes.size(), content_type, check);
}

BodyView analyse_body(std::string&& bytes, std::string_view content_type, JsonCheck check) {
  BodyView view;
  // The received byte count is taken before the bytes may be moved away; it decides the
  // pretty-printing limit.
  std::size_t size = bytes.size();
  // Valid UTF-8 is taken over without a copy; otherwise a converted copy is made.
  if (is_valid_utf8_fast(bytes)) view.body_raw = std::move(bytes);
  else view.body_raw = utf8_lossy(bytes);
  return analyse_raw(std::move(view), size, content_type, check);
}

// Trims as analyse_raw does, so the pending check sees the same text the immediate check would.
bool pending_body_is_json(std::string_view body_raw) { return is_one_json_value(trim_white_space(body_raw)); }

JsonCheckInParts pending_body_json_check(std::string_view body_raw, std::size_t most_parts) {
  return JsonCheckInParts(trim_white_space(body_raw), most_parts);
}

void settle_json_check(ApiResponse& response) {
  if (!response.json_check_pending) return;
  response.is_json = pending_body_is_json(response.body_raw);
  response.json_check_pending = false;
}

ApiResponse make_api_response(TransferResult result, const std::string& sent_url, JsonCheck check) {
  ApiResponse r;
  r.status = result.head.status;
  r.status_text = std::string(status_reason(r.status));
  // Without a redirect, the sent text is kept byte for byte. Otherwise the final URL is parsed
  // again and its href used, with the raw text kept when it does not parse.
  if (result.head.final_url == sent_url) {
    r.final_url = sent_url;
  } else {
    auto parsed = Url::parse(result.head.final_url);
    r.final_url = parsed ? parsed->href() : result.head.final_url;
  }
  r.duration_ms = static_cast<std::uint64_t>(elapsed_ms(result.timings.start, result.timings.end));
  r.headers = group_response_headers(result.head.headers);
  r.content_type = content_type_of(r.headers);
  // Read here because analyse_body below takes the body over; it counts bytes as received, before
  // any U+FFFD replacement.
  r.size_bytes = result.body.size();
  r.human_size = human_size_text(r.size_bytes);
  BodyView body = analyse_body(std::move(result.body), r.content_type, check);
  r.body_raw = std::move(body.body_raw);
  r.body_pretty = std::move(body.body_pretty);
  r.is_json = body.is_json;
  r.json_check_pending = body.json_check_pending;
  r.timing = derive_response_timing(result.timings, result.head);
  // Stamped when the record is made, after the transfer has finished.
  r.timestamp = local_now();
  return r;
}

// Writes the same 13 keys as write_response_record. json_check_pending is not among them, so a
// pending check shows as is_json false. Headers become [name, value] arrays that keep duplicates
// and order.
nlohmann::ordered_json response_to_json(const ApiResponse& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["status"] = r.status;
  j["status_text"] = json_text(r.status_text);
  j["final_url"] = json_text(r.final_url);
  j["duration_ms"] = r.duration_ms;
  j["size_bytes"] = r.size_bytes;
  j["human_size"] = r.human_size;
  j["content_type"] = json_text(r.content_type);
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& [name, value] : r.headers) headers.push_back(nlohmann::ordered_json::array({json_text(name), json_text(value)}));
  j["headers"] = std::move(headers);
  j["body_raw"] = json_text(r.body_raw);
  j["body_pretty"] = json_text(r.body_pretty);
  j["is_json"] = r.is_json;
  j["timing"] = timing_to_json(r.timing);
  j["timestamp"] = format_rfc3339(r.timestamp);
  return j;
}

// Keys and their order match response_to_json. When places is given, it receives two offsets into
// w's buffer for the caller to patch.
void write_response_record(const ApiResponse& r, JsonWriter& w, ResponseRecordPlaces* places) {
  w.begin_object();
  w.key("status");
  w.value_u64(r.status);
  w.key("status_text");
  w.value_string(r.status_text);
  w.key("final_url");
  w.value_string(r.final_url);
  w.key("duration_ms");
  w.value_u64(r.duration_ms);
  w.key("size_bytes");
  w.value_u64(r.size_bytes);
  w.key("human_size");
  w.value_string(r.human_size);
  w.key("content_type");
  w.value_string(r.content_type);
  w.key("headers");
  w.begin_array();
  for (const auto& [name, value] : r.headers) {
    w.begin_array();
    w.value_string(name);
    w.value_string(value);
    w.end_array();
  }
  w.end_array();
  w.key("body_raw");
  w.value_string(r.body_raw);
  // After a string value, the buffer's last byte is its closing quote, so this is that quote's
  // offset.
  if (places) places->body_raw_end = w.buffer().size() - 1;
  w.key("body_pretty");
  w.value_string(r.body_pretty);
  w.key("is_json");
  // Taken after the key and before the value, so it is the offset of the first byte of is_json's
  // value.
  if (places) places->is_json_value = w.buffer().size();
  w.value_bool(r.is_json);
  w.key("timing");
  write_timing(r.timing, w);
  w.key("timestamp");
  w.value_string(format_rfc3339(r.timestamp));
  w.end_object();
}

}  // namespace sorvel
