/*
 * Checks how a backtest's capital limit and trade notional move when realized P/L is compounded at
 * period ends, and what year-end tax, withdrawals, rounding, clamps and bad input do to them. A
 * typical test sets the settings through the fixture, calls resetForRun to start from them, then
 * feeds candles. The first candle only marks the active period; a candle in a later period closes
 * the earlier one and books the P/L gained since the last close. Some tests call applyCompoundStep
 * or applyYearEndTax directly to pin down a single amount. Period keys and access from several
 * threads are covered at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "BacktestTestSupport.h"
#include "backtest/BacktestCompoundingState.h"
#include "backtest/CompoundingPeriod.h"
#include "backtest/DistantDates.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using Period = BacktestCompoundingPeriod;
using Tax = BacktestCompoundTaxMode;

class CompoundingTest : public testing::BacktestSettingsTest {
 protected:
  void SetUp() override {
    BacktestSettingsTest::SetUp();
    configure(Period::monthly, Tax::off, 100);
  }
  // Sets all five fields on each call, so an omitted cap or notional goes back to 50000 or 1600,
  // the base of most expected values below. The allocation is not touched, and a new starting cap
  // needs resetForRun afterwards to become the run's own.
  void configure(Period period, Tax tax, int64_t aggression, int64_t cap = 50000, int64_t notional = 1600) {
    change([&](TradingSettingsSnapshot& x) {
      x.backtestCompoundingPeriod = period;
      x.backtestCompoundTaxMode = tax;
      x.backtestCompoundingAggressionPercent = aggression;
      x.capitalLimitUSD = cap;
      x.tradeNotionalUSD = notional;
    });
  }
  // One candle per call, with the card's realized P/L so far.
  void candle(Date at, double realized, int64_t symbols = 4) {
    // `realized` is a running total, not the gain of this candle: 1000 followed by 700 in the next
    // period books a loss of 300.
    state.recordRealizedPnL(at, symbols, realized);
  }

  // Built before SetUp runs, so it first sees the settings as they are before configure. It is
  // given their address, which lets a later configure take effect without building the state
  // again.
  BacktestCompoundingState state{&settings()};
};

TEST_F(CompoundingTest, FirstCandleOnlyRecordsThePeriodAndOneMonthRecordsNoStep) {
  state.resetForRun();
  candle(utc(2024, 1, 2, 15), 0);
  EXPECT_EQ(state.cardActivePeriodKey(), "2024-01");
  candle(utc(2024, 1, 15), 700);
  // The last minute of January UTC must still count as January, while other tests open a new
  // period at 00:00 UTC on the first. The expected numbers therefore depend on periods being cut
  // at UTC midnight.
  candle(utc(2024, 1, 31, 23, 59), 900);
  EXPECT_EQ(state.compoundStepCount(), 0);
  EXPECT_EQ(state.capitalLimitUSD(), 50000);
  EXPECT_EQ(state.capSteps().size(), 1u);  // the seed only
  // The seed is dated before any candle so that a look-up for a time ahead of the first real step
  // still finds the starting cap.
  EXPECT_EQ(state.capSteps()[0].timestamp, kDistantPast);
}

TEST_F(CompoundingTest, MonthlyAggressionEightyReinvestsEightHundredOfAThousand) {
  configure(Period::monthly, Tax::off, 80);
  state.resetForRun();
  candle(utc(2024, 1, 2), 0);
  // A candle inside the period books nothing. Its 400 is already contained in the 1000 that the
  // February candle brings, so adding both would count it twice.
  candle(utc(2024, 1, 20), 400);
  const Date february = utc(2024, 2, 1, 14, 30);
  candle(february, 1000);
  ASSERT_EQ(state.compoundStepCount(), 1);
  const CompoundCapStep step = state.capSteps().back();
  // After the time come the new cap, the new notional, profit reinvested, the after-tax amount
  // that moved the cap, tax and cash withdrawn. Here 80 % of 1000 gives 800, and the other 200 is
  // withdrawn.
  EXPECT_EQ(step, (CompoundCapStep{february, 50800, 1800, 800, 800, 0, 200}));
  EXPECT_EQ(state.capitalLimitUSD(), 50800);
  EXPECT_EQ(state.tradeNotionalUSD(), 1800);  // 800 over 4 symbols
  EXPECT_DOUBLE_EQ(state.totalCashWithdrawn(), 200);
  // The total at the close becomes the baseline for the next period, so February will count only
  // what goes beyond 1000.
  EXPECT_DOUBLE_EQ(state.cardRealizedAtLastPeriodEnd(), 1000);
  EXPECT_EQ(state.cardActivePeriodKey(), "2024-02");
}

TEST_F(CompoundingTest, PeriodResultsTable) {
  struct Case {
    const char* name;
    int64_t aggression;
    double periodPnL;
    int64_t cap, notional, steps;
    double withdrawn, yearNet;
  };
  // Aggression scales profits only: 80 % of a 300 loss still takes the full 300 off the cap and
  // 300 / 4 = 75 off the notional. In the third row 0.4 * 0.8 = 0.32 rounds to 0, so no step is
  // stored, yet the withdrawn 0.08 and the year's 0.4 are still counted. Halves round away from
  // zero, so -2.5 moves the cap by -3.
  const Case cases[] = {
      {"whole profit at 100 %", 100, 1000, 51000, 1850, 1, 0, 1000},
      {"loss applied whole", 80, -300, 49700, 1525, 1, 0, -300},
      {"rounds to nothing: no step", 80, 0.4, 50000, 1600, 0, 0.08, 0.4},
      {"half a dollar rounds up", 100, 0.5, 50001, 1600, 1, 0, 0.5},
      {"minus half rounds away", 100, -2.5, 49997, 1599, 1, 0, -2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure(Period::monthly, Tax::off, c.aggression);
    // Puts the cap, the step count and the running totals back to their start; without it each row
    // would build on the row before.
    state.resetForRun();
    candle(utc(2024, 5, 1), 0);
    candle(utc(2024, 6, 3), c.periodPnL);
    EXPECT_EQ(state.capitalLimitUSD(), c.cap);
    EXPECT_EQ(state.tradeNotionalUSD(), c.notional);
    EXPECT_EQ(state.compoundStepCount(), c.steps);
    EXPECT_NEAR(state.totalCashWithdrawn(), c.withdrawn, 1e-9);
    EXPECT_NEAR(state.calendarYearNetPretax(), c.yearNet, 1e-9);
  }
}

TEST_F(CompoundingTest, ClampsAreInclusive) {
  struct Case {
    int64_t cap, notional;
    double pnl;
    int64_t symbols, expectCap, expectNotional;
  };
  // The cap is held within 1000 to 5,000,000 and the notional within 100 to 25,000, each on its
  // own. With one symbol the whole P/L goes to the notional too: in the first row 1200 - 900 = 300
  // is raised to 1000, while 1600 - 900 = 700 stands.
  const Case cases[] = {
      {1200, 1600, -900, 1, 1000, 700},             // cap floor
      {4'999'000, 1600, 5000, 1, 5'000'000, 6600},  // cap ceiling
      {50000, 300, -900, 1, 49100, 100},            // notional floor
      {50000, 24'000, 2000, 1, 52000, 25'000},      // notional ceiling
      {1000, 100, -50000, 1, 1000, 100},            // both floors at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pnl);
    configure(Period::monthly, Tax::off, 100, c.cap, c.notional);
    state.resetForRun();
    candle(utc(2024, 1, 10), 0, c.symbols);
    candle(utc(2024, 2, 10), c.pnl, c.symbols);
    EXPECT_EQ(state.capitalLimitUSD(), c.expectCap);
    EXPECT_EQ(state.tradeNotionalUSD(), c.expectNotional);
    // The stored step must carry the clamped cap, since look-ups by time answer from the steps.
    EXPECT_EQ(state.capSteps().back().capitalLimitUSD, c.expectCap);
  }
}

// A run across a year end: the finished year's tax is booked at the candle that ends the first
// period of the new year with P/L, just before that period's own step.
TEST_F(CompoundingTest, YearEndTaxAcrossTheYearTable) {
  struct Case {
    Period period;
    Tax tax;
    Date yearEnd;     // the candle that ends the first period of the new year
    double taxTaken;  // as booked
    int64_t capAfter;
    size_t steps;
  };
  // The first period of 2025 is January for monthly runs and Q1 for quarterly ones, so it closes
  // at the first candle of February or of April.
  const Date jan = utc(2025, 2, 3), q1 = utc(2025, 4, 1, 13, 30);
  // 2024 nets 10000, of which business income takes 46 % (4600) and capital gains 23 % (2300). The
  // step count includes the seed: one seed and three period steps make 4, and a tax step makes 5.
  const Case cases[] = {
      {Period::monthly, Tax::businessIncome, jan, 4600, 50000 + 10000 - 4600 + 100, 5},
      {Period::monthly, Tax::capitalGains, jan, 2300, 50000 + 10000 - 2300 + 100, 5},
      {Period::monthly, Tax::off, jan, 0, 50000 + 10000 + 100, 4},
      {Period::quarterly, Tax::businessIncome, q1, 4600, 50000 + 10000 - 4600 + 100, 5},
      {Period::quarterly, Tax::capitalGains, q1, 2300, 50000 + 10000 - 2300 + 100, 5},
      {Period::quarterly, Tax::off, q1, 0, 50000 + 10000 + 100, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << rawValue(c.period) << " " << rawValue(c.tax));
    configure(c.period, c.tax, 100);
    state.resetForRun();
    const bool monthly = c.period == Period::monthly;
    candle(utc(2024, monthly ? 11 : 7, 1), 0);
    candle(utc(2024, monthly ? 12 : 10, 2), 6000);  // +6000 in 2024
    // This candle lies in 2025 but closes a period of 2024, so its 4000 belongs to 2024 and the
    // tax is not due yet. Booking the tax here would miss that 4000.
    candle(utc(2025, 1, 2), 10000);                 // +4000 in 2024
    candle(monthly ? jan : q1, 10100);              // +100 in 2025, after the tax
    const auto steps = state.capSteps();            // the seed first
    ASSERT_EQ(steps.size(), c.steps);
    EXPECT_NEAR(state.totalTaxPaid(), c.taxTaken, 1e-9);
    EXPECT_EQ(state.capitalLimitUSD(), c.capAfter);
    if (c.taxTaken > 0) {
      // The tax step sits just before the closing period's own step, and both carry the same time
      // stamp, so only their stored order tells them apart.
      const CompoundCapStep& taxStep = steps[steps.size() - 2];
      EXPECT_EQ(taxStep.timestamp, c.yearEnd);
      EXPECT_EQ(taxStep.taxPaidUSD, static_cast<int64_t>(c.taxTaken));
      EXPECT_EQ(taxStep.afterTaxReinvestedUSD, -static_cast<int64_t>(c.taxTaken));
      EXPECT_EQ(taxStep.profitReinvestedUSD, 0);
      EXPECT_EQ(steps.back().timestamp, c.yearEnd);  // the period's own step follows
    }
    EXPECT_EQ(state.activeCalendarYear(), 2025);
    // The rows with tax off expect 100 as well: the yearly net starts again with the new year
    // whether or not tax is taken.
    EXPECT_DOUBLE_EQ(state.calendarYearNetPretax(), 100);
  }
}

TEST_F(CompoundingTest, BusinessIncomeTaxShiftsCapAndNotionalPerSymbol) {
  configure(Period::monthly, Tax::businessIncome, 100);
  state.resetForRun();
  // Returns the tax it took, and works here without any candle having been fed.
  EXPECT_DOUBLE_EQ(state.applyYearEndTax(utc(2025, 1, 5), 7, 10000), 4600);
  EXPECT_EQ(state.capitalLimitUSD(), 45400);
  EXPECT_EQ(state.tradeNotionalUSD(), 1600 - 657);  // 4600 / 7 = 657.1
  EXPECT_EQ(state.capSteps().back(), (CompoundCapStep{utc(2025, 1, 5), 45400, 943, 0, -4600, 4600, 0}));
  EXPECT_DOUBLE_EQ(state.totalTaxPaid(), 4600);
}

TEST_F(CompoundingTest, SmallOrNegativeYearTakesNoTaxYetStartsTheYearAfresh) {
  configure(Period::monthly, Tax::capitalGains, 100);
  state.resetForRun();
  // The return value is the booked amount, so a tax that rounds to nothing gives 0 rather than
  // 0.46.
  EXPECT_EQ(state.applyYearEndTax(utc(2025, 1, 5), 4, 2.0), 0);  // 0.46 is under half a dollar
  EXPECT_EQ(state.applyYearEndTax(utc(2025, 1, 5), 4, -5000), 0);
  EXPECT_EQ(state.compoundStepCount(), 0);

  state.resetForRun();
  candle(utc(2024, 12, 1), 0);
  candle(utc(2025, 1, 2), 2.0);   // 2024 nets 2 dollars
  candle(utc(2025, 2, 3), 12.0);  // the 2024 tax would be 0.46: nothing booked, the net restarts
  EXPECT_EQ(state.totalTaxPaid(), 0);
  // Only January's 12 - 2 = 10 is left. A net carried over from 2024 would show 12. The two steps
  // counted next are the period steps of 2 and 10 dollars.
  EXPECT_DOUBLE_EQ(state.calendarYearNetPretax(), 10);
  EXPECT_EQ(state.compoundStepCount(), 2);
}

TEST_F(CompoundingTest, PerCardAllocation) {
  configure(Period::monthly, Tax::off, 100);
  // Set after configure, which leaves the allocation as it is, and before the reset that starts
  // the run.
  change([](TradingSettingsSnapshot& x) {
    x.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
  });
  state.resetForRun();
  // Without per-card amounts it moves the shared notional, like sharedEqual.
  candle(utc(2024, 1, 2), 0);
  candle(utc(2024, 2, 2), 800);
  EXPECT_EQ(state.tradeNotionalUSD(), 1800);
  EXPECT_TRUE(state.cardNotionals().empty());

  // With per-card amounts each card's notional moves and the shared one becomes their average.
  const std::map<std::string, double> amounts{{"AAPL_5m", 400}, {"MSFT_5m", -200}, {"SPY_5m", 1}};
  // Each amount is divided by the 4 symbols, and a card's first entry starts from the run's
  // initial 1600, not from the shared 1800 reached above: 1600 + 400 / 4 = 1700 and 1600 - 200 / 4
  // = 1550. SPY's 0.25 rounds to 0 and gets no entry, so the average is taken over two cards:
  // (1700 + 1550) / 2 = 1625.
  state.applyCompoundStep(&amounts, 4, utc(2024, 3, 1), 200, 200, 0, 0);
  const std::map<std::string, int64_t> expected{{"AAPL_5m", 1700}, {"MSFT_5m", 1550}};
  EXPECT_EQ(state.cardNotionals(), expected);
  EXPECT_EQ(state.tradeNotionalUSD(), 1625);
  // A later shared step shifts every card entry too, and the shared notional stays their average.
  state.applyCompoundStep(nullptr, 4, utc(2024, 4, 1), 400, 400, 0, 0);
  // 400 / 4 = 100 is added to each entry, giving 1800 and 1650, whose average is 1725.
  EXPECT_EQ(state.cardNotionals().at("AAPL_5m"), 1800);
  EXPECT_EQ(state.tradeNotionalUSD(), 1725);
  // A zero amount with per-card amounts still records a step.
  const std::map<std::string, double> small{{"AAPL_5m", 40}};
  state.applyCompoundStep(&small, 4, utc(2024, 5, 1), 0.2, 0.2, 0, 0);
  // One step from the February candle and three from the direct calls. The last moves the cap by
  // nothing, since 0.2 rounds to 0, but AAPL's 40 / 4 = 10 still moves its notional.
  EXPECT_EQ(state.compoundStepCount(), 4);
  EXPECT_EQ(state.cardNotionals().at("AAPL_5m"), 1810);
}

TEST_F(CompoundingTest, NothingMovesWhenARuleSaysNo) {
  state.resetForRun();
  candle(utc(2024, 1, 2), 0, 0);  // empty watchlist
  EXPECT_EQ(state.cardActivePeriodKey(), std::nullopt);
  state.setRunActive(false);
  candle(utc(2024, 1, 2), 0);
  EXPECT_EQ(state.cardActivePeriodKey(), std::nullopt);
  // Switched on again so that the next candle is stopped by the period setting alone.
  state.setRunActive(true);
  configure(Period::off, Tax::off, 100);
  candle(utc(2024, 1, 2), 0);
  EXPECT_EQ(state.cardActivePeriodKey(), std::nullopt);
  state.applyCompoundStep(nullptr, 0, utc(2024, 1, 2), 500, 500, 0, 0);  // no symbols: no step
  EXPECT_EQ(state.compoundStepCount(), 0);
}

TEST_F(CompoundingTest, NonFiniteRealizedPnLNeverReachesTheCap) {
  testing::ConsoleCapture console;
  state.resetForRun();
  candle(utc(2024, 1, 2), 0);
  candle(utc(2024, 2, 2), std::numeric_limits<double>::quiet_NaN());
  candle(utc(2024, 3, 2), std::numeric_limits<double>::infinity());
  EXPECT_EQ(state.compoundStepCount(), 0);
  EXPECT_EQ(state.capitalLimitUSD(), 50000);
  // The active period moves on past the bad candles, but the baseline must stay at the last finite
  // total. A NaN baseline would turn every later difference into NaN.
  EXPECT_EQ(state.cardActivePeriodKey(), "2024-03");
  // One console line for each of the two bad candles.
  EXPECT_EQ(console.lines().size(), 2u);
  EXPECT_NE(console.text().find("non-finite realized P/L"), std::string::npos);
  // The next good period books everything since the last good baseline.
  candle(utc(2024, 4, 2), 900);
  // The baseline is still January's 0, so the whole 900 is booked at once.
  EXPECT_EQ(state.capitalLimitUSD(), 50900);
  // A direct call skips the candle path, so the step has to refuse a non-finite amount itself.
  state.applyCompoundStep(nullptr, 4, utc(2024, 4, 3), -std::numeric_limits<double>::infinity(), 0, 0, 0);
  EXPECT_EQ(state.capitalLimitUSD(), 50900);
  EXPECT_TRUE(std::isfinite(state.totalProfitReinvested()));
}

TEST_F(CompoundingTest, LookUpCapitalLimitTakesTheLastStepAtOrBeforeTheTime) {
  state.resetForRun();
  candle(utc(2023, 12, 20), 0);
  candle(utc(2024, 1, 2), 800);   // January step: 50800
  candle(utc(2024, 2, 1), 800);   // nothing
  candle(utc(2024, 3, 1), 1500);  // March step: 51500
  EXPECT_EQ(state.lookUpCapitalLimit(utc(2024, 2, 15)), 50800);
  EXPECT_EQ(state.lookUpCapitalLimit(utc(2023, 6, 1)), 50000);  // the seed's
  EXPECT_EQ(state.lookUpCapitalLimit(utc(2024, 1, 2)), 50800);  // at the step itself
  EXPECT_EQ(state.lookUpCapitalLimit(kDistantFuture), 51500);
  // A tax step and a period step on one time stamp: the later one holds.
  state.applyCompoundStep(nullptr, 4, utc(2024, 4, 1), -100, 0, 100, 0);
  state.applyCompoundStep(nullptr, 4, utc(2024, 4, 1), 300, 300, 0, 0);
  // 51500 - 100 + 300 = 51700; stopping at the tax step would give 51400.
  EXPECT_EQ(state.lookUpCapitalLimit(utc(2024, 4, 1)), 51700);
  // Out-of-order steps are still answered by the walk.
  state.applyCompoundStep(nullptr, 4, utc(2024, 2, 10), 1000, 1000, 0, 0);
  // The late step builds on the current cap, not on the one that held on 10 February: 51700 + 1000
  // = 52700.
  EXPECT_EQ(state.lookUpCapitalLimit(utc(2024, 2, 15)), 52700);
  EXPECT_EQ(state.lookUpCapitalLimit(utc(2024, 3, 15)), 52700);  // stored last, so it wins
  // With compounding off the settings answer, even though the steps stay.
  configure(Period::off, Tax::off, 100, 42000);
  // No reset comes before this, so the 42000 is read from the settings as they stand now.
  EXPECT_EQ(state.lookUpCapitalLimit(utc(2024, 3, 15)), 42000);
}

TEST_F(CompoundingTest, SnapshotCopiesTheRunAndLeavesOutTheSeed) {
  configure(Period::quarterly, Tax::capitalGains, 85);
  state.resetForRun();
  candle(utc(2024, 2, 1), 0);
  candle(utc(2024, 4, 1), 1000);  // Q1: reinvest 850, withdraw 150
  candle(utc(2024, 7, 1), 700);   // Q2: a loss of 300
  const BacktestCompoundingSnapshot snap = state.makeSnapshot();
  EXPECT_EQ(snap.period, Period::quarterly);
  EXPECT_EQ(snap.taxMode, Tax::capitalGains);
  EXPECT_EQ(snap.allocation, BacktestCompoundingAllocation::sharedEqual);
  EXPECT_EQ(snap.aggressionPercent, 85);
  EXPECT_EQ(snap.initialCapitalLimitUSD, 50000);
  // 50000 + 850 - 300: the gain is reinvested at 85 %, the loss is taken whole.
  EXPECT_EQ(snap.finalCapitalLimitUSD, 50550);
  EXPECT_EQ(snap.initialTradeNotionalUSD, 1600);
  // 850 / 4 = 212.5 rounds up to 213, and the loss takes 300 / 4 = 75.
  EXPECT_EQ(snap.finalTradeNotionalUSD, 1600 + 213 - 75);
  EXPECT_EQ(snap.compoundStepCount, 2);
  EXPECT_DOUBLE_EQ(snap.totalProfitReinvested, 550);
  EXPECT_DOUBLE_EQ(snap.totalAfterTaxReinvested, 550);
  EXPECT_DOUBLE_EQ(snap.totalCashWithdrawn, 150);
  // Capital gains tax is on, but no calendar year ends between these candles, so nothing is due.
  EXPECT_EQ(snap.totalTaxPaid, 0);
  ASSERT_EQ(snap.steps.size(), 2u);
  EXPECT_EQ(snap.steps[0].timestamp, utc(2024, 4, 1));
  EXPECT_EQ(snap.steps[0].cashWithdrawnUSD, 150);
}

TEST(CompoundingPeriodKeys, KeysAndYears) {
  const TimeZone utc = TimeZone::utc();
  struct Case {
    int month;
    const char* monthly;
    const char* quarterly;
  };
  // The months sit at the edges of quarters: March still belongs to Q1, April opens Q2, and
  // September and December close Q3 and Q4.
  const Case cases[] = {{1, "2024-01", "2024-Q1"},
                        {3, "2024-03", "2024-Q1"},
                        {4, "2024-04", "2024-Q2"},
                        {9, "2024-09", "2024-Q3"},
                        {12, "2024-12", "2024-Q4"}};
  for (const auto& c : cases) {
    const Date date = utc.date(2024, c.month, 15);
    EXPECT_EQ(compoundingPeriodKey(date, Period::monthly, utc), c.monthly);
    EXPECT_EQ(compoundingPeriodKey(date, Period::quarterly, utc), c.quarterly);
    EXPECT_EQ(compoundingPeriodKey(date, Period::off, utc), "");
  }
  // The user's zone decides: 1 April 02:00 UTC is still March in New York.
  EXPECT_EQ(compoundingPeriodKey(utc.date(2024, 4, 1, 2), Period::quarterly, TimeZone::newYork()), "2024-Q1");
  // The year is the first four characters, which must all be digits. What follows may be missing,
  // as in "1999", while a shorter key, a letter among the four or no key at all gives no year.
  EXPECT_EQ(calendarYearOfPeriodKey(std::string("2024-Q1")), 2024);
  EXPECT_EQ(calendarYearOfPeriodKey(std::string("1999")), 1999);
  EXPECT_EQ(calendarYearOfPeriodKey(std::string("202")), std::nullopt);
  EXPECT_EQ(calendarYearOfPeriodKey(std::string("20x4-01")), std::nullopt);
  EXPECT_EQ(calendarYearOfPeriodKey(std::nullopt), std::nullopt);
}

// The replay writes the state while trade-manager threads read the cap and the main thread takes
// snapshots; every reader sees whole, finite values.
TEST_F(CompoundingTest, ReadersBesideAReplayingWriter) {
  state.resetForRun();
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int64_t> bad{0};
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done.load()) {
        const double cap = state.lookUpCapitalLimit(utc(2025, 6, 1));
        // Written as a negated range so that NaN counts as bad too: each comparison with NaN is
        // false, and `cap < 1000 || cap > 5'000'000` would let it through.
        if (!(cap >= 1000 && cap <= 5'000'000)) bad++;
        // These are two separate reads with the writer free to step in between, so each is checked
        // only against its own floor and not against the other.
        if (state.tradeNotionalUSD() < 100 || state.capitalLimitUSD() < 1000) bad++;
        const auto snap = state.makeSnapshot();
        // Both numbers come from one snapshot, which leaves out the seed, so they must agree. A
        // snapshot taken halfway through a step would show them apart.
        if (snap.compoundStepCount != static_cast<int64_t>(snap.steps.size())) bad++;
      }
    });
  Date t = utc(2024, 1, 1);
  double realized = 0;
  for (int i = 0; i < 20000; ++i) {
    t = t.adding(3600);
    // Seven candles add 6 * 12 - 30 = 42, so the months end in profit and the cap climbs to
    // roughly 170,000, well inside its limits.
    realized += (i % 7 == 0) ? -30 : 12;
    state.recordRealizedPnL(t, 5, realized);
  }
  // Must be set before the joins, because the readers loop until they see it.
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  // 20000 hours run from January 2024 into April 2026 and pass 27 month ends, so more than 20
  // steps shows that the writer really compounded while being read.
  EXPECT_GT(state.compoundStepCount(), 20);
}

}  // namespace
}  // namespace brevants
