// Small text helpers shared by every module: Unicode White_Space trimming,
// blank tests, ASCII case folding, UTF-8 checks and locale-free number reading.
#pragma once

#include <string>
#include <string_view>

namespace sorvel {

// True for code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// Removes White_Space code points from both ends of UTF-8 text. Invalid
// sequences are never trimmed.
std::string_view trim_white_space(std::string_view text);

// Empty after trimming White_Space.
bool is_blank(std::string_view text);

// Space, tab, line feed, vertical tab, form feed or carriage return: the
// white space of shells and C's isspace in the C locale.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A to Z become a to z; every other byte stays.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Decodes one well-formed UTF-8 sequence at byte `i` (inside `s`) into `cp`;
// returns its length, or 0 when the bytes there are not one.
std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// The value of one hexadecimal digit, or -1.
int hex_digit_value(char c);

// Decodes the JSON escape whose backslash is just before `q`, in [q, end), onto
// `out` (a \u surrogate pair as one code point, in UTF-8). Returns the byte
// after it, or null when it is not one: an unknown letter, short or bad hex, a
// lone or unpaired surrogate.
const char* decode_json_escape(const char* q, const char* end, std::string& out);

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD, as lossy decoders do
// (one replacement per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

// strtod as the C locale reads: documents write numbers with a dot whatever
// locale the desktop app runs in.
double strtod_c_locale(const char* text);

}  // namespace sorvel
