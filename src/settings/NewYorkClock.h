#pragma once

#include <cstdint>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace brevants {

// "America/New_York"; a fixed five hours behind GMT where the system does not know that zone.
const TimeZone& newYorkTimeZone();

// Monday to Friday, 09:30 inclusive to 16:00 exclusive, New York time. Holidays are not known.
bool isUSMarketOpen(Date date);
// Both points fall on the same calendar day in New York.
bool isSameNewYorkDay(Date a, Date b);
// The user's entry window in minutes after New York midnight; equal ends mean the whole day and a
// start after the end means a window over midnight.
bool isWithinEntryWindow(Date date, int64_t startMinutes, int64_t endMinutes);

}  // namespace brevants
