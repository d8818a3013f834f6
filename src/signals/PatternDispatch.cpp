/*
 * Routes a pattern case to one detector, with one switch per direction. Cases five to twentyOne go
 * to methods of `logic`, some with a fixed allowance of exceptions; hammer to threeSoldiers go to
 * free functions that judge the candles alone. The small helpers check the list length and cut out
 * the newest candles before most of those free functions run. Both switches list the same cases,
 * so a new pattern needs an entry in each. Only the pro detectors are handed `logic`, so a
 * traditional hit leaves its `latestPattern` as it was.
 */
#include "signals/PatternDispatch.h"

#include "signals/TraditionalPatterns.h"

namespace brevants {

namespace {

// The traditional detectors see only the newest one, two or three candles; a list too short for the
// pattern runs no detector.
bool lastOne(std::span<const Candlestick> candles, bool (*detector)(const Candlestick&)) {
  // The empty test must come first: `back()` on an empty span is undefined behaviour.
  return !candles.empty() && detector(candles.back());
}

bool lastTwo(std::span<const Candlestick> candles, bool (*detector)(const Candlestick&, const Candlestick&)) {
  // The older candle is the first argument and the newest the second; swapping them would change
  // what a two-candle detector compares.
  return candles.size() >= 2 && detector(candles[candles.size() - 2], candles.back());
}

bool lastThree(std::span<const Candlestick> candles, bool (*detector)(std::span<const Candlestick>)) {
  // `last(3)` requires at least three elements, so the size test has to short-circuit before it.
  return candles.size() >= 3 && detector(candles.last(3));
}

}  // namespace

bool checkForBullishPattern(TradingLogic& logic, std::span<const Candlestick> candles, Pattern pattern) {
  switch (pattern) {
    // An explicit case rather than a fall to the final return, so the enumerator counts as handled
    // when the compiler checks the switch.
    case Pattern::testerSmoke:
      return false;
    case Pattern::five:
      return logic.checkForFiveCandlePattern(candles);
    case Pattern::six:
      return logic.checkForSixCandlePattern(candles);
    case Pattern::seven:
      return logic.checkForSevenCandlePattern(candles);
    case Pattern::eight:
      return logic.checkForEightCandlePattern(candles);
    case Pattern::nine:
      return logic.checkForNineCandlePattern(candles);
    case Pattern::ten:
      return logic.checkForTenCandlePattern(candles);
    case Pattern::eleven:
      return logic.checkForElevenCandlePattern(candles);
    case Pattern::twelve:
      return logic.checkForTwelveCandlePattern(candles);
    case Pattern::thirteen:
      // The number is how many trend candles may miss the trend colour. Thirteen has 10 trend
      // candles, so with 1 allowed at least 9 must have it.
      return logic.checkForThirteenCandlePattern(candles, 1);
    case Pattern::fourteen:
      return logic.checkForFourteenCandlePattern(candles, 1);
    case Pattern::fifteen:
      return logic.checkForFifteenCandlePattern(candles, 1);
    case Pattern::sixteen:
      // Takes no allowance although its neighbours do: sixteen runs under the strict rule.
      return logic.checkForSixteenCandlePattern(candles);
    case Pattern::seventeen:
      return logic.checkForSeventeenCandlePattern(candles, 1);
    case Pattern::eighteen:
      return logic.checkForEighteenCandlePattern(candles, 2);
    case Pattern::nineteen:
      return logic.checkForNineteenCandlePattern(candles, 2);
    case Pattern::twenty:
      return logic.checkForTwentyCandlePattern(candles, 2);
    case Pattern::twentyOne:
      // The widest allowance here: 3 of 18 trend candles, so 15 must still fit.
      return logic.checkForTwentyOneCandlePattern(candles, 3);
    case Pattern::hammer:
      return lastOne(candles, isHammer);
    case Pattern::engulfing:
      return lastTwo(candles, isBullishEngulfing);
    case Pattern::morningStar:
      return lastThree(candles, isMorningStar);
    case Pattern::harami:
      return lastTwo(candles, isBullishHarami);
    case Pattern::piercingLine:
      return lastTwo(candles, isPiercingLine);
    case Pattern::threeSoldiers:
      // Gets the whole list instead of a cut through `lastThree`, so the detector itself meets
      // lists of any length, the empty one included.
      return isThreeWhiteSoldiers(candles);
  }
  // Reached only by a value that matches no case. With no `default` label, compilers that warn
  // about unhandled enumerators can point out a new pattern here.
  return false;
}

// Mirrors the bullish switch case by case. The allowances must stay equal in both, or one
// direction would become easier to trigger than the other.
bool checkForBearishPattern(TradingLogic& logic, std::span<const Candlestick> candles, Pattern pattern) {
  switch (pattern) {
    case Pattern::testerSmoke:
      return false;
    case Pattern::five:
      return logic.checkForFiveCandlePatternOpposite(candles);
    case Pattern::six:
      return logic.checkForSixCandlePatternOpposite(candles);
    case Pattern::seven:
      return logic.checkForSevenCandlePatternOpposite(candles);
    case Pattern::eight:
      return logic.checkForEightCandlePatternOpposite(candles);
    case Pattern::nine:
      return logic.checkForNineCandlePatternOpposite(candles);
    case Pattern::ten:
      return logic.checkForTenCandlePatternOpposite(candles);
    case Pattern::eleven:
      return logic.checkForElevenCandlePattern_opposite(candles);
    case Pattern::twelve:
      return logic.checkForTwelveCandlePatternOpposite(candles);
    case Pattern::thirteen:
      return logic.checkForThirteenCandlePatternOpposite(candles, 1);
    case Pattern::fourteen:
      return logic.checkForFourteenCandlePatternOpposite(candles, 1);
    case Pattern::fifteen:
      return logic.checkForFifteenCandlePatternOpposite(candles, 1);
    case Pattern::sixteen:
      return logic.checkForSixteenCandlePatternOpposite(candles);
    case Pattern::seventeen:
      return logic.checkForSeventeenCandlePatternOpposite(candles, 1);
    case Pattern::eighteen:
      return logic.checkForEighteenCandlePatternOpposite(candles, 2);
    case Pattern::nineteen:
      return logic.checkForNineteenCandlePatternOpposite(candles, 2);
    case Pattern::twenty:
      return logic.checkForTwentyCandlePatternOpposite(candles, 2);
    case Pattern::twentyOne:
      return logic.checkForTwentyOneCandlePatternOpposite(candles, 3);
    case Pattern::hammer:
      // The traditional cases are named after their bullish form; here each picks its bearish
      // counterpart, so hammer runs the shooting star detector.
      return lastOne(candles, isShootingStar);
    case Pattern::engulfing:
      return lastTwo(candles, isBearishEngulfing);
    case Pattern::morningStar:
      return lastThree(candles, isEveningStar);
    case Pattern::harami:
      return lastTwo(candles, isBearishHarami);
    case Pattern::piercingLine:
      return lastTwo(candles, isDarkCloudCover);
    case Pattern::threeSoldiers:
      return isThreeBlackCrows(candles);
  }
  return false;
}

}  // namespace brevants
