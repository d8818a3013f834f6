/*
 * Checks the rules derived from the trading settings: the one-line mode summary, entry spacing,
 * minimum hold, capital caps, trade size and the scale-in multiplier. The summary tests work on
 * stores made by their fixture, while the capital tests change process-wide stores and flags that
 * TearDown resets. The calendar tests install a fixed local time zone first and remove it
 * afterwards, because their results depend on local dates. Expected strings are compared whole, so
 * a change in wording, order or separators fails here.
 */
#include "backtest/BacktestCompoundingState.h"
#include "platform/Calendar.h"
#include "platform/Console.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsTestSupport.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/BrokerAccountSnapshotStore.h"
#include "trading/DeployedCapitalStore.h"

namespace brevants::testing {
namespace {

TEST_F(SettingsStoreTest, ModeSummaryOfTheAlertDefaults) {
  EXPECT_EQ(makeStore().modeSummary(),
            "Longs only · hold until profit · max 2 open/card · $1600/trade · cap ~$50k · vol > 1.2×SMA20 · "
            "patterns all pro 5–21");
}

// With this preset the summary switches to the bracket form, which lists the stop-loss and
// take-profit levels. The bankroll of 25050 prints as "~$25k", so the cap is shown in rounded
// thousands.
TEST_F(SettingsStoreTest, ModeSummaryOfThePresetInBracketForm) {
  auto& s = makeStore();
  s.apply(TradingSettingsSnapshot::preset(MinimumHold::twoWeeks, 25050));
  EXPECT_EQ(s.modeSummary(),
            "Bracket SL/TP · longs only · L SL 13.00 / TP 32.00 · no SL for 2 weeks · max 2 open/card · "
            "$1000/trade · scale-in +25% · entries ≥2 weeks apart · cap ~$25k · Monthly compound · shared · "
            "CG ~23% · vol > 1.2×SMA20 · hours 9:30–15:45 ET · patterns all pro 5–21");
}

// Switches the optional parts on or off together to fix their order. Allowing shorts adds the S
// levels, and turning off the volume filter and trading hours removes their parts altogether.
TEST_F(SettingsStoreTest, ModeSummaryOptionalParts) {
  auto& s = makeStore();
  auto x = TradingSettingsSnapshot::preset(MinimumHold::off, 100000);
  x.maxOpenPositionsPerCard = 1;
  x.allowShorts = true;
  x.timeBasedExitEnabled = true;
  x.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
  x.backtestCompoundingAggressionPercent = 95;
  x.backtestCompoundTaxMode = BacktestCompoundTaxMode::businessIncome;
  x.restrictToBrokerCashEnabled = true;
  x.volumeFilterEnabled = false;
  x.tradingHoursEnabled = false;
  // Consecutive numbers collapse into a range, so 5, 6, 7 and 10 print as "5–7, 10", while 101 and
  // 104 are printed by name after them.
  x.enabledPatterns = {5, 6, 7, 10, 101, 104};
  s.apply(x);
  EXPECT_EQ(s.modeSummary(),
            "Bracket SL/TP · long + short · L SL 13.00 / TP 32.00 · S SL 8.00 / TP 16.00 · time exit 30c · "
            "max 1 open/card · $1000/trade · cap ~$100k · IBKR cash floor · Monthly compound · per-card · "
            "reinvest 95% · biz ~46% · patterns pro 5–7, 10 · hammer+harami");

  // The hold form never prints the bankroll outside the backtesting edition.
  x = TradingSettingsSnapshot::alertEditionDefault();
  x.allowShorts = true;
  x.perCardBankrollEnabled = true;
  x.capitalLimitEnabled = false;
  x.minimumHold = MinimumHold::oneDay;
  x.entrySpacing = EntrySpacing::month;
  x.scaleInStepPercent = 10;
  s.apply(x);
  EXPECT_EQ(
      s.modeSummary(),
      "Hold until profit · no stop-loss · max 2 open/card · $1600/trade · scale-in +10% · entries ≥1 month "
      "apart · no exits for 1 day · vol > 1.2×SMA20 · patterns all pro 5–21");
}

// A week is a calendar week, whereas two weeks is an exact number of seconds, and months and
// quarters are counted on the calendar. In each case the entry is allowed again at the very end of
// the window.
TEST(EntrySpacingRules, WeeksRunMondayToSundayAndWindowsAreExact) {
  TimeZone::installLocal("America/Chicago");
  const auto local = TimeZone::local();
  // 2026-01-11 is a Sunday.
  EXPECT_FALSE(entrySpacingBlocksEntry(EntrySpacing::week, local.date(2026, 1, 11, 23),
                                       local.date(2026, 1, 12, 9, 30)));
  // Monday to the following Sunday evening is more than six days, yet still the same week, so it
  // is blocked.
  EXPECT_TRUE(entrySpacingBlocksEntry(EntrySpacing::week, local.date(2026, 1, 12, 9, 30),
                                      local.date(2026, 1, 18, 22)));
  const Date last = local.date(2026, 1, 12, 9, 30);
  // 14 × 86,400 = 1,209,600 seconds: exactly that much later is free, one second less is blocked.
  EXPECT_FALSE(entrySpacingBlocksEntry(EntrySpacing::twoWeeks, last, last.adding(1'209'600)));
  EXPECT_TRUE(entrySpacingBlocksEntry(EntrySpacing::twoWeeks, last, last.adding(1'209'599)));
  EXPECT_TRUE(entrySpacingBlocksEntry(EntrySpacing::month, last, local.date(2026, 2, 12, 9, 29)));
  // Chicago moves to summer time in between, so 9:30 on April 12 comes an hour short of 90 full
  // days. The window must therefore follow the local calendar and not a fixed length.
  EXPECT_FALSE(entrySpacingBlocksEntry(EntrySpacing::quarter, last, local.date(2026, 4, 12, 9, 30)));
  TimeZone::installLocal(std::nullopt);
}

TEST(MinimumHoldRules, EndDatesAndExplanations) {
  TimeZone::installLocal("America/New_York");
  const auto local = TimeZone::local();
  const Date jan31 = local.date(2026, 1, 31, 10);
  // February has no 31st, so the end date falls back to the month's last day at the same time of
  // day.
  EXPECT_EQ(minimumHoldEndDate(MinimumHold::oneMonth, jan31), local.date(2026, 2, 28, 10));
  // Holds given in days add fixed seconds: 2 × 86,400 = 172,800.
  EXPECT_EQ(minimumHoldEndDate(MinimumHold::twoDays, jan31), jan31.adding(172'800));
  EXPECT_EQ(minimumHoldEndDate(MinimumHold::off, jan31), std::nullopt);
  // A date that is not a number gives no end date instead of a meaningless one.
  EXPECT_EQ(minimumHoldEndDate(MinimumHold::oneMonth, Date::fromEpoch(std::nan(""))), std::nullopt);
  TimeZone::installLocal(std::nullopt);
  EXPECT_EQ(minimumHoldExplanation(MinimumHold::off), "Exits as soon as stop-loss or take-profit is hit.");
  EXPECT_EQ(
      minimumHoldExplanation(MinimumHold::twoWeeks),
      "Nothing is sold for the first 2 weeks after entry — not even at the stop-loss. Afterwards normal "
      "exits resume; if price is already past a level, the trade exits at that bar's open.");
}

// Positive multiples of 12 turn into years, so 24 gives "2Y", while 18 stays in months. Zero and
// negative values divide by 12 as well but keep the month form.
TEST(SettingsRules, HoldMonthsLabel) {
  EXPECT_EQ(holdMonthsLabel(6), "6M");
  EXPECT_EQ(holdMonthsLabel(18), "18M");
  EXPECT_EQ(holdMonthsLabel(24), "2Y");
  EXPECT_EQ(holdMonthsLabel(120), "10Y");
  EXPECT_EQ(holdMonthsLabel(12), "1Y");
  EXPECT_EQ(holdMonthsLabel(0), "0M");
  EXPECT_EQ(holdMonthsLabel(-12), "-12M");
}

// The free rules read the shared store and the shared capital stores; each test leaves them as
// it found them.
class SharedCapitalRules : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().apply(TradingSettingsSnapshot::alertEditionDefault());
    BrokerAccountSnapshotStore::shared();
    DeployedCapitalStore::shared();
  }
  // Undoes everything the tests here can leave behind, including the deployed amount of the single
  // card they use. The replay flag is cleared too, in case a test ends before clearing it itself.
  void TearDown() override {
    settings().apply(TradingSettingsSnapshot::alertEditionDefault());
    BrokerAccountSnapshotStore::shared().setSnapshot(std::nullopt);
    DeployedCapitalStore::shared().setDeployed("AAPL_5m", 0);
    BacktestCompoundingState::shared().setRunActive(false);
    isReplayingCardBacktest = false;
  }
  static TradingSettingsStore& settings() { return TradingSettingsStore::shared(); }
  // Starts from the current snapshot, so that just the two cap switches change and the other
  // settings survive.
  static void setFlags(bool capOn, bool brokerOn) {
    auto x = settings().snapshot();
    x.capitalLimitEnabled = capOn;
    x.restrictToBrokerCashEnabled = brokerOn;
    settings().apply(x);
  }
  // The default time is evaluated at each call, so a snapshot counts as fresh unless the caller
  // passes an older date.
  static void holdCash(double cash, Date fetchedAt = now()) {
    BrokerAccountSnapshot snapshot;
    snapshot.fetchedAt = fetchedAt;
    snapshot.moneyLeft = cash;
    snapshot.openPositionCount = 1;
    BrokerAccountSnapshotStore::shared().setSnapshot(snapshot);
  }
};

// The two ways of asking differ here: the store reports no cap at all, while the free function
// falls back to the configured amount.
TEST_F(SharedCapitalRules, NoLimitSwitchedOnMeansNoCap) {
  setFlags(false, false);
  EXPECT_EQ(settings().effectiveLiveCapitalCap(0), std::nullopt);
  EXPECT_EQ(settings().capitalCapDescription(0), "none");
  EXPECT_FALSE(isCapitalCapActive());
  EXPECT_EQ(currentCapitalCapUSD(), 50000);  // the setting when no cap applies
}

// Without a snapshot the broker limit drops out instead of counting as zero cash, which would
// block all trading.
TEST_F(SharedCapitalRules, BrokerCashWithoutSnapshotLeavesTheSettingsCap) {
  setFlags(true, true);
  EXPECT_EQ(settings().effectiveLiveCapitalCap(0), 50000);
  EXPECT_EQ(settings().capitalCapDescription(0), "cap $50000 · settings $50000 / IBKR cash (no snapshot)");
}

// Money already deployed counts towards the cap, because the broker's cash figure no longer
// contains it.
TEST_F(SharedCapitalRules, DeployedPlusUsableCashRoundsHalfAwayFromZero) {
  setFlags(false, true);
  holdCash(2000.25);
  // 1000.25 + 2000.25 = 3000.50, which rounds up to 3001; rounding half to even would give 3000.
  EXPECT_EQ(settings().effectiveLiveCapitalCap(1000.25), 3001);
  EXPECT_EQ(settings().capitalCapDescription(1000.25), "cap $3001 · IBKR cash $2000");
  // The free function takes no deployed amount and reads it from the shared store, so it must be
  // set there first.
  DeployedCapitalStore::shared().setDeployed("AAPL_5m", 1000.25);
  EXPECT_EQ(currentCapitalCapUSD(), 3001);
  setFlags(true, true);
  EXPECT_EQ(currentCapitalCapUSD(), 3001);  // the smaller of the two
}

TEST_F(SharedCapitalRules, StaleAndUnusableSnapshotsAreNamed) {
  setFlags(true, true);
  // 7201 seconds is one second over two hours, and a snapshot that old no longer limits the cap.
  holdCash(5000, now().adding(-7201));
  EXPECT_EQ(settings().capitalCapDescription(0),
            "cap $50000 · settings $50000 / IBKR cash (stale — ignored)");
  // Negative cash is ignored like a stale snapshot, but the description gives a different reason.
  holdCash(-5);
  EXPECT_EQ(settings().capitalCapDescription(0),
            "cap $50000 · settings $50000 / IBKR cash (unusable — ignored)");
}

// The compounded figures apply when two things hold: the calling thread is marked as replaying and
// a compounding period is set. The test takes away one condition at a time.
TEST_F(SharedCapitalRules, CompoundingReplayUsesTheCompoundingFigures) {
  auto& state = BacktestCompoundingState::shared();
  state.resetForRun();  // cap 50000, notional 1600 from the settings
  // The step adds 30,000 to the cap, giving 80,000, and 600 to the trade size, giving 2,200.
  state.applyCompoundStep(nullptr, 50, Date::fromEpoch(1.7e9), 30000, 30000, 0, 0);  // notional + 600
  auto x = settings().snapshot();
  x.backtestCompoundingPeriod = BacktestCompoundingPeriod::quarterly;
  settings().apply(x);
  EXPECT_EQ(effectiveTradeNotionalUSD(), 1600.0);  // not replaying
  {
    // Another thread's replay decides nothing here.
    isReplayingCardBacktest = true;
    EXPECT_EQ(effectiveTradeNotionalUSD(), 1600.0);
    EXPECT_EQ(currentCapitalCapUSD(), 50000);
    isReplayingCardBacktest = false;
  }
  // The mark belongs to this thread and lasts until the end of the test, unlike the flag above,
  // which alone changes nothing.
  ReplayingThreadMark replaying;
  EXPECT_EQ(currentCapitalCapUSD(), 80000);
  EXPECT_EQ(effectiveTradeNotionalUSD(), 2200.0);
  // With compounding off, the settings' figures return although the thread is still marked and the
  // state still holds the step.
  x.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
  settings().apply(x);
  EXPECT_EQ(currentCapitalCapUSD(), 50000);
  EXPECT_EQ(effectiveTradeNotionalUSD(), 1600.0);
}

TEST_F(SharedCapitalRules, ScaleInMultiplierAndOptionsSwitch) {
  auto x = settings().snapshot();
  x.scaleInStepPercent = 25;
  settings().apply(x);
  // Steps compound: 1.25 × 1.25 = 1.5625 for the second add-on, and index 0, the first entry,
  // stays at 1.
  EXPECT_DOUBLE_EQ(scaleInMultiplier(2), 1.5625);
  EXPECT_EQ(scaleInMultiplier(0), 1.0);
  x.scaleInStepPercent = 0;
  settings().apply(x);
  EXPECT_EQ(scaleInMultiplier(2), 1.0);
  EXPECT_FALSE(isOptionsModeEnabled());  // never in this product
}

// A cloud merge that changed a "trading_" key makes the shared store read the preferences again.
TEST_F(SharedCapitalRules, PreferencesManagerReloadsTheSharedStore) {
  ScopedPreferences scoped({{"trading_holdUntilProfit", false}, {"trading_timeExitCandles", 77}});
  // Names one changed key, yet holdUntilProfit changes as well, which shows that the whole store
  // is read again and not just the listed key.
  UserDefaultsManager::shared().reloadStores({"trading_timeExitCandles"});
  EXPECT_EQ(settings().timeExitCandles.get(), 77);
  EXPECT_FALSE(settings().holdUntilProfit.get());
}

}  // namespace
}  // namespace brevants::testing
