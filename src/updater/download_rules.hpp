// The pure rules of a package download: which addresses may serve it, the
// expected digest's clean form, the cleaned version, and the file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

inline constexpr std::string_view kUnauthorizedUrlMessage = "Update URL is not from an authorized Tevanor domain.";

// The download address itself: https on `domain` or "www." + `domain` (any
// port, path or query); or, when `local_http` (SORVEL_UPDATE_URL is set),
// http on 127.0.0.1 or localhost.
bool is_allowed_download_url(std::string_view url, std::string_view domain, bool local_http);

// A redirect during the download: any https address, or the local http case
// above; never another scheme.
bool is_allowed_redirect(std::string_view url, bool local_http);

// The digest trimmed and with ASCII upper case lowered, when it is then
// exactly 64 hexadecimal digits.
std::optional<std::string> clean_expected_sha256(std::string_view text);

// Only ASCII letters, digits, "-" and "." kept.
std::string clean_version(std::string_view version);

// "Sorvel-<version>-<arch>.tar.gz".
std::string package_file_name(std::string_view clean_version);

}  // namespace sorvel
