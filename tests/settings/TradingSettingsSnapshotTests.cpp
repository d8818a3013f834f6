/*
 * Checks the snapshot as a plain value and its way through the store: apply copies it into the
 * settings, persistAll writes them to preferences, and a new store loads them back. Applying alone
 * changes memory only, so tests of stored values must call persistAll afterwards. Building a store
 * on empty preferences already writes defaults, which is why write counts are cleared after
 * makeStore.
 */
#include "settings/SettingsTestSupport.h"

namespace brevants::testing {
namespace {

using json = PlistValue;

TEST_F(SettingsStoreTest, ApplyCorrectsOnlyScaleInAndAggressionAndWritesNothing) {
  auto& s = makeStore();
  prefs.forgetWrites();
  // The limit of 999 and the time exit of 500 set below would be corrected if assigned singly, yet
  // apply keeps both. Only the step (150 to 100) and the aggression (72 to 70, a multiple of five)
  // change.
  auto x = TradingSettingsSnapshot::preset(MinimumHold::oneWeek, 999);
  x.scaleInStepPercent = 150;
  x.backtestCompoundingAggressionPercent = 72;
  x.timeExitCandles = 500;
  s.apply(x);
  EXPECT_EQ(s.scaleInStepPercent.get(), 100);
  EXPECT_EQ(s.backtestCompoundingAggressionPercent.get(), 70);
  EXPECT_EQ(s.capitalLimitUSD.get(), 999);
  EXPECT_EQ(s.timeExitCandles.get(), 500);
  EXPECT_FALSE(s.isBulkApplying);
  EXPECT_EQ(prefs.persistedWrites, 0);

  // Both values now obey their rules, so the snapshot read back must equal the one applied.
  x.scaleInStepPercent = 40;
  x.backtestCompoundingAggressionPercent = 85;
  s.apply(x);
  EXPECT_EQ(s.snapshot(), x);
}

TEST_F(SettingsStoreTest, ApplyReplacesANumberThatIsNotFiniteWithTheDefault) {
  auto& s = makeStore();
  auto x = TradingSettingsSnapshot::alertEditionDefault();
  x.shortTakeProfitBase = std::numeric_limits<double>::quiet_NaN();
  x.rsiDownOffset = -std::numeric_limits<double>::infinity();
  s.apply(x);
  // This default of 16.0 differs from the 13.0 that loading falls back to when no base is stored.
  EXPECT_EQ(s.shortTakeProfitBase.get(), 16.0);
  EXPECT_EQ(s.rsiDownOffset.get(), 0.0);
  s.persistAll();
  EXPECT_EQ(prefs.values.at("trading_shortTakeProfitBase"), json(16.0));
}

TEST_F(SettingsStoreTest, PersistAllWritesThirtyNineKeysInOneBatch) {
  auto& s = makeStore();
  s.enabledGranularities.set({"5m", "1h", "15m", "7m"});
  s.enabledPatterns.set({101, 5, 21});
  s.longStopLossBase.set(7.5);
  s.longTakeProfitBase.set(22.0);
  prefs.forgetWrites();
  s.persistAll();
  EXPECT_EQ(prefs.persistedWrites, 1);
  EXPECT_EQ(prefs.writes.size(), 39u);
  // The unknown "7m" is left out and the rest run coarsest first; pattern numbers are written in
  // ascending order.
  EXPECT_EQ(prefs.values.at("trading_enabledGranularities"), json({"1h", "15m", "5m"}));
  EXPECT_EQ(prefs.values.at("trading_enabledPatterns"), json({5, 21, 101}));
  // The long bases are also written under the older keys without "long" in their names.
  EXPECT_EQ(prefs.values.at("trading_stopLossBase"), json(7.5));
  EXPECT_EQ(prefs.values.at("trading_takeProfitBase"), json(22.0));
  EXPECT_EQ(prefs.values.at("trading_backtestCompoundTaxMode"), json("off"));
  EXPECT_TRUE(prefs.values.at("trading_timeExitCandles").is_number_integer());
  EXPECT_TRUE(prefs.values.at("trading_rsiUpOffset").is_number_float());
}

TEST_F(SettingsStoreTest, PersistedSettingsReloadUnchanged) {
  auto& s = makeStore();
  auto x = TradingSettingsSnapshot::preset(MinimumHold::twoWeeks, 28050);
  x.backtestMonths = 36;
  x.entrySpacing = EntrySpacing::quarter;
  s.apply(x);
  s.persistAll();
  // The second makeStore replaces the fixture's store, so s must not be used after this line.
  EXPECT_EQ(makeStore().snapshot(), x);
}

TEST(TradingSettingsSnapshot, EqualityComparesNumbersExactlyAndSetsAsSets) {
  auto a = TradingSettingsSnapshot::alertEditionDefault();
  auto b = a;
  b.longStopLossBase = 13.000001;
  EXPECT_NE(a, b);
  b = a;
  b.enabledGranularities = {"3m", "5m", "10m", "15m"};
  EXPECT_EQ(a, b);
  b.rsiUpOffset = std::numeric_limits<double>::quiet_NaN();
  // NaN is unequal to itself, so a snapshot holding one does not even equal itself.
  EXPECT_NE(b, b);
}

TEST(TradingSettingsSnapshot, PresetAndEditionDefaults) {
  const auto p = TradingSettingsSnapshot::preset(MinimumHold::oneWeek, 28050);
  EXPECT_FALSE(p.holdUntilProfit);
  EXPECT_EQ(p.minimumHold, MinimumHold::oneWeek);
  EXPECT_EQ(p.capitalLimitUSD, 28050);
  EXPECT_EQ(p.longTakeProfitBase, 32.0);
  EXPECT_EQ(p.rsiUpOffset, -6.0);
  EXPECT_EQ(p.stoDownOffset, 6.0);
  EXPECT_EQ(p.enabledGranularities, (GranularitySet{"1h", "30m", "20m", "15m"}));
  EXPECT_EQ(p.enabledPatterns, TradingSettingsStore::proPatternIDs());
  EXPECT_EQ(TradingSettingsSnapshot::editionDefault(true),
            TradingSettingsSnapshot::preset(MinimumHold::twoWeeks, 25050));
  EXPECT_EQ(TradingSettingsSnapshot::editionDefault(false), TradingSettingsSnapshot::alertEditionDefault());
  EXPECT_EQ(TradingSettingsSnapshot::editionDefault(), TradingSettingsSnapshot::alertEditionDefault());
}

}  // namespace
}  // namespace brevants::testing
