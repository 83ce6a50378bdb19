/*
 * Parses loose version text into three numbers, dropping white space, leading v's and any
 * pre-release or build suffix.
 */
#include "updater/version.hpp"

#include <array>
#include <cstddef>

#include "model/text.hpp"

namespace sorvel {

namespace {

// An empty piece, a piece with a non-digit, or one above UINT32_MAX reads as 0; for example "12a"
// gives 0.
std::uint32_t read_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

VersionTriple parse_version(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Cutting at the first - or + turns "v1.2.3-beta" into 1.2.3. Missing pieces stay 0, so "1.2"
  // gives 1.2.0, and pieces past the third are ignored.
  text = text.substr(0, text.find_first_of("-+"));
  std::array<std::uint32_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto dot = text.find('.');
    parts[i] = read_piece(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

}  // namespace sorvel
