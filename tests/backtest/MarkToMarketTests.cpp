#include <gtest/gtest.h>

#include <map>

#include "RunLogTestData.h"
#include "backtest/runlog/BacktestMarkToMarket.h"
#include "backtest/runlog/EquityCurve.h"

namespace brevants {
namespace {

using namespace testing;
using Kind = TradeActivityEvent::Kind;

// Cached candles per "SYMBOL|granularity"; every request is remembered.
struct FakeCandles {
  std::map<std::string, std::vector<Candlestick>> cached;
  std::vector<std::string> asked;
  BacktestMarkToMarket::CandleSource source() {
    return [this](std::string_view symbol, std::string_view granularity, int64_t) {
      const std::string key = std::string(symbol) + "|" + std::string(granularity);
      asked.push_back(key);
      auto it = cached.find(key);
      return it == cached.end() ? std::nullopt : std::optional(it->second);
    };
  }
};

class MarkToMarketTest : public ::testing::Test {
 protected:
  void book(const TradeActivityEvent& open, double entryPrice, double exposure) {
    registry.set(
        backtestPositionKey(open.symbol, open.granularity, rawValue(open.pattern), *open.side, open.time),
        {entryPrice, exposure, exposure});
  }
  std::optional<MarkToMarketResult> run(const std::vector<TradeActivityEvent>& events) {
    return BacktestMarkToMarket::compute(events, 6, registry, candles.source());
  }
  BacktestPositionRegistry registry;
  FakeCandles candles;
};

TEST_F(MarkToMarketTest, LongAndShortValuedAtTheDaysLastClose) {
  const auto longOpen = opened(nyTime(2025, 3, 3, 10), "long");
  const auto shortOpen = opened(nyTime(2025, 3, 3, 10), "short", "MSFT");
  book(longOpen, 100, 1000);
  book(shortOpen, 100, 1000);
  candles.cached["AAPL|1h"] = {candleAt(nyTime(2025, 3, 3, 15), 95), candleAt(nyTime(2025, 3, 3, 11), 120),
                               candleAt(nyTime(2025, 3, 4, 15), 110)};
  // No mark on the 4th; on the 3rd its last candle is later than AAPL's.
  candles.cached["MSFT|1h"] = {candleAt(nyTime(2025, 3, 3, 15, 30), 95)};
  const auto result =
      run({longOpen, shortOpen, closed(nyTime(2025, 3, 4, 12), nyTime(2025, 3, 3, 10), "long", 40, "AAPL")});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->points.size(), 3u);
  EXPECT_EQ(result->points[0].timestamp, nyTime(2025, 3, 3, 10));
  // Day 1, marked at the latest of the symbols' last candles (15:30): long −50, short +50.
  EXPECT_EQ(result->points[1].timestamp, nyTime(2025, 3, 3, 15, 30));
  EXPECT_EQ(result->points[2].timestamp, nyTime(2025, 3, 4, 15));
  EXPECT_DOUBLE_EQ(result->points[1].cumulativePnL, 0);
  // Day 2: the long closed at 12:00 (realized 40); the short keeps its last price, 95.
  EXPECT_DOUBLE_EQ(result->points[2].cumulativePnL, 40 + 50);
  EXPECT_FALSE(result->points[2].includesUnrealized);
  EXPECT_EQ(result->pricedPositions, 2);
  EXPECT_EQ(result->totalPositions, 2);
  EXPECT_EQ(result->worstOpenLoss, 0);  // no day showed a paper loss overall
  EXPECT_EQ(result->worstOpenLossAt, std::nullopt);
}

TEST_F(MarkToMarketTest, NoResultWithoutBothOpensAndCloses) {
  const auto open = opened(nyTime(2025, 3, 3, 10), "long");
  book(open, 100, 1000);
  candles.cached["AAPL|1h"] = {candleAt(nyTime(2025, 3, 3, 15), 95)};
  EXPECT_FALSE(run({open}));
  EXPECT_FALSE(run({closed(nyTime(2025, 3, 4, 12), nyTime(2025, 3, 3, 10), "long", 40)}));
  // A symbol without cached candles drops its positions; none left gives none.
  candles.cached.clear();
  EXPECT_FALSE(run({open, closed(nyTime(2025, 3, 4, 12), nyTime(2025, 3, 3, 10), "long", 40)}));
}

TEST_F(MarkToMarketTest, SameKeyTradesPairInTimeOrderAndMarkTimesAreExclusive) {
  // Two opens under one key (same open second): the first open takes the earliest close.
  const Date t = nyTime(2025, 3, 3, 15);
  const auto first = opened(nyTime(2025, 3, 3, 10), "long");
  book(first, 100, 1000);
  const auto second = first;
  candles.cached["AAPL|1h"] = {candleAt(t, 90), candleAt(nyTime(2025, 3, 4, 15), 90),
                               candleAt(nyTime(2025, 3, 5, 15), 90)};
  // Closes listed out of order; the one at exactly the first mark time is closed on that day.
  const auto result = run({first, second, closed(nyTime(2025, 3, 4, 15), first.time, "long", 0),
                           closed(t, first.time, "long", 0)});
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->points[1].cumulativePnL, -100);  // one of the two still open on day 1
  EXPECT_DOUBLE_EQ(result->points[2].cumulativePnL, 0);     // both closed on day 2
  EXPECT_DOUBLE_EQ(result->worstOpenLoss, -100);
  EXPECT_EQ(result->worstOpenLossAt, t);
  // The same loss on a later day keeps the day it was first reached.
  const auto held = run({first, closed(nyTime(2025, 3, 6, 12), first.time, "long", 0)});
  ASSERT_TRUE(held);
  EXPECT_DOUBLE_EQ(held->points[2].cumulativePnL, -100);
  EXPECT_DOUBLE_EQ(held->worstOpenLoss, -100);
  EXPECT_EQ(held->worstOpenLossAt, t);

  // A position opened exactly at the mark time is open that day.
  const auto atMark = opened(t, "long", "SPY");
  book(atMark, 100, 1000);
  candles.cached["SPY|1h"] = {candleAt(t, 90)};
  const auto marked = run({atMark, closed(nyTime(2025, 3, 6, 12), t, "long", -5, "SPY")});
  ASSERT_TRUE(marked);
  EXPECT_DOUBLE_EQ(marked->points[1].cumulativePnL, -100);
}

TEST_F(MarkToMarketTest, DailyMarksComeFromTheFirstCachedGranularityInProbeOrder) {
  candles.cached["AAPL|5m"] = {candleAt(nyTime(2025, 3, 3, 10), 1)};
  auto marks = BacktestMarkToMarket::makeDailyMarkDates("AAPL", 6, candles.source());
  ASSERT_TRUE(marks);
  EXPECT_EQ(candles.asked,
            (std::vector<std::string>{"AAPL|1h", "AAPL|30m", "AAPL|15m", "AAPL|20m", "AAPL|10m", "AAPL|5m"}));
  candles.cached["AAPL|20m"] = {candleAt(nyTime(2025, 3, 3, 10), 20)};
  candles.cached["AAPL|15m"] = {candleAt(nyTime(2025, 3, 3, 19, 45), 15),
                                candleAt(nyTime(2025, 3, 3, 9, 30), 14),
                                candleAt(nyTime(2025, 3, 4, 9, 30), 16)};
  marks = BacktestMarkToMarket::makeDailyMarkDates("AAPL", 6, candles.source());
  ASSERT_TRUE(marks);
  // 19:45 New York is already the next day in UTC; the mark is still the 3rd's last candle.
  EXPECT_EQ(*marks,
            (std::vector<BacktestMarkToMarket::DailyMark>{{20250303, nyTime(2025, 3, 3, 19, 45), 15},
                                                          {20250304, nyTime(2025, 3, 4, 9, 30), 16}}));
  EXPECT_FALSE(BacktestMarkToMarket::makeDailyMarkDates("NONE", 6, candles.source()));
}

std::vector<EquityCurvePoint> curve(std::initializer_list<double> pnl) {
  std::vector<EquityCurvePoint> points;
  double t = 1.7e9;
  for (double p : pnl) points.push_back({RecordId::fresh(), Date::fromEpoch(t += 86400), p, false});
  return points;
}

TEST(EquityCurveRiskSummary, DeepestPercentageAndTrough) {
  // 10 % from a 10,000 peak, later 1,500 dollars (7.5 %) from a 20,000 peak.
  const auto points = curve({0, -1000, 10000, 8500, 9000});
  const auto risk = EquityCurveRiskSummary::compute(points, 10000);
  ASSERT_TRUE(risk);
  EXPECT_DOUBLE_EQ(risk->maxDrawdownPercent, -10);
  EXPECT_DOUBLE_EQ(risk->maxDrawdownDollars, -1000);
  EXPECT_EQ(risk->maxDrawdownAt, points[1].timestamp);
  EXPECT_DOUBLE_EQ(risk->troughPnL, -1000);
  EXPECT_DOUBLE_EQ(risk->troughEquity, 9000);
  EXPECT_DOUBLE_EQ(risk->troughReturnPercent, -10);

  // Never below its running peak nor the basis: no drawdown, trough at the first zero point.
  const auto rising = curve({0, 0, 5, 10});
  const auto flat = EquityCurveRiskSummary::compute(rising, 1000);
  EXPECT_EQ(flat->maxDrawdownPercent, 0);
  EXPECT_EQ(flat->maxDrawdownAt, std::nullopt);
  EXPECT_EQ(flat->troughAt, rising[0].timestamp);  // a later equal point does not move it
  EXPECT_EQ(flat->troughEquity, 1000);
  EXPECT_EQ(EquityCurveRiskSummary::compute(curve({5, 10}), 1000)->troughAt, std::nullopt);
  // An equal later fall from an equal peak keeps the first one's time; an equal later trough too.
  const auto twice = curve({0, -1000, 0, -1000});
  const auto repeated = EquityCurveRiskSummary::compute(twice, 10000);
  EXPECT_DOUBLE_EQ(repeated->maxDrawdownPercent, -10);
  EXPECT_EQ(repeated->maxDrawdownAt, twice[1].timestamp);
  EXPECT_EQ(repeated->troughAt, twice[1].timestamp);
  EXPECT_FALSE(EquityCurveRiskSummary::compute(points, 0));
  EXPECT_FALSE(EquityCurveRiskSummary::compute({}, 1000));
}

TEST(EquityCurve, RealizedCurveAndCapitalBasis) {
  const std::vector<TradeActivityEvent> events{
      activity(Kind::forgone, nyTime(2025, 3, 1, 10), "long"), opened(nyTime(2025, 3, 3, 10), "long"),
      closed(nyTime(2025, 3, 5, 10), nyTime(2025, 3, 3, 10), "long", -20),
      closed(nyTime(2025, 3, 4, 10), nyTime(2025, 3, 3, 10), "long", 50)};
  auto points = buildEquityCurvePoints(events, std::nullopt, 0.004);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].timestamp, nyTime(2025, 3, 3, 10));  // the forgone entry is not the start
  EXPECT_EQ(points[1].cumulativePnL, 50);
  EXPECT_EQ(points[2].cumulativePnL, 30);
  points = buildEquityCurvePoints(events, std::nullopt, -0.01);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_TRUE(points[3].includesUnrealized);
  EXPECT_EQ(points[3].timestamp, nyTime(2025, 3, 5, 10));
  EXPECT_DOUBLE_EQ(points[3].cumulativePnL, 29.99);
  EXPECT_TRUE(buildEquityCurvePoints({events.data(), 2}, std::nullopt, 0).empty());

  EXPECT_EQ(resolveEquityCurveCapitalBasis(true, 50000, 9000),
            (EquityCurveCapitalBasis{50000, "$50k starting capital"}));
  EXPECT_EQ(resolveEquityCurveCapitalBasis(true, 0, 9000), std::nullopt);  // the peak is not consulted
  EXPECT_EQ(resolveEquityCurveCapitalBasis(false, 50000, 9000),
            (EquityCurveCapitalBasis{9000, "peak deployed capital"}));
  EXPECT_EQ(resolveEquityCurveCapitalBasis(false, 50000, 0), std::nullopt);
}

}  // namespace
}  // namespace brevants
