/*
 * Checks the plain-text report that makeRunLogText builds from a run record and a folder path. One
 * test compares a fully filled record with a stored report. Another starts from a nearly empty
 * record and switches data and settings on step by step, rendering again after each change to see
 * which lines come and go; its record keeps the earlier changes, so the order of those steps
 * matters. The last test checks the scale-in amounts, both one at a time and as printed in the
 * report.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "RunLogTestData.h"
#include "backtest/runlog/RunLogText.h"
#include "platform/Files.h"
#include "platform/LocaleDates.h"
#include "storage/ProductIdentity.h"

namespace brevants {
namespace {

using namespace testing;

// Dates in US English, UTC, and the product name of this build.
class RunLogTextTest : public ::testing::Test {
 protected:
  // These are process-wide settings, fixed here so that the expected text does not depend on the
  // machine's own time zone or language.
  void SetUp() override {
    TimeZone::installLocal("UTC");
    installDateLocale("en_US");
    setProductName("Brevants");
  }
  // Handing back nullopt takes the date language and time zone overrides away again, so tests that
  // run later in the same process do not inherit them.
  void TearDown() override {
    installDateLocale(std::nullopt);
    TimeZone::installLocal(std::nullopt);
  }
  // getline drops the line feed and yields no extra entry for one at the very end, so "a" and
  // "a\n" give the same list. A check on the end of the text must therefore compare the whole
  // string. Blank lines are kept as empty entries.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

BacktestRunLogTradeEvent closedEvent(const char* side, double profit) {
  // The values are matched to the fields by position, so adding or moving a field of the event
  // type means changing this list too. A profit of 0 is marked as not won.
  return BacktestRunLogTradeEvent{
      Date::fromEpoch(1.74e9), "AAPL", "15m", "closed", 101, profit > 0, profit, std::nullopt,
      std::string(side)};
}

// A six-month monthly compounding run with business-income tax after mark-to-market.
BacktestRunLogPayload realisticRun() {
  BacktestRunLogPayload p;
  p.meta = {"single_card", Date::fromEpoch(1741966200),    false, 6, 25, 1, 1,
            false,         "Alpaca IEX (websocket alerts)"};
  auto& s = p.settings;
  s.tradeNotionalUSD = 1600;
  s.scaleInStepPercent = 25;
  s.maxOpenPositionsPerCard = 3;
  s.entrySpacing = EntrySpacing::twoWeeks;
  s.minimumHold = MinimumHold::oneWeek;
  s.minimumHoldAllowsTakeProfit = true;
  s.capitalLimitEnabled = true;
  s.capitalLimitUSD = 50000;
  s.perCardBankrollEnabled = true;  // printed only in the backtesting product
  s.perCardBankrollUSD = 5000;
  s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
  s.backtestCompoundTaxMode = BacktestCompoundTaxMode::businessIncome;
  s.backtestCompoundingAggressionPercent = 80;
  s.enabledGranularities = {"15m", "5m"};
  s.enabledPatterns = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  s.modeSummary = "Bracket 1.5% SL / 3.0% TP · longs only";
  s.rsiUpOffset = 2.5;
  s.rsiDownOffset = -3;
  s.volumeFilterEnabled = true;
  s.volumeMultiplier = 1.5;
  s.tradingHoursEnabled = true;
  // Minutes since midnight: 570 is 9:30 and 945 is 15:45.
  s.tradingHoursStartMinutes = 570;
  s.tradingHoursEndMinutes = 945;
  auto& f = p.portfolio;
  f.totalNetPnL = 1234.5;
  f.peakDeployed = 4800.4;
  f.peakDeployedAt = Date::fromEpoch(1735833600 + 14.5 * 3600);
  f.sumOfCardPeaks = 4800.4;
  // 1234.5 of net profit on the 50000 limit is 2.469 percent.
  f.capitalReturnPercent = 2.469;
  f.forgoneCapitalLimit = 3;
  f.closedTrades = 5;
  f.winRate = 60;
  f.grossProfit = 1534.5;
  f.grossLoss = -300;
  f.equityCapitalBasis = 50000;
  f.maxDrawdownPercent = -1.234;
  f.maxDrawdownDollars = -620.5;
  f.maxDrawdownAt = Date::fromEpoch(1738368000);
  f.troughPnL = -410;
  // The trough figures belong together: 50000 - 410 = 49590, and -410 / 50000 = -0.82 percent.
  // Change one and the others must follow.
  f.troughEquity = 49590;
  f.troughReturnPercent = -0.82;
  f.troughAt = Date::fromEpoch(1738368000);
  f.drawdownMarkToMarket = true;
  f.closedTradeMaxDrawdownPercent = -0.6;
  f.closedTradeMaxDrawdownDollars = -300;
  f.worstOpenLoss = -212.25;
  f.worstOpenLossAt = Date::fromEpoch(1738368000);
  f.markedPositions = 4;
  f.totalPositions = 5;
  BacktestCompoundingSnapshot c;
  c.period = BacktestCompoundingPeriod::monthly;
  c.taxMode = BacktestCompoundTaxMode::businessIncome;
  c.initialCapitalLimitUSD = 50000;
  c.finalCapitalLimitUSD = 50584;
  c.initialTradeNotionalUSD = 1600;
  c.finalTradeNotionalUSD = 1623;
  c.compoundStepCount = 3;
  c.totalProfitReinvested = 1087.6;
  c.totalAfterTaxReinvested = 584;
  c.aggressionPercent = 80;
  c.totalCashWithdrawn = 146.9;
  c.totalTaxPaid = 503.5;
  // The second number in each step is the running cap: 50000 + 950 = 50950, less 503 = 50447, plus
  // 137 = 50584, which is the final limit above. The tax step and the next gain carry the same
  // date, so the report must show two steps for one day in the order given.
  c.steps = {CompoundCapStep{Date::fromEpoch(1733011200), 50950, 1638, 950, 950, 0, 238},
             CompoundCapStep{Date::fromEpoch(1735689600), 50447, 1618, 0, -503, 503, 0},
             CompoundCapStep{Date::fromEpoch(1735689600), 50584, 1623, 137, 137, 0, 34},
             CompoundCapStep{Date::fromEpoch(1738368000), 50584, 1623, -200, -200, 0, 0}};
  p.compounding = c;
  p.cards = {BacktestRunLogCard{.symbol = "AAPL",
                                .granularity = "15m",
                                .netPnL = 1234.5,
                                .totalTrades = 5,
                                .wins = 3,
                                .losses = 2,
                                .winRate = 60,
                                .maxDeployedPeak = 4800.4}};
  // The closed profits add up to the portfolio figures: 900 + 634.5 = 1534.5 gross profit, less
  // 300 gives 1234.5 net. One side is spelled LONG, one trade ends at exactly 0 and one event is
  // an opening, so the stored report also pins how these are grouped and counted.
  p.tradeEvents = {closedEvent("long", 900), closedEvent("long", -300), closedEvent("LONG", 634.5),
                   closedEvent("short", 0), BacktestRunLogTradeEvent{.kind = "opened", .side = "long"}};
  return p;
}

TEST_F(RunLogTextTest, RealisticRunMatchesTheExpectedReportLineByLine) {
  const std::string text = makeRunLogText(realisticRun(), "/home/user/.local/share/Brevants/RunLogs");
  // The stored report is looked up from the source tree named by the environment variable, or from
  // the working directory when it is not set.
  const std::filesystem::path fixture =
      std::filesystem::path(std::getenv("BREVANTS_SOURCE_DIR") ? std::getenv("BREVANTS_SOURCE_DIR") : ".") /
      "tests/backtest/fixtures/run_log_report.txt";
  const auto expected = files::read(fixture);
  ASSERT_TRUE(expected) << fixture;
  const auto got = lines(text), want = lines(*expected);
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>") << "line " << i + 1;
  EXPECT_EQ(text, *expected);  // also no line feed after the last line
}

TEST_F(RunLogTextTest, SectionsFollowTheirData) {
  BacktestRunLogPayload p;
  p.meta.savedAt = Date::fromEpoch(1741966200);
  // With one position per card there is nothing to scale into, so the 25% step must not bring out
  // the Scale-in or Entry spacing lines checked below.
  p.settings.maxOpenPositionsPerCard = 1;
  p.settings.scaleInStepPercent = 25;
  p.cards = {BacktestRunLogCard{.symbol = "SPY", .granularity = "5m"}};
  std::vector<std::string> l = lines(makeRunLogText(p, "/runs"));
  // Limit off, no compounding, no sided closes: from the offsets line straight to the top cards.
  auto at = std::find(l.begin(), l.end(), "RSI offsets: up +0 / down +0 · Stoch: up +0 / down +0");
  // Stops the test here if the line is absent, because the next checks read the two entries after
  // it.
  ASSERT_NE(at, l.end());
  EXPECT_EQ(*(at + 1), "");
  EXPECT_EQ(*(at + 2), "Top cards by P/L");
  EXPECT_EQ(
      std::count_if(l.begin(), l.end(),
                    [](auto& x) { return x.starts_with("Scale-in") || x.starts_with("Entry spacing"); }),
      0);
  // No equity capital basis is set yet, and without one the report has no drawdown, low point or
  // basis lines.
  EXPECT_EQ(std::count_if(l.begin(), l.end(),
                          [](auto& x) {
                            return x.starts_with("Max drawdown") || x.starts_with("Low point") ||
                                   x.starts_with("Equity curve basis");
                          }),
            0);
  EXPECT_EQ(l.back(), "Path: /runs");

  // A two-pass run's first-pass figure, when present.
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](auto& x) { return x.starts_with("Pass 1 preview"); }), 0);
  p.portfolio.discoveryPassPnL = -12.345;
  l = lines(makeRunLogText(p, "/runs"));
  EXPECT_NE(std::find(l.begin(), l.end(), "Pass 1 preview P/L (uncapped): $-12.35"), l.end());
  p.portfolio.discoveryPassPnL.reset();

  // Before mark-to-market the drawdown is the closed trades' own, and no closed-trades-only line.
  p.portfolio.equityCapitalBasis = 1000;
  p.portfolio.maxDrawdownPercent = -5;
  l = lines(makeRunLogText(p, "/runs"));
  EXPECT_NE(std::find(l.begin(), l.end(), "Max drawdown (closed trades, from peak equity): -5.0%"), l.end());
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](auto& x) { return x.starts_with("Closed-trades-only"); }),
            0);
  EXPECT_NE(std::find(l.begin(), l.end(), "Equity curve basis: $1000 (peak deployed)"), l.end());

  p.settings.capitalLimitEnabled = true;
  p.settings.maxOpenPositionsPerCard = 3;
  // The label keeps the stored 150%, but the amounts grow by no more than 100% a step: 1000, then
  // 2000, then 4000. Growth by the full 150% would give 2500 as the second amount.
  p.settings.scaleInStepPercent = 150;
  p.settings.tradeNotionalUSD = 1000;
  // Two winning shorts: 10 + 5 = 15 in total and 7.50 a trade. There is no losing trade to compare
  // the wins with, so PF is shown as a dash.
  p.tradeEvents = {closedEvent("short", 10), closedEvent("short", 5)};
  l = lines(makeRunLogText(p, "/runs"));
  EXPECT_NE(std::find(l.begin(), l.end(), "Scale-in: +150% per extra open trade ($1000 → $2000 → $4000)"),
            l.end());
  EXPECT_NE(
      std::find(l.begin(), l.end(), "Peak deployed should stay at or below the active cap during pass 2."),
      l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "Short · 2 trades · win 100.0% · P/L $15.00 · $7.50/trade · PF —"),
            l.end());

  BacktestCompoundingSnapshot c;
  c.period = BacktestCompoundingPeriod::quarterly;
  c.aggressionPercent = 100;
  // Thirty steps are more than the report lists: it prints 24 and sums up the other 30 - 24 = 6 in
  // one line. The steps lie a day apart although the period is quarterly, which shows that they
  // are listed as given.
  for (int i = 0; i < 30; ++i)
    c.steps.push_back({Date::fromEpoch(1.7e9 + i * 86400.0), 50000, 1600, 10, 10, 0, 0});
  p.compounding = c;
  p.settings.backtestCompoundingAggressionPercent = 100;
  l = lines(makeRunLogText(p, "/runs"));
  EXPECT_NE(std::find(l.begin(), l.end(), "Compounding (Quarterly · Shared (equal))"), l.end());
  EXPECT_EQ(
      std::count_if(l.begin(), l.end(),
                    [](auto& x) { return x.starts_with("  ") && x.find("→ cap") != std::string::npos; }),
      24);
  EXPECT_NE(std::find(l.begin(), l.end(), "  … + 6 more steps (see JSON)"), l.end());
  // Full aggression reinvests every period's result; anything below keeps the rest as cash.
  EXPECT_NE(
      std::find(l.begin(), l.end(),
                "NOTE: Compounding applies each period's realized P/L to the cap + trade size during pass 2 "
                "— profits scale up, losing periods (drawdowns) scale back down (floored at the minimums), "
                "affecting which later signals fit."),
      l.end());
  // Only the setting changes; the snapshot in the record still says 100. The 99% in the note and
  // in the heading below therefore comes from the settings.
  p.settings.backtestCompoundingAggressionPercent = 99;
  l = lines(makeRunLogText(p, "/runs"));
  EXPECT_NE(
      std::find(l.begin(), l.end(),
                "NOTE: 99% of each period’s profits hit the book; the rest is treated as cash withdrawn. "
                "Losses always scale the book at 100% (floored at the minimums)."),
      l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "Compounding (Quarterly · Shared (equal) · reinvest 99%)"),
            l.end());
  // The capital limit is still on, but with compounding the cap moves from period to period, so
  // the line about one active cap must be gone.
  p.settings.backtestCompoundingAggressionPercent = 100;
  l = lines(makeRunLogText(p, "/runs"));
  EXPECT_EQ(
      std::find(l.begin(), l.end(), "Peak deployed should stay at or below the active cap during pass 2."),
      l.end());
}

TEST_F(RunLogTextTest, ScaleInLadder) {
  BacktestRunLogPayload p;
  p.settings.tradeNotionalUSD = 1600;
  p.settings.scaleInStepPercent = 25;
  EXPECT_EQ(formatScaleInLadder(0, p), "$1600");
  // The first argument counts the trades already open, and the growth compounds: 1600 × 1.25 ×
  // 1.25 = 2500.
  EXPECT_EQ(formatScaleInLadder(2, p), "$2500");
  p.settings.scaleInStepPercent = 0;
  EXPECT_EQ(formatScaleInLadder(5, p), "$1600");
  p.settings.scaleInStepPercent = 100;
  p.settings.tradeNotionalUSD = 25000;
  // Doubling 25000 two hundred times goes far beyond a 64-bit integer, so the amount stops at the
  // largest value instead of wrapping round.
  EXPECT_EQ(formatScaleInLadder(200, p), "$9223372036854775807");  // held at the end of the range

  // A stored record may hold any count of open positions; the ladder stops where the setting does.
  p.settings.maxOpenPositionsPerCard = std::numeric_limits<int64_t>::max();
  p.settings.scaleInStepPercent = 10;
  p.settings.tradeNotionalUSD = 1000;
  const auto l = lines(makeRunLogText(p, "/runs"));
  const auto scaleIn =
      std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.starts_with("Scale-in: +10%"); });
  ASSERT_NE(scaleIn, l.end());
  std::size_t arrows = 0;
  // The arrow takes several bytes in UTF-8. Going on from at + 1 lands inside it, but a match
  // cannot begin there, so each arrow is counted once.
  for (std::size_t at = scaleIn->find("→"); at != std::string::npos; at = scaleIn->find("→", at + 1))
    ++arrows;
  // Fourteen arrows join fifteen amounts, however large the stored count is.
  EXPECT_EQ(arrows, 14u);
}

}  // namespace
}  // namespace brevants
