// SHA-256 digests as 64 lower-case hexadecimal digits, of bytes in memory or
// of a file read in pieces.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvel {

std::string sha256_hex(std::string_view bytes);

// The digest of the file at `path` (never following a link), or the system's
// error text.
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path);

// Lower-case hexadecimal text of `bytes`.
std::string hex_text(std::string_view bytes);

}  // namespace sorvel
