/*
 * Writes a LocalDateTime as RFC 3339 text. The offset is rounded to whole minutes and added to the
 * Unix seconds. Floor division splits that sum into a day count and a second of the day, and
 * civil_from_days turns the day count into a proleptic Gregorian date. Each field is then appended
 * as zero-padded digits.
 */
#include "model/rfc3339_write.hpp"

#include <cstdint>
#include <cstdlib>

namespace sorvel {
namespace {

using i128 = __int128;

// Rounds toward negative infinity: -7 / 2 truncates to -3, the remainder is nonzero and the signs
// differ, so the result is -4.
i128 floor_div(i128 a, i128 b) {
  i128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct CivilDate {
  i128 year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01.
CivilDate civil_from_days(i128 z) {
  // Counts from March 1 of year 0 so that each leap day ends a year; z = 0 gives era 4, doe
  // 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
  z += 719468;
  const i128 era = floor_div(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<i128>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Pads with zeros up to width but never truncates: 12345 at width 4 stays 12345.
void append_digits(std::string& out, std::uint64_t n, int width) {
  char buf[24];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (int i = len; i < width; ++i) out += '0';
  while (len > 0) out += buf[--len];
}

}  // namespace

std::string format_rfc3339(const LocalDateTime& date_time) {
  const std::int32_t raw_offset = date_time.utc_offset_seconds;
  const std::int64_t abs_offset = std::llabs(static_cast<std::int64_t>(raw_offset));
  // Half a minute and more rounds away from zero.
  const std::int64_t offset_minutes = (abs_offset + 30) / 60;
  // -19800 seconds gives 330 minutes and is printed -05:30; 29 seconds rounds to 0 and prints Z.
  const std::int64_t offset_seconds = (raw_offset < 0 ? -1 : 1) * offset_minutes * 60;

  const i128 local = static_cast<i128>(date_time.unix_seconds) + offset_seconds;
  const i128 days = floor_div(local, 86400);
  // Always 0 to 86399 because of the floor division: local = -1 gives days = -1 and 86399, that is
  // 1969-12-31T23:59:59.
  const auto second_of_day = static_cast<std::uint32_t>(local - days * 86400);
  const CivilDate date = civil_from_days(days);

  std::string out;
  out.reserve(40);
  if (date.year >= 0 && date.year <= 9999) {
    append_digits(out, static_cast<std::uint64_t>(date.year), 4);
  } else {
    // Outside four digits: an explicit sign, as ISO 8601 expanded years do.
    out += date.year < 0 ? '-' : '+';
    const i128 magnitude = date.year < 0 ? -date.year : date.year;
    append_digits(out, static_cast<std::uint64_t>(magnitude), 4);
  }
  out += '-';
  append_digits(out, date.month, 2);
  out += '-';
  append_digits(out, date.day, 2);
  out += 'T';
  append_digits(out, second_of_day / 3600, 2);
  out += ':';
  append_digits(out, second_of_day / 60 % 60, 2);
  out += ':';
  append_digits(out, second_of_day % 60, 2);

  const std::uint32_t nanos = date_time.nanos;
  if (nanos != 0) {
    out += '.';
    if (nanos % 1'000'000 == 0) append_digits(out, nanos / 1'000'000, 3);
    else if (nanos % 1'000 == 0) append_digits(out, nanos / 1'000, 6);
    else append_digits(out, nanos, 9);
  }

  if (offset_minutes == 0) {
    out += 'Z';
  } else {
    out += raw_offset < 0 ? '-' : '+';
    append_digits(out, static_cast<std::uint64_t>(offset_minutes / 60), 2);
    out += ':';
    append_digits(out, static_cast<std::uint64_t>(offset_minutes % 60), 2);
  }
  return out;
}

}  // namespace sorvel
