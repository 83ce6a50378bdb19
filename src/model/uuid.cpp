/*
 * Creates, prints, parses and hashes 16-byte Uuid values. new_uuid_v4 fills the bytes from
 * getrandom and stamps the version and variant bits, and to_string writes the hyphenated
 * lower-case form. parse_uuid picks a form by text length. The hyphenated forms share
 * parse_hyphenated, which gets the original text and an offset so that describe_char reports
 * 1-based positions in what the user typed.
 */
#include "model/uuid.hpp"

#include "model/text.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sorvel {

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

Uuid new_uuid_v4() {
  Uuid id;
  std::size_t got = 0;
  while (got < id.bytes.size()) {
    // getrandom may return fewer bytes than asked, so the loop keeps filling from got; EINTR just
    // retries.
    ssize_t n = getrandom(id.bytes.data() + got, id.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "internal error: system random source failed: %s\n", std::strerror(errno));
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  // The high nibble of byte 6 becomes 4 (version 4), and the top two bits of byte 8 become 10 (the
  // variant bits).
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

std::string to_string(const Uuid& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id.bytes[i] >> 4]);
    out.push_back(kHex[id.bytes[i] & 0x0f]);
  }
  return out;
}

namespace {

std::string describe_char(std::string_view text, std::size_t index) {
  // The offending character, decoded from UTF-8 when possible, and its 1-based place.
  unsigned char c = static_cast<unsigned char>(text[index]);
  std::string ch(1, text[index]);
  // Takes the length from the lead byte; when the sequence would run past the end, only the single
  // byte is shown.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (index + len <= text.size()) ch = std::string(text.substr(index, len));
  return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" + ch +
         "` at " + std::to_string(index + 1);
}

// Reads the hyphenated groups 8-4-4-4-12 from `body` (offset `base` in the original text).
std::expected<Uuid, std::string> parse_hyphenated(std::string_view text, std::size_t base, std::string_view body) {
  static constexpr std::size_t kGroupLen[] = {8, 4, 4, 4, 12};
  // Check characters first so the detail names the first wrong one.
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] != '-' && hex_digit_value(body[i]) < 0) return std::unexpected(describe_char(text, base + i));
  std::size_t groups = 1;
  for (char c : body)
    if (c == '-') ++groups;
  // Groups are hyphens plus one; lengths are checked only once there are exactly four hyphens.
  if (groups != 5) return std::unexpected("invalid group count: expected 5, found " + std::to_string(groups));
  Uuid id;
  std::size_t pos = 0, out = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    std::size_t end = body.find('-', pos);
    if (end == std::string_view::npos) end = body.size();
    std::size_t len = end - pos;
    if (len != kGroupLen[g])
      return std::unexpected("invalid group length in group " + std::to_string(g) + ": expected " +
                             std::to_string(kGroupLen[g]) + ", found " + std::to_string(len));
    // Each group length is even, so body[i + 1] stays inside the group; the five groups give 4 + 2
    // + 2 + 2 + 6 = 16 bytes.
    for (std::size_t i = pos; i < end; i += 2)
      id.bytes[out++] = static_cast<std::uint8_t>(hex_digit_value(body[i]) * 16 + hex_digit_value(body[i + 1]));
    pos = end + 1;
  }
  return id;
}

}  // namespace

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case 32: {
      Uuid id;
      for (std::size_t i = 0; i < 32; ++i)
        if (hex_digit_value(text[i]) < 0) return std::unexpected(describe_char(text, i));
      for (std::size_t i = 0; i < 16; ++i)
        id.bytes[i] = static_cast<std::uint8_t>(hex_digit_value(text[2 * i]) * 16 + hex_digit_value(text[2 * i + 1]));
      return id;
    }
    case 36:
      return parse_hyphenated(text, 0, text);
    case 38:
      if (text.front() != '{') return std::unexpected(describe_char(text, 0));
      if (text.back() != '}') return std::unexpected(describe_char(text, 37));
      // Positions in the braced body are reported one place further into the text.
      return parse_hyphenated(text, 1, text.substr(1, 36));
    case 45: {
      static constexpr std::string_view kPrefix = "urn:uuid:";
      for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        char c = text[i];
        // The prefix is matched case-insensitively, so "URN:UUID:" is accepted.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kPrefix[i]) return std::unexpected(describe_char(text, i));
      }
      return parse_hyphenated(text, 9, text.substr(9));
    }
    default:
      return std::unexpected("invalid length: expected length 32 for simple format, found " +
                             std::to_string(text.size()));
  }
}

std::size_t UuidHash::operator()(const Uuid& id) const noexcept {
  std::uint64_t a, b;
  std::memcpy(&a, id.bytes.data(), 8);
  std::memcpy(&b, id.bytes.data() + 8, 8);
  // Mixes the two halves, read in host byte order, by multiplying one by an odd constant before
  // the xor.
  return static_cast<std::size_t>(a ^ (b * 0x9e3779b97f4a7c15ULL));
}

}  // namespace sorvel
