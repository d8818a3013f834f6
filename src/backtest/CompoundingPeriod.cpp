/*
 * Places a date on the calendar of a time zone and names the month or quarter it falls in. The key
 * and the span both take their text from keyFor, so they agree for the same date, period and zone.
 */
#include "backtest/CompoundingPeriod.h"

#include <cmath>

#include <fmt/format.h>

namespace brevants {

namespace {

// Integer division drops the remainder, so May gives (5 - 1) / 3 * 3 + 1 = 4, the April that opens
// its quarter.
int firstMonthOfPeriod(int month, BacktestCompoundingPeriod period) {
  return period == BacktestCompoundingPeriod::quarterly ? (month - 1) / 3 * 3 + 1 : month;
}

std::string keyFor(int year, int month, BacktestCompoundingPeriod period) {
  switch (period) {
    case BacktestCompoundingPeriod::off:
      return "";
    case BacktestCompoundingPeriod::monthly:
      return fmt::format("{:04d}-{:02d}", year, month);
    case BacktestCompoundingPeriod::quarterly:
      return fmt::format("{:04d}-Q{}", year, (month - 1) / 3 + 1);
  }
  return "";
}

}  // namespace

std::string compoundingPeriodKey(Date date, BacktestCompoundingPeriod period) {
  return compoundingPeriodKey(date, period, TimeZone::local());
}

std::string compoundingPeriodKey(Date date, BacktestCompoundingPeriod period, const TimeZone& zone) {
  // An infinite or NaN time has no calendar day, so it gets the same empty key as switched-off
  // compounding.
  if (period == BacktestCompoundingPeriod::off || !std::isfinite(date.epoch())) return "";
  const DateComponents c = zone.components(date);
  return keyFor(c.year, c.month, period);
}

// Both key forms start with the four-digit year, so "2024-03" and "2024-Q1" give 2024, while the
// empty key gives nothing.
std::optional<int> calendarYearOfPeriodKey(const std::optional<std::string>& key) {
  if (!key || key->size() < 4) return std::nullopt;
  int year = 0;
  for (char ch : key->substr(0, 4)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    year = year * 10 + (ch - '0');
  }
  return year;
}

std::optional<CompoundingPeriodSpan> compoundingPeriodSpan(Date date, BacktestCompoundingPeriod period,
                                                           const TimeZone& zone) {
  if (period == BacktestCompoundingPeriod::off || !std::isfinite(date.epoch())) return std::nullopt;
  const DateComponents c = zone.components(date);
  const int first = firstMonthOfPeriod(c.month, period);
  const int length = period == BacktestCompoundingPeriod::quarterly ? 3 : 1;
  int nextYear = c.year, nextMonth = first + length;
  // A November date in quarterly mode has first = 10, so 10 + 3 = 13 becomes month 1 of the next
  // year.
  if (nextMonth > 12) {
    nextMonth -= 12;
    nextYear += 1;
  }
  CompoundingPeriodSpan span{keyFor(c.year, c.month, period), zone.date(c.year, first, 1),
                             zone.date(nextYear, nextMonth, 1)};
  // A zone whose clock change lands on midnight could place the date outside; the caller then
  // simply asks again at the next candle.
  if (!span.contains(date)) return std::nullopt;
  return span;
}

}  // namespace brevants
