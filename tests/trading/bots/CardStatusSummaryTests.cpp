/*
 * Checks the short texts a card shows about its open positions, from the distance-to-exit labels
 * up to the published status lines. The first tests call the formatting functions directly; the
 * fixture's tests put positions into the card's first manager, refresh at a given price and read
 * the published fields. A refresh also updates the card's line in the shared deployed-capital
 * store, which is why that line is cleared after each test.
 */
#include "settings/Money.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/ExitDistanceSnapshot.h"
#include "trading/bots/CardBotTestSupport.h"

namespace brevants::testing {
namespace {

class CardStatusTest : public CardBotTest {
 protected:
  void TearDown() override {
    DeployedCapitalStore::shared().updateLine("STAT", "5m", 0, 0, 0);
    testMainQueue().runDue();
    CardBotTest::TearDown();
  }
  BotStarter& card() { return bot("STAT", "5m"); }
  TradeManager& manager() { return *card().tradeManagers[0]; }
  // The refresh publishes through the main queue, so the fields are read only after runDue.
  void refresh(std::optional<double> price) {
    card().refreshStatusSummaries(price);
    testMainQueue().runDue();
  }
  // Finds the card's line by its id, symbol and granularity joined by an underscore; nullopt means
  // the store holds none.
  static std::optional<ExposureLine> line() {
    for (const auto& l : DeployedCapitalStore::shared().lines.get())
      if (l.id == "STAT_5m") return l;
    return std::nullopt;
  }
};

TEST(ExitDistanceSnapshots, LabelsFollowTheWayFromEntryToTakeProfit) {
  struct Case {
    bool isLong;
    double price;
    double sl;
    std::string label;
  };
  // Entry 100, take-profit 110 (90 for a short), quantity 10.
  const std::vector<Case> cases{
      {true, 104, 95, "40% to TP · $60.00 left · $90.00 to SL"},
      {true, 96, 95, "4.0% below entry · $140.00 to TP"},
      {true, 94, 95, "6.0% below entry · $160.00 to TP"},
      {true, 110, 95, "At TP · fill pending"},
      {true, 112, 95, "At TP · fill pending"},
      {true, 102, 103, "20% to TP · $80.00 left · at/past SL"},
      {true, 109.96, 0, "100% to TP · $0.40 left"},
      {true, 100, 0, "0% to TP · $100.00 left"},
      {false, 96, 105, "40% to TP · $60.00 left · $90.00 to SL"},
      {false, 104, 105, "4.0% above entry · $140.00 to TP"},
  };
  for (const auto& c : cases) {
    auto snapshot = makeExitDistanceSnapshot(c.isLong, 100, c.price, 10, c.isLong ? 110 : 90, c.sl);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->label, c.label) << c.price;
  }
  // Progress is not clamped at zero: (94 - 100) / 10 is -0.6.
  EXPECT_NEAR(*makeExitDistanceSnapshot(true, 100, 94, 10, 110, 95)->progressToTP, -0.6, 1e-12);
  EXPECT_FALSE(makeExitDistanceSnapshot(true, 100, 104, 10, 95, 0));  // take-profit on the losing side
  EXPECT_FALSE(makeExitDistanceSnapshot(true, 100, 104, 0, 110, 0));  // no quantity
}

TEST(ExitDistanceSnapshots, SummariesPutTheNearestFirst) {
  ExitDistanceSnapshot a{0.2, 1, std::nullopt, "a"};
  ExitDistanceSnapshot none{std::nullopt, 1, std::nullopt, "none"};
  ExitDistanceSnapshot b{0.7, 1, std::nullopt, "b"};
  EXPECT_EQ(exitDistanceSummaryText({}), "");
  EXPECT_EQ(exitDistanceSummaryText({a}), "a");
  // The nearest is the one with the greatest progress, 0.7 here; an entry without progress cannot
  // win but still counts towards the three.
  EXPECT_EQ(exitDistanceSummaryText({a, none, b}), "b · nearest of 3");
  EXPECT_EQ(tpTargetSummaryText({}), "");
  EXPECT_EQ(tpTargetSummaryText({100}), "TP target ~$100.00");
  // The range runs from the smallest to the largest amount, whatever the order given.
  EXPECT_EQ(tpTargetSummaryText({250, 1200.5, 100}), "TP target ~$100.00–$1,200.50");
}

TEST_F(CardStatusTest, NoOpenPositionPublishesEmptyLinesAndDropsTheCapitalLine) {
  // Seeds a capital line as an earlier position would have left it, so that its absence below
  // shows the refresh removed it.
  DeployedCapitalStore::shared().updateLine("STAT", "5m", 500, 1, 0);
  refresh(100.0);
  EXPECT_EQ(card().openPositionSide.get(), BotStarter::OpenPositionSide::none);
  EXPECT_EQ(card().holdSummary.get(), "");
  EXPECT_EQ(card().tpTargetSummary.get(), "");
  EXPECT_EQ(card().exitDistanceSummary.get(), "");
  EXPECT_EQ(card().deployedSummary.get(), "");
  EXPECT_TRUE(card().chartLevels.get().empty());
  EXPECT_FALSE(line());
}

TEST_F(CardStatusTest, OnePositionGivesEveryLineAndItsChartLevels) {
  const Date entered = Date::fromEpoch(1'767'600'000);
  openPosition(manager(), "p1", true, 100, 10, 110, 95, entered);
  refresh(104.0);
  EXPECT_EQ(card().openPositionSide.get(), BotStarter::OpenPositionSide::longs);
  EXPECT_EQ(card().holdSummary.get(), "OPEN ×1");
  // The target is the profit at the take-profit, (110 - 100) × 10 shares, not its price.
  EXPECT_EQ(card().tpTargetSummary.get(), "TP target ~$100.00");
  EXPECT_EQ(card().exitDistanceSummary.get(), "40% to TP · $60.00 left · $90.00 to SL");
  EXPECT_EQ(card().deployedSummary.get(),
            "Deployed ~" + formatWholeDollars(manager().deployedCapital()) + " · 1 open");
  EXPECT_EQ(card().chartLevels.get(),
            (std::vector<CardChartLevel>{{"p1", CardChartLevel::Kind::entry, 100, true, entered},
                                         {"p1", CardChartLevel::Kind::takeProfit, 110, true, entered},
                                         {"p1", CardChartLevel::Kind::stopLoss, 95, true, entered}}));
  // The id joins position key and kind, which keeps the three levels of one position apart.
  EXPECT_EQ(card().chartLevels.get()[1].id(), "p1-takeProfit");
  ASSERT_TRUE(line());
  EXPECT_EQ(line()->openCount, 1);
}

TEST_F(CardStatusTest, SeveralPositionsCountThoseUnderWaterAndTheMixedSide) {
  openPosition(manager(), "l1", true, 100, 10, 110);
  openPosition(manager(), "l2", true, 110, 10, 120);
  openPosition(manager(), "s1", false, 90, 10, 80);
  refresh(105.0);
  EXPECT_EQ(card().openPositionSide.get(), BotStarter::OpenPositionSide::mixed);
  // HOLD counts the positions under water, not all three that are open.
  EXPECT_EQ(card().holdSummary.get(), "HOLD ×2");  // the long at 110 and the short at 90
  // Each position would gain 10 × 10 dollars; with several, both ends of the range are shown even
  // when equal.
  EXPECT_EQ(card().tpTargetSummary.get(), "TP target ~$100.00–$100.00");
  // At 105 the long from 100 is halfway to 110, while the other two have negative progress.
  EXPECT_EQ(card().exitDistanceSummary.get(), "50% to TP · $50.00 left · nearest of 3");

  // Without a price: no under-water count, no amounts, but the levels and the open count.
  card().refreshStatusSummaries(std::nullopt);
  testMainQueue().runDue();
  EXPECT_EQ(card().holdSummary.get(), "OPEN ×3");
  EXPECT_EQ(card().tpTargetSummary.get(), "");
  // Three entries and three take-profits; no position has a stop.
  EXPECT_EQ(card().chartLevels.get().size(), 6u);
}

TEST_F(CardStatusTest, AFoldedCardShowsItsCashAgainstOneTrade) {
  // The bankroll is set before card() first makes the card, which then starts with $800, enough
  // for one $500 trade.
  turnBankrollOn(800, 500);
  BotStarter& folded = card();
  EXPECT_FALSE(folded.isCardFolded.get());
  refresh(100.0);
  EXPECT_EQ(folded.deployedSummary.get(), "Cash ~$800 / ~$800");
  // The debit leaves $400, less than one trade; the lines show it only after the next refresh.
  folded.debitCardBankroll(400);
  refresh(100.0);
  EXPECT_EQ(folded.deployedSummary.get(), "FOLDED · cash ~$400 < $500/trade");
  EXPECT_EQ(folded.holdSummary.get(), "FOLDED");
}

}  // namespace
}  // namespace brevants::testing
