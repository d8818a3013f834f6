#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"

namespace brevants {

// How long a position is held before any exit may close it.
enum class MinimumHold { off, oneDay, twoDays, oneWeek, twoWeeks, oneMonth };

inline constexpr std::array<MinimumHold, 6> allMinimumHolds{MinimumHold::off,      MinimumHold::oneDay,
                                                            MinimumHold::twoDays,  MinimumHold::oneWeek,
                                                            MinimumHold::twoWeeks, MinimumHold::oneMonth};

constexpr std::string_view rawValue(MinimumHold value) {
  switch (value) {
    case MinimumHold::off:
      return "off";
    case MinimumHold::oneDay:
      return "oneDay";
    case MinimumHold::twoDays:
      return "twoDays";
    case MinimumHold::oneWeek:
      return "oneWeek";
    case MinimumHold::twoWeeks:
      return "twoWeeks";
    case MinimumHold::oneMonth:
      return "oneMonth";
  }
  return "off";
}

std::optional<MinimumHold> minimumHoldFromRaw(std::string_view raw);

// "1 day", "2 weeks", …; empty for off.
std::string_view minimumHoldDuration(MinimumHold hold);

// When a hold that starts at `entry` ends: absent for off, and for a month the calendar cannot
// add. Days and weeks are calendar time, not trading days; a month is a calendar month in the
// user's time zone (31 January → end of February).
std::optional<Date> minimumHoldEndDate(MinimumHold hold, Date entry);

// The settings sheet's explanation of the hold.
std::string minimumHoldExplanation(MinimumHold hold);

}  // namespace brevants
