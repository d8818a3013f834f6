/*
 * Runs the detectors for patterns five to twentyOne, in both directions, on candles spelled as
 * colour strings. One table of shapes drives the general tests: the helpers turn a row into its
 * colour string, its dispatch call and the console line it should print, so changing a row changes
 * the expectations of several tests at once. Tests of finer rules, such as the reference body or
 * an allowed count of zero, call the detector methods directly and pass the allowed number
 * themselves. Where output is checked, the console capture has to exist before the detector runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "SignalTestSupport.h"
#include "platform/Console.h"
#include "signals/PatternDispatch.h"
#include "signals/TradingLogic.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::candlesFromColours;

// A shape is a run of trend candles followed by reversal candles; the reversal length is the
// pattern's raw value minus trend, 2 or 3 in this table. An allowed count of 0 or more marks a
// detector that tolerates odd trend candles and reports them in its line.
struct ProShape {
  Pattern pattern;
  int trend;
  int allowed;  // -1: strict
  const char* bullishId;
  const char* oppositeId;
};

// The identifiers are compared as whole strings, so irregular spellings such as
// checkForElevenCandlePattern_opposite have to match what the detector stores, not the scheme of
// the other rows.
const ProShape kShapes[] = {
    {Pattern::five, 2, -1, "checkForFiveCandlePattern", "checkForFiceandlePatternOpposite"},
    {Pattern::six, 3, -1, "checkForSixCandlePattern", "checkForSixCandlePatternOpposite"},
    {Pattern::seven, 5, -1, "checkForSevenCandlePattern", "checkForSevenCandlePatternOpposite"},
    {Pattern::eight, 6, -1, "checkForEightCandlePattern", "checkForEightCandlePatternOpposite"},
    {Pattern::nine, 7, -1, "checkForNineCandlePattern", "checkForNineCandlePatternOpposite"},
    {Pattern::ten, 8, -1, "checkForTenCandlePattern", "checkForTenCandlePatternOpposite"},
    {Pattern::eleven, 9, -1, "checkForElevenCandlePattern", "checkForElevenCandlePattern_opposite"},
    {Pattern::twelve, 10, -1, "checkForTwelveCandlePattern", "checkForTwelveCandlePatternOpposite"},
    {Pattern::thirteen, 10, 1, "checkForThirteenCandlePattern", "checkForThirteenCandlePatternOpposite"},
    {Pattern::fourteen, 11, 1, "checkForFourteenCandlePattern", "checkForFourteenCandlePatternOpposite"},
    {Pattern::fifteen, 13, 1, "checkForFifteenCandlePattern", "checkForFifteenCandlePatternOpposite"},
    {Pattern::sixteen, 13, -1, "checkForSixteenCandlePattern", "checkForSixteenCandlePatternOpposite"},
    {Pattern::seventeen, 14, 1, "checkForSeventeenCandlePattern", "checkForSeventeenCandlePatternOpposite"},
    {Pattern::eighteen, 15, 2, "checkForEighteenCandlePattern", "checkForEighteenCandlePatternOpposite"},
    {Pattern::nineteen, 16, 2, "checkForNineteenCandlePattern", "checkForNineteenCandlePatternOpposite"},
    {Pattern::twenty, 17, 2, "checkForTwentyCandlePattern", "checkForTwentyCandlePatternOpposite"},
    {Pattern::twentyOne, 18, 3, "checkForTwentyOneCandlePattern", "checkForTwentyOneCandlePatternOpposite"},
};

int countOf(const ProShape& s) {
  return static_cast<int>(rawValue(s.pattern));
}

std::string colours(const ProShape& s, bool bullishForm) {
  const int reversal = countOf(s) - s.trend;
  // Round parentheses pick the count-and-character constructor; braces would select the
  // initializer list. Eight gives DDDDDDUU in the bullish form and UUUUUUDD in the opposite one.
  return std::string(s.trend, bullishForm ? 'D' : 'U') + std::string(reversal, bullishForm ? 'U' : 'D');
}

// Goes through the dispatch, which supplies the allowed count itself, so the table's allowed
// column is checked against it.
bool run(TradingLogic& logic, const std::vector<Candlestick>& candles, const ProShape& s, bool bullishForm) {
  return bullishForm ? checkForBullishPattern(logic, candles, s.pattern)
                     : checkForBearishPattern(logic, candles, s.pattern);
}

std::string expectedLine(const ProShape& s, bool bullishForm) {
  const int n = countOf(s);
  if (n == 11) {
    return bullishForm ? "✅ Detected 11-Candle Bearish-to-Bullish Reversal Pattern"
                       : "✅ Detected 11-Candle Bullish-to-Bearish Reversal Pattern";
  }
  std::string line =
      bullishForm
          ? fmt::format("📉 Detected {}-Candle Pattern ({} bearish → {} bullish)", n, s.trend, n - s.trend)
          : fmt::format("📈 Detected {}-Candle Pattern ({} bullish → {} bearish)", n, s.trend, n - s.trend);
  // The count is 0 because this line is for clean shapes; the suffix is expected even then.
  if (s.allowed >= 0) line += fmt::format(" with 0 exceptions (max allowed: {})", s.allowed);
  return line;
}

TEST(ProDetectors, EveryDetectorFiresOnItsShapeWithItsLineAndIdentifier) {
  for (const ProShape& s : kShapes) {
    for (bool bullishForm : {true, false}) {
      SCOPED_TRACE(fmt::format("{} {}", description(s.pattern), bullishForm ? "bullish" : "opposite"));
      testing::ConsoleCapture capture;
      TradingLogic logic;
      const auto exact = candlesFromColours(colours(s, bullishForm));
      EXPECT_TRUE(run(logic, exact, s, bullishForm));
      EXPECT_EQ(logic.latestPattern, bullishForm ? s.bullishId : s.oppositeId);
      // Compared before the next run, which fires again and would add a second line.
      EXPECT_EQ(capture.lines(), std::vector<std::string>{expectedLine(s, bullishForm)});

      // Whatever precedes the window does not matter; one candle short never fires.
      EXPECT_TRUE(run(logic, candlesFromColours("-UDUUD-" + colours(s, bullishForm)), s, bullishForm));
      // Drops the oldest candle, so the trend is one short. A fresh logic shows that the refusal
      // leaves latestPattern empty; the first one already holds an identifier.
      const std::vector<Candlestick> short_(exact.begin() + 1, exact.end());
      TradingLogic fresh;
      EXPECT_FALSE(run(fresh, short_, s, bullishForm));
      EXPECT_EQ(fresh.latestPattern, "");
      // The other form never fires on this shape.
      EXPECT_FALSE(run(fresh, exact, s, !bullishForm));
    }
  }
}

TEST(ProDetectors, SpecimenLines) {
  testing::ConsoleCapture capture;
  TradingLogic logic;
  EXPECT_TRUE(logic.checkForFiveCandlePattern(candlesFromColours("DDUUU")));
  EXPECT_TRUE(logic.checkForSixteenCandlePatternOpposite(candlesFromColours("UUUUUUUUUUUUUDDD")));
  EXPECT_TRUE(logic.checkForFifteenCandlePattern(candlesFromColours("DDDDDDuDDDDDDUU"), 1));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "📉 Detected 5-Candle Pattern (2 bearish → 3 bullish)",
                "📈 Detected 16-Candle Pattern (13 bullish → 3 bearish)",
                "📉 Detected 15-Candle Pattern (13 bearish → 2 bullish) with 1 exceptions (max allowed: 1)",
            }));
}

TEST(ProDetectors, StrictDetectorsRefuseAnyOddCandle) {
  for (const ProShape& s : kShapes) {
    if (s.allowed >= 0) continue;
    for (bool bullishForm : {true, false}) {
      const std::string good = colours(s, bullishForm);
      for (std::size_t at = 0; at < good.size(); ++at) {
        // Tries a doji and the opposite colour at each position: DDUUU becomes -DUUU and UDUUU at
        // the first, DDUU- and DDUUD at the last.
        for (char odd : {'-', bullishForm ? (at < static_cast<std::size_t>(s.trend) ? 'U' : 'D')
                                          : (at < static_cast<std::size_t>(s.trend) ? 'D' : 'U')}) {
          std::string bad = good;
          bad[at] = odd;
          TradingLogic logic;
          EXPECT_FALSE(run(logic, candlesFromColours(bad), s, bullishForm))
              << description(s.pattern) << " " << bad;
        }
      }
    }
  }
}

TEST(ProDetectors, ExceptionDetectorsAllowTheirCountOfOddTrendCandles) {
  for (const ProShape& s : kShapes) {
    if (s.allowed < 0) continue;
    for (bool bullishForm : {true, false}) {
      std::string shape = colours(s, bullishForm);
      // Odd candles go to indexes 1, 3 and 5 at most. The shortest trend here has 10 candles, so
      // they never reach index trend - 1, which the next step uses for the extra one.
      for (int i = 0; i < s.allowed; ++i) shape[1 + 2 * i] = bullishForm ? 'U' : 'D';
      TradingLogic logic;
      EXPECT_TRUE(run(logic, candlesFromColours(shape), s, bullishForm)) << shape;
      shape[s.trend - 1] = bullishForm ? 'U' : 'D';  // one more odd candle than allowed
      EXPECT_FALSE(run(logic, candlesFromColours(shape), s, bullishForm)) << shape;
      // Restores the last trend candle, so the following refusal can come from the doji in the
      // reversal alone.
      shape[s.trend - 1] = bullishForm ? 'D' : 'U';
      shape.back() = '-';  // a reversal candle without the reversal colour
      EXPECT_FALSE(run(logic, candlesFromColours(shape), s, bullishForm)) << shape;
    }
  }
}

TEST(ProDetectors, FifteenCountsSmallOddCandlesAsExceptions) {
  // Two counts are at work. With 1 allowed, at least 12 of the 13 trend candles have to be
  // bearish; the printed number covers only bullish ones whose body is no larger than the
  // reference body. A doji or a large bullish candle uses up the slack but prints 0.
  const struct {
    const char* colours;
    bool fires;
    int exceptions;
  } cases[] = {
      {"DDDDDDuDDDDDDUU", true, 1},   // a small bullish candle in the trend
      {"DDDDDD-DDDDDDUU", true, 0},   // a doji is never an exception
      {"DDDDDDBDDDDDDUU", true, 0},   // larger than the mean bearish body
      {"DDDDDDUDDDDDDUU", true, 1},   // equal to the reference body: inclusive
      {"DDDDDDuDDDDD-UU", false, 0},  // two trend candles are not bearish
      {"DDDDDDDDDDDDDUU", true, 0},
      {"DDDDDDDDDDDDUUU", true, 1},   // a bullish last trend candle is no reversal candle
      {"DDDDDDDDDDDDDDU", false, 0},  // the reversal needs both candles
  };
  for (const auto& c : cases) {
    testing::ConsoleCapture capture;
    TradingLogic logic;
    EXPECT_EQ(logic.checkForFifteenCandlePattern(candlesFromColours(c.colours), 1), c.fires) << c.colours;
    if (c.fires) {
      EXPECT_EQ(capture.lines(),
                std::vector<std::string>{fmt::format(
                    "📉 Detected 15-Candle Pattern (13 bearish → 2 bullish) with {} exceptions (max "
                    "allowed: 1)",
                    c.exceptions)})
          << c.colours;
    }
  }
}

TEST(ProDetectors, ReferenceBodyLeavesOutTheLargestBodies) {
  // Eighteen (trend 15, k = 2) with 14 bearish trend candles: 13 of body 1 and one of body 3. The
  // reference body is the mean of the 13 smallest (1), not of all 14 (≈ 1.14), so an odd bullish candle
  // of body 1.1 is no exception.
  std::vector<Candlestick> candles;
  for (int i = 0; i < 15; ++i) {
    // Index 0 is the large bearish body of 3 and index 7 the odd bullish body of 1.1. With 2
    // allowed, 15 - 2 = 13 bodies enter the mean; averaging all 14 would give 16 / 14 and let 1.1
    // count as an exception.
    const double close = i == 0 ? 97 : i == 7 ? 101.1 : 99;
    candles.push_back(testing::bar(100, close, i));
  }
  for (int i = 15; i < 18; ++i) candles.push_back(testing::bar(100, 101, i));
  testing::ConsoleCapture capture;
  TradingLogic logic;
  ASSERT_TRUE(logic.checkForEighteenCandlePattern(candles, 2));
  EXPECT_EQ(capture.text().find("with 0 exceptions") != std::string::npos, true) << capture.text();
}

TEST(ProDetectors, ZeroAllowedExceptionsDecidesLikeAStrictDetector) {
  testing::ConsoleCapture capture;
  TradingLogic logic;
  // With 0 allowed a single odd candle is enough to refuse, and the refusal prints nothing, as the
  // single expected line below shows.
  EXPECT_FALSE(logic.checkForSeventeenCandlePattern(candlesFromColours("DDDDDDuDDDDDDDUUU"), 0));
  EXPECT_TRUE(logic.checkForSeventeenCandlePattern(candlesFromColours("DDDDDDDDDDDDDDUUU"), 0));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{
                "📉 Detected 17-Candle Pattern (14 bearish → 3 bullish) with 0 exceptions (max allowed: 0)"});
  // Counts outside 0 … trend − 1 are outside the contract and never fire.
  EXPECT_FALSE(logic.checkForSeventeenCandlePattern(candlesFromColours("DDDDDDDDDDDDDDUUU"), -1));
  // The trend has 14 candles, so 13 is the highest count inside the contract and 14 is the first
  // above it.
  EXPECT_FALSE(logic.checkForSeventeenCandlePattern(candlesFromColours("DDDDDDDDDDDDDDUUU"), 14));
}

TEST(ProDetectors, TwentyOneCollectsDojisOnlyInItsBullishForm) {
  testing::ConsoleCapture capture;
  TradingLogic logic;
  // Four dojis leave 14 bearish trend candles, one fewer than 18 - 3 = 15. The bullish form still
  // fires because it takes dojis in with the trend; the mirrored shape below is refused.
  EXPECT_TRUE(logic.checkForTwentyOneCandlePattern(candlesFromColours("DDD-DDD-DDD-DDD-DDUUU"), 3));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"📉 Detected 21-Candle Pattern (18 bearish → 3 bullish) with 0 "
                                     "exceptions (max allowed: 3)"});
  EXPECT_FALSE(logic.checkForTwentyOneCandlePatternOpposite(candlesFromColours("UUU-UUU-UUU-UUU-UUDDD"), 3));
}

TEST(ProDetectors, LatestPatternChangesOnlyWhenADetectorFires) {
  TradingLogic logic;
  EXPECT_TRUE(logic.checkForSixCandlePattern(candlesFromColours("DDDUUU")));
  // A refusal in between must not clear or replace the identifier of the last detection.
  EXPECT_FALSE(logic.checkForFiveCandlePattern(candlesFromColours("DDDDD")));
  EXPECT_EQ(logic.latestPattern, "checkForSixCandlePattern");
  EXPECT_TRUE(logic.checkForFiveCandlePatternOpposite(candlesFromColours("UUDDD")));
  EXPECT_EQ(logic.latestPattern, "checkForFiceandlePatternOpposite");
  EXPECT_FALSE(logic.hasHitHalfOfTargetProfitLong || logic.beGreedyLong || logic.beGreedyShort);
  EXPECT_EQ(logic.averageDeltaOfPatternBull, 0);
}

TEST(ProDetectors, SilentWhileABacktestReplays) {
  testing::ConsoleCapture capture;
  isReplayingCardBacktest = true;
  TradingLogic logic;
  EXPECT_TRUE(logic.checkForFiveCandlePattern(candlesFromColours("DDUUU")));
  // The flag is global and outlives the test, so it is reset before the checks; left on, it would
  // silence the detectors that later tests in this process listen to. It mutes the line but not
  // latestPattern.
  isReplayingCardBacktest = false;
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(logic.latestPattern, "checkForFiveCandlePattern");
}

}  // namespace
}  // namespace brevants
