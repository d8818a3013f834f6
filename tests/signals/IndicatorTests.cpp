/*
 * Checks RSI, the stochastic and the indicator snapshot on small series whose results can be
 * worked out by hand. Besides the values, it fixes how many results a given length yields, because
 * the snapshot takes the last value of those series and has none when they are empty. A table of
 * hand-made snapshots tests the oversold and overbought gates, so those checks do not depend on
 * the calculations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SignalTestSupport.h"
#include "signals/IndicatorSnapshot.h"
#include "signals/TradingLogic.h"

namespace brevants {
namespace {

std::vector<Candlestick> risingCandles(int count) {
  std::vector<Candlestick> out;
  for (int i = 0; i < count; ++i) out.push_back(testing::bar(100 + i, 100.5 + i, i));
  return out;
}

TEST(RSI, WilderSmoothingOfTheLastChange) {
  // The first two changes seed the averages with gain 1 and loss 0 and yield no value. The last
  // change of -1 turns both into 0.5: gain (1 · 1 + 0) / 2, loss (0 · 1 + 1) / 2, a ratio of 1 and
  // so 50.
  const auto values = TradingLogic::calculateRSI(2, std::vector<double>{1, 2, 3, 2});
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], 50);
}

TEST(RSI, SeriesWithoutLossesReadsJustBelowHundred) {
  // Without losses the ratio counts as 100 instead of a division by zero, and a flat series is
  // treated the same.
  EXPECT_EQ(99.00990099009901, 100 - 100 / 101.0);
  for (const std::vector<double>& closes :
       {std::vector<double>(30, 5.0), std::vector<double>{1, 2, 3, 4, 5, 6}}) {
    for (double value : TradingLogic::calculateRSI(3, closes)) EXPECT_EQ(value, 99.00990099009901);
  }
  for (double value : TradingLogic::calculateRSI(3, std::vector<double>{9, 8, 7, 6, 5, 4}))
    EXPECT_EQ(value, 0);
}

TEST(RSI, LengthOfTheResult) {
  // The count is closes - period - 1 and not below zero: 40 - 14 - 1 = 25, while 15 closes give
  // none. A period of zero or less gives an empty result.
  const struct {
    std::int64_t period;
    std::size_t closes;
    std::size_t values;
  } cases[] = {{14, 15, 0}, {14, 16, 1}, {40, 40, 0}, {14, 40, 25},
               {1, 2, 0},   {1, 3, 1},   {0, 10, 0},  {-3, 10, 0}};
  for (const auto& c : cases) {
    const std::vector<double> closes(c.closes, 1.0);
    EXPECT_EQ(TradingLogic::calculateRSI(c.period, closes).size(), c.values) << c.period << " " << c.closes;
    EXPECT_EQ(TradingLogic::lastRSI(c.period, closes).has_value(), c.values > 0);
  }
}

TEST(Stochastic, NeedsEighteenCandlesForFourteenThreeThree) {
  EXPECT_TRUE(TradingLogic::calculateStochastic(risingCandles(17), 14, 3, 3).empty());
  const auto candles = risingCandles(18);
  const auto values = TradingLogic::calculateStochastic(candles, 14, 3, 3);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].timestamp, candles[17].timestamp);
  EXPECT_EQ(TradingLogic::calculateStochastic(risingCandles(40), 14, 3, 3).size(), 40u - 14 - 3 - 3 + 3);
  EXPECT_TRUE(TradingLogic::calculateStochastic(risingCandles(40), 0, 3, 3).empty());
  EXPECT_TRUE(TradingLogic::calculateStochastic({}, 14, 3, 3).empty());
}

TEST(Stochastic, RawValuesAndSmoothing) {
  // Lookback 2: windows {c0, c1} (highest 8, lowest 0, close 6 → 75) and {c1, c2} (8, 2, 6 → 66.67);
  // %K unsmoothed, %D their mean, stamped with the last candle.
  std::vector<Candlestick> candles = {Candlestick(1, 4, 0, 2, Date::fromEpoch(0), 1),
                                      Candlestick(2, 8, 2, 6, Date::fromEpoch(60), 1),
                                      Candlestick(6, 6, 6, 6, Date::fromEpoch(120), 1)};
  const auto values = TradingLogic::calculateStochastic(candles, 2, 1, 2);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_DOUBLE_EQ(values[0].percentK, 400.0 / 6);
  EXPECT_DOUBLE_EQ(values[0].percentD, (75 + 400.0 / 6) / 2);
  EXPECT_EQ(values[0].timestamp.epoch(), 120);
}

TEST(Stochastic, FlatWindowReadsZero) {
  // Highest equals lowest, so the range is zero; the raw value has to be 0 there, not the NaN of 0
  // / 0.
  std::vector<Candlestick> flat(20, Candlestick(5, 5, 5, 5, Date::fromEpoch(0), 1));
  const auto values = TradingLogic::calculateStochastic(flat, 14, 3, 3);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back().percentK, 0);
  EXPECT_EQ(values.back().percentD, 0);
}

TEST(IndicatorSnapshot, FieldsByLength) {
  // Twenty candles would be enough for a 14, 3, 3 stochastic, but the snapshot needs 21; its RSI
  // with period 20 needs 22 closes.
  EXPECT_EQ(makeIndicatorSnapshot(risingCandles(20), 20), IndicatorSnapshot{});
  const IndicatorSnapshot twentyOne = makeIndicatorSnapshot(risingCandles(21), 20);
  EXPECT_FALSE(twentyOne.rsi);
  EXPECT_TRUE(twentyOne.stoK && twentyOne.stoD);
  const IndicatorSnapshot full = makeIndicatorSnapshot(risingCandles(22), 20);
  EXPECT_TRUE(full.rsi && full.stoK && full.stoD);
}

TEST(IndicatorSnapshot, RSILooksAtTheNewestFortyClosesOnly) {
  auto candles = risingCandles(100);
  const IndicatorSnapshot before = makeIndicatorSnapshot(candles, 14);
  // Indexes 60 to 99 are left alone. A 41st close would bring in a fall from 941 to 160.5 and
  // change the RSI.
  for (int i = 0; i < 60; ++i) candles[i].close = 1000 - i;  // falling history outside the last 40
  EXPECT_EQ(makeIndicatorSnapshot(candles, 14).rsi, before.rsi);
}

TEST(IndicatorSnapshot, GatesAreStrictAndShiftedByTheOffsets) {
  const IndicatorGateOffsets none;
  // The plain limits are 25 and 75 for the RSI, 15 and 85 for both stochastic lines. Offsets are
  // added, so 25 + 5 lets 29.9 pass and 75 - 5 lets 70.01 pass. A missing or NaN value closes both
  // gates.
  const struct {
    IndicatorSnapshot snapshot;
    IndicatorGateOffsets offsets;
    bool oversold;
    bool overbought;
  } cases[] = {
      {{24.99, 14.99, 14.99}, none, true, false},
      {{25, 14.99, 14.99}, none, false, false},
      {{29.9, 14.99, 14.99}, {.rsiDownOffset = 5}, true, false},
      {{24.99, 15, 14.99}, none, false, false},
      {{24.99, 15, 14.99}, {.stoDownOffset = 0.5}, true, false},
      {{24.99, 14.99, std::nullopt}, none, false, false},
      {{75.01, 85.01, 85.01}, none, false, true},
      {{75, 85.01, 85.01}, none, false, false},
      {{75.01, 85.01, 85}, none, false, false},
      {{70.01, 80.01, 80.01}, {.rsiUpOffset = -5, .stoUpOffset = -5}, false, true},
      {{std::numeric_limits<double>::quiet_NaN(), 1, 1}, none, false, false},
      {{std::nullopt, 90, 90}, none, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.snapshot.isOversold(c.offsets), c.oversold);
    EXPECT_EQ(c.snapshot.isOverbought(c.offsets), c.overbought);
  }
}

TEST(IndicatorSnapshot, EqualityTreatsNaNAsUnequal) {
  EXPECT_EQ((IndicatorSnapshot{1, 2, std::nullopt}), (IndicatorSnapshot{1, 2, std::nullopt}));
  EXPECT_NE((IndicatorSnapshot{1, 2, std::nullopt}), (IndicatorSnapshot{1, 2, 3}));
  const IndicatorSnapshot nan{std::numeric_limits<double>::quiet_NaN(), 1, 1};
  EXPECT_NE(nan, nan);
}

}  // namespace
}  // namespace brevants
