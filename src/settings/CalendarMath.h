#pragma once

#include <cstdint>
#include <optional>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace brevants {

// Days since 1970-01-01 of a proleptic Gregorian civil date.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);

// The same wall-clock time `months` calendar months later in `zone`; a day past the end of the
// target month becomes its last day (31 January + 1 month → 28 or 29 February). Absent when the
// date cannot be placed on the calendar.
std::optional<Date> addingCalendarMonths(Date date, int months, const TimeZone& zone);

}  // namespace brevants
