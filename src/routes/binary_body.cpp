#include "routes/binary_body.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "model/text.hpp"

namespace sorvel {

namespace {

// The page looks at this many UTF-16 code units of the body text.
constexpr std::size_t kSniffUnits = 4096;

constexpr std::array<std::string_view, 8> kTextTypeParts = {
    "json", "xml", "javascript", "ecmascript", "x-www-form-urlencoded", "yaml", "csv", "html"};
constexpr std::array<std::string_view, 12> kBinaryTypeParts = {
    "octet-stream", "/pdf",  "zip",      "gzip", "x-tar",   "x-7z",
    "x-rar",        "protobuf", "msgpack", "wasm", "vnd.ms-", "officedocument"};
constexpr std::array<std::string_view, 4> kBinaryTypePrefixes = {"image/", "audio/", "video/", "font/"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  for (std::string_view part : parts)
    if (text.find(part) != std::string_view::npos) return true;
  return false;
}

// The code point at `i` of valid UTF-8 text, and its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  cp = len == 1 ? c : c & (0x7F >> len);
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// A NUL among the first characters, or (unless `nul_only`) more than one in
// ten of them a replacement character or a control other than blanks.
bool looks_binary(std::string_view text, bool nul_only) {
  std::size_t units = 0, odd = 0;
  for (std::size_t i = 0; i < text.size() && units < kSniffUnits;) {
    char32_t cp = 0;
    i += decode_at(text, i, cp);
    if (cp == 0) return true;
    if (cp == 0xFFFD || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r' && cp != '\f')) ++odd;
    units += cp > 0xFFFF ? 2 : 1;
  }
  return !nul_only && odd * 10 > std::min(units, kSniffUnits);
}

// The media type without parameters, in lower case.
std::string essence_of(std::string_view content_type) {
  std::string lower = ascii_lower(content_type);
  std::string_view essence = lower;
  essence = essence.substr(0, essence.find(';'));
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
  return std::string(essence);
}

}  // namespace

bool shown_as_binary(const ApiResponse& response) {
  if (response.is_json) return false;
  const std::string essence = essence_of(response.content_type);
  if (essence.starts_with("text/") || contains_any(essence, kTextTypeParts)) return looks_binary(response.body_raw, true);
  for (std::string_view prefix : kBinaryTypePrefixes)
    if (essence.starts_with(prefix)) return true;
  return contains_any(essence, kBinaryTypeParts) || looks_binary(response.body_raw, false);
}

void bound_binary_body_for_reply(ApiResponse& response) {
  if (response.body_raw.size() <= kBinaryBodyReplyLimit || !shown_as_binary(response)) return;
  if (response.json_check_pending) {
    // Taken for binary while its JSON check is pending: the check decides.
    settle_json_check(response);
    if (!shown_as_binary(response)) return;
  }
  std::size_t end = kBinaryBodyReplyLimit;
  while (end > 0 && (static_cast<unsigned char>(response.body_raw[end]) & 0xC0) == 0x80) --end;
  response.body_raw.resize(end);
  response.body_raw.shrink_to_fit();  // the rest of a large body goes now, not with the reply
}

}  // namespace sorvel
