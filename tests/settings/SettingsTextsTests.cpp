/*
 * Checks the pure functions that turn settings into short display texts, the New York market-time
 * tests and the US dollar formatting. Tests pass literal inputs and compare the whole result, so a
 * changed dash, separator or space fails. Clock times are minutes after midnight: 570 is 9 × 60 +
 * 30, or 9:30. Only the pattern summary depends on the settings store, whose static pattern sets
 * build its inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "settings/Money.h"
#include "settings/NewYorkClock.h"
#include "settings/SettingsTexts.h"
#include "settings/TradingSettingsStore.h"

namespace brevants {
namespace {

TEST(SettingsTexts, EntryWindowLabel) {
  EXPECT_EQ(entryWindowLabel(570, 945), "9:30–15:45 ET");
  EXPECT_EQ(entryWindowLabel(0, 1439), "0:00–23:59 ET");
  // Minutes outside one day wrap around midnight: -30 becomes 1410, or 23:30, and 1470 becomes 30,
  // or 0:30.
  EXPECT_EQ(entryWindowLabel(-30, 1470), "23:30–0:30 ET");
}

TEST(SettingsTexts, MinimumHoldSummary) {
  EXPECT_EQ(minimumHoldSummary(MinimumHold::off, true), std::nullopt);
  EXPECT_EQ(minimumHoldSummary(MinimumHold::twoWeeks, false), "no exits for 2 weeks");
  EXPECT_EQ(minimumHoldSummary(MinimumHold::oneMonth, true), "no SL for 1 month");
  EXPECT_EQ(optionsMultiplierLabel(), std::nullopt);  // options mode is off in this product
}

TEST(SettingsTexts, JoinIntegerRanges) {
  EXPECT_EQ(joinIntegerRanges({}), "");
  EXPECT_EQ(joinIntegerRanges({5}), "5");
  EXPECT_EQ(joinIntegerRanges({5, 6}), "5–6");
  EXPECT_EQ(joinIntegerRanges({5, 6, 7, 9}), "5–7, 9");
  // The top of the 64-bit range guards the neighbour check: adding 1 to INT64_MAX while looking
  // for the next number would overflow.
  EXPECT_EQ(joinIntegerRanges({INT64_MAX - 1, INT64_MAX}), "9223372036854775806–9223372036854775807");
}

TEST(SettingsTexts, EnabledPatternsSummary) {
  auto pro = TradingSettingsStore::proPatternIDs();
  auto all = TradingSettingsStore::allPatternIDs();
  auto proPlus = [&](std::initializer_list<int64_t> extra) {
    auto ids = pro;
    ids.insert(extra);
    return ids;
  };
  auto allPlusTester = all;
  allPlusTester.insert(1);
  // Unknown numbers add no text, so {999, -4} reads like the empty set. A full group gets a
  // collective name and a partial one lists its members, with pro before traditional before tester
  // whatever the input order.
  const std::pair<std::set<int64_t>, const char*> cases[] = {
      {{}, "none"},
      {{999, -4}, "none"},
      {{1}, "tester smoke only"},
      {all, "pro + traditional"},
      {pro, "all pro 5–21"},
      {TradingSettingsStore::traditionalPatternIDs(), "traditional"},
      {proPlus({1}), "all pro · tester"},
      {proPlus({101}), "all pro · hammer"},
      {{1, 5}, "pro 5 · tester"},
      {allPlusTester, "all pro · all traditional · tester"},
      {{5, 6, 7, 10, 104, 101}, "pro 5–7, 10 · hammer+harami"},
      {{102, 106, 999}, "engulfing+threeSoldiers"},
  };
  for (const auto& [ids, expected] : cases) EXPECT_EQ(enabledPatternsSummary(ids), expected);
}

// Takes New York wall-clock time, so the January and July cases below need no offset of their own.
Date newYork(int y, int mo, int d, int h, int mi) {
  return newYorkTimeZone().date(y, mo, d, h, mi);
}

TEST(NewYorkClock, MarketHoursSameDayAndEntryWindow) {
  // 2026-01-10 is a Saturday, 2026-01-07 a Wednesday.
  EXPECT_FALSE(isUSMarketOpen(newYork(2026, 1, 10, 10, 0)));
  // The close is exclusive: 15:59 is open and 16:00 is not.
  EXPECT_FALSE(isUSMarketOpen(newYork(2026, 1, 7, 16, 0)));
  EXPECT_TRUE(isUSMarketOpen(newYork(2026, 1, 7, 15, 59)));
  EXPECT_TRUE(isUSMarketOpen(newYork(2026, 7, 8, 9, 30)));  // summer time
  EXPECT_FALSE(isUSMarketOpen(newYork(2026, 7, 8, 9, 29)));
  EXPECT_FALSE(isUSMarketOpen(Date::fromEpoch(std::nan(""))));

  EXPECT_TRUE(isSameNewYorkDay(newYork(2026, 1, 7, 0, 0), newYork(2026, 1, 7, 23, 59)));
  EXPECT_FALSE(isSameNewYorkDay(newYork(2026, 1, 7, 23, 59), newYork(2026, 1, 8, 0, 0)));

  EXPECT_TRUE(isWithinEntryWindow(newYork(2026, 1, 7, 9, 30), 570, 945));
  EXPECT_FALSE(isWithinEntryWindow(newYork(2026, 1, 7, 15, 45), 570, 945));
  // A start later than the end spans midnight: 1320 to 120 runs from 22:00 to 2:00, so 23:00 and
  // 1:00 are inside and noon is outside.
  EXPECT_TRUE(isWithinEntryWindow(newYork(2026, 1, 7, 23, 0), 1320, 120));
  EXPECT_TRUE(isWithinEntryWindow(newYork(2026, 1, 7, 1, 0), 1320, 120));
  EXPECT_FALSE(isWithinEntryWindow(newYork(2026, 1, 7, 12, 0), 1320, 120));
  // Equal ends do not make an empty window, since noon passes with both at 600.
  EXPECT_TRUE(isWithinEntryWindow(newYork(2026, 1, 7, 12, 0), 600, 600));
}

TEST(Money, UsEnglishDollarTexts) {
  EXPECT_EQ(formatWholeDollars(1234.5), "$1,235");
  // Halves round away from zero; rounding to even would give -$2.
  EXPECT_EQ(formatWholeDollars(-2.5), "-$3");
  EXPECT_EQ(formatDollars(1234.5), "$1,234.50");
  EXPECT_EQ(formatDollars(-1234567.891), "-$1,234,567.89");
  EXPECT_EQ(formatDollars(0), "$0.00");
  EXPECT_EQ(formatSignedDollars(1234.5), "+$1,234.50");
  // The sign follows the rounded amount, so less than half a cent shows neither plus nor minus.
  EXPECT_EQ(formatSignedDollars(0.004), "$0.00");
  EXPECT_EQ(formatSignedDollars(-0.004), "$0.00");
  EXPECT_EQ(formatSignedDollars(-0.005).substr(0, 2), "-$");
  EXPECT_EQ(formatSignedDollars(-999.999), "-$1,000.00");
  EXPECT_EQ(formatGroupedInteger(12345.6), "12,346");
  EXPECT_EQ(formatGroupedInteger(-999), "-999");
  EXPECT_EQ(formatDollars(std::nan("")), "$nan");
}

}  // namespace
}  // namespace brevants
