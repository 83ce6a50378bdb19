/*
 * Builds the error messages the readers report, converts between JsonContent trees and
 * nlohmann::ordered_json, and implements two readers that offer the same source operations.
 * JsonPullReader reads JSON text in place through pos_. It carries colon_pending_ from a key to
 * the value after it, a stack first_ that marks whether a member of each open container has been
 * read yet, and remaining_depth_, which drops on each opened container and comes back when that
 * container closes well. Callers open a container with begin_record or begin_list, call next_key
 * or next_element before each member and make one value call per member, then pass the members'
 * status to end_record or end_list, and call finish after the top value. JsonContentReader answers
 * the same calls by walking an already built JsonContent tree through a stack of frames.
 */
#include "model/json_read.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "model/big_buffer.hpp"
#include "model/json_read_scan.hpp"
#include "model/text.hpp"

namespace sorvel {

// ---------------------------------------------------------------------------
// Messages

std::string json_missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string json_duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// With names {a, b, c} and found x this gives "unknown variant `x`, expected one of `a`, `b`,
// `c`"; zero, one and two names take the shorter wordings above the loop.
std::string json_unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(found) + "`, expected ";
  if (names.empty()) return out + "there are no variants";
  if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// The readers use invalid_type when the JSON kind is wrong, for example a string where a number is
// wanted, and invalid_value when the kind is right but the value does not fit, for example a
// negative or too large integer.
std::string json_invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string json_invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string json_invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Gives the singular for exactly one and the plural otherwise: 1 gives "1 element in sequence" and
// 3 gives "3 elements in sequence". JsonContentReader::end_record uses it as the expected text in
// buffer mode.
std::string json_elements_in_sequence(std::size_t n) {
  return n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence";
}

// A field_count of 1 gives "<record_text> with 1 element" and any other count takes the plural, so
// 0 gives "with 0 elements".
std::string json_array_text(std::string_view record_text, std::size_t field_count) {
  return std::string(record_text) + " with " + std::to_string(field_count) +
         (field_count == 1 ? " element" : " elements");
}

namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point and advances, or
// returns -1 (and advances one byte) for an invalid sequence.
long decode_utf8(std::string_view s, std::size_t& i) {
  // Indexes s without a bounds check, so callers must keep i below s.size().
  // json_describe_string's loop condition does this.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte fixes the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4. A
  // continuation byte or 11111xxx gives 0, which is treated as invalid.
  std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // On failure only the lead byte is consumed, so the next byte is tried as a new start. An
  // invalid run of three bytes therefore yields three -1 results.
  if (len == 0 || i + len > s.size() || !is_valid_utf8(s.substr(i, len))) {
    ++i;
    return -1;
  }
  // Keeps the payload bits of the lead byte. Worked example: for E2 82 AC, 0xE2 & 0x0F is 2, then
  // (2<<6)|0x02 is 0x82, then (0x82<<6)|0x2C is 0x20AC.
  long cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += len;
  return cp;
}

bool debug_needs_escape(long cp) {
  if (cp == ' ') return false;
  if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// std::to_chars in base 16 writes lowercase digits with no prefix and no padding, so 255 gives
// "ff". Sixteen bytes hold every digit of a 64-bit value.
std::string hex_lower(unsigned long v) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
  (void)ec;
  return std::string(buf, end);
}

}  // namespace

std::string json_describe_string(std::string_view s) {
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    long cp = decode_utf8(s, i);
    // An invalid sequence arrives here as -1 and falls to the default. Each continue in the switch
    // moves the while loop on to the next code point.
    switch (cp) {
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (cp < 0) {
      out += "\\u{fffd}";
    } else if (debug_needs_escape(cp)) {
      out += "\\u{" + hex_lower(static_cast<unsigned long>(cp)) + "}";
    } else {
      // Copies the code point's original bytes from s instead of encoding cp again.
      out.append(s.substr(start, i - start));
    }
  }
  return out + "\"";
}

std::string json_describe_float(double d) {
  // Shortest digits that read back to the same double, written out without an
  // exponent, with ".0" added to whole numbers.
  std::string text;
  if (std::isnan(d)) {
    text = "NaN";
  } else if (std::isinf(d)) {
    text = d < 0 ? "-inf" : "inf";
  } else {
    char buf[64];
    // Scientific to_chars with no precision gives the shortest digits that round-trip, for example
    // 1234.5 as "1.2345e+03". Only the digits and the exponent are used after that.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    bool negative = !sci.empty() && sci[0] == '-';
    if (negative) sci.remove_prefix(1);
    std::size_t e = sci.find('e');
    std::string digits;
    // Worked example: "1.2345e+03" gives digits 12345 and exp 3. int_len is 4, so the text becomes
    // "1234.5".
    for (char c : sci.substr(0, e))
      if (c != '.') digits.push_back(c);
    // atoi accepts the "+" or "-" that to_chars writes before the exponent digits.
    int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
    if (negative) text = "-";
    if (exp >= 0) {
      std::size_t int_len = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= int_len) {
        text += digits + std::string(int_len - digits.size(), '0');
      } else {
        text += digits.substr(0, int_len) + "." + digits.substr(int_len);
      }
    } else {
      // A negative exponent puts -exp-1 zeros after "0.". For 0.00125 ("1.25e-03") that is two
      // zeros, which gives "0.00125".
      text += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    // Whole numbers and zero get ".0". Negative zero comes out of to_chars as "-0e+00" and ends as
    // "-0.0".
    if (text.find('.') == std::string::npos) text += ".0";
  }
  return "floating point `" + text + "`";
}

// ---------------------------------------------------------------------------
// JsonContent

JsonContent JsonContent::from_json(const nlohmann::ordered_json& value) {
  using V = nlohmann::ordered_json::value_t;
  // A value type without a case here, such as null, leaves c as built by default. capture_any
  // returns that same default JsonContent for a JSON null.
  JsonContent c;
  switch (value.type()) {
    case V::boolean:
      c.kind = Kind::boolean;
      c.boolean = value.get<bool>();
      break;
    case V::number_unsigned:
      c.kind = Kind::unsigned_int;
      c.unsigned_int = value.get<std::uint64_t>();
      break;
    // A non-negative number_integer is stored as unsigned_int, so 5 has one kind whichever way
    // nlohmann held it. parse_number also produces unsigned_int for non-negative integers.
    case V::number_integer: {
      std::int64_t v = value.get<std::int64_t>();
      if (v >= 0) {
        c.kind = Kind::unsigned_int;
        c.unsigned_int = static_cast<std::uint64_t>(v);
      } else {
        c.kind = Kind::signed_int;
        c.signed_int = v;
      }
      break;
    }
    case V::number_float:
      c.kind = Kind::floating;
      c.floating = value.get<double>();
      break;
    case V::string:
      c.kind = Kind::string;
      c.string = value.get_ref<const std::string&>();
      break;
    case V::array:
      c.kind = Kind::array;
      c.items.reserve(value.size());
      for (const auto& item : value) c.items.push_back(from_json(item));
      break;
    case V::object:
      c.kind = Kind::object;
      c.items.reserve(value.size());
      c.keys.reserve(value.size());
      // keys and items are parallel vectors: keys[i] names items[i], in the object's own member
      // order.
      for (const auto& [k, v] : value.items()) {
        c.keys.push_back(k);
        c.items.push_back(from_json(v));
      }
      break;
    default:
      break;
  }
  return c;
}

nlohmann::ordered_json JsonContent::to_json() const {
  switch (kind) {
    case Kind::null: return nullptr;
    case Kind::boolean: return boolean;
    case Kind::unsigned_int: return unsigned_int;
    case Kind::signed_int: return signed_int;
    case Kind::floating: return floating;
    case Kind::string: return string;
    case Kind::array: {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& item : items) out.push_back(item.to_json());
      return out;
    }
    case Kind::object: {
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      // A repeated key keeps its first place and takes the last value. The
      // object's own lookup scans its members: big objects find repeats
      // through a hash map instead, so reading stays linear.
      auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
      // The string_view keys point into this object's keys vector, which outlives the loop.
      std::unordered_map<std::string_view, std::size_t> positions;
      // A map is built only past 16 members. Up to that size, operator[] on the ordered object
      // searches its members in a line, which is cheap there.
      if (items.size() > 16) positions.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items.size() <= 16) {
          out[keys[i]] = items[i].to_json();
          continue;
        }
        // positions maps a key to its index in members. Worked example: for keys a, b, a the
        // members are [a, b], and a holds the third item's value.
        auto [at, is_new] = positions.try_emplace(keys[i], members.size());
        // Calls the base container's emplace_back, which skips ordered_map's own key search;
        // positions is the only duplicate check on this path.
        if (is_new) members.Container::emplace_back(keys[i], items[i].to_json());
        else (members.begin() + static_cast<std::ptrdiff_t>(at->second))->second = items[i].to_json();
      }
      return out;
    }
  }
  return nullptr;
}

// These texts fill the "found" part of invalid type and invalid value messages, for example -3 as
// "integer `-3`" and an array as "sequence".
std::string JsonContent::describe() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_int: return "integer `" + std::to_string(unsigned_int) + "`";
    case Kind::signed_int: return "integer `" + std::to_string(signed_int) + "`";
    case Kind::floating: return json_describe_float(floating);
    case Kind::string: return json_describe_string(string);
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "null";
}

// ---------------------------------------------------------------------------
// JsonPullReader: low-level steps

namespace {

// Only JSON's four white-space bytes count; other Unicode spaces are errors wherever a token is
// expected.
bool is_ws(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A decimal number text (no sign) to a double; false when it is too large.
bool decimal_to_double(std::string_view text, double& out) {
  // from_chars reports result_out_of_range for both overflow and underflow. The code below tells
  // the two apart. Any other result keeps whatever from_chars stored.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  (void)ptr;
  if (ec != std::errc::result_out_of_range) return true;
  // Out of range: tell overflow from underflow by the decimal exponent of the
  // first significant digit.
  std::size_t e_at = text.find_first_of("eE");
  std::string_view mant = text.substr(0, e_at);
  long long exp = 0;
  if (e_at != std::string_view::npos) {
    std::string_view e = text.substr(e_at + 1);
    bool neg = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    // Exponent digits accumulate with a cap of 1e9, so a very long exponent cannot overflow long
    // long.
    for (char c : e) exp = std::min<long long>(exp * 10 + (c - '0'), 1'000'000'000LL);
    if (neg) exp = -exp;
  }
  std::size_t point = mant.find('.');
  std::size_t int_digits = point == std::string_view::npos ? mant.size() : point;
  long long index = 0, first_nonzero = -1;
  for (char c : mant) {
    if (c == '.') continue;
    if (c != '0') {
      first_nonzero = index;
      break;
    }
    ++index;
  }
  if (first_nonzero < 0) {
    out = 0;
    return true;
  }
  // e10 is the decimal exponent of the first significant digit. Example: "123e400" gives 3-1-0+400
  // = 402, so it is too large. "0.0012e-400" has its first nonzero digit at index 3 (the point is
  // skipped), which gives 1-1-3-400 = -403, an underflow that reads as 0.
  long long e10 = static_cast<long long>(int_digits) - 1 - first_nonzero + exp;
  if (e10 > 0) return false;
  out = 0;
  return true;
}

}  // namespace

// Moves pos_ past white space, so the caller sees the next significant byte. Every caller treats a
// negative result as the end of the input.
int JsonPullReader::peek_ws() {
  while (pos_ < in_.size() && is_ws(static_cast<unsigned char>(in_[pos_]))) ++pos_;
  return peek();
}

namespace {
std::string position_suffix(std::string_view in, std::size_t i) {
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < i; ++k)
    if (in[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  return " at line " + std::to_string(line) + " column " + std::to_string(i - line_start);
}
}  // namespace

// Reports the position just after what has been consumed.
JsonReadError JsonPullReader::error_here(std::string_view msg) const {
  return JsonReadError{std::string(msg) + position_suffix(in_, pos_), true};
}

// Points at the peeked byte: pos_ + 1 makes the column count that byte. In "[1 x", peeked at 'x'
// (index 3), this gives column 4.
JsonReadError JsonPullReader::error_at_peek(std::string_view msg) const {
  return JsonReadError{std::string(msg) + position_suffix(in_, std::min(in_.size(), pos_ + 1)), true};
}

// Errors built without a position, such as conversion errors from value reads, get the reader's
// current pos_. Errors that already have a position pass through, so the innermost place is kept.
JsonReadError JsonPullReader::fix(JsonReadError error) const {
  if (error.positioned) return error;
  error.message += position_suffix(in_, pos_);
  error.positioned = true;
  return error;
}

// next_key sets colon_pending_, and the next value operation consumes the colon here. The flag is
// cleared before the check, so a failure does not leave it set.
JsonReadStatus JsonPullReader::expect_colon_if_pending() {
  if (!colon_pending_) return {};
  colon_pending_ = false;
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing an object"));
  return std::unexpected(error_at_peek("expected `:`"));
}

// Each opened container lowers remaining_depth_; reaching zero fails before the bracket is
// consumed. The pushed true means no member has been read yet. end_record restores the depth, and
// does so only on success.
JsonReadStatus JsonPullReader::enter_compound() {
  if (--remaining_depth_ == 0) return std::unexpected(error_at_peek("recursion limit exceeded"));
  ++pos_;
  first_.push_back(true);
  return {};
}

// Every byte must match. "nul" at the end of input fails with EOF, and "nulx" fails with "expected
// ident" at the position after the 'x'.
JsonReadStatus JsonPullReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a value"));
    char c = in_[pos_++];
    if (c != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

// The number of bytes from `from` to the closing quote of the string it is
// in, escapes counted as written (so at least what they decode to); the rest
// of the input when the string does not end well.
std::size_t JsonPullReader::string_bytes_left(std::size_t from) const {
  // Each backslash jumps two bytes, so an escaped quote does not end the count. The count stops at
  // the first stop byte of find_special that is not a backslash, or at the end of the input.
  const char* const end = in_.data() + in_.size();
  const char* p = in_.data() + from;
  for (;;) {
    p = json_scan::find_special(p, end);
    if (p == end || *p != '\\') return static_cast<std::size_t>(p - (in_.data() + from));
    p += std::min<std::ptrdiff_t>(2, end - p);
  }
}

// Copies each run of plain bytes up to the next stop byte in one append, and decodes escapes one
// at a time. UTF-8 validity is checked once, when the closing quote is reached.
JsonReadResult<std::string> JsonPullReader::parse_string_body() {
  std::string out;
  bool sized = false;
  for (;;) {
    std::size_t start = pos_;
    pos_ = static_cast<std::size_t>(json_scan::find_special(in_.data() + pos_, in_.data() + in_.size()) - in_.data());
    // A big string (a body sent inside a request) gets its room once, in
    // huge pages, before it is written: not by doubling, page by page.
    if (!sized && out.size() + (pos_ - start) >= kBigBufferBytes / 2) {
      sized = true;
      reserve_big(out, out.size() + string_bytes_left(start));
    }
    out.append(in_.substr(start, pos_ - start));
    if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    char c = in_[pos_];
    if (c == '"') {
      ++pos_;
      const std::size_t ascii = json_scan::ascii_prefix_length(out.data(), out.data() + out.size());
      if (!is_valid_utf8(std::string_view(out).substr(ascii)))
        return std::unexpected(error_here("invalid unicode code point"));
      return out;
    }
    // Any stop byte other than a quote or backslash is a control character. pos_ steps past it, so
    // the reported position falls after it.
    if (c != '\\') {
      ++pos_;
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    ++pos_;
    if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    char e = in_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); continue;
      case '\\': out.push_back('\\'); continue;
      case '/': out.push_back('/'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'u': break;
      default: return std::unexpected(error_here("invalid escape"));
    }
    // Always reads all four bytes and then advances pos_ by four, so an invalid escape is reported
    // after the escape. Short input moves pos_ to the end first.
    auto hex4 = [&]() -> JsonReadResult<std::uint32_t> {
      if (pos_ + 4 > in_.size()) {
        pos_ = in_.size();
        return std::unexpected(error_here("EOF while parsing a string"));
      }
      std::uint32_t v = 0;
      bool ok = true;
      for (int k = 0; k < 4; ++k) {
        int d = hex_digit_value(in_[pos_ + static_cast<std::size_t>(k)]);
        if (d < 0) ok = false;
        v = v * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
      }
      pos_ += 4;
      if (!ok) return std::unexpected(error_here("invalid escape"));
      return v;
    };
    auto n = hex4();
    if (!n) return std::unexpected(std::move(n.error()));
    // A trailing surrogate (DC00–DFFF) that arrives without a leading one is rejected.
    if (*n >= 0xDC00 && *n <= 0xDFFF) return std::unexpected(error_here("lone leading surrogate in hex escape"));
    // Any code point outside the surrogate ranges is appended as UTF-8 directly.
    if (*n < 0xD800 || *n > 0xDBFF) {
      append_utf8(out, *n);
      continue;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char want : {'\\', 'u'}) {
      // After a leading surrogate, the next bytes must be exactly a backslash and a 'u'. Any other
      // byte is consumed and reported after itself.
      if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a string"));
      if (in_[pos_] != want) {
        ++pos_;
        return std::unexpected(error_here("unexpected end of hex escape"));
      }
      ++pos_;
    }
    auto n2 = hex4();
    if (!n2) return std::unexpected(std::move(n2.error()));
    if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error_here("lone leading surrogate in hex escape"));
    append_utf8(out, (((*n - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000);
  }
}

// Stops at the same bytes as parse_string_body but builds nothing. It does no UTF-8 check and no
// surrogate pairing: the four hex digits are only checked for form.
JsonReadStatus JsonPullReader::ignore_string_body() {
  // Skipped strings are checked for syntax only, like any skipped value.
  for (;;) {
    pos_ = static_cast<std::size_t>(json_scan::find_special(in_.data() + pos_, in_.data() + in_.size()) - in_.data());
    if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    char c = in_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\')
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    ++pos_;
    if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    char e = in_[pos_++];
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': continue;
      case 'u': {
        if (pos_ + 4 > in_.size()) {
          pos_ = in_.size();
          return std::unexpected(error_here("EOF while parsing a string"));
        }
        bool ok = true;
        for (int k = 0; k < 4; ++k)
          if (hex_digit_value(in_[pos_ + static_cast<std::size_t>(k)]) < 0) ok = false;
        pos_ += 4;
        if (!ok) return std::unexpected(error_here("invalid escape"));
        continue;
      }
      default: return std::unexpected(error_here("invalid escape"));
    }
  }
}

// Checks the number grammar only, never the range: an optional '-', then either a '0' not followed
// by a digit or a run of digits starting 1–9, then an optional fraction with at least one digit,
// then an optional exponent with an optional sign and at least one digit. "01", "1." and "1e+" all
// fail.
JsonReadStatus JsonPullReader::ignore_number() {
  // At '-' or a digit.
  if (peek() == '-') ++pos_;
  int c = peek();
  if (c >= 0) ++pos_;
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error_at_peek("invalid number"));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) ++pos_;
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  if (peek() == '.') {
    ++pos_;
    bool digit = false;
    while (is_digit(peek())) {
      ++pos_;
      digit = true;
    }
    if (!digit) return std::unexpected(error_at_peek("invalid number"));
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    int d = peek();
    if (d >= 0) ++pos_;
    if (!is_digit(d)) return std::unexpected(error_here("invalid number"));
    while (is_digit(peek())) ++pos_;
  }
  return {};
}

// Builds an integer kind when the text has no fraction and no exponent and fits. Anything else
// becomes a double made from the digit text.
JsonReadResult<JsonContent> JsonPullReader::parse_number(bool negative) {
  // At the first digit (the sign, if any, already consumed).
  std::size_t start = pos_;
  if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a value"));
  char c = in_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error_at_peek("invalid number"));
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    while (is_digit(peek())) {
      std::uint64_t d = static_cast<std::uint64_t>(in_[pos_] - '0');
      // Checks before multiplying. Once the digits pass UINT64_MAX, overflow stops the
      // accumulation and the number is read as a float, so 18446744073709551616 (2^64) becomes a
      // double.
      if (!overflow && significand > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + d;
      ++pos_;
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  // An integer that has overflowed is handled like a float from here on.
  bool is_float = overflow;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    bool digit = false;
    while (is_digit(peek())) {
      ++pos_;
      digit = true;
    }
    if (!digit) {
      if (peek() >= 0) return std::unexpected(error_at_peek("invalid number"));
      return std::unexpected(error_at_peek("EOF while parsing a value"));
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (pos_ >= in_.size()) return std::unexpected(error_here("EOF while parsing a value"));
    char d = in_[pos_++];
    if (!is_digit(d)) return std::unexpected(error_here("invalid number"));
    while (is_digit(peek())) ++pos_;
  }
  JsonContent n;
  if (!is_float) {
    if (!negative) {
      n.kind = JsonContent::Kind::unsigned_int;
      n.unsigned_int = significand;
      return n;
    }
    // A negative integer fits int64 when its magnitude is at most 2^63. "-0" has a significand of
    // 0, skips this branch and becomes the double -0.0.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      n.kind = JsonContent::Kind::signed_int;
      // 2^63 maps to INT64_MIN directly, because negating it after a cast to int64 would overflow.
      n.signed_int = significand == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(significand);
      return n;
    }
  }
  double d = 0;
  // The text starts after any sign, so decimal_to_double sees an unsigned number and the sign is
  // applied afterwards. Only overflow fails; underflow reads as 0.
  if (!decimal_to_double(in_.substr(start, pos_ - start), d))
    return std::unexpected(error_here("number out of range"));
  n.kind = JsonContent::Kind::floating;
  n.floating = negative ? -d : d;
  return n;
}

// Builds the invalid type error for a value of the wrong kind. It consumes a scalar completely so
// that the message can describe it and the position falls after it.
JsonReadError JsonPullReader::invalid_type_here(std::string_view expecting) {
  // At the first byte of the unexpected value: read it to describe it.
  int c = peek();
  std::string found;
  // A container is named but not read: its bracket stays unconsumed. A byte that starts no value
  // fails as "expected value" instead.
  switch (c) {
    case 'n':
      ++pos_;
      if (auto s = parse_ident("ull"); !s) return s.error();
      found = "null";
      break;
    case 't':
      ++pos_;
      if (auto s = parse_ident("rue"); !s) return s.error();
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (auto s = parse_ident("alse"); !s) return s.error();
      found = "boolean `false`";
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      bool negative = c == '-';
      if (negative) ++pos_;
      auto n = parse_number(negative);
      if (!n) return n.error();
      found = n->describe();
      break;
    }
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return s.error();
      found = json_describe_string(*s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return error_at_peek("expected value");
  }
  // The error has no position yet, so fix attaches pos_, which is past the scalar, or at the
  // bracket for a container.
  return fix(JsonReadError{json_invalid_type(found, expecting), false});
}

// ---------------------------------------------------------------------------
// JsonPullReader: source operations

JsonReadResult<JsonForm> JsonPullReader::begin_record(std::string_view expecting) {
  // Accepts either an object or an array and tells the caller which one it opened. Any other value
  // becomes an invalid type error naming `expecting`.
  if (auto s = expect_colon_if_pending(); !s) return std::unexpected(std::move(s.error()));
  int c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (c == '{' || c == '[') {
    if (auto s = enter_compound(); !s) return std::unexpected(std::move(s.error()));
    return c == '{' ? JsonForm::object : JsonForm::array;
  }
  return std::unexpected(invalid_type_here(expecting));
}

// Only an array opens a list. An object or a scalar fails with an invalid type error.
JsonReadStatus JsonPullReader::begin_list(std::string_view expecting) {
  if (auto s = expect_colon_if_pending(); !s) return s;
  int c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (c == '[') return enter_compound();
  return std::unexpected(invalid_type_here(expecting));
}

// Must be called only inside an open container, since it uses first_.back(). It returns false at
// '}', consumes the separating comma before every member but the first, and decodes the key with
// the full string rules.
JsonReadResult<bool> JsonPullReader::next_key(std::string& key) {
  int c = peek_ws();
  // '}' is checked before the comma logic, so both "{}" and the end after the last member stop
  // here.
  if (c == '}') return false;
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing an object"));
  if (first_.back()) {
    first_.back() = false;
  } else if (c == ',') {
    ++pos_;
    c = peek_ws();
  } else {
    return std::unexpected(error_at_peek("expected `,` or `}`"));
  }
  if (c == '"') {
    ++pos_;
    auto s = parse_string_body();
    if (!s) return std::unexpected(std::move(s.error()));
    key = std::move(*s);
    // The colon is left for the value operation that follows, which consumes it through
    // expect_colon_if_pending.
    colon_pending_ = true;
    return true;
  }
  // A '}' right after a comma is a trailing comma. A comma before the first key fails with "key
  // must be a string".
  if (c == '}') return std::unexpected(error_at_peek("trailing comma"));
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  return std::unexpected(error_at_peek("key must be a string"));
}

// The same member protocol as next_key for arrays, except that end of input is checked before the
// closing bracket and no colon follows.
JsonReadResult<bool> JsonPullReader::next_element() {
  int c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a list"));
  if (c == ']') return false;
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  if (c != ',') return std::unexpected(error_at_peek("expected `,` or `]`"));
  ++pos_;
  c = peek_ws();
  if (c == ']') return std::unexpected(error_at_peek("trailing comma"));
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  return true;
}

JsonReadStatus JsonPullReader::end_record(JsonForm form, JsonReadStatus status, std::size_t) {
  // The size argument is not used by this reader. Popping first_ and clearing colon_pending_ undo
  // what a failed member may have left behind.
  if (!first_.empty()) first_.pop_back();
  colon_pending_ = false;
  // The closing bracket is consumed even after a failure inside, so that a
  // failure without a position gets the place after the value.
  JsonReadStatus end;
  // When the member loop ended cleanly, the peeked byte is the closing bracket. After an error
  // inside, it may be something else; the resulting end error is then dropped, because the status
  // error is returned first.
  int c = peek_ws();
  if (form == JsonForm::object) {
    if (c == '}') ++pos_;
    else if (c == ',') end = std::unexpected(error_at_peek("trailing comma"));
    else if (c < 0) end = std::unexpected(error_at_peek("EOF while parsing an object"));
    else end = std::unexpected(error_at_peek("trailing characters"));
  } else {
    if (c == ']') {
      ++pos_;
    } else if (c == ',') {
      // In an array a comma is consumed so that a following ']' can be named a trailing comma; any
      // other byte counts as trailing characters.
      ++pos_;
      if (peek_ws() == ']') end = std::unexpected(error_at_peek("trailing comma"));
      else end = std::unexpected(error_at_peek("trailing characters"));
    } else if (c < 0) {
      end = std::unexpected(error_at_peek("EOF while parsing a list"));
    } else {
      end = std::unexpected(error_at_peek("trailing characters"));
    }
  }
  // An error from inside the container takes precedence, and is given a position if it has none.
  if (!status) return std::unexpected(fix(std::move(status.error())));
  if (!end) return end;
  // The depth comes back only when the container is closed, which matches enter_compound's
  // decrement.
  ++remaining_depth_;
  return {};
}

JsonReadStatus JsonPullReader::end_list(JsonReadStatus status) {
  return end_record(JsonForm::array, std::move(status), 0);
}

// Checks and skips one value of any depth with the same syntax and depth limit as the typed reads,
// but without recursion. The stack `open` holds the bracket of each open container.
JsonReadStatus JsonPullReader::skip_value() {
  if (auto s = expect_colon_if_pending(); !s) return s;
  // Iterative, with the same depth limit as the typed values.
  std::vector<char> open;
  // Each pass reads one value token, then settles the separators after it. If that token was a
  // scalar at the top level, the whole value is done.
  for (;;) {
    int c = peek_ws();
    if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
    bool opened = false;
    switch (c) {
      case 'n':
        ++pos_;
        if (auto s = parse_ident("ull"); !s) return s;
        break;
      case 't':
        ++pos_;
        if (auto s = parse_ident("rue"); !s) return s;
        break;
      case 'f':
        ++pos_;
        if (auto s = parse_ident("alse"); !s) return s;
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (auto s = ignore_number(); !s) return s;
        break;
      case '"':
        ++pos_;
        if (auto s = ignore_string_body(); !s) return s;
        break;
      case '[':
      case '{':
        // Shares remaining_depth_ with the typed reads, so a skip that is deeply nested counts the
        // brackets outside it too.
        if (--remaining_depth_ == 0) return std::unexpected(error_at_peek("recursion limit exceeded"));
        ++pos_;
        open.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        return std::unexpected(error_at_peek("expected value"));
    }
    if (!opened && open.empty()) return {};
    // After a value, a comma or a closing bracket may follow. After an opening bracket only the
    // closer fits, which handles "[]" and "{}". Otherwise control falls out of this loop to read
    // the first member.
    bool accept_comma = !opened;
    // Worked example for "[1,[]]": 1 is read, the comma is taken, the inner '[' is pushed, its ']'
    // pops it and the outer ']' pops and returns. A trailing comma, as in "[1,]", reaches the
    // value switch and fails there as "expected value".
    for (;;) {
      char frame = open.back();
      int d = peek_ws();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      // A closer must match the innermost bracket: "[}" fails as "expected `,` or `]`".
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        ++remaining_depth_;
        open.pop_back();
        if (open.empty()) return {};
        accept_comma = true;
        continue;
      }
      if (d < 0)
        return std::unexpected(
            error_at_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      if (accept_comma)
        return std::unexpected(error_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      break;
    }
    // Inside an object, each member (after '{' or a comma) needs a string key and a colon before
    // its value is read on the next pass.
    if (open.back() == '{') {
      int d = peek_ws();
      if (d == '"') {
        ++pos_;
        if (auto s = ignore_string_body(); !s) return s;
      } else if (d < 0) {
        return std::unexpected(error_at_peek("EOF while parsing an object"));
      } else {
        return std::unexpected(error_at_peek("key must be a string"));
      }
      d = peek_ws();
      if (d == ':') ++pos_;
      else if (d < 0) return std::unexpected(error_at_peek("EOF while parsing an object"));
      else return std::unexpected(error_at_peek("expected `:`"));
    }
  }
}

// For this reader, capturing a value is just a full parse of the value at the current position.
JsonReadResult<JsonContent> JsonPullReader::capture_value() { return capture_any(); }

// Reads any value into a tree, recursing for containers; depth is bounded by enter_compound.
// Object members keep their order and any repeated keys, which to_json resolves later.
JsonReadResult<JsonContent> JsonPullReader::capture_any() {
  if (auto s = expect_colon_if_pending(); !s) return std::unexpected(std::move(s.error()));
  int c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  JsonContent v;
  switch (c) {
    case 'n':
      ++pos_;
      if (auto s = parse_ident("ull"); !s) return std::unexpected(std::move(s.error()));
      return v;
    case 't':
    case 'f': {
      ++pos_;
      if (auto s = parse_ident(c == 't' ? "rue" : "alse"); !s) return std::unexpected(std::move(s.error()));
      v.kind = JsonContent::Kind::boolean;
      v.boolean = c == 't';
      return v;
    }
    case '-':
      ++pos_;
      return parse_number(true);
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return parse_number(false);
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::unexpected(std::move(s.error()));
      v.kind = JsonContent::Kind::string;
      v.string = std::move(*s);
      return v;
    }
    case '[': {
      if (auto s = enter_compound(); !s) return std::unexpected(std::move(s.error()));
      v.kind = JsonContent::Kind::array;
      // The member loop's status is handed to end_record, so the closing bracket is consumed and
      // an inner error gets its position there.
      JsonReadStatus status = [&]() -> JsonReadStatus {
        for (;;) {
          auto more = next_element();
          if (!more) return std::unexpected(std::move(more.error()));
          if (!*more) return {};
          auto item = capture_any();
          if (!item) return std::unexpected(std::move(item.error()));
          v.items.push_back(std::move(*item));
        }
      }();
      if (auto s = end_record(JsonForm::array, std::move(status), 0); !s) return std::unexpected(std::move(s.error()));
      return v;
    }
    case '{': {
      if (auto s = enter_compound(); !s) return std::unexpected(std::move(s.error()));
      v.kind = JsonContent::Kind::object;
      JsonReadStatus status = [&]() -> JsonReadStatus {
        std::string key;
        for (;;) {
          auto more = next_key(key);
          if (!more) return std::unexpected(std::move(more.error()));
          if (!*more) return {};
          auto item = capture_any();
          if (!item) return std::unexpected(std::move(item.error()));
          // The key is moved only after the value is read; next_key assigns a new key to it on the
          // next member.
          v.keys.push_back(std::move(key));
          v.items.push_back(std::move(*item));
        }
      }();
      if (auto s = end_record(JsonForm::object, std::move(status), 0); !s)
        return std::unexpected(std::move(s.error()));
      return v;
    }
    default:
      return std::unexpected(error_at_peek("expected value"));
  }
}

// Consumes only a null; any other value is left for the next read. The colon has already been
// taken, so that next read does not look for it again.
JsonReadResult<bool> JsonPullReader::take_null() {
  if (auto s = expect_colon_if_pending(); !s) return std::unexpected(std::move(s.error()));
  // Any byte other than 'n', including the end of input, answers false without consuming it.
  if (peek_ws() != 'n') return false;
  ++pos_;
  if (auto s = parse_ident("ull"); !s) return std::unexpected(std::move(s.error()));
  return true;
}

// Only true or false match. Any other value is consumed by invalid_type_here, which describes it.
JsonReadStatus JsonPullReader::read_bool(bool& out, std::string_view expecting) {
  if (auto s = expect_colon_if_pending(); !s) return s;
  int c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (c == 't' || c == 'f') {
    ++pos_;
    if (auto s = parse_ident(c == 't' ? "rue" : "alse"); !s) return s;
    out = c == 't';
    return {};
  }
  return std::unexpected(invalid_type_here(expecting));
}

// Returns the decoded content, with its UTF-8 checked.
JsonReadResult<std::string> JsonPullReader::read_string(std::string_view expecting) {
  if (auto s = expect_colon_if_pending(); !s) return std::unexpected(std::move(s.error()));
  int c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (c == '"') {
    ++pos_;
    return parse_string_body();
  }
  return std::unexpected(invalid_type_here(expecting));
}

// max sets the accepted width. With max 255, "300" fails with invalid value "integer `300`", "-1"
// (signed_int) also fails with invalid value, and "1.5" fails with invalid type.
JsonReadStatus JsonPullReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view width) {
  if (auto s = expect_colon_if_pending(); !s) return s;
  int c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (c != '-' && !is_digit(c)) return std::unexpected(invalid_type_here(width));
  bool negative = c == '-';
  if (negative) ++pos_;
  auto n = parse_number(negative);
  if (!n) return std::unexpected(std::move(n.error()));
  // Only an unsigned_int within max passes. An integer too large for 64 bits arrives as floating
  // and gets the invalid type error.
  if (n->kind == JsonContent::Kind::unsigned_int && n->unsigned_int <= max) {
    out = n->unsigned_int;
    return {};
  }
  // A float, including an integer past 64 bits, is a wrong kind; a negative or too large integer
  // is a wrong value.
  if (n->kind == JsonContent::Kind::floating)
    return std::unexpected(fix(JsonReadError{json_invalid_type(n->describe(), width), false}));
  return std::unexpected(fix(JsonReadError{json_invalid_value(n->describe(), width), false}));
}

// Accumulates the digits straight into 128 bits with the same overflow test as parse_number, and
// stops after the last digit.
JsonReadStatus JsonPullReader::read_u128(unsigned __int128& out) {
  // Wider than any double-free path: the digits are read exactly.
  if (auto s = expect_colon_if_pending(); !s) return s;
  int c = peek_ws();
  // Any minus is reported as out of range, at the byte after it.
  if (c == '-') {
    ++pos_;
    return std::unexpected(error_at_peek("number out of range"));
  }
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  ++pos_;
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error_at_peek("invalid number"));
    out = 0;
    return {};
  }
  // The first byte has already been consumed, so this error falls after it.
  if (!is_digit(c)) return std::unexpected(error_here("invalid number"));
  unsigned __int128 value = static_cast<unsigned>(c - '0');
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  bool overflow = false;
  while (is_digit(peek())) {
    unsigned d = static_cast<unsigned>(in_[pos_] - '0');
    // value > (max - d) / 10 holds exactly when value * 10 + d would pass max.
    if (!overflow && value > (max - d) / 10) overflow = true;
    if (!overflow) value = value * 10 + d;
    ++pos_;
  }
  if (overflow) return std::unexpected(error_here("number out of range"));
  out = value;
  return {};
}

// A string form leaves the opening quote for the caller to read the name. The object form consumes
// '{' and lowers the depth but pushes no first_ entry, so the caller reads the one key itself
// before enum_name_end.
JsonReadStatus JsonPullReader::enum_name_begin(bool& object_form) {
  if (auto s = expect_colon_if_pending(); !s) return s;
  int c = peek_ws();
  // Nothing is consumed here, and object_form is left as the caller set it.
  if (c == '"') return {};
  if (c == '{') {
    // No first-member bookkeeping: the one key is read directly.
    if (--remaining_depth_ == 0) return std::unexpected(error_at_peek("recursion limit exceeded"));
    // object_form tells enum_name_end that ':' null '}' must follow.
    ++pos_;
    object_form = true;
    return {};
  }
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  return std::unexpected(error_at_peek("expected value"));
}

// In object form only a unit value is accepted: a colon, null and the closing brace. Anything
// other than null becomes an invalid type error against "unit".
JsonReadStatus JsonPullReader::enum_name_end(bool object_form) {
  if (!object_form) return {};
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
  } else if (c < 0) {
    return std::unexpected(error_at_peek("EOF while parsing an object"));
  } else {
    return std::unexpected(error_at_peek("expected `:`"));
  }
  c = peek_ws();
  if (c < 0) return std::unexpected(error_at_peek("EOF while parsing a value"));
  if (c == 'n') {
    ++pos_;
    if (auto s = parse_ident("ull"); !s) return s;
  } else {
    return std::unexpected(invalid_type_here("unit"));
  }
  // The depth that enum_name_begin took is given back once the null is read.
  ++remaining_depth_;
  c = peek_ws();
  if (c == '}') {
    ++pos_;
    return {};
  }
  if (c < 0) return std::unexpected(error_here("EOF while parsing an object"));
  return std::unexpected(error_here("expected value"));
}

// Only white space may follow the top value.
JsonReadStatus JsonPullReader::finish() {
  if (peek_ws() >= 0) return std::unexpected(error_at_peek("trailing characters"));
  return {};
}

// ---------------------------------------------------------------------------
// JsonContentReader

JsonReadResult<JsonForm> JsonContentReader::begin_record(std::string_view expecting) {
  // Opens the current node. Its frame keeps a pointer to the node, so the tree must outlive the
  // reader.
  const JsonContent& node = current();
  if (node.kind == JsonContent::Kind::object || node.kind == JsonContent::Kind::array) {
    frames_.push_back(Frame{&node, 0});
    return node.kind == JsonContent::Kind::object ? JsonForm::object : JsonForm::array;
  }
  return std::unexpected(fail(json_invalid_type(node.describe(), expecting)));
}

// Only an array opens a list here, as in the pull reader.
JsonReadStatus JsonContentReader::begin_list(std::string_view expecting) {
  const JsonContent& node = current();
  if (node.kind != JsonContent::Kind::array) return std::unexpected(fail(json_invalid_type(node.describe(), expecting)));
  frames_.push_back(Frame{&node, 0});
  return {};
}

// Hands out the members by index and sets current_ to the value, so the next value call reads it.
// It returns false after the last member, and no comma or colon checks apply to a tree.
JsonReadResult<bool> JsonContentReader::next_key(std::string& key) {
  Frame& f = frames_.back();
  if (f.next >= f.node->items.size()) return false;
  key = f.node->keys[f.next];
  // current_ points into the tree's items vector, which must not change while the reader walks it.
  current_ = &f.node->items[f.next];
  ++f.next;
  return true;
}

JsonReadResult<bool> JsonContentReader::next_element() {
  Frame& f = frames_.back();
  if (f.next >= f.node->items.size()) return false;
  current_ = &f.node->items[f.next];
  ++f.next;
  return true;
}

// Pops the frame first so that the stack is balanced even on failure. An inner error is given a
// position; otherwise an array is checked for elements that were never read.
JsonReadStatus JsonContentReader::end_record(JsonForm form, JsonReadStatus status, std::size_t) {
  Frame f = frames_.back();
  frames_.pop_back();
  if (!status) return std::unexpected(fix(std::move(status.error())));
  std::size_t len = f.node->items.size();
  // Only arrays are checked for leftovers; extra object members pass.
  if (form == JsonForm::array && f.next < len) {
    // Worked example: a 3-element array read with 2 fields gives "invalid length 3, expected 2
    // elements in sequence" in buffer mode, and "expected fewer elements in array" otherwise.
    if (mode_ == Mode::buffer) return std::unexpected(fail(json_invalid_length(len, json_elements_in_sequence(f.next))));
    return std::unexpected(fail(json_invalid_length(len, "fewer elements in array")));
  }
  return {};
}

// Unlike end_record, it does not check for elements left unread.
JsonReadStatus JsonContentReader::end_list(JsonReadStatus status) {
  frames_.pop_back();
  if (!status) return std::unexpected(fix(std::move(status.error())));
  return {};
}

// The tree is already parsed, so a value is skipped just by not visiting it.
JsonReadStatus JsonContentReader::skip_value() { return {}; }

// Returns a copy of the current node, so the tree itself is left unchanged.
JsonReadResult<JsonContent> JsonContentReader::capture_value() { return current(); }

// Reports without consuming: current_ moves only with next_key and next_element, so a later read
// sees the same node.
JsonReadResult<bool> JsonContentReader::take_null() { return current().kind == JsonContent::Kind::null; }

// Only a boolean node is accepted; any other kind fails with an invalid type error.
JsonReadStatus JsonContentReader::read_bool(bool& out, std::string_view expecting) {
  const JsonContent& v = current();
  if (v.kind != JsonContent::Kind::boolean) return std::unexpected(fail(json_invalid_type(v.describe(), expecting)));
  out = v.boolean;
  return {};
}

JsonReadResult<std::string> JsonContentReader::read_string(std::string_view expecting) {
  const JsonContent& v = current();
  if (v.kind != JsonContent::Kind::string) return std::unexpected(fail(json_invalid_type(v.describe(), expecting)));
  return v.string;
}

// Follows the pull reader's split: an unsigned integer that is too large or a negative integer is
// a wrong value, and any other kind, including a float, is a wrong type.
JsonReadStatus JsonContentReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view width) {
  const JsonContent& v = current();
  switch (v.kind) {
    case JsonContent::Kind::unsigned_int:
      if (v.unsigned_int > max) return std::unexpected(fail(json_invalid_value(v.describe(), width)));
      out = v.unsigned_int;
      return {};
    case JsonContent::Kind::signed_int:
      return std::unexpected(fail(json_invalid_value(v.describe(), width)));
    default:
      return std::unexpected(fail(json_invalid_type(v.describe(), width)));
  }
}

// No range check is needed here, since every unsigned_int fits in 128 bits.
JsonReadStatus JsonContentReader::read_u128(unsigned __int128& out) {
  const JsonContent& v = current();
  switch (v.kind) {
    case JsonContent::Kind::unsigned_int:
      out = v.unsigned_int;
      return {};
    case JsonContent::Kind::signed_int:
      return std::unexpected(fail(json_invalid_value(v.describe(), "u128")));
    default:
      return std::unexpected(fail(json_invalid_type(v.describe(), "u128")));
  }
}

// A string names a variant with no value. An object with exactly one member names the variant by
// its key and points value at its content. An object with zero or more than one member fails as an
// invalid value.
JsonReadResult<std::string> JsonContentReader::enum_name(bool& has_value, const JsonContent*& value) {
  const JsonContent& v = current();
  if (v.kind == JsonContent::Kind::string) {
    has_value = false;
    return v.string;
  }
  if (v.kind == JsonContent::Kind::object) {
    if (v.items.size() != 1) return std::unexpected(fail(json_invalid_value("map", "map with a single key")));
    has_value = true;
    value = &v.items[0];
    return v.keys[0];
  }
  return std::unexpected(fail(json_invalid_type(v.describe(), "string or map")));
}

// value must be the pointer that enum_name set.
JsonReadStatus JsonContentReader::enum_unit(const JsonContent* value) {
  if (value->kind == JsonContent::Kind::null) return {};
  // The member buffer also takes an empty object for a unit value.
  if (mode_ == Mode::buffer && value->kind == JsonContent::Kind::object && value->items.empty()) return {};
  // Any other kind fails as an invalid type against "unit".
  return std::unexpected(fail(json_invalid_type(value->describe(), "unit")));
}

// ---------------------------------------------------------------------------
// Text to tree

std::expected<nlohmann::ordered_json, std::string> parse_json_text(std::string_view text) {
  // Parses the whole text with the pull reader, requires that nothing but white space follows,
  // then builds the nlohmann tree. Only the error message reaches the caller.
  JsonPullReader reader(text);
  auto content = reader.capture_value();
  if (!content) return std::unexpected(std::move(content.error().message));
  if (auto s = reader.finish(); !s) return std::unexpected(std::move(s.error().message));
  return content->to_json();
}

// Bytes and text take the same path, since the reader itself checks the UTF-8 of strings.
std::expected<nlohmann::ordered_json, std::string> parse_json_bytes(std::string_view bytes) {
  return parse_json_text(bytes);
}

}  // namespace sorvel
