#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/BacktestEnums.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace brevants {

// The compounding period a date falls in, in the user's calendar and time zone: "2024-03" monthly,
// "2024-Q1" quarterly, empty when compounding is off.
std::string compoundingPeriodKey(Date date, BacktestCompoundingPeriod period);
std::string compoundingPeriodKey(Date date, BacktestCompoundingPeriod period, const TimeZone& zone);

// The year of a period key: its first four characters as a decimal number.
std::optional<int> calendarYearOfPeriodKey(const std::optional<std::string>& key);

// The period holding a date, as its key and its half-open span [start, end), so that a caller
// replaying candles can tell a period change with two comparisons instead of a calendar call.
struct CompoundingPeriodSpan {
  std::string key;
  Date start;
  Date end;
  bool contains(Date date) const { return date >= start && date < end; }
};
// Absent when compounding is off or the date cannot be placed on the calendar.
std::optional<CompoundingPeriodSpan> compoundingPeriodSpan(Date date, BacktestCompoundingPeriod period,
                                                           const TimeZone& zone);

}  // namespace brevants
