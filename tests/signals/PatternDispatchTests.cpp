/*
 * Checks how a pattern and a direction are turned into a detector call. Candle lists go through
 * checkForBullishPattern or checkForBearishPattern, and the tests read the returned bool, the
 * lines on the captured console and latestPattern on the TradingLogic that was passed in. That
 * object is often shared by successive calls, so what a call leaves untouched matters as much as
 * what it writes. Lists that are too short, extra older candles and non-finite prices are covered
 * as input.
 */
#include <gtest/gtest.h>

#include "SignalTestSupport.h"
#include "signals/PatternDispatch.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::candlesFromColours;

// The default wicks from 0 to 1000 reach far beyond the bodies used here, so a test that depends
// on highs or lows has to pass its own.
Candlestick oc(double open, double close, double low = 0, double high = 1000) {
  return Candlestick(open, high, low, close, Date::fromEpoch(0), 1);
}

TEST(PatternDispatch, TesterSmokeNeverRunsADetector) {
  testing::ConsoleCapture capture;
  TradingLogic logic;
  logic.latestPattern = "before";
  for (const auto& candles : {std::vector<Candlestick>{}, candlesFromColours("DDDDDDDDDDDDDDDDDDUUU")}) {
    EXPECT_FALSE(checkForBullishPattern(logic, candles, Pattern::testerSmoke));
    EXPECT_FALSE(checkForBearishPattern(logic, candles, Pattern::testerSmoke));
  }
  EXPECT_EQ(logic.latestPattern, "before");
  EXPECT_TRUE(capture.lines().empty());
}

TEST(PatternDispatch, ShortListsGiveFalseWithoutADetector) {
  testing::ConsoleCapture capture;
  TradingLogic logic;
  const std::vector<Candlestick> none;
  // Body 0.5, lower wick 1.1 and upper wick 0.1: a hammer, which the bullish side reports and the
  // bearish side does not.
  const std::vector<Candlestick> one{Candlestick(10, 10.6, 8.9, 10.5, Date(), 1)};
  const std::vector<Candlestick> two{oc(10, 11), oc(11.5, 12)};
  EXPECT_FALSE(checkForBullishPattern(logic, none, Pattern::hammer));
  EXPECT_FALSE(checkForBearishPattern(logic, none, Pattern::hammer));
  EXPECT_TRUE(checkForBullishPattern(logic, one, Pattern::hammer));
  EXPECT_FALSE(checkForBearishPattern(logic, one, Pattern::hammer));
  for (Pattern pattern : {Pattern::engulfing, Pattern::harami, Pattern::piercingLine}) {
    EXPECT_FALSE(checkForBullishPattern(logic, one, pattern));
    EXPECT_FALSE(checkForBearishPattern(logic, one, pattern));
  }
  EXPECT_FALSE(checkForBullishPattern(logic, two, Pattern::morningStar));
  EXPECT_FALSE(checkForBullishPattern(logic, two, Pattern::threeSoldiers));
  // One line for the one hammer shows that the refused calls printed nothing.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Detected Hammer pattern"});
}

TEST(PatternDispatch, TraditionalPatternsSeeTheNewestCandles) {
  TradingLogic logic;
  // Older candles in front change nothing.
  const std::vector<Candlestick> engulfing{oc(1, 50), oc(50, 1), oc(10, 9), oc(8.9, 10.1)};
  EXPECT_TRUE(checkForBullishPattern(logic, engulfing, Pattern::engulfing));
  EXPECT_FALSE(checkForBearishPattern(logic, engulfing, Pattern::engulfing));
  const std::vector<Candlestick> star{oc(50, 1), oc(10, 9), oc(9, 8.8), oc(9, 9.6)};
  EXPECT_TRUE(checkForBullishPattern(logic, star, Pattern::morningStar));
  const std::vector<Candlestick> harami{oc(1, 2), oc(10, 9), oc(9.2, 9.8)};
  EXPECT_TRUE(checkForBullishPattern(logic, harami, Pattern::harami));
  // The last candle opens at 8.7, below the earlier low of 8.8, and closes at 9.6, above the
  // middle 9.5 of the 10 to 9 body. The default low of 0 would leave no room to open below it.
  const std::vector<Candlestick> piercing{oc(1, 2), oc(10, 9, 8.8, 10.2), oc(8.7, 9.6, 8.6, 9.7)};
  EXPECT_TRUE(checkForBullishPattern(logic, piercing, Pattern::piercingLine));
  const std::vector<Candlestick> crows{oc(1, 2), oc(13, 12), oc(11.5, 11), oc(10.5, 10)};
  EXPECT_TRUE(checkForBearishPattern(logic, crows, Pattern::threeSoldiers));
  // Detections of traditional patterns do not write latestPattern, so it is still empty after five
  // of them.
  EXPECT_EQ(logic.latestPattern, "");
}

TEST(PatternDispatch, ProPatternsRunTheirDetectorWithItsExceptions) {
  testing::ConsoleCapture capture;
  TradingLogic logic;
  // Fourteen candles, one short of the window; the next line adds the missing reversal candle, and
  // its small u uses up the single exception.
  EXPECT_FALSE(checkForBullishPattern(logic, candlesFromColours("DDDDDDuDDDDDDU"), Pattern::fifteen));
  EXPECT_TRUE(checkForBullishPattern(logic, candlesFromColours("DDDDDDuDDDDDDUU"), Pattern::fifteen));
  EXPECT_EQ(logic.latestPattern, "checkForFifteenCandlePattern");
  // Twenty-one allows three odd trend candles, eighteen two.
  EXPECT_TRUE(checkForBearishPattern(logic, candlesFromColours("UUdUUdUUdUUUUUUUUUDDD"), Pattern::twentyOne));
  EXPECT_FALSE(checkForBearishPattern(logic, candlesFromColours("UdUdUdUUUUUUUUUDDD"), Pattern::eighteen));
  // The refused eighteen call came last but left the identifier of the twenty-one detection in
  // place.
  EXPECT_EQ(logic.latestPattern, "checkForTwentyOneCandlePatternOpposite");
  EXPECT_EQ(capture.lines().back(),
            "📈 Detected 21-Candle Pattern (18 bullish → 3 bearish) with 3 exceptions (max allowed: 3)");
}

TEST(PatternDispatch, OneLogicServesBothDirections) {
  TradingLogic logic;
  EXPECT_TRUE(checkForBullishPattern(logic, candlesFromColours("DDUUU"), Pattern::five));
  EXPECT_TRUE(checkForBearishPattern(logic, candlesFromColours("UUUUUUDD"), Pattern::eight));
  EXPECT_EQ(logic.latestPattern, "checkForEightCandlePatternOpposite");
}

TEST(PatternDispatch, BadPricesNeverCompleteAPattern) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The newest candle of a shape that fires for the long side of every pattern that can, spoiled.
  const std::pair<double, double> spoiled[] = {{100, nan}, {nan, 101}, {inf, 101}, {100, -inf}, {nan, nan}};
  testing::ConsoleCapture capture;
  // Each pair makes close > open false: a comparison with NaN is false, 101 is not above infinity
  // and -infinity is not above 100.
  for (const auto& [open, close] : spoiled) {
    for (Pattern pattern : allPatternCases) {
      auto candles = candlesFromColours("DDDDDDDDDDDDDDDDDDUUU");
      candles.back().open = open;
      candles.back().close = close;
      TradingLogic logic;
      EXPECT_FALSE(checkForBullishPattern(logic, candles, pattern))
          << description(pattern) << " " << open << " " << close;
    }
  }
}

}  // namespace
}  // namespace brevants
