/*
 * Checks the money side of opening and closing trades: fees, capital, running profit, its
 * extremes, win counts and the ledger of trade dates. Most tests plant a simulated position
 * directly in the manager's per-side tables, close it at a given price and compare the totals.
 * Others feed unusable prices or unknown keys and expect the books to stay as they were. The last
 * one closes live positions, whose result is estimated from each position's own quantity and entry
 * price.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "trading/TradeFlowTestSupport.h"

namespace brevants::testing {
namespace {

class TradeFlowAccounting : public TradeFlowTest {
 protected:
  // A simulated position planted as the opening leaves one.
  static std::string plant(TradeManager& m, bool isLong, double entry, double quantity,
                           Date at = kSessionOpen) {
    // The key must go into the side's list and all of its tables, because a close looks its
    // position up by that key. Capital is not debited here, so a later close raises it by the full
    // entry amount plus the profit.
    const std::string key = m.simulatedPositionKey(at);
    m.positionKeys(isLong).push_back(key);
    m.entryPrices(isLong)[key] = entry;
    m.quantities(isLong)[key] = quantity;
    m.takeProfitPrices(isLong)[key] = entry;
    m.stopLossPrices(isLong)[key] = entry;
    m.entryTimes(isLong)[key] = at;
    return key;
  }
};

// The fee is a share of the entry amount, 0.02 % for maker and 0.06 % for taker: 100 x 10 = 1000
// gives 0.2 or 0.6. The first case earns 2 x 10 = 20 less 0.2, so 19.8. The last earns 0.25 x 4 =
// 1, pays 0.02 % of 5000 = 1, and its result of exactly 0 counts as a win.
TEST_F(TradeFlowAccounting, StockClosesChargeTheirFeeAndMoveTheTotals) {
  struct Case {
    const char* name;
    bool isLong;
    double entry, exit, quantity;
    bool maker;
    double fee, profit;
    bool win;
  };
  const Case cases[] = {
      {"long, maker", true, 100, 102, 10, true, 0.2, 19.8, true},
      {"long, flattened at the taker rate", true, 100, 102, 10, false, 0.6, 19.4, true},
      {"short loses when the price rises", false, 50, 51, 20, true, 0.2, -20.2, false},
      {"breaking even before the fee is a loss", true, 100, 100, 10, true, 0.2, -0.2, false},
      {"a profit of exactly 0 after the fee is a win", true, 1250, 1250.25, 4, true, 1.0, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = backtestManager();
    const std::string key = plant(*m, c.isLong, c.entry, c.quantity);
    const double capital = m->capital;
    if (c.isLong) {
      m->completeCloseTrade(key, c.maker, kSessionOpen.adding(600), true, false, true, c.exit);
    } else {
      m->completeCloseShortTrade(key, c.maker, kSessionOpen.adding(600), true, false, true, c.exit);
    }
    EXPECT_NEAR(m->totalFees, c.fee, 1e-12);
    EXPECT_NEAR(m->totalProfit, c.profit, 1e-12);
    // The close returns the entry amount along with the net profit: in the first case capital
    // rises by 1000 + 19.8 = 1019.8.
    EXPECT_NEAR(m->capital - capital, c.entry * c.quantity + c.profit, 1e-9);
    // Volume counts the entry amount once; the exit amount is not added.
    EXPECT_DOUBLE_EQ(m->totalVolumeTraded, c.entry * c.quantity);
    EXPECT_EQ(m->wins, c.win ? 1 : 0);
    EXPECT_EQ(m->losses, c.win ? 0 : 1);
    // Both extremes start at 0, so after a single close one of them is still 0 and the other
    // equals the total.
    EXPECT_EQ(m->maxLoss, std::min(0.0, m->totalProfit));
    EXPECT_EQ(m->maxProfit, std::max(0.0, m->totalProfit));
    EXPECT_TRUE(m->positionKeys(c.isLong).empty());
    EXPECT_EQ(m->positionSize, 0);
    ASSERT_EQ(m->tradeDateLedger->dates.size(), 1u);
    EXPECT_EQ(m->tradeDateLedger->dates[0].isWin, c.win);
    EXPECT_EQ(m->tradeDateLedger->dates[0].entryTime, kSessionOpen);
  }
}

// The loss and profit extremes follow the running total of the closes, not the single trades.
TEST_F(TradeFlowAccounting, ExtremesFollowTheRunningTotal) {
  struct Step {
    double exit;
    double maxLoss, maxProfit;
  };
  // Long, entry 100, ten shares, 0.2 maker fee each: −20.2, then +29.8 (total 9.6), then −50.2,
  // which takes the total, and so the loss extreme, to −40.6 rather than to the trade's own −50.2.
  const Step steps[] = {{98, -20.2, 0}, {103, -20.2, 9.6}, {95, -40.6, 9.6}};
  auto m = backtestManager();
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.exit);
    const std::string key = plant(*m, true, 100, 10, kSessionOpen.adding(300.0 * n++));
    m->completeCloseTrade(key, true, kSessionOpen.adding(3600), true, false, true, step.exit);
    // An extreme only ever moves outward: the third step takes the total down to -40.6, and
    // maxProfit stays at the 9.6 reached in the second.
    EXPECT_NEAR(m->maxLoss, step.maxLoss, 1e-9);
    EXPECT_NEAR(m->maxProfit, step.maxProfit, 1e-9);
  }
}

TEST_F(TradeFlowAccounting, CloseWithoutEntryOrWithoutAUsablePriceChangesNothing) {
  auto m = backtestManager();
  // This key was never planted, so the close has no entry price to work from and must stop before
  // it books anything.
  m->completeCloseTrade("sim_AAPL_5m_5_1", true, kSessionOpen, true, false, true, 100);
  EXPECT_NE(
      console.text().find("❌ completeCloseTrade skipped — no entry for sim_AAPL_5m_5_1 (Account Refresh / "
                          "detached settle needs parent avg from IBKR check)"),
      std::string::npos);
  const std::string key = plant(*m, false, 100, 10);
  // One NaN or infinity added to a running total would spoil every later sum, so such a close is
  // refused and the position stays open for a later, usable price.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    m->completeCloseShortTrade(key, true, kSessionOpen, true, false, true, bad);
    EXPECT_EQ(m->openPositionsShort.size(), 1u);
    EXPECT_EQ(m->totalTrades, 0);
    EXPECT_EQ(m->totalProfit, 0);
  }
  // Nor does a price that is not a number value or flatten a position.
  EXPECT_EQ(m->openPositionsValue(kSessionOpen, std::numeric_limits<double>::quiet_NaN()), 0);
  m->flattenSimulatedPositions(kSessionOpen, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(m->openPositionsShort.size(), 1u);
  EXPECT_TRUE(m->tradeDateLedger->dates.empty());
}

// NaN, infinity and 0 are refused on both sides, before a position is recorded or capital is
// taken.
TEST_F(TradeFlowAccounting, AnEntryPriceThatIsNotANumberOpensNothing) {
  change([](TradingSettingsSnapshot& s) { s.tradeNotionalUSD = 1000; });
  auto m = backtestManager();
  m->lastTradedTime = kSessionOpen;
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0}) {
    m->openLongTrade(bad, 0.01, 0.01);
    m->openShortTrade(bad, 0.01, 0.01);
  }
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_TRUE(m->openPositionsShort.empty());
  EXPECT_EQ(m->capital, 888);
  EXPECT_NE(console.text().find("⚠️ Skip long AAPL: 1 share at $nan exceeds $1000 notional"),
            std::string::npos);
  // Zero is turned away with the same message as NaN, so the text names the notional limit for
  // either price.
  EXPECT_NE(console.text().find("⚠️ Skip short AAPL: 1 share at $0.00 exceeds $1000 notional"),
            std::string::npos);
}

// Logging an entry takes the trade's amount and its fee from capital, and books the fee as a loss
// at once. The long pays the maker rate, 0.02 % of 1000 = 0.2; the short passes false and pays
// 0.06 % of 500 = 0.3. Capital may go below zero here: 888 - 1000.2 - 500.3 = -612.5.
TEST_F(TradeFlowAccounting, EntryLogChargesTheMakerFee) {
  auto m = backtestManager();
  m->capitalPerTrade = 1000;
  m->logLongEntry(kSessionOpen, true);
  m->capitalPerTrade = 500;
  m->logShortEntry(kSessionOpen, false, "k");
  EXPECT_DOUBLE_EQ(m->capital, 888 - 1000 - 0.2 - 500 - 0.3);
  EXPECT_DOUBLE_EQ(m->totalFees, 0.5);
  EXPECT_DOUBLE_EQ(m->totalProfit, -0.5);
  EXPECT_EQ(m->bullishTrades, 1);
  EXPECT_EQ(m->bearishTrades, 1);
  EXPECT_EQ(m->tradeTimestamps.size(), 2u);
  EXPECT_NE(console.text().find("💸 Fees Applied: 0.2 (Maker)"), std::string::npos);
  EXPECT_NE(console.text().find("🔹 Entered Short Trade with: 500.0, Remaining: "), std::string::npos);
}

TEST_F(TradeFlowAccounting, LiveTallyEstimatesFromTheClosingPositionItself) {
  // Two live longs of different sizes; the tally of each close uses its own quantity and amount,
  // whatever was placed last.
  auto m = liveManager(Pattern::six);
  const std::string small = makeBracketKey(1, 2, 3);
  const std::string large = makeBracketKey(4, 5, 6);
  for (const auto& [key, qty] : {std::pair{small, 1.0}, std::pair{large, 100.0}}) {
    m->openPositions.push_back(key);
    m->entryPricesSmart[key] = 100;
    m->positionQtySmart[key] = qty;
  }
  // These hold the size and amount of the larger placement. An estimate that read them for the
  // small close would charge 0.12 % of 10,000 = 12 and turn its gain into a loss.
  m->positionSize = 100;
  m->capitalPerTrade = 10'000;
  // +0.5 on one share is a win of 0.5 − 0.12 % of 100; the placement-based estimate would be −11.5.
  m->completeCloseTrade(small, true, now(), true, false, true, 100.5);
  EXPECT_EQ(m->wins, 1);
  // The estimate is 0.5 - 0.12 = 0.38, of which the search text matches just the first digits.
  EXPECT_NE(console.text().find("Long trade was a win. Profit ~ 0.3"), std::string::npos);
  EXPECT_EQ(m->actualSLTPs.back(), "✅ 13.0000 : 13.0000");
  m->completeCloseTrade(large, true, now(), true, false, true, 99.0);
  // The large position loses 1 x 100 on price before its fee, so it is a loss by its own quantity.
  EXPECT_EQ(m->losses, 1);
  EXPECT_EQ(m->actualSLTPs.back(), "⛔️ 13.0000 : 13.0000");
  EXPECT_EQ(m->totalTrades, 2);
  // Runs what the closes left on the main queue while the manager still exists.
  testMainQueue().runDue();
}

}  // namespace
}  // namespace brevants::testing
