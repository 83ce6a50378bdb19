// 128-bit identifiers: random version 4 generation, the canonical text form,
// and parsing of the four accepted text forms.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sorvel {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  bool is_nil() const;
};

// A fresh random version 4 UUID from the system's random source (getrandom).
// When that source fails the process stops: ids also serve as the session token.
Uuid new_uuid_v4();

// 36-character lower-case hyphenated text.
std::string to_string(const Uuid& id);

// Reads the 36-character, 32-character, braced (38) and "urn:uuid:" (45) forms,
// hexadecimal digits in either case. The error is the parser's detail alone
// (callers put "UUID parsing failed: " in front).
std::expected<Uuid, std::string> parse_uuid(std::string_view text);

struct UuidHash {
  std::size_t operator()(const Uuid& id) const noexcept;
};

}  // namespace sorvel
