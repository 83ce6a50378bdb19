// The reasons the URL parser gives when it rejects an input. Callers show
// them after their own prefix, so they stay short and lower-case.
#pragma once

#include <string_view>

namespace sorvel::url_error {

inline constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
inline constexpr std::string_view kUnsupportedScheme = "unsupported URL scheme";
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kInvalidIdn = "invalid international domain name";

}  // namespace sorvel::url_error
