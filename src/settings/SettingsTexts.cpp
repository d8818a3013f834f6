/*
 * Builds the short texts that describe settings to the user: entry hours, minimum hold, options
 * factor and enabled patterns. The pattern summary first turns stored ids into known patterns in
 * one fixed order, tries the named combinations, and otherwise describes the pro and traditional
 * groups separately. Most helpers work on their arguments alone, but the options label reads the
 * shared store.
 */
#include "settings/SettingsTexts.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Pattern.h"

namespace brevants {

namespace {

// The remainder of a negative number is negative in C++, so a day is added back: -15 becomes 1425,
// or "23:45". 1500 wraps to "1:00".
std::string clockText(int64_t minutes) {
  int64_t m = minutes % 1440;
  if (m < 0) m += 1440;
  return fmt::format("{}:{:02}", m / 60, m % 60);
}

// Compares element by element, so both lists must be in the same order; the same patterns in
// another order would not match.
template <std::size_t N>
bool enabledEquals(const std::vector<Pattern>& enabled, const std::array<Pattern, N>& cases) {
  return std::equal(enabled.begin(), enabled.end(), cases.begin(), cases.end());
}

// Keeps the order of the given cases and takes each at most once, so a result as long as the case
// list means the whole group is enabled.
template <std::size_t N>
std::vector<Pattern> enabledOf(const std::vector<Pattern>& enabled, const std::array<Pattern, N>& cases) {
  std::vector<Pattern> out;
  for (Pattern p : cases)
    if (std::find(enabled.begin(), enabled.end(), p) != enabled.end()) out.push_back(p);
  return out;
}

std::string proPart(const std::vector<Pattern>& pro) {
  if (pro.size() == proCases.size()) return "all pro";
  std::vector<int64_t> raws;
  for (Pattern p : pro) raws.push_back(rawValue(p));
  return "pro " + joinIntegerRanges(raws);
}

std::string traditionalPart(const std::vector<Pattern>& traditional) {
  if (traditional.size() == traditionalCases.size()) return "all traditional";
  std::vector<std::string_view> names;
  for (Pattern p : traditional) names.push_back(description(p));
  return fmt::format("{}", fmt::join(names, "+"));
}

}  // namespace

std::string entryWindowLabel(int64_t startMinutes, int64_t endMinutes) {
  return clockText(startMinutes) + "–" + clockText(endMinutes) + " ET";
}

std::optional<std::string> minimumHoldSummary(MinimumHold hold, bool allowsTakeProfit) {
  if (hold == MinimumHold::off) return std::nullopt;
  return std::string(allowsTakeProfit ? "no SL for " : "no exits for ") +
         std::string(minimumHoldDuration(hold));
}

// A positive expiry other than 3, 6 or 12 keeps the neutral factor and reads "Ω≈1.0×".
std::optional<std::string> optionsMultiplierLabel() {
  if (!isOptionsModeEnabled()) return std::nullopt;
  double multiplier = 1.0;
  switch (TradingSettingsStore::shared().holdExpiryMonths.get()) {
    case 3:
      multiplier = 5.0;
      break;
    case 6:
      multiplier = 3.5;
      break;
    case 12:
      multiplier = 2.5;
      break;
    default:
      break;
  }
  return fmt::format("Ω≈{:.1f}×", multiplier);
}

std::string joinIntegerRanges(const std::vector<int64_t>& values) {
  std::vector<std::string> runs;
  std::size_t i = 0;
  while (i < values.size()) {
    std::size_t j = i;
    // The maximum is tested first because adding 1 to it would overflow. Equal neighbours do not
    // extend a run, so 5, 5 gives "5, 5".
    while (j + 1 < values.size() && values[j] != std::numeric_limits<int64_t>::max() &&
           values[j + 1] == values[j] + 1)
      ++j;
    runs.push_back(j == i ? fmt::format("{}", values[i]) : fmt::format("{}–{}", values[i], values[j]));
    i = j + 1;
  }
  return fmt::format("{}", fmt::join(runs, ", "));
}

// Ids that match no known pattern are dropped, so a set holding nothing else reads "none".
std::string enabledPatternsSummary(const std::set<int64_t>& ids) {
  std::vector<Pattern> enabled;
  for (Pattern p : allPatternCases)
    if (ids.contains(rawValue(p))) enabled.push_back(p);
  if (enabled.empty()) return "none";
  if (enabled.size() == 1 && enabled.front() == Pattern::testerSmoke) return "tester smoke only";
  if (enabledEquals(enabled, proAndTraditionalCases)) return "pro + traditional";
  if (enabledEquals(enabled, proCases)) return "all pro 5–21";
  if (enabledEquals(enabled, traditionalCases)) return "traditional";

  std::vector<std::string> parts;
  if (auto pro = enabledOf(enabled, proCases); !pro.empty()) parts.push_back(proPart(pro));
  if (auto traditional = enabledOf(enabled, traditionalCases); !traditional.empty())
    parts.push_back(traditionalPart(traditional));
  // Looking at the front alone works as long as allPatternCases lists the tester pattern first.
  if (enabled.front() == Pattern::testerSmoke) parts.push_back("tester");
  return fmt::format("{}", fmt::join(parts, " · "));
}

}  // namespace brevants
