/*
 * Detects runs of trend candles followed by reversal candles at the end of a candle list. Each
 * public method is a thin entry that supplies a window shape, a direction and an identifier; the
 * shared helpers do the work. They cut the newest N candles, test the colours under either the
 * strict rule or the rule with exceptions, and on a hit print a line and store the identifier in
 * `latestPattern`. A miss prints nothing and leaves `latestPattern` untouched, so it names the
 * last hit and not the last check.
 */
#include "signals/TradingLogic.h"

#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "platform/Console.h"

namespace brevants {

namespace {

// Bullish form: bearish trend candles turning into bullish reversal candles. Opposite form: the
// mirror image.
enum class Form { bullish, opposite };

// Filled by position, as in {7, 5}: 7 candles, of which the oldest 5 are trend and the newest 2
// reversal. `trend` must not exceed `count`, because the reversal count is their unsigned
// difference.
struct Shape {
  std::size_t count;  // N: candles in the window
  std::size_t trend;  // R: trend candles, the rest are reversal candles
};

// Strict comparison: a doji (close equal to open) has neither colour, and neither has a candle
// with a NaN price. One such candle among the reversal candles therefore ends the pattern.
bool hasReversalColour(const Candlestick& c, Form form) {
  return form == Form::bullish ? c.close > c.open : c.close < c.open;
}

bool hasTrendColour(const Candlestick& c, Form form) {
  return form == Form::bullish ? c.close < c.open : c.close > c.open;
}

// Expects a window already cut to `shape.count` candles, since it indexes from the window's start.
// For {7, 5} it tests indexes 5 and 6. Both rules share it, so exceptions are never granted to
// reversal candles.
bool reversalHolds(std::span<const Candlestick> window, Shape shape, Form form) {
  for (std::size_t i = shape.trend; i < shape.count; ++i) {
    if (!hasReversalColour(window[i], form)) return false;
  }
  return true;
}

bool strictRuleHolds(std::span<const Candlestick> candles, Shape shape, Form form) {
  // Must precede `last()`, which requires at least that many elements. A short list is an ordinary
  // miss, not an error.
  if (candles.size() < shape.count) return false;
  // Older candles have no influence. With 8 candles and shape {5, 2} the window is list indexes 3
  // to 7: 3 and 4 must have the trend colour, 5 to 7 the reversal colour.
  const auto window = candles.last(shape.count);
  for (std::size_t i = 0; i < shape.trend; ++i) {
    if (!hasTrendColour(window[i], form)) return false;
  }
  return reversalHolds(window, shape, form);
}

// Shape {7, 5} in bullish form reads "7-Candle Pattern (5 bearish → 2 bullish)". The line with
// exceptions starts with this same text, so there the trend figure is the length of the trend
// part, not the number of candles that had its colour.
std::string strictLine(Shape shape, Form form) {
  const std::size_t reversal = shape.count - shape.trend;
  return form == Form::bullish ? fmt::format("📉 Detected {}-Candle Pattern ({} bearish → {} bullish)",
                                             shape.count, shape.trend, reversal)
                               : fmt::format("📈 Detected {}-Candle Pattern ({} bullish → {} bearish)",
                                             shape.count, shape.trend, reversal);
}

// Ascending and stable; a NaN body stays where it is, so the order never depends on a comparison
// that cannot decide.
void sortAscending(double* values, std::size_t count) {
  // Insertion sort, cheap for the few bodies collected here. `std::sort` would need a strict weak
  // ordering, which NaN values break.
  for (std::size_t i = 1; i < count; ++i) {
    const double value = values[i];
    std::size_t j = i;
    while (j > 0 && value < values[j - 1]) {
      values[j] = values[j - 1];
      --j;
    }
    values[j] = value;
  }
}

// The rule with exceptions: at least R − k trend candles of the trend colour and every reversal
// candle of the reversal colour. The trend candles of the reversal colour whose body is at most the
// mean of the R − k smallest trend bodies are the exceptions that the console line reports.
// Returns the exception count when the pattern stands.
std::optional<std::int64_t> exceptionRuleHolds(std::span<const Candlestick> candles, Shape shape, Form form,
                                               std::int64_t allowed, bool dojiJoinsBearishTrend) {
  // Checked before the window is cut, for the same reason as in the strict rule.
  if (candles.size() < shape.count) return std::nullopt;
  // No caller passes a count outside 0 … R − 1; outside it the reference body has no meaning.
  if (allowed < 0 || allowed >= static_cast<std::int64_t>(shape.trend)) return std::nullopt;
  const auto window = candles.last(shape.count);

  // Holds one body per trend candle at most, so a shape used with this rule must have no more than
  // 32 trend candles; the largest one passed here has 18.
  double bodies[32];
  std::size_t collected = 0;
  for (std::size_t i = 0; i < shape.trend; ++i) {
    const Candlestick& c = window[i];
    // The doji variant tests open ≥ close without looking at `form`, so the flag belongs with the
    // bullish form only. A doji collected this way adds a body of 0, which lowers the reference
    // body.
    const bool trendCandle = dojiJoinsBearishTrend ? c.open >= c.close : hasTrendColour(c, form);
    if (trendCandle) bodies[collected++] = std::fabs(c.close - c.open);
  }
  // At least 1, because `allowed` is below the trend length by now; the division below relies on
  // that. Shape {14, 11} with 1 allowed needs 10.
  const std::size_t needed = shape.trend - static_cast<std::size_t>(allowed);
  if (collected < needed) return std::nullopt;

  // Sorting first means that surplus large bodies drop out of the mean. With {13, 10} and 1
  // allowed, nine bodies of 2 and one of 20 give a reference of 18 / 9 = 2, where the mean of all
  // ten would be 3.8.
  sortAscending(bodies, collected);
  double sum = 0;
  for (std::size_t i = 0; i < needed; ++i) sum += bodies[i];
  const double referenceBody = sum / static_cast<double>(needed);

  std::int64_t exceptions = 0;
  for (std::size_t i = 0; i < shape.trend; ++i) {
    const Candlestick& c = window[i];
    // Counts small candles of the reversal colour only. A doji, or a reversal-coloured candle with
    // a larger body, uses up allowance through `needed` but is not counted: nine bearish bodies of
    // 2 and one bullish body of 5 under {13, 10} with 1 allowed stand with 0 exceptions.
    if (hasReversalColour(c, form) && std::fabs(c.close - c.open) <= referenceBody) ++exceptions;
  }
  if (!reversalHolds(window, shape, form)) return std::nullopt;
  if (exceptions > allowed) return std::nullopt;
  return exceptions;
}

// Takes `latestPattern` by reference because it is a free function that writes the caller's
// member. The rule is tested first, so a miss returns before any output or state change.
bool runStrict(std::string& latestPattern, std::span<const Candlestick> candles, Shape shape, Form form,
               const char* identifier) {
  if (!strictRuleHolds(candles, shape, form)) return false;
  gatedPrint(strictLine(shape, form));
  latestPattern = identifier;
  return true;
}

bool runWithExceptions(std::string& latestPattern, std::span<const Candlestick> candles, Shape shape,
                       Form form, std::int64_t allowed, const char* identifier,
                       bool dojiJoinsBearishTrend = false) {
  const auto exceptions = exceptionRuleHolds(candles, shape, form, allowed, dojiJoinsBearishTrend);
  // Tests whether a result is present, not its value: a hit with 0 exceptions is still a hit.
  if (!exceptions) return false;
  gatedPrint(
      fmt::format("{} with {} exceptions (max allowed: {})", strictLine(shape, form), *exceptions, allowed));
  latestPattern = identifier;
  return true;
}

}  // namespace

// The only shape with more reversal candles than trend candles: two, then three.
bool TradingLogic::checkForFiveCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {5, 2}, Form::bullish, "checkForFiveCandlePattern");
}
// The identifier keeps its historical spelling: stored logs and tools match on it.
bool TradingLogic::checkForFiveCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {5, 2}, Form::opposite, "checkForFiceandlePatternOpposite");
}
bool TradingLogic::checkForSixCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {6, 3}, Form::bullish, "checkForSixCandlePattern");
}
bool TradingLogic::checkForSixCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {6, 3}, Form::opposite, "checkForSixCandlePatternOpposite");
}
bool TradingLogic::checkForSevenCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {7, 5}, Form::bullish, "checkForSevenCandlePattern");
}
bool TradingLogic::checkForSevenCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {7, 5}, Form::opposite, "checkForSevenCandlePatternOpposite");
}
// A window that satisfies {8, 6} also satisfies {7, 5}, since both end in two reversal candles and
// the longer trend contains the shorter. When several such detectors run on one list,
// `latestPattern` keeps the last one that hit.
bool TradingLogic::checkForEightCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {8, 6}, Form::bullish, "checkForEightCandlePattern");
}
bool TradingLogic::checkForEightCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {8, 6}, Form::opposite, "checkForEightCandlePatternOpposite");
}
bool TradingLogic::checkForNineCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {9, 7}, Form::bullish, "checkForNineCandlePattern");
}
bool TradingLogic::checkForNineCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {9, 7}, Form::opposite, "checkForNineCandlePatternOpposite");
}
bool TradingLogic::checkForElevenCandlePattern(std::span<const Candlestick> candles) {
  // Calls the strict rule directly instead of `runStrict`, because its console line has its own
  // wording. The order is the same: test, print, store.
  if (!strictRuleHolds(candles, {11, 9}, Form::bullish)) return false;
  gatedPrint("✅ Detected 11-Candle Bearish-to-Bullish Reversal Pattern");
  latestPattern = "checkForElevenCandlePattern";
  return true;
}
bool TradingLogic::checkForElevenCandlePattern_opposite(std::span<const Candlestick> candles) {
  if (!strictRuleHolds(candles, {11, 9}, Form::opposite)) return false;
  gatedPrint("✅ Detected 11-Candle Bullish-to-Bearish Reversal Pattern");
  // The identifier follows this method's own spelling, with the underscore, unlike the other
  // opposite forms.
  latestPattern = "checkForElevenCandlePattern_opposite";
  return true;
}
// `k` comes from the caller and must lie in 0 … 10 here, one less than the 11 trend candles; other
// values give false. With 0, every trend candle must have the trend colour, as under the strict
// rule, but the console line still carries the exceptions text.
bool TradingLogic::checkForFourteenCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {14, 11}, Form::bullish, k,
                           "checkForFourteenCandlePattern");
}
bool TradingLogic::checkForFourteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {14, 11}, Form::opposite, k,
                           "checkForFourteenCandlePatternOpposite");
}
bool TradingLogic::checkForThirteenCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {13, 10}, Form::bullish, k,
                           "checkForThirteenCandlePattern");
}
bool TradingLogic::checkForThirteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {13, 10}, Form::opposite, k,
                           "checkForThirteenCandlePatternOpposite");
}
bool TradingLogic::checkForTwelveCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {12, 10}, Form::bullish, "checkForTwelveCandlePattern");
}
bool TradingLogic::checkForTwelveCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {12, 10}, Form::opposite, "checkForTwelveCandlePatternOpposite");
}
bool TradingLogic::checkForTenCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {10, 8}, Form::bullish, "checkForTenCandlePattern");
}
bool TradingLogic::checkForTenCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {10, 8}, Form::opposite, "checkForTenCandlePatternOpposite");
}
// Ends in two reversal candles, whereas the other shapes that take `k` end in three.
bool TradingLogic::checkForFifteenCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {15, 13}, Form::bullish, k,
                           "checkForFifteenCandlePattern");
}
bool TradingLogic::checkForFifteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                        std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {15, 13}, Form::opposite, k,
                           "checkForFifteenCandlePatternOpposite");
}
// Strict despite its length: a single doji or off-colour candle among the 13 trend candles makes
// it a miss.
bool TradingLogic::checkForSixteenCandlePattern(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {16, 13}, Form::bullish, "checkForSixteenCandlePattern");
}
bool TradingLogic::checkForSixteenCandlePatternOpposite(std::span<const Candlestick> candles) {
  return runStrict(latestPattern, candles, {16, 13}, Form::opposite, "checkForSixteenCandlePatternOpposite");
}
bool TradingLogic::checkForSeventeenCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {17, 14}, Form::bullish, k,
                           "checkForSeventeenCandlePattern");
}
bool TradingLogic::checkForSeventeenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                          std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {17, 14}, Form::opposite, k,
                           "checkForSeventeenCandlePatternOpposite");
}
// With `k` at 2, at least 13 of the 15 trend candles must be bearish, and the newest three must
// all be bullish.
bool TradingLogic::checkForEighteenCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {18, 15}, Form::bullish, k,
                           "checkForEighteenCandlePattern");
}
bool TradingLogic::checkForEighteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {18, 15}, Form::opposite, k,
                           "checkForEighteenCandlePatternOpposite");
}
bool TradingLogic::checkForNineteenCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {19, 16}, Form::bullish, k,
                           "checkForNineteenCandlePattern");
}
bool TradingLogic::checkForNineteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {19, 16}, Form::opposite, k,
                           "checkForNineteenCandlePatternOpposite");
}
bool TradingLogic::checkForTwentyCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {20, 17}, Form::bullish, k, "checkForTwentyCandlePattern");
}
bool TradingLogic::checkForTwentyCandlePatternOpposite(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {20, 17}, Form::opposite, k,
                           "checkForTwentyCandlePatternOpposite");
}
// The one detector whose trend collects by open ≥ close: a doji in its falling run counts as bearish.
bool TradingLogic::checkForTwentyOneCandlePattern(std::span<const Candlestick> candles, std::int64_t k) {
  return runWithExceptions(latestPattern, candles, {21, 18}, Form::bullish, k,
                           "checkForTwentyOneCandlePattern", true);
}
bool TradingLogic::checkForTwentyOneCandlePatternOpposite(std::span<const Candlestick> candles,
                                                          std::int64_t k) {
  // Leaves the doji flag at its default, so the two directions differ. With `k` at 3, four dojis
  // among the 18 trend candles leave 14 of the 15 needed and miss here, while the bullish form
  // collects those dojis as trend candles.
  return runWithExceptions(latestPattern, candles, {21, 18}, Form::opposite, k,
                           "checkForTwentyOneCandlePatternOpposite");
}

}  // namespace brevants
