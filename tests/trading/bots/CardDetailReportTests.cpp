/*
 * Checks the number parser and the detail report a card builds from its trade managers. The tests
 * write counters straight into the managers, then read the totals, the per-pattern sections and
 * the price back from makeDetailReport. Each call builds a new report from the card's state at
 * that moment.
 */
#include "trading/bots/BotCardDetailReport.h"
#include "trading/bots/CardBotTestSupport.h"

namespace brevants::testing {
namespace {

// Stricter than strtod, which would skip the leading space and accept nan, inf and hexadecimal;
// 1e999 is refused because it overflows a double.
TEST(StrictDecimal, OnlyAWholeFiniteNumberReads) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases{
      {"187.42", 187.42},          {"-3", -3.0},           {"1e3", 1000.0},         {"", std::nullopt},
      {" 1", std::nullopt},        {"1 ", std::nullopt},   {"nan", std::nullopt},   {"inf", std::nullopt},
      {"-infinity", std::nullopt}, {"0x10", std::nullopt}, {"1e999", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseStrictDecimal(text), expected) << text;
}

using CardDetailReportTest = CardBotTest;

TEST_F(CardDetailReportTest, TotalsComeFromEveryTradeManagerAndOnlyActivePatternsGetSections) {
  changeSettings([](TradingSettingsSnapshot& s) { s.enabledPatterns = {7, 101, 5}; });
  BotStarter& card = bot("RPT", "5m");
  ASSERT_EQ(card.tradeManagers.size(), 3u);  // 5, 7, 101
  // Managers stand in ascending pattern order, not in the order of the setting, so index 1 is
  // pattern 7 and index 2 is pattern 101.
  auto& seven = *card.tradeManagers[1];
  auto& hammer = *card.tradeManagers[2];
  hammer.totalTrades = 3;
  hammer.wins = 2;
  hammer.losses = 1;
  hammer.totalProfit = 40;
  seven.totalTrades = 1;
  seven.losses = 1;
  seven.totalProfit = -15;
  // A key without an entry price: the report counts it, openPositionCount() does not.
  seven.openPositions.push_back("no-entry-yet");
  card.holdSummary.set("OPEN ×1");

  auto report = card.makeDetailReport(12.5);
  EXPECT_EQ(report.symbol, "RPT");
  EXPECT_EQ(report.currentPrice, std::nullopt);  // no candle yet
  EXPECT_EQ(report.sessionPL, 12.5);
  EXPECT_EQ(report.holdSummary, "OPEN ×1");
  EXPECT_EQ(report.totalTrades, 4);
  EXPECT_EQ(report.totalWins, 2);
  EXPECT_EQ(report.totalLosses, 2);
  EXPECT_EQ(report.combinedProfit, 25.0);
  EXPECT_EQ(report.openPositionCount, 1);  // every key, unlike the status lines
  EXPECT_EQ(card.openPositionCount(), 0);
  // Pattern 5 has neither trades nor positions, so it adds nothing to the sums and gets no
  // section.
  ASSERT_EQ(report.patternSections.size(), 2u);
  EXPECT_EQ(report.patternSections[0].patternNumber, 7);
  EXPECT_EQ(report.patternSections[1].patternNumber, 101);
  EXPECT_EQ(report.tradingMode, TradingSettingsStore::shared().modeSummary());

  // The card holds its price as text; the report turns it into a number.
  card.currentPrice.set("187.42");
  EXPECT_EQ(card.makeDetailReport(0).currentPrice, 187.42);
}

TEST_F(CardDetailReportTest, ACardWithoutTradeManagersReportsZeroes) {
  BotStarter& card = bot("EMPTY", "5m");
  card.tradeManagers.clear();
  auto report = card.makeDetailReport(0);
  EXPECT_EQ(report.totalTrades, 0);
  EXPECT_EQ(report.deployedNotional, 0.0);
  EXPECT_TRUE(report.patternSections.empty());
}

}  // namespace
}  // namespace brevants::testing
