/*
 * Checks how the settings store loads stored values, corrects and writes assigned ones, notifies
 * subscribers and serves reads from another thread. A typical test puts raw values into the
 * in-memory preferences, builds the store, which loads them at once, and then reads the settings.
 * Loading and assigning follow different rules: a time exit of 500 survives loading, while
 * assigning it gives 200. Tests that count writes clear the record after construction, because a
 * first run writes too. GoogleTest builds a new fixture for each test, so preferences start empty.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "settings/SettingsTestSupport.h"

namespace brevants::testing {
namespace {

using json = PlistValue;

TEST_F(SettingsStoreTest, FirstRunWritesEveryKeyWithTheAlertDefaultsAndTheRevision) {
  auto& s = makeStore();
  EXPECT_EQ(s.snapshot(), TradingSettingsSnapshot::alertEditionDefault());
  int tradingKeys = 0;
  // The revision shares the "trading_" prefix but is no setting, so it is left out of the count
  // and checked separately below.
  for (const auto& [key, value] : prefs.values)
    if (key.rfind("trading_", 0) == 0 && key != "trading_defaultsRevision") ++tradingKeys;
  EXPECT_EQ(tradingKeys, 39);
  EXPECT_EQ(prefs.values.at("trading_defaultsRevision"), json(9));
  EXPECT_EQ(prefs.values.at("trading_holdUntilProfit"), json(true));
  EXPECT_EQ(prefs.values.at("trading_tradeNotionalUSD"), json(1600));
  EXPECT_EQ(prefs.values.at("trading_volumeMultiplier"), json(1.2));
  EXPECT_EQ(prefs.values.at("trading_entrySpacing"), json("week"));
  // List order matters in this comparison: granularities are stored coarsest first, not in the
  // order of a sorted set of texts.
  EXPECT_EQ(prefs.values.at("trading_enabledGranularities"), json({"15m", "10m", "5m", "3m"}));
  EXPECT_EQ(prefs.values.at("trading_enabledPatterns"),
            json({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  EXPECT_FALSE(s.isBulkApplying);
}

TEST_F(SettingsStoreTest, LiveEditionFirstRunStartsFromThePreset) {
  auto& s = makeStore(/*liveBotEdition=*/true);
  EXPECT_EQ(s.snapshot(), TradingSettingsSnapshot::preset(MinimumHold::twoWeeks, 25050));
}

TEST_F(SettingsStoreTest, MigrationRunsOnlyBelowRevisionNine) {
  // Zero stands for a missing revision. With 0 or 8 the stored 77 gives way to 30 and the revision
  // becomes 9; with 9 or 10 the 77 stays, and a newer revision such as 10 is not lowered.
  for (int revision : {0, 8, 9, 10}) {
    SCOPED_TRACE(revision);
    // Seeding replaces the whole preferences map, so nothing written in the previous pass leaks
    // into this one. It also puts in revision 9, which is why the zero case has to erase the key
    // again.
    seedExistingStore({{"trading_timeExitCandles", 77}});
    if (revision)
      prefs.values["trading_defaultsRevision"] = revision;
    else
      prefs.values.erase("trading_defaultsRevision");
    auto& s = makeStore();
    EXPECT_EQ(s.timeExitCandles.get(), revision > 8 ? 77 : 30);
    EXPECT_EQ(prefs.values.at("trading_defaultsRevision"), json(revision > 8 ? revision : 9));
  }
}

// What one stored value loads as; every other key is absent.
struct LoadCase {
  // Becomes the last part of the GoogleTest case name, so it must be unique within its suite and
  // hold only letters, digits or underscores.
  const char* name;
  // Goes in on top of the seeded revision 9, so neither first-run defaults nor migration replace
  // the values under test.
  std::map<std::string, json> stored;
  // Receives the store right after construction, before any assignment could correct a loaded
  // value.
  std::function<void(const TradingSettingsStore&)> check;
};

// Joins the store fixture with the parameter, so one test body serves both the Settings and the
// BadInput tables below.
class LoadRules : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadRules, StoredValueLoadsAsTheRuleSays) {
  seedExistingStore(GetParam().stored);
  GetParam().check(makeStore());
}

// Namespace-scope constants, because the case tables below use them in their initialisers, outside
// any test body.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Settings, LoadRules,
    ::testing::Values(
        LoadCase{"timeExitAboveClampLoadsUnclamped",
                 {{"trading_timeExitCandles", 500}},
                 [](auto& s) { EXPECT_EQ(s.timeExitCandles.get(), 500); }},
        LoadCase{"timeExitBelowFiveLoadsThirty",
                 {{"trading_timeExitCandles", 4}},
                 [](auto& s) { EXPECT_EQ(s.timeExitCandles.get(), 30); }},
        LoadCase{"holdExpiryFourLoadsZero",
                 {{"trading_holdExpiryMonths", 4}},
                 [](auto& s) { EXPECT_EQ(s.holdExpiryMonths.get(), 0); }},
        LoadCase{"legacyStopLossFeedsBothStopLossBases",
                 {{"trading_stopLossBase", 9.5}},
                 [](auto& s) {
                   // The older key stands in for both missing stop-loss bases but not for take
                   // profit, which stays at 13.0.
                   EXPECT_EQ(s.longStopLossBase.get(), 9.5);
                   EXPECT_EQ(s.shortStopLossBase.get(), 9.5);
                   EXPECT_EQ(s.longTakeProfitBase.get(), 13.0);
                   EXPECT_EQ(s.shortTakeProfitBase.get(), 13.0);
                 }},
        LoadCase{"noBaseKeysLoadThirteenEverywhere",
                 {},
                 [](auto& s) {
                   EXPECT_EQ(s.shortStopLossBase.get(), 13.0);
                   EXPECT_EQ(s.shortTakeProfitBase.get(), 13.0);
                 }},
        LoadCase{"notionalBelowHundredLoadsDefault",
                 {{"trading_tradeNotionalUSD", 99}},
                 [](auto& s) { EXPECT_EQ(s.tradeNotionalUSD.get(), 1600); }},
        LoadCase{"notionalAboveCapLoadsCap",
                 {{"trading_tradeNotionalUSD", 30000}},
                 [](auto& s) { EXPECT_EQ(s.tradeNotionalUSD.get(), 25000); }},
        LoadCase{"absentMaxOpenLoadsOne", {}, [](auto& s) { EXPECT_EQ(s.maxOpenPositionsPerCard.get(), 1); }},
        LoadCase{"capitalLimitBelowThousandLoadsDefault",
                 {{"trading_capitalLimitUSD", 999}},
                 [](auto& s) { EXPECT_EQ(s.capitalLimitUSD.get(), 50'000); }},
        LoadCase{"capitalLimitOfThousandLoadsAsIs",
                 {{"trading_capitalLimitUSD", 1000}},
                 [](auto& s) { EXPECT_EQ(s.capitalLimitUSD.get(), 1000); }},
        LoadCase{"capitalLimitAboveCapLoadsCap",
                 {{"trading_capitalLimitUSD", 5'000'001}},
                 [](auto& s) { EXPECT_EQ(s.capitalLimitUSD.get(), 5'000'000); }},
        LoadCase{"bankrollBelowHundredLoadsDefault",
                 {{"trading_perCardBankrollUSD", 99}},
                 [](auto& s) { EXPECT_EQ(s.perCardBankrollUSD.get(), 3200); }},
        LoadCase{"bankrollOfHundredLoadsAsIs",
                 {{"trading_perCardBankrollUSD", 100}},
                 [](auto& s) { EXPECT_EQ(s.perCardBankrollUSD.get(), 100); }},
        LoadCase{"bankrollAboveCapLoadsCap",
                 {{"trading_perCardBankrollUSD", 250'001}},
                 [](auto& s) { EXPECT_EQ(s.perCardBankrollUSD.get(), 250'000); }},
        LoadCase{"scaleInStepLoadsClampedToPercent",
                 {{"trading_scaleInStepPercent", 101}},
                 [](auto& s) { EXPECT_EQ(s.scaleInStepPercent.get(), 100); }},
        LoadCase{"negativeScaleInStepLoadsZero",
                 {{"trading_scaleInStepPercent", -1}},
                 [](auto& s) { EXPECT_EQ(s.scaleInStepPercent.get(), 0); }},
        LoadCase{"absentFlagsReadFalse",
                 {},
                 [](auto& s) {
                   // A flag without a stored value reads as false, while numbers without one take
                   // their own defaults, such as 120 months.
                   EXPECT_FALSE(s.volumeFilterEnabled.get());
                   EXPECT_FALSE(s.capitalLimitEnabled.get());
                   EXPECT_FALSE(s.perCardBankrollEnabled.get());
                   EXPECT_EQ(s.backtestCompoundingAggressionPercent.get(), 100);
                   EXPECT_EQ(s.backtestMonths.get(), 120);
                   EXPECT_EQ(s.volumeMultiplier.get(), 1.2);
                 }},
        LoadCase{"granularitiesKeepKnownTexts",
                 {{"trading_enabledGranularities", json({"2h", "5m", "1m"})}},
                 [](auto& s) {
                   // The unknown "2h" is dropped and the rest is kept; the default set comes in
                   // only when no known text remains, as in the next case.
                   EXPECT_EQ(s.enabledGranularities.get(), (GranularitySet{"5m", "1m"}));
                 }},
        LoadCase{"granularitiesWithNothingKnownLoadDefault",
                 {{"trading_enabledGranularities", json({"2h"})}},
                 [](auto& s) {
                   EXPECT_EQ(s.enabledGranularities.get(),
                             TradingSettingsStore::defaultEnabledGranularities());
                 }},
        LoadCase{"testerSmokeAloneLoadsPro",
                 {{"trading_enabledPatterns", json({1})}},
                 [](auto& s) { EXPECT_EQ(s.enabledPatterns.get(), TradingSettingsStore::proPatternIDs()); }},
        LoadCase{"unknownPatternDropped",
                 {{"trading_enabledPatterns", json({1, 999})}},
                 [](auto& s) { EXPECT_EQ(s.enabledPatterns.get(), TradingSettingsStore::proPatternIDs()); }},
        LoadCase{"patternsKeepKnownNumbers",
                 {{"trading_enabledPatterns", json({101, 1, 5})}},
                 [](auto& s) {
                   // Pattern 1 is removed on loading even beside valid patterns. When it stands
                   // alone nothing is left, and the pro set is loaded instead.
                   EXPECT_EQ(s.enabledPatterns.get(), (PatternIdSet{5, 101}));
                 }},
        LoadCase{"enumerationTextOfOtherCaseLoadsDefault",
                 {{"trading_minimumHold", "OneDay"}},
                 [](auto& s) { EXPECT_EQ(s.minimumHold.get(), MinimumHold::off); }},
        LoadCase{"enumerationsLoadTheirTexts",
                 {{"trading_minimumHold", "oneMonth"},
                  {"trading_entrySpacing", "quarter"},
                  {"trading_backtestCompoundingPeriod", "quarterly"},
                  {"trading_backtestCompoundingAllocation", "perCard"},
                  {"trading_backtestCompoundTaxMode", "businessIncome"}},
                 [](auto& s) {
                   EXPECT_EQ(s.minimumHold.get(), MinimumHold::oneMonth);
                   EXPECT_EQ(s.entrySpacing.get(), EntrySpacing::quarter);
                   EXPECT_EQ(s.backtestCompoundingPeriod.get(), BacktestCompoundingPeriod::quarterly);
                   EXPECT_EQ(s.backtestCompoundingAllocation.get(), BacktestCompoundingAllocation::perCard);
                   EXPECT_EQ(s.backtestCompoundTaxMode.get(), BacktestCompoundTaxMode::businessIncome);
                 }},
        LoadCase{"aggressionAndHoursSnap",
                 {{"trading_backtestCompoundingAggressionPercent", 72},
                  {"trading_tradingHoursStartMinutes", 578},
                  {"trading_tradingHoursEndMinutes", 1439.0}},
                 [](auto& s) {
                   // Aggression snaps to the nearest multiple of 5 and then 72 gives 70. Trading
                   // hours snap to 15 minutes: 578 / 15 is about 38.5, just past the midpoint, so
                   // it goes up to 39 × 15 = 585. An end of 1439 is past the latest allowed minute
                   // and loads as 1200, even though it was stored as a floating-point number.
                   EXPECT_EQ(s.backtestCompoundingAggressionPercent.get(), 70);
                   EXPECT_EQ(s.tradingHoursStartMinutes.get(), 585);
                   EXPECT_EQ(s.tradingHoursEndMinutes.get(), 1200);
                 }},
        LoadCase{"offsetsClampToThirty",
                 {{"trading_rsiUpOffset", 45.0}, {"trading_stoDownOffset", -31}},
                 [](auto& s) {
                   // Offsets stop at 30 in either direction, and the whole number -31 is accepted
                   // for a floating-point setting.
                   EXPECT_EQ(s.rsiUpOffset.get(), 30.0);
                   EXPECT_EQ(s.stoDownOffset.get(), -30.0);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Wrongly typed stored values: each takes the setting's fallback or skips what cannot be used.
INSTANTIATE_TEST_SUITE_P(
    BadInput, LoadRules,
    ::testing::Values(
        LoadCase{"textForANumber",
                 {{"trading_volumeMultiplier", "2.0"},
                  {"trading_longStopLossBase", "abc"},
                  {"trading_rsiUpOffset", "5"}},
                 [](auto& s) {
                   // Numeric-looking text is not parsed for floating-point settings: "2.0" gives
                   // the default 1.2 and "5" gives 0.0, just as "abc" falls back to 13.0.
                   EXPECT_EQ(s.volumeMultiplier.get(), 1.2);
                   EXPECT_EQ(s.longStopLossBase.get(), 13.0);
                   EXPECT_EQ(s.rsiUpOffset.get(), 0.0);
                 }},
        LoadCase{"nonNumericTextForAnInteger",
                 {{"trading_tradeNotionalUSD", "lots"}, {"trading_backtestMonths", "ten years"}},
                 [](auto& s) {
                   EXPECT_EQ(s.tradeNotionalUSD.get(), 1600);
                   EXPECT_EQ(s.backtestMonths.get(), 120);
                 }},
        LoadCase{"fractionalNumberForAnInteger",
                 {{"trading_maxOpenPositionsPerCard", 3.7},
                  {"trading_tradingHoursStartMinutes", 600.5},
                  {"trading_timeExitCandles", 40.9}},
                 [](auto& s) {
                   // Most integers drop their fraction: 3.7 loads as 3 and 40.9 as 40, where
                   // rounding would give 4 and 41. Trading hours are stricter and fall back to the
                   // default instead.
                   EXPECT_EQ(s.maxOpenPositionsPerCard.get(), 3);
                   EXPECT_EQ(s.tradingHoursStartMinutes.get(), 570);  // not a whole number
                   EXPECT_EQ(s.timeExitCandles.get(), 40);
                 }},
        LoadCase{"booleanForANumber",
                 {{"trading_volumeMultiplier", true},
                  {"trading_rsiDownOffset", true},
                  {"trading_tradingHoursEndMinutes", false},
                  {"trading_shortTakeProfitBase", true}},
                 [](auto& s) {
                   // A boolean must not pass as 1 or 0. If it did, the multiplier would load as
                   // 1.0 and the end of trading hours would be clamped from 0 to 240 instead of
                   // taking the default 945.
                   EXPECT_EQ(s.volumeMultiplier.get(), 1.2);
                   EXPECT_EQ(s.rsiDownOffset.get(), 0.0);
                   EXPECT_EQ(s.tradingHoursEndMinutes.get(), 945);
                   EXPECT_EQ(s.shortTakeProfitBase.get(), 13.0);
                 }},
        LoadCase{"hugeNumbers",
                 {{"trading_timeExitCandles", 1e300},
                  {"trading_capitalLimitUSD", 1e300},
                  {"trading_tradingHoursStartMinutes", 1e300},
                  {"trading_tradingHoursEndMinutes", -1e300},
                  {"trading_backtestCompoundingAggressionPercent", -1e300},
                  {"trading_longTakeProfitBase", 1e300}},
                 [](auto& s) {
                   // The conversion saturates, since casting a double this large straight to
                   // int64_t is undefined behaviour in C++. The time exit has no upper clamp on
                   // load, so the saturated value stays visible here, while the capital limit is
                   // cut to its cap.
                   EXPECT_EQ(s.timeExitCandles.get(), std::numeric_limits<int64_t>::max());
                   EXPECT_EQ(s.capitalLimitUSD.get(), 5'000'000);
                   // Huge but finite hours are clamped to the nearer end of the range, 240 to
                   // 1200; infinity, in the next case, gives the default instead.
                   EXPECT_EQ(s.tradingHoursStartMinutes.get(), 1200);
                   EXPECT_EQ(s.tradingHoursEndMinutes.get(), 240);
                   EXPECT_EQ(s.backtestCompoundingAggressionPercent.get(), 50);
                   EXPECT_EQ(s.longTakeProfitBase.get(), 1e300);  // the base has no clamp on load
                 }},
        LoadCase{"nonFiniteNumbersReadAsAbsent",
                 {{"trading_longStopLossBase", kNaN},
                  {"trading_stopLossBase", 9.5},
                  {"trading_shortTakeProfitBase", kInf},
                  {"trading_volumeMultiplier", kNaN},
                  {"trading_stoUpOffset", -kInf},
                  {"trading_tradingHoursStartMinutes", kInf},
                  {"trading_tradeNotionalUSD", kNaN}},
                 [](auto& s) {
                   // Because NaN counts as absent, the long stop loss goes on to the older key and
                   // finds 9.5. The infinite take profit has no such key stored and ends at 13.0.
                   EXPECT_EQ(s.longStopLossBase.get(), 9.5);
                   EXPECT_EQ(s.shortTakeProfitBase.get(), 13.0);
                   EXPECT_EQ(s.volumeMultiplier.get(), 1.2);
                   EXPECT_EQ(s.stoUpOffset.get(), 0.0);
                   EXPECT_EQ(s.tradingHoursStartMinutes.get(), 570);
                   EXPECT_EQ(s.tradeNotionalUSD.get(), 1600);
                 }},
        LoadCase{"patternsWithATextMember",
                 {{"trading_enabledPatterns", json({1, 999, "5"})}},
                 [](auto& s) { EXPECT_EQ(s.enabledPatterns.get(), TradingSettingsStore::proPatternIDs()); }},
        LoadCase{"patternsWithFractionsOrHugeNumbers",
                 {{"trading_enabledPatterns", json({101, 5.5})}},
                 [](auto& s) { EXPECT_EQ(s.enabledPatterns.get(), TradingSettingsStore::proPatternIDs()); }},
        LoadCase{"patternsNotAList",
                 {{"trading_enabledPatterns", 5}, {"trading_enabledGranularities", "5m"}},
                 [](auto& s) {
                   // A lone value is not treated as a list of one: neither the number 5 nor the
                   // text "5m" is taken, although both would be valid members.
                   EXPECT_EQ(s.enabledPatterns.get(), TradingSettingsStore::proPatternIDs());
                   EXPECT_EQ(s.enabledGranularities.get(),
                             TradingSettingsStore::defaultEnabledGranularities());
                 }},
        LoadCase{"granularitiesWithANumber",
                 {{"trading_enabledGranularities", json({"5m", 3})}},
                 [](auto& s) {
                   // One member of the wrong type discards the whole list, including the valid
                   // "5m". This is stricter than an unknown text, which is merely dropped.
                   EXPECT_EQ(s.enabledGranularities.get(),
                             TradingSettingsStore::defaultEnabledGranularities());
                 }},
        LoadCase{"numberForAnEnumeration",
                 {{"trading_entrySpacing", 2}, {"trading_backtestCompoundTaxMode", true}},
                 [](auto& s) {
                   // The number 2 is not read as an enumerator's position; enumerations load from
                   // their texts only.
                   EXPECT_EQ(s.entrySpacing.get(), EntrySpacing::week);
                   EXPECT_EQ(s.backtestCompoundTaxMode.get(), BacktestCompoundTaxMode::off);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, AssignmentIsCorrectedThenWrittenOnce) {
  seedExistingStore();
  auto& s = makeStore();
  std::vector<int64_t> seen;
  // Records every value the setting passes through, so the test can tell the raw assignment from
  // its correction.
  auto sub = s.capitalLimitUSD.subscribe([&](const int64_t& v) { seen.push_back(v); });
  prefs.forgetWrites();
  s.capitalLimitUSD.set(999);
  // Subscribers see the raw 999 first and the corrected 1000 after it, so an observer must cope
  // with a value outside the range. Only the corrected value reaches preferences. Loading differs:
  // a stored 999 gives the default 50,000, not the minimum.
  EXPECT_EQ(seen, (std::vector<int64_t>{999, 1000}));
  EXPECT_EQ(prefs.writesOf("trading_capitalLimitUSD"), std::vector<json>{json(1000)});

  s.timeExitCandles.set(500);
  EXPECT_EQ(s.timeExitCandles.get(), 200);
  EXPECT_EQ(prefs.writesOf("trading_timeExitCandles"), std::vector<json>{json(200)});

  s.minimumHold.set(MinimumHold::oneWeek);
  EXPECT_EQ(prefs.writesOf("trading_minimumHold"), std::vector<json>{json("oneWeek")});
  s.allowShorts.set(false);
  // Writing does not depend on a change of value, so two equal assignments leave two records.
  s.allowShorts.set(false);  // unchanged, still written
  EXPECT_EQ(prefs.writesOf("trading_allowShorts").size(), 2u);
}

TEST_F(SettingsStoreTest, CorrectionsOfSingleAssignments) {
  seedExistingStore();
  auto& s = makeStore();
  struct Case {
    // A reference to the store's own setting, so assigning through the table runs that setting's
    // correction and write. The store must outlive the table.
    Setting<int64_t>& setting;
    int64_t assigned, stored;
  };
  // Snapping goes to the nearest step: 72 gives 70 but 73 gives 75, and 577 gives 570 but 578
  // gives 585. Values past a limit move to that limit, as 60 does to 240. Hold expiry is the
  // exception: the unsupported 7 becomes 0 rather than the nearest accepted number.
  const Case cases[] = {
      {s.backtestCompoundingAggressionPercent, 72, 70},
      {s.backtestCompoundingAggressionPercent, 73, 75},
      {s.backtestCompoundingAggressionPercent, 0, 50},
      {s.backtestCompoundingAggressionPercent, 101, 100},
      {s.tradingHoursStartMinutes, 577, 570},
      {s.tradingHoursStartMinutes, 578, 585},
      {s.tradingHoursStartMinutes, 60, 240},
      {s.tradingHoursEndMinutes, 1439, 1200},
      {s.holdExpiryMonths, 12, 12},
      {s.holdExpiryMonths, 7, 0},
      {s.maxOpenPositionsPerCard, 0, 1},
      {s.perCardBankrollUSD, 1'000'000, 250'000},
      {s.backtestMonths, 6, 12},
      {s.scaleInStepPercent, -5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.key() + " " + std::to_string(c.assigned));
    // Several rows share one setting, so earlier writes must be cleared before the exact list of
    // writes is compared.
    prefs.forgetWrites();
    c.setting.set(c.assigned);
    EXPECT_EQ(c.setting.get(), c.stored);
    // One record is expected even where nothing needs correcting, as with a hold expiry of 12, and
    // the raw value must not show up beside the corrected one.
    EXPECT_EQ(prefs.writesOf(c.setting.key()), std::vector<json>{json(c.stored)});
  }
}

TEST_F(SettingsStoreTest, NonFiniteAssignmentEndsOnANumber) {
  seedExistingStore();
  auto& s = makeStore();
  prefs.forgetWrites();
  s.longStopLossBase.set(std::numeric_limits<double>::quiet_NaN());
  // NaN has no nearest limit, so the setting returns to its default. Infinity does have one, which
  // is why the multiplier below ends at its maximum of 3.0.
  EXPECT_EQ(s.longStopLossBase.get(), 13.0);
  s.volumeMultiplier.set(std::numeric_limits<double>::infinity());
  EXPECT_EQ(s.volumeMultiplier.get(), 3.0);
  s.rsiUpOffset.set(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(s.rsiUpOffset.get(), 0.0);
  // The list holds 13.0 alone, which shows that NaN itself was not written first.
  EXPECT_EQ(prefs.writesOf("trading_longStopLossBase"), std::vector<json>{json(13.0)});
}

TEST_F(SettingsStoreTest, BulkAssignmentsAndSetAssignmentsWriteNothing) {
  seedExistingStore();
  auto& s = makeStore();
  prefs.forgetWrites();
  // The flag switches off correction as well as writing: 500 stays in memory, where a normal
  // assignment would give 200. It must be reset by hand, or later assignments would skip both too.
  s.isBulkApplying = true;
  s.timeExitCandles.set(500);
  s.isBulkApplying = false;
  EXPECT_EQ(s.timeExitCandles.get(), 500);
  // The flag is already off here, so the missing writes come from the set settings themselves.
  // They reach preferences through persistAll, not through assignment.
  s.enabledGranularities.set({"1h"});
  s.enabledPatterns.set({101});
  EXPECT_TRUE(prefs.writes.empty());
  EXPECT_EQ(prefs.persistedWrites, 0);
}

TEST_F(SettingsStoreTest, ReloadNotifiesEverySettingAndWritesNothing) {
  seedExistingStore();
  auto& s = makeStore();
  // Changing the map directly imitates a change made outside the store, which the store does not
  // see until it reloads.
  prefs.values["trading_timeExitCandles"] = 500;
  prefs.values["trading_enabledGranularities"] = json({"1h"});
  prefs.forgetWrites();
  int notified = 0;
  auto a = s.timeExitCandles.subscribe([&](auto&) { ++notified; });
  // The stored months are untouched, yet this subscriber must be called too: reloading notifies
  // even when the value is the same. The flag has to be set during the call, since it is what
  // keeps the reload from writing.
  auto b = s.backtestMonths.subscribe([&](auto&) {
    EXPECT_TRUE(s.isBulkApplying);
    ++notified;
  });
  s.reloadFromDefaults();
  EXPECT_EQ(notified, 2);
  // Reloading follows the loading rules, so 500 is not cut to 200.
  EXPECT_EQ(s.timeExitCandles.get(), 500);
  EXPECT_EQ(s.orderedEnabledGranularities(), std::vector<std::string>{"1h"});
  EXPECT_FALSE(s.isBulkApplying);
  EXPECT_EQ(prefs.persistedWrites, 0);
}

TEST_F(SettingsStoreTest, OrderedEnabledGranularitiesRunCoarsestFirst) {
  auto& s = makeStore();
  s.enabledGranularities.set({"3m", "1h", "15m", "2h"});
  // The unknown "2h" is left out because the result contains only texts found in granularityOrder.
  EXPECT_EQ(s.orderedEnabledGranularities(), (std::vector<std::string>{"1h", "15m", "3m"}));
  // An empty set assigned at run time stays empty, whereas a stored list with nothing known in it
  // loads the default set.
  s.enabledGranularities.set({});
  EXPECT_TRUE(s.orderedEnabledGranularities().empty());
  EXPECT_EQ(TradingSettingsStore::granularityOrder(),
            (std::vector<std::string>{"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"}));
}

// The series queue reads while the main thread assigns: every read is one whole value.
TEST_F(SettingsStoreTest, WorkerReadsSeeWholeValuesDuringAssignments) {
  auto& s = makeStore();
  // Two sets with no member in common and different sizes, so a half-replaced value would match
  // neither.
  const GranularitySet a{"1h", "5m"}, b{"3m", "10m", "15m", "30m"};
  s.isBulkApplying = true;  // keep the assignments in memory
  // Both settings get an expected value before the reader starts; otherwise its first reads could
  // see the first-run defaults and count them as bad.
  s.enabledGranularities.set(a);
  s.volumeMultiplier.set(0.5);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      // Holding the pointer makes both comparisons look at the same set, even if the main thread
      // assigns another one in between.
      const auto set = s.enabledGranularities.pointer();
      if (*set != a && *set != b) ++bad;
      // The number is checked apart from the set, because the two assignments are separate and a
      // reader may see the new set with the old multiplier.
      const double m = s.volumeMultiplier.get();
      if (m != 0.5 && m != 2.5) ++bad;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Even passes store b with 2.5 and odd passes a with 0.5, so each pass changes both settings.
    s.enabledGranularities.set(i % 2 ? a : b);
    s.volumeMultiplier.set(i % 2 ? 0.5 : 2.5);
  }
  s.isBulkApplying = false;
  done = true;
  // Joining comes before the count is read, so the last check is included, and before the locals
  // captured by reference go out of scope.
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace brevants::testing
