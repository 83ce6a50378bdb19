// curl's encoding of --data-urlencode and --url-query values, both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// A blank as "+", every other byte but ASCII letters, digits and -._~ as
// "%" and two upper-case hex digits.
std::string curl_escape(std::string_view text);

// The text that curl_escape turns into `piece` exactly, when there is one.
std::optional<std::string> curl_unescape(std::string_view piece);

}  // namespace sorvel
