/*
 * Works out when a minimum hold ends and words it for the user. Day and week holds add a fixed
 * number of seconds, while the month hold goes through the calendar. The explanation builds on the
 * same duration text that names the hold.
 */
#include "settings/MinimumHold.h"

#include "settings/BacktestEnums.h"
#include "settings/CalendarMath.h"

namespace brevants {

std::optional<MinimumHold> minimumHoldFromRaw(std::string_view raw) {
  return enumFromRaw(allMinimumHolds, raw);
}

std::string_view minimumHoldDuration(MinimumHold hold) {
  switch (hold) {
    case MinimumHold::off:
      return "";
    case MinimumHold::oneDay:
      return "1 day";
    case MinimumHold::twoDays:
      return "2 days";
    case MinimumHold::oneWeek:
      return "1 week";
    case MinimumHold::twoWeeks:
      return "2 weeks";
    case MinimumHold::oneMonth:
      return "1 month";
  }
  return "";
}

// An absent result therefore has two causes: no hold is set, or the month could not be added.
std::optional<Date> minimumHoldEndDate(MinimumHold hold, Date entry) {
  switch (hold) {
    case MinimumHold::off:
      return std::nullopt;
    case MinimumHold::oneDay:
      // Days are 86,400 seconds each, so a hold across a clock change ends at a different
      // wall-clock hour.
      return entry.adding(86'400);
    case MinimumHold::twoDays:
      return entry.adding(172'800);
    case MinimumHold::oneWeek:
      return entry.adding(604'800);
    case MinimumHold::twoWeeks:
      return entry.adding(1'209'600);
    case MinimumHold::oneMonth:
      // Keeps the wall-clock time instead: an entry on 31 January at 10:00 is held until 10:00 on
      // the last day of February.
      return addingCalendarMonths(entry, 1, TimeZone::local());
  }
  return std::nullopt;
}

std::string minimumHoldExplanation(MinimumHold hold) {
  // Off is answered first because its duration text is empty and would leave a gap in the sentence
  // below.
  if (hold == MinimumHold::off) return "Exits as soon as stop-loss or take-profit is hit.";
  return "Nothing is sold for the first " + std::string(minimumHoldDuration(hold)) +
         " after entry — not even at the stop-loss. Afterwards normal exits resume; if price is already past "
         "a "
         "level, the trade exits at that bar's open.";
}

}  // namespace brevants
