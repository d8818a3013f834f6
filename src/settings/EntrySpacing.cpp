/*
 * Decides whether a new entry comes too soon after the last one, and gives the spacings their
 * texts. A week is compared by calendar week, two weeks by elapsed seconds, and months and
 * quarters by calendar months in the local zone.
 */
#include "settings/EntrySpacing.h"

#include "settings/BacktestEnums.h"
#include "settings/CalendarMath.h"

namespace brevants {

std::optional<EntrySpacing> entrySpacingFromRaw(std::string_view raw) {
  return enumFromRaw(allEntrySpacings, raw);
}

std::string_view entrySpacingLabel(EntrySpacing spacing) {
  switch (spacing) {
    case EntrySpacing::week:
      return "1 week";
    case EntrySpacing::twoWeeks:
      return "2 weeks";
    case EntrySpacing::month:
      return "1 month";
    case EntrySpacing::quarter:
      return "1 quarter";
  }
  return "1 week";
}

namespace {

// The local calendar day of the Monday that begins the date's week.
int64_t mondayOfWeek(Date date, const TimeZone& zone) {
  const DateComponents c = zone.components(date);
  // Monday (2) gives 7 % 7 = 0 and Sunday (1) gives 6, so Sunday closes the week begun six days
  // before.
  const int daysAfterMonday = (c.weekday + 5) % 7;  // weekday 1 = Sunday … 7 = Saturday
  // Day numbers let the subtraction cross month and year ends without special cases.
  return daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) -
         daysAfterMonday;
}

bool beforeMonthsLater(Date lastEntry, Date candidate, int months) {
  // If the months cannot be added, the limit is the last entry itself, and only an earlier
  // candidate is blocked.
  const Date until = addingCalendarMonths(lastEntry, months, TimeZone::local()).value_or(lastEntry);
  return candidate < until;
}

}  // namespace

bool entrySpacingBlocksEntry(EntrySpacing spacing, Date lastEntry, Date candidate) {
  switch (spacing) {
    case EntrySpacing::week: {
      const TimeZone zone = TimeZone::local();
      // Only the same week blocks: after a Sunday entry, the next day is already free.
      return mondayOfWeek(lastEntry, zone) == mondayOfWeek(candidate, zone);
    }
    case EntrySpacing::twoWeeks:
      // 14 × 86,400 seconds; a candidate exactly that much later is allowed.
      return candidate < lastEntry.adding(1'209'600);
    case EntrySpacing::month:
      return beforeMonthsLater(lastEntry, candidate, 1);
    case EntrySpacing::quarter:
      return beforeMonthsLater(lastEntry, candidate, 3);
  }
  return false;
}

}  // namespace brevants
