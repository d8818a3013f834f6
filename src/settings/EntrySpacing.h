#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/Date.h"

namespace brevants {

// The least time between two entries of one card.
enum class EntrySpacing { week, twoWeeks, month, quarter };

inline constexpr std::array<EntrySpacing, 4> allEntrySpacings{EntrySpacing::week, EntrySpacing::twoWeeks,
                                                              EntrySpacing::month, EntrySpacing::quarter};

constexpr std::string_view rawValue(EntrySpacing value) {
  switch (value) {
    case EntrySpacing::week:
      return "week";
    case EntrySpacing::twoWeeks:
      return "twoWeeks";
    case EntrySpacing::month:
      return "month";
    case EntrySpacing::quarter:
      return "quarter";
  }
  return "week";
}

std::optional<EntrySpacing> entrySpacingFromRaw(std::string_view raw);
// "1 week", "2 weeks", "1 month", "1 quarter": the spacing as the entry refusals name it.
std::string_view entrySpacingLabel(EntrySpacing spacing);

// Whether `candidate` is still too close to `lastEntry`. A week runs Monday to Sunday in the
// user's time zone, so a new entry is allowed from the next Monday 00:00 on.
bool entrySpacingBlocksEntry(EntrySpacing spacing, Date lastEntry, Date candidate);

}  // namespace brevants
