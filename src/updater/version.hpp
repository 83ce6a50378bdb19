// Version numbers as the update check compares them: three unsigned 32-bit
// parts read leniently from version text.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace sorvel {

struct VersionTriple {
  std::uint32_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

// Trims white space, drops leading "v"/"V", cuts at the first "-" or "+", and
// reads the first three "."-separated pieces; a missing or unreadable piece
// (not digits with an optional leading "+", or above 4294967295) is 0.
VersionTriple parse_version(std::string_view text);

}  // namespace sorvel
