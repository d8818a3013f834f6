/*
 * Checks the candlestick pattern detectors on hand-built candles, often in pairs that sit exactly
 * on a limit and just past it, so that a strict comparison loosened by mistake fails a case.
 * Candles come from two helpers: ohlc where shadows matter, oc where the bodies alone decide.
 * Detectors take one candle, a previous and a last candle, or a vector, and return a bool. On a
 * match they also print a line, which the last test captures and compares in call order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "signals/TraditionalPatterns.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Time and volume are fixed, so candles in these tests differ by their prices alone.
Candlestick ohlc(double open, double high, double low, double close) {
  return Candlestick(open, high, low, close, Date::fromEpoch(0), 1);
}
// Shadows wide enough to stay out of the way of the two-candle tests.
Candlestick oc(double open, double close) {
  // Piercing line and dark cloud cover compare the last open with the previous low or high, so a
  // low of 0 and a high of 1000 would block their matches; their cases use ohlc instead.
  return ohlc(open, 1000, 0, close);
}

TEST(TraditionalPatterns, HammerAndShootingStar) {
  const struct {
    Candlestick candle;
    bool hammer;
    bool shootingStar;
  } cases[] = {
      {ohlc(10, 10.6, 9, 10.5), false, false},   // lower shadow exactly 2 × body
      {ohlc(10, 10.6, 8.9, 10.5), true, false},  // just beyond
      {ohlc(10.5, 10.6, 8.9, 10), true, false},  // a bearish body qualifies alike
      {ohlc(10, 12, 8, 10), false, false},       // no body: never
      {ohlc(10.5, 12, 9.9, 10), false, true},     {ohlc(10, 12, 9.9, 10.5), false, true},
      {ohlc(10, 10.6, kNaN, 10.5), false, false}, {ohlc(kNaN, 12, 8, 10), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isHammer(c.candle), c.hammer) << c.candle.open << " " << c.candle.low;
    EXPECT_EQ(isShootingStar(c.candle), c.shootingStar) << c.candle.open << " " << c.candle.high;
  }
}

// The last two detectors also need a close past the middle of the previous body. For a body
// between 9 and 10 that is 9.5, so a piercing line passes at 9.6, a dark cloud cover at 9.4, and
// both fail at 9.5 itself.
TEST(TraditionalPatterns, TwoCandlePatterns) {
  using Detector = bool (*)(const Candlestick&, const Candlestick&);
  const struct {
    Detector detector;
    Candlestick prev;
    Candlestick last;
    bool expected;
  } cases[] = {
      {isBullishEngulfing, oc(10, 9), oc(8.9, 10.1), true},
      {isBullishEngulfing, oc(10, 9), oc(9, 10.1), false},  // must open strictly below prev's close
      {isBullishEngulfing, oc(10, 9), oc(8.9, 10), false},  // must close strictly above prev's open
      {isBullishEngulfing, oc(10, 9), oc(kNaN, 10.1), false},
      {isBearishEngulfing, oc(9, 10), oc(10.1, 8.9), true},
      {isBearishEngulfing, oc(9, 10), oc(10, 8.9), false},
      {isBullishHarami, oc(10, 9), oc(9.2, 9.8), true},
      {isBullishHarami, oc(10, 9), oc(9, 9.8), false},  // must open strictly above prev's close
      {isBullishHarami, oc(10, 9), oc(9.8, 9.2), false},
      {isBearishHarami, oc(9, 10), oc(9.8, 9.2), true},
      // As the detector is defined, the bearish harami's last candle closes above prev's open.
      {isBearishHarami, oc(9, 10), oc(9.8, 9.5), true},
      {isBearishHarami, oc(9, 10), oc(10, 9.2), false},
      {isPiercingLine, ohlc(10, 10.2, 8.8, 9), ohlc(8.7, 9.7, 8.6, 9.6), true},
      {isPiercingLine, ohlc(10, 10.2, 8.8, 9), ohlc(8.7, 9.7, 8.6, 9.5), false},  // on the midpoint
      {isPiercingLine, ohlc(10, 10.2, 8.8, 9), ohlc(8.8, 9.7, 8.6, 9.6), false},  // not below the low
      {isDarkCloudCover, ohlc(9, 10.2, 8.8, 10), ohlc(10.3, 10.4, 9.3, 9.4), true},
      {isDarkCloudCover, ohlc(9, 10.2, 8.8, 10), ohlc(10.3, 10.4, 9.3, 9.5), false},
      {isDarkCloudCover, ohlc(9, 10.2, 8.8, 10), ohlc(10.2, 10.4, 9.3, 9.4), false},
  };
  int row = 0;
  for (const auto& c : cases) EXPECT_EQ(c.detector(c.prev, c.last), c.expected) << "row " << row++;
}

// The second body must be smaller than the first: 1 against 1 fails, 0.2 against 1 passes. The
// third candle must then close beyond the first body's midpoint of 9.5, above it for the morning
// star and below it for the evening star.
TEST(TraditionalPatterns, Stars) {
  EXPECT_FALSE(isMorningStar(std::vector{oc(10, 9), oc(9, 8), oc(9, 9.6)}));    // second body equal
  EXPECT_TRUE(isMorningStar(std::vector{oc(10, 9), oc(9, 8.8), oc(9, 9.6)}));   // second body 0.2
  EXPECT_FALSE(isMorningStar(std::vector{oc(10, 9), oc(9, 8.8), oc(9, 9.5)}));  // on the midpoint
  EXPECT_TRUE(
      isMorningStar(std::vector{oc(10, 9), oc(9, 8.8), oc(9, 9.6), oc(1, 0)}));  // reads the first three
  // Too few candles must give false, not a read past the end of the vector.
  EXPECT_FALSE(isMorningStar(std::vector{oc(10, 9), oc(9, 8.8)}));
  EXPECT_TRUE(isEveningStar(std::vector{oc(9, 10), oc(10, 10.2), oc(10, 9.4)}));
  EXPECT_FALSE(isEveningStar(std::vector{oc(9, 10), oc(10, 11), oc(10, 9.4)}));
}

// Unlike the morning star, which reads from the front of the vector, the soldiers are taken from
// its end, so the large bearish candle put in front changes nothing.
TEST(TraditionalPatterns, SoldiersAndCrowsReadTheLastThree) {
  const std::vector soldiers{oc(10, 11), oc(11.5, 12), oc(12.5, 13)};
  EXPECT_TRUE(isThreeWhiteSoldiers(soldiers));
  EXPECT_FALSE(isThreeWhiteSoldiers(std::vector{oc(11.5, 12), oc(12.5, 13)}));
  EXPECT_TRUE(isThreeWhiteSoldiers(std::vector{oc(20, 1), oc(10, 11), oc(11.5, 12), oc(12.5, 13)}));
  EXPECT_FALSE(
      isThreeWhiteSoldiers(std::vector{oc(10, 11), oc(11, 12), oc(12.5, 13)}));  // second opens on the close
  EXPECT_TRUE(isThreeBlackCrows(std::vector{oc(13, 12), oc(11.5, 11), oc(10.5, 10)}));
  // The last candle opens and closes at 10.5; without a falling body it is no crow.
  EXPECT_FALSE(isThreeBlackCrows(std::vector{oc(13, 12), oc(11.5, 11), oc(10.5, 10.5)}));
}

TEST(TraditionalPatterns, LinesOnlyOnSuccess) {
  // The capture has to exist before the first detector runs, or that detector's line would be
  // missed.
  testing::ConsoleCapture capture;
  EXPECT_FALSE(isHammer(ohlc(10, 10.6, 9, 10.5)));
  EXPECT_TRUE(isHammer(ohlc(10, 10.6, 8.9, 10.5)));
  EXPECT_TRUE(isShootingStar(ohlc(10.5, 12, 9.9, 10)));
  EXPECT_TRUE(isBullishEngulfing(oc(10, 9), oc(8.9, 10.1)));
  EXPECT_TRUE(isBearishEngulfing(oc(9, 10), oc(10.1, 8.9)));
  EXPECT_TRUE(isMorningStar(std::vector{oc(10, 9), oc(9, 8.8), oc(9, 9.6)}));
  EXPECT_TRUE(isEveningStar(std::vector{oc(9, 10), oc(10, 10.2), oc(10, 9.4)}));
  EXPECT_TRUE(isBullishHarami(oc(10, 9), oc(9.2, 9.8)));
  EXPECT_TRUE(isBearishHarami(oc(9, 10), oc(9.8, 9.2)));
  EXPECT_TRUE(isPiercingLine(ohlc(10, 10.2, 8.8, 9), ohlc(8.7, 9.7, 8.6, 9.6)));
  EXPECT_TRUE(isDarkCloudCover(ohlc(9, 10.2, 8.8, 10), ohlc(10.3, 10.4, 9.3, 9.4)));
  EXPECT_TRUE(isThreeWhiteSoldiers(std::vector{oc(10, 11), oc(11.5, 12), oc(12.5, 13)}));
  EXPECT_TRUE(isThreeBlackCrows(std::vector{oc(13, 12), oc(11.5, 11), oc(10.5, 10)}));
  // Comparing the whole list also proves that the failed hammer check above printed nothing. The
  // entries follow the order of the calls, so a call moved or added above needs the same change
  // here.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "Detected Hammer pattern", "Detected Shooting Star pattern",
                "Detected Bullish Engulfing pattern", "Detected Bearish Engulfing pattern",
                "Detected Morning Star pattern", "Detected Evening Star pattern",
                "Detected Bullish Harami pattern", "Detected Bearish Harami pattern",
                "Detected Piercing Line pattern", "Detected Dark Cloud Cover pattern",
                "Detected Three White Soldiers pattern", "Detected Three Black Crows pattern"}));
}

}  // namespace
}  // namespace brevants
