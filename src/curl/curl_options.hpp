// What curl's own command line knows about its options, as far as reading a
// pasted command needs it: which options take a value, and the long name of
// each short letter that the reader acts on. An option that takes a value
// must skip that value even when we ignore the option, or the value would
// be read as the URL ("-w '%{http_code}' URL", "--retry 3 URL").
#pragma once

#include <optional>
#include <string_view>

namespace sorvel {

// True for a long option ("--max-time") or a short letter ('m') that takes
// a value in curl.
bool curl_long_option_takes_value(std::string_view long_option);
bool curl_short_option_takes_value(char letter);

// The long form of a short letter ("-H" is "--header"); none for letters
// that have no long form of interest here.
std::optional<std::string_view> curl_short_option_long_name(char letter);

}  // namespace sorvel
