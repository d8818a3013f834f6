/*
 * Turns civil dates into day numbers by integer arithmetic, and moves a date by whole calendar
 * months through its wall-clock reading in a given zone.
 */
#include "settings/CalendarMath.h"

#include <algorithm>
#include <cmath>

namespace brevants {

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years run from March here, which puts the leap day at the end: January and February belong to
  // the year before.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  // March counts as month 0, so 1 March gives day 0 and 1 April gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days; 719468 is the count from 1 March of year 0 to 1970-01-01,
  // which therefore gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

unsigned daysInMonth(int year, unsigned month) {
  static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : lengths[month - 1];
}

}  // namespace

std::optional<Date> addingCalendarMonths(Date date, int months, const TimeZone& zone) {
  // Far outside the calendar's range there is no meaningful month to add.
  if (!std::isfinite(date.epoch()) || std::fabs(date.epoch()) > 1e12) return std::nullopt;
  const DateComponents c = zone.components(date);
  // Months are counted from year 0: January 2024 plus 1 is 24289, which splits back into year 2024
  // and month 2, where day 31 becomes 29.
  const int monthIndex = c.year * 12 + (c.month - 1) + months;
  // Refuses results before year 1, which also keeps the division and remainder below off negative
  // numbers.
  if (monthIndex < 12) return std::nullopt;
  const int year = monthIndex / 12;
  const auto month = static_cast<unsigned>(monthIndex % 12 + 1);
  const int day = std::min<int>(c.day, static_cast<int>(daysInMonth(year, month)));
  return zone.date(year, static_cast<int>(month), day, c.hour, c.minute, c.second).adding(c.fraction);
}

}  // namespace brevants
