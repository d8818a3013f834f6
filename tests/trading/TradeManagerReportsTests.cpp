/*
 * Checks the texts and row values that a TradeManager derives from its counters and position maps.
 * Each test writes those fields directly, calls a report method and compares the result with exact
 * strings, so wording, line order and rounding all count as behaviour here. The one-line-per-fact
 * reports are cut into lines first and then checked whole or by position. The fixture fixes the
 * local time zone, because some of the lines contain clock times.
 */
#include "platform/Calendar.h"
#include "trading/TradeManagerTestSupport.h"

namespace brevants::testing {
namespace {

// Text after the last newline becomes the final element, even when it is empty, so the result has
// at least one line and front() and back() are valid on any input.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

class TradeManagerReports : public TradeManagerTest {
 protected:
  void SetUp() override {
    TradeManagerTest::SetUp();
    // The tests build their dates with TimeZone::newYork(); a matching local zone keeps expected
    // texts such as "9:41 AM" independent of the machine.
    TimeZone::installLocal("America/New_York");
  }
  void TearDown() override {
    // The installed zone outlives the fixture object, so it is removed here to keep it from
    // reaching later tests in the same process.
    TimeZone::installLocal(std::nullopt);
    TradeManagerTest::TearDown();
  }
};

// With no trades the win rate would be 0 ÷ 0, so each report has to give 0 instead of dividing.
TEST_F(TradeManagerReports, NoTradesGiveZerosAndDashesNeverNaN) {
  auto m = makeManager("AAPL", "5m", Pattern::seven);
  EXPECT_EQ(m->statsSummary(),
            "AAPL · 5m · Pattern 7\n"
            "Total Trades: 0\n"
            "Wins: 0, Losses: 0 (0.0% win)\n"
            "Total Profit: $0.00\n"
            "Total Fees: $0.00\n"
            "Open: 0 long, 0 short\n"
            "~ Value of holdings: $0.00\n"
            "Average delta: 0.000000\n"
            "Max loss / max profit: 0.00 / 0.00\n"
            "Long entries: 0 · Short entries: 0\n"
            "Last trade: —");
  // The first line names the pattern's family: the traditional ones with their twins.
  const std::pair<Pattern, const char*> families[] = {
      {Pattern::hammer, "Hammer / Shooting Star"},
      {Pattern::engulfing, "Engulfing"},
      {Pattern::morningStar, "Morning / Evening Star"},
      {Pattern::harami, "Harami"},
      {Pattern::piercingLine, "Piercing / Dark Cloud"},
      {Pattern::threeSoldiers, "Soldiers / Crows"},
      {Pattern::testerSmoke, "Pattern 1"},
      {Pattern::twentyOne, "Pattern 21"},
  };
  for (const auto& [pattern, family] : families) {
    EXPECT_EQ(splitLines(makeManager("AAPL", "5m", pattern)->statsSummary()).front(),
              std::string("AAPL · 5m · ") + family);
  }
  auto section = m->makeDetailSection(std::nullopt);
  EXPECT_EQ(section.winRate, 0);
  EXPECT_TRUE(section.openPositions.empty() && section.recentOutcomes.empty());
  ConsoleCapture console;
  m->summarizeBacktest();
  EXPECT_NE(console.text().find("Win Percentage: 0.0%"), std::string::npos);
  // Searching the whole output catches an undefined ratio in any printed line, not just in the win
  // percentage.
  EXPECT_EQ(console.text().find("nan"), std::string::npos);
}

TEST_F(TradeManagerReports, CompletionSummaryPrintsAndStoresItsText) {
  auto m = makeManager("AAPL", "5m", Pattern::hammer);
  m->totalTrades = 3;
  m->wins = 2;
  m->losses = 1;
  m->totalProfit = 12.5;
  m->capital = 900.5;
  m->totalFees = 1234.5;
  m->capitalPerTrade = 100;
  // The key has no entry price or quantity; the expected holding value of $100.00 matches one open
  // key at capitalPerTrade 100.
  m->openPositions = {"a"};
  m->maxLoss = -3;
  m->maxProfit = 9.25;
  m->averageDelta = 0.5;
  m->bullishTrades = 2;
  m->lastTradedTime = TimeZone::newYork().date(2024, 3, 4, 9, 41);
  m->actualSLTPs = {"TP 13.0", "SL \"x\"\\"};
  ConsoleCapture console;
  m->summarizeBacktest();
  const auto printed = console.lines();
  // The first lines carry unrounded doubles and the later ones two decimals. The digits
  // 66.66666666666666 depend on the order of operations: 2 ÷ 3 × 100 gives them, while 200 ÷ 3
  // ends in 67.
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "Backtest Completed", "Total Trades: 3",
                         "Wins: 2, Losses: 1, Win Percentage: 66.66666666666666%", "Total Profit: 12.5",
                         "Remaining Capital: 900.5", "Total Trades: 3", "Wins: 2, Losses: 1",
                         "Win Percentage: 66.67%", "Total Profit: $12.50", "Remaining Capital: $900.50",
                         "~ Value of Holding: $100.00", "Total Fees: $1,234.50"}));
  // Unlike statsSummary, the snapshot starts with the pattern's own name, not its family. The
  // outcomes form one quoted list in which inner quotes and backslashes are escaped.
  const auto lines = splitLines(m->lastSnapshot);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "hammer", "Total Trades: 3", "Wins: 2, Losses: 1", "Win Percentage: 66.67%",
                       "Total Profit: $12.50", "Remaining Capital: $900.50", "~ Value of Holding: $100.00",
                       "Total Fees: $1,234.50", "Withdrawals: 0", "Total All Withdrawals: $0.00",
                       "Average Delta 0.500000", "~Date: Monday, March 4, 2024 at 9:41 AM", "Max Loss: -3.00",
                       "Max Profit: 9.25", "Excess Capital Units: 1.0", "Bull: 2", "Bear: 0",
                       R"(["TP 13.0", "SL \"x\"\\"])"}));
  EXPECT_EQ(preferences().string("patternBot_snapshot_AAPL_5m_101"), m->lastSnapshot);

  // The expected units fit capital rounded to a whole number, divided by 10,000 and floored, with
  // a minimum of 1: 19999.5 rounds to 20000 and gives 2, 19999.4 gives 1, and a negative capital
  // still gives 1.
  struct Units {
    double capital;
    const char* line;
    const char* capitalText;
  } units[] = {{25000.4, "Excess Capital Units: 2.0", "$25,000.40"},
               {19999.5, "Excess Capital Units: 2.0", "$19,999.50"},
               {19999.4, "Excess Capital Units: 1.0", "$19,999.40"},
               {-1234.5, "Excess Capital Units: 1.0", "$-1,234.50"},
               {999.999, "Excess Capital Units: 1.0", "$1,000.00"},
               {1234567.891, "Excess Capital Units: 123.0", "$1,234,567.89"}};
  for (const auto& u : units) {
    m->capital = u.capital;
    m->summarizeBacktest();
    const auto l = splitLines(m->lastSnapshot);
    // Indexes 14 and 5 are fixed places in the snapshot, so a line inserted above them breaks
    // these checks.
    EXPECT_EQ(l[14], u.line) << u.capital;
    EXPECT_EQ(l[5], std::string("Remaining Capital: ") + u.capitalText) << u.capital;
  }
}

// Progress is (mark − entry) ÷ (target − entry), and distances are in dollars for the whole
// position. At mark 104 that is 4 ÷ 10 = 0.4, with (110 − 104) × 10 = $60 left and, for a stop at
// 96, (104 − 96) × 10 = $80 to it.
TEST_F(TradeManagerReports, DetailRowsMeasureTheWayToTheTakeProfit) {
  auto m = makeManager("AAPL", "5m", Pattern::seven);
  m->openPositions = {"L"};
  m->entryPricesSmart["L"] = 100;
  m->tpTargetPricesSmart["L"] = 110;
  m->positionQtySmart["L"] = 10;
  struct Case {
    std::optional<double> stop;
    double mark;
    std::optional<double> progress;
    std::optional<std::string> label;
  } longCases[] = {
      {std::nullopt, 104, 0.4, "40% to TP · $60.00 left"},
      {std::nullopt, 111, 1.1, "At TP · fill pending"},
      {std::nullopt, 97.5, -0.25, "2.5% below entry · $125.00 to TP"},
      {103, 102, 0.2, "20% to TP · $80.00 left · at/past SL"},
      {96, 104, 0.4, "40% to TP · $60.00 left · $80.00 to SL"},
      {std::nullopt, 109.995, 0.9995, "100% to TP · $0.05 left"},  // 0.999 caps it below 100 before rounding
      {std::nullopt, 0, std::nullopt, std::nullopt},               // no positive mark: no progress
  };
  for (const auto& c : longCases) {
    // The rows share one manager, so a stop left from the previous case would add its text to the
    // next label.
    if (c.stop)
      m->slTargetPricesSmart["L"] = *c.stop;
    else
      m->slTargetPricesSmart.erase("L");
    auto row = m->makeDetailSection(c.mark).openPositions.at(0);
    EXPECT_EQ(row.side, "LONG");
    // This holds for the zero mark too: the loss is −1000 although progress and label are absent.
    EXPECT_EQ(row.unrealizedPnL, (c.mark - 100) * 10) << c.mark;
    ASSERT_EQ(row.progressToTP.has_value(), c.progress.has_value()) << c.mark;
    if (c.progress) {
      EXPECT_NEAR(*row.progressToTP, *c.progress, 1e-9) << c.mark;
    }
    EXPECT_EQ(row.exitDistanceLabel, c.label) << c.mark;
  }

  // Shorts mirror it; a take-profit on the wrong side, no mark, or an unsized key give less.
  m->openPositions.clear();
  // For "S" at mark 96, progress is 4 ÷ 10, profit 4 × 25 = 100, and $150 remains to 90. "unsized"
  // has no quantity and an entry price too high for the fallback to buy one share, so like
  // "no-entry" it yields no row.
  m->openPositionsShort = {"S", "wrong-side", "unsized", "no-entry"};
  m->entryPricesShortSmart = {
      {"S", 100.0}, {"wrong-side", 100.0}, {"unsized", 5000.0}, {"no-entry", std::nullopt}};
  m->tpTargetPricesShortSmart = {{"S", 90.0}, {"wrong-side", 110.0}};
  m->slTargetPricesShortSmart = {{"S", 104.0}};
  m->positionQtyShortSmart = {{"S", 25.0}, {"wrong-side", 1.0}};
  auto rows = m->makeDetailSection(96).openPositions;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].side, "SHORT");
  EXPECT_EQ(rows[0].unrealizedPnL, 100.0);
  EXPECT_EQ(rows[0].exitDistanceLabel, "40% to TP · $150.00 left · $200.00 to SL");
  EXPECT_EQ(rows[0].notional, 2500);
  EXPECT_EQ(rows[1].unrealizedPnL, 4.0);
  EXPECT_FALSE(rows[1].progressToTP || rows[1].exitDistanceLabel);
  auto unmarked = m->makeDetailSection(std::nullopt).openPositions.at(0);
  EXPECT_FALSE(unmarked.unrealizedPnL || unmarked.progressToTP || unmarked.exitDistanceLabel);
  // Both rows describe "S", yet their ids differ, so an id cannot match a position across two
  // sections.
  EXPECT_NE(unmarked.id, rows[0].id);
}

TEST_F(TradeManagerReports, DetailSectionCarriesTheCountsAndTheNewestTwelveOutcomes) {
  auto m = makeManager("MSFT", "1h", Pattern::threeSoldiers);
  m->totalTrades = 4;
  m->wins = 3;
  m->losses = 1;
  // One outcome more than the section keeps: "o1" falls out and the rest stay oldest first.
  for (int i = 1; i <= 13; ++i) m->actualSLTPs.push_back("o" + std::to_string(i));
  m->lastTradedTime = TimeZone::newYork().date(2024, 12, 31, 15, 5);
  auto section = m->makeDetailSection(std::nullopt);
  EXPECT_EQ(section.id, 106);
  EXPECT_EQ(section.patternNumber, 106);
  EXPECT_EQ(section.winRate, 75);
  ASSERT_EQ(section.recentOutcomes.size(), 12u);
  EXPECT_EQ(section.recentOutcomes.front(), "o2");
  EXPECT_EQ(section.recentOutcomes.back(), "o13");
  const auto lines = splitLines(section.liveDetailText);
  EXPECT_EQ(lines.front(), "MSFT · 1h · Soldiers / Crows");
  EXPECT_EQ(lines[2], "Wins: 3, Losses: 1 (75.0% win)");
  EXPECT_EQ(lines.back(), "Last trade: Dec 31, 2024, 3:05 PM");
}

}  // namespace
}  // namespace brevants::testing
