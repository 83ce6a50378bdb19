/*
 * Decides whether the numbers in a JSON tree survive a trip through a double. Each number's text
 * is read with from_chars and rewritten in shortest form with to_chars. The two texts are then
 * compared as normalized decimals, not as strings, so 1.50 and 15e-1 count as equal. The tree is
 * walked with an explicit stack of pointers into the caller's value, not by recursion.
 */
#include "codegen/json_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_write.hpp"

namespace sorvel {

namespace {

// A JSON number's value as sign, significant digits and the power of ten of
// the last digit; zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// Example: "-0.0120e2" gives mantissa "0.0120" and power 2, minus 4 fraction digits, so -2. Digits
// "00120" lose leading zeros to "120", then the trailing zero to "12" with power -1. The result is
// negative 12×10^-1, that is -1.2.
Decimal decimal_of(std::string_view text) {
  Decimal d;
  if (text.starts_with('-')) {
    d.negative = true;
    text.remove_prefix(1);
  }
  std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long power = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool minus = digits.starts_with('-');
    if (minus || digits.starts_with('+')) digits.remove_prefix(1);
    // The cap keeps the running multiply from overflowing on a long run of exponent digits.
    for (char c : digits) power = std::min(power * 10 + (c - '0'), 100000L);
    if (minus) power = -power;
  }
  std::size_t dot = mantissa.find('.');
  if (dot != std::string_view::npos) power -= static_cast<long>(mantissa.size() - dot - 1);
  for (char c : mantissa)
    if (c != '.') d.digits += c;
  std::size_t lead = d.digits.find_first_not_of('0');
  // std::min covers the all-zero case, where find returns npos.
  d.digits.erase(0, std::min(lead, d.digits.size()));
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++power;
  }
  d.exponent = d.digits.empty() ? 0 : power;
  if (d.digits.empty()) d.negative = false;  // -0 and 0 are one value once rebuilt
  return d;
}

bool number_kept_by_double(std::string_view text) {
  double value = 0;
  auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec != std::errc() || !std::isfinite(value)) return false;
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return decimal_of(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer))) == decimal_of(text);
}

}  // namespace

bool json_numbers_kept_by_doubles(const nlohmann::ordered_json& root, bool exact_integers) {
  std::vector<const nlohmann::ordered_json*> pending{&root};
  while (!pending.empty()) {
    const nlohmann::ordered_json* value = pending.back();
    pending.pop_back();
    if (value->is_array() || value->is_object()) {
      for (const auto& child : *value) pending.push_back(&child);
      continue;
    }
    auto text = json_number_text(*value);
    if (!text) continue;
    if (exact_integers && text->find_first_of(".eE") == std::string_view::npos) continue;
    if (!number_kept_by_double(*text)) return false;
  }
  return true;
}

}  // namespace sorvel
