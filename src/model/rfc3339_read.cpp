// RFC 3339 date-times as the history file holds them: "2024-05-01T10:20:30.120+07:00".
// Also taken: a lower-case t or a space between date and time, a lower-case z,
// white space before the offset, and an offset without its colon.
#include <cstdint>
#include <string_view>

#include "model/json_read.hpp"

namespace sorvel {

namespace {

// Error texts: kTooShort when the input ends where a character is required, kInvalid on a wrong
// character, kTooLong when more than white space follows the offset, kOutOfRange for field values.
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooLong = "trailing input";
constexpr std::string_view kOutOfRange = "input is out of range";

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so the leap day falls at year end. Example 1970-01-01: y=1969, era=4,
  // yoe=369, doy=306, doe=135080, and 4*146097+135080-719468=0.
  y -= m <= 2;
  // Rounds toward minus infinity for negative years, which plain division would not.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; the month range check runs before this call.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  // Reads exactly n digits with no sign; four digits stay below 10000, so v cannot overflow. On
  // failure i stays at the offending character.
  std::expected<int, std::string_view> digits(std::size_t n) {
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (i >= s.size()) return std::unexpected(kTooShort);
      char c = s[i];
      if (c < '0' || c > '9') return std::unexpected(kInvalid);
      v = v * 10 + (c - '0');
      ++i;
    }
    return v;
  }
  std::expected<void, std::string_view> literal(char want) {
    if (i >= s.size()) return std::unexpected(kTooShort);
    if (s[i] != want) return std::unexpected(kInvalid);
    ++i;
    return {};
  }
};

}  // namespace

std::expected<LocalDateTime, std::string> parse_rfc3339(std::string_view text) {
  Scanner sc{text};
  auto fail = [](std::string_view m) { return std::unexpected(std::string(m)); };
// Unwraps one step's result or returns its error at once, so the first fault found is the one
// reported.
#define SORVEL_TRY(var, expr)        \
  auto var = (expr);                 \
  if (!var) return fail(var.error());
  SORVEL_TRY(year, sc.digits(4));
  SORVEL_TRY(dash1, sc.literal('-'));
  SORVEL_TRY(month, sc.digits(2));
  SORVEL_TRY(dash2, sc.literal('-'));
  SORVEL_TRY(day, sc.digits(2));
  // Date and time may be split by T, t or a space.
  if (sc.i >= text.size()) return fail(kTooShort);
  if (text[sc.i] != 'T' && text[sc.i] != 't' && text[sc.i] != ' ') return fail(kInvalid);
  ++sc.i;
  SORVEL_TRY(hour, sc.digits(2));
  SORVEL_TRY(colon1, sc.literal(':'));
  SORVEL_TRY(minute, sc.digits(2));
  SORVEL_TRY(colon2, sc.literal(':'));
  SORVEL_TRY(second, sc.digits(2));
  std::uint32_t nanos = 0;
  if (sc.i < text.size() && text[sc.i] == '.') {
    ++sc.i;
    std::size_t count = 0;
    while (sc.i < text.size() && text[sc.i] >= '0' && text[sc.i] <= '9') {
      // Digits past the ninth are below a nanosecond and dropped.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[sc.i] - '0');
      ++count;
      ++sc.i;
    }
    // A dot must be followed by at least one digit.
    if (count == 0) return fail(sc.i >= text.size() ? kTooShort : kInvalid);
    // Scales to nanoseconds: ".12" gives count 2, so 12 times ten to the seventh, or 120,000,000.
    for (std::size_t k = count; k < 9; ++k) nanos *= 10;
  }
  while (sc.i < text.size() && is_space(text[sc.i])) ++sc.i;
  // The offset is required; text ending after the time is too short.
  if (sc.i >= text.size()) return fail(kTooShort);
  int offset = 0;
  char sign = text[sc.i];
  if (sign == 'Z' || sign == 'z') {
    ++sc.i;
  } else if (sign == '+' || sign == '-') {
    ++sc.i;
    SORVEL_TRY(off_h, sc.digits(2));
    // The colon is optional, so "+0700" reads as "+07:00".
    if (sc.i < text.size() && text[sc.i] == ':') ++sc.i;
    SORVEL_TRY(off_m, sc.digits(2));
    if (*off_h > 23 || *off_m > 59) return fail(kOutOfRange);
    // "+07:00" gives 25200 seconds, subtracted below to reach UTC.
    offset = (*off_h * 3600 + *off_m * 60) * (sign == '-' ? -1 : 1);
  } else {
    return fail(kInvalid);
  }
#undef SORVEL_TRY
  while (sc.i < text.size() && is_space(text[sc.i])) ++sc.i;
  if (sc.i != text.size()) return fail(kTooLong);

  // Ranges are checked only after the whole syntax has been read, so a syntax fault anywhere is
  // reported before a bad value.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return fail(kOutOfRange);
  // 2023-02-29 fails here; 2024-02-29 passes.
  if (static_cast<unsigned>(*day) > days_in_month(*year, static_cast<unsigned>(*month))) return fail(kOutOfRange);
  int sec = *second;
  // Maps the leap second to the last nanosecond of second 59, so it still sorts before the next
  // minute.
  if (sec == 60) {
    // A leap second stays within its minute.
    sec = 59;
    nanos = 999'999'999;
  }
  std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // "2024-05-01T10:20:30+07:00" gives 10:20:30 minus 25200 seconds, that is 03:20:30 UTC.
  std::int64_t unix_seconds = days * 86400 + *hour * 3600 + *minute * 60 + sec - offset;
  return to_local(unix_seconds, nanos);
}

}  // namespace sorvel
