// Host parsing and serialization for special URLs: domains (through IDNA),
// IPv4 addresses in all the legacy forms, and bracketed IPv6 addresses.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

enum class HostKind { domain, ipv4, ipv6 };

struct UrlHost {
  HostKind kind = HostKind::domain;
  std::string serialized;  // "example.com", "127.0.0.1", "[::1]"
};

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser for special schemes. `input` is the host as written in the
// URL, still percent-encoded. Fails with one of the url_error texts.
std::expected<UrlHost, std::string> parse_special_host(std::string_view input);

// True when the last label (ignoring one trailing dot) is all digits or
// parses as an IPv4 number ("0x", "0x1f", "010"): such a host must be IPv4.
bool ends_in_a_number(std::string_view domain);

// The IPv4 parser: one to four dot-separated decimal, octal ("0"-prefixed)
// or hexadecimal ("0x"-prefixed) numbers, the last one filling the
// remaining bytes. None on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

// The IPv6 parser for the text between the brackets, with "::" compression
// and a trailing dotted IPv4 part. None on failure.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// Lower-case hex pieces, the first longest run of two or more zero pieces
// compressed to "::"; no brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace sorvel
