#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"

namespace brevants {

// Gregorian calendar fields of a point in time in one zone.
struct DateComponents {
  int year = 1970;
  int month = 1;  // 1…12
  int day = 1;    // 1…31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 5;      // 1 = Sunday … 7 = Saturday, as the Gregorian calendar numbers them
  double fraction = 0;  // seconds below the whole second
};

// A time zone from the system's tz database (date-tz). Cheap to copy.
class TimeZone {
 public:
  static TimeZone utc();
  static TimeZone newYork();  // "America/New_York"
  // The user's zone: $TZ or /etc/localtime, unless a test installed another.
  static TimeZone local();
  static void installLocal(std::optional<std::string> name);  // nullopt restores the system's
  static std::optional<TimeZone> named(std::string_view name);

  const std::string& name() const;

  DateComponents components(Date date) const;
  // The instant of a wall-clock time in this zone; a time skipped by a clock change moves
  // forward, an ambiguous one takes the earlier instant.
  Date date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
  Date startOfDay(Date date) const;
  bool isSameDay(Date a, Date b) const;
  // Unicode date pattern subset: yyyy MM dd HH mm ss SSS and quoted or other literal text.
  std::string format(Date date, std::string_view pattern) const;

 private:
  explicit TimeZone(const void* zone) : zone_(zone) {}
  const void* zone_;  // const date::time_zone*; kept opaque so this header stays light
};

// The user's locale's symbols for the two halves of a 12-hour clock (LC_TIME, LC_ALL or LANG);
// "AM" and "PM" where the locale has none.
struct DayPeriodSymbols {
  std::string am = "AM";
  std::string pm = "PM";
};
DayPeriodSymbols dayPeriodSymbols();
void installDayPeriodSymbols(std::optional<DayPeriodSymbols> symbols);  // tests; nullopt: the locale's

}  // namespace brevants
