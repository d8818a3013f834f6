#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/MinimumHold.h"

namespace brevants {

// "9:30–15:45 ET": each end taken modulo a day.
std::string entryWindowLabel(int64_t startMinutes, int64_t endMinutes);
// "no SL for 2 weeks" / "no exits for 1 day"; nothing when there is no hold.
std::optional<std::string> minimumHoldSummary(MinimumHold hold, bool allowsTakeProfit);
// "Ω≈3.5×" while the options hold is on; reads the shared settings store.
std::optional<std::string> optionsMultiplierLabel();
// The enabled patterns in a few words: "all pro 5–21", "pro 5–7, 10 · hammer+harami", …
std::string enabledPatternsSummary(const std::set<int64_t>& ids);
// Ascending values as runs: 5, 6, 7, 9 → "5–7, 9".
std::string joinIntegerRanges(const std::vector<int64_t>& values);

}  // namespace brevants
