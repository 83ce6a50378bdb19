// Domain to ASCII for URL hosts: UTS #46 processing through ICU with the
// options the WHATWG URL Standard uses (CheckBidi, CheckJoiners,
// nontransitional, no STD3 rules, no DNS length check, no hyphen check).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// Maps a UTF-8 domain to its lower-case ASCII form ("Bücher.de" gives
// "xn--bcher-kva.de"); none when UTS #46 reports an error or the result is
// empty. Forbidden domain code points are not checked here.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace sorvel
