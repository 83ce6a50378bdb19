// RFC 3339 text of a local date-time, as every JSON writer puts it.
#pragma once

#include <string>

#include "model/datetime.hpp"

namespace sorvel {

// "YYYY-MM-DDTHH:MM:SS", then ".mmm", ".uuuuuu" or ".nnnnnnnnn" (the
// shortest of the three that holds the sub-second part exactly; nothing when
// it is zero), then "Z" for offset zero or "+HH:MM"/"-HH:MM". An offset that
// is not a whole number of minutes is rounded to the nearest minute and the
// wall-clock time is given in that rounded offset, so the text always names
// the record's exact instant.
std::string format_rfc3339(const LocalDateTime& date_time);

}  // namespace sorvel
