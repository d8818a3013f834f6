/*
 * Answers market-hours, same-day and entry-window questions by reading dates on the New York
 * clock. The checks share one zone and one conversion that rejects non-finite dates, and they
 * compare times as whole minutes after midnight.
 */
#include "settings/NewYorkClock.h"

#include <cmath>

namespace brevants {

const TimeZone& newYorkTimeZone() {
  // Looked up once, on first use; the initialization of a local static is thread-safe.
  static const TimeZone zone = [] {
    if (auto named = TimeZone::named("America/New_York")) return *named;
    if (auto fixed = TimeZone::named("Etc/GMT+5")) return *fixed;  // POSIX sign: five hours behind
    return TimeZone::utc();
  }();
  return zone;
}

namespace {

// The New York clock reading of a date; a date off the calendar has no components.
bool newYorkComponents(Date date, DateComponents& out) {
  if (!std::isfinite(date.epoch())) return false;
  out = newYorkTimeZone().components(date);
  return true;
}

int64_t newYorkMinuteOfDay(Date date) {
  DateComponents c;
  if (!newYorkComponents(date, c)) return 0;
  return c.hour * 60 + c.minute;
}

}  // namespace

bool isUSMarketOpen(Date date) {
  DateComponents c;
  if (!newYorkComponents(date, c)) return false;
  // Weekdays count from Sunday = 1, so 2 to 6 is Monday to Friday.
  if (c.weekday < 2 || c.weekday > 6) return false;
  const int t = c.hour * 60 + c.minute;
  // 570 is 9 × 60 + 30 and 960 is 16 × 60. Seconds are dropped, so 15:59:59 is minute 959 and
  // still open.
  return t >= 570 && t < 960;
}

bool isSameNewYorkDay(Date a, Date b) {
  DateComponents ca, cb;
  // A date without a New York reading matches no day, not even its own.
  if (!newYorkComponents(a, ca) || !newYorkComponents(b, cb)) return false;
  return ca.year == cb.year && ca.month == cb.month && ca.day == cb.day;
}

bool isWithinEntryWindow(Date date, int64_t startMinutes, int64_t endMinutes) {
  const int64_t t = newYorkMinuteOfDay(date);
  if (startMinutes == endMinutes) return true;
  if (startMinutes < endMinutes) return startMinutes <= t && t < endMinutes;
  // For a window from 1320 to 120 (22:00 to 02:00), minute 1350 passes the first test, 60 the
  // second, and 120 neither.
  return t >= startMinutes || t < endMinutes;
}

}  // namespace brevants
