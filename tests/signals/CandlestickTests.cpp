/*
 * Pins down how a candle compares, how its generated id prints and how its colour and body follow
 * from open and close, using small literal candles and no shared state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "signals/Candlestick.h"

namespace brevants {
namespace {

TEST(Candlestick, EqualityIgnoresIdAndComparesEveryValue) {
  const Candlestick a(10, 11, 9, 10.5, Date::fromEpoch(60), 100);
  Candlestick b(10, 11, 9, 10.5, Date::fromEpoch(60), 100);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a, b);
  b.volume = 101;
  EXPECT_NE(a, b);
  Candlestick nan = a;
  nan.close = std::numeric_limits<double>::quiet_NaN();
  // The same object sits on both sides, so equality has to compare the doubles with ==; a shortcut
  // on identity or on bits would call this candle equal to itself.
  EXPECT_NE(nan, nan);
}

TEST(Candlestick, IdsReadAsVersionFourUUIDs) {
  const std::string text = CandleId::fresh().uuidString();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[8], '-');
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
}

TEST(Candlestick, ColourAndBody) {
  EXPECT_TRUE(Candlestick(10, 11, 9, 10.5, Date(), 0).isBullish());
  EXPECT_TRUE(Candlestick(10, 11, 9, 9.5, Date(), 0).isBearish());
  const Candlestick doji(10, 11, 9, 10, Date(), 0);
  EXPECT_FALSE(doji.isBullish());
  EXPECT_FALSE(doji.isBearish());
  EXPECT_DOUBLE_EQ(Candlestick(10, 11, 9, 9.25, Date(), 0).body(), 0.75);
}

}  // namespace
}  // namespace brevants
