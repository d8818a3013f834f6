#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "signals/Candlestick.h"

namespace brevants {

// The detector object of the signal engine: the 34 pro reversal detectors (a run of one colour, the
// trend, followed by a short run of the other colour, the reversal), the identifier of the last
// detector of this instance that fired, and the per-direction trade state that the trade manager
// keeps here. A detector that fires writes one console line through gatedPrint. An instance is used
// from one thread at a time.
class TradingLogic {
 public:
  struct StochasticValue {
    Date timestamp;     // the newest candle contributing to this value
    double percentK{};  // smoothed %K
    double percentD{};  // %D, the moving average of %K
    bool operator==(const StochasticValue&) const = default;
  };

  std::string latestPattern;
  bool hasHitHalfOfTargetProfitLong = false;
  bool beGreedyLong = false;
  double beGreedyPriceLong = 0;
  bool hasHitHalfOfTargetProfitShort = false;
  bool beGreedyShort = false;
  double beGreedyPriceShort = 0;
  double averageDeltaOfPatternBull = 0;
  double averageDeltaOfPatternBear = 0;

  // Strict detectors: every trend candle of the trend colour, every reversal candle of the other.
  bool checkForFiveCandlePattern(std::span<const Candlestick> candles);
  bool checkForFiveCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForSixCandlePattern(std::span<const Candlestick> candles);
  bool checkForSixCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForSevenCandlePattern(std::span<const Candlestick> candles);
  bool checkForSevenCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForEightCandlePattern(std::span<const Candlestick> candles);
  bool checkForEightCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForNineCandlePattern(std::span<const Candlestick> candles);
  bool checkForNineCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForElevenCandlePattern(std::span<const Candlestick> candles);
  bool checkForElevenCandlePattern_opposite(std::span<const Candlestick> candles);
  // Detectors with exceptions: up to allowedExceptions (0 … trend length − 1) trend candles may
  // lack the trend colour.
  bool checkForFourteenCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForFourteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                             std::int64_t allowedExceptions);
  bool checkForThirteenCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForThirteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                             std::int64_t allowedExceptions);
  bool checkForTwelveCandlePattern(std::span<const Candlestick> candles);
  bool checkForTwelveCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForTenCandlePattern(std::span<const Candlestick> candles);
  bool checkForTenCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForFifteenCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForFifteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                            std::int64_t allowedExceptions);
  bool checkForSixteenCandlePattern(std::span<const Candlestick> candles);
  bool checkForSixteenCandlePatternOpposite(std::span<const Candlestick> candles);
  bool checkForSeventeenCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForSeventeenCandlePatternOpposite(std::span<const Candlestick> candles,
                                              std::int64_t allowedExceptions);
  bool checkForEighteenCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForEighteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                             std::int64_t allowedExceptions);
  bool checkForNineteenCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForNineteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                             std::int64_t allowedExceptions);
  bool checkForTwentyCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForTwentyCandlePatternOpposite(std::span<const Candlestick> candles,
                                           std::int64_t allowedExceptions);
  bool checkForTwentyOneCandlePattern(std::span<const Candlestick> candles, std::int64_t allowedExceptions);
  bool checkForTwentyOneCandlePatternOpposite(std::span<const Candlestick> candles,
                                              std::int64_t allowedExceptions);

  // Relative strength index with Wilder smoothing over closes (oldest first): n − 1 − period values,
  // the last belonging to the last close; empty when period ≥ n or period < 1. A series without
  // losses reads 99.00990099009901.
  static std::vector<double> calculateRSI(std::int64_t period, std::span<const double> closes);
  // The last value of calculateRSI, without building the list.
  static std::optional<double> lastRSI(std::int64_t period, std::span<const double> closes);
  // The same over the closes of candles.
  static std::optional<double> lastRSI(std::int64_t period, std::span<const Candlestick> candles);

  // Stochastic oscillator: raw %K over `lookback` candles, %K its mean over kSmoothing values, %D
  // the mean of dSmoothing %K values; n − lookback − k − d + 3 values, oldest first. Empty when the
  // series is too short or an argument is below 1.
  static std::vector<StochasticValue> calculateStochastic(std::span<const Candlestick> candles,
                                                          std::int64_t lookback, std::int64_t kSmoothing,
                                                          std::int64_t dSmoothing);
  // The last value of calculateStochastic, without building the list.
  static std::optional<StochasticValue> lastStochastic(std::span<const Candlestick> candles,
                                                       std::int64_t lookback, std::int64_t kSmoothing,
                                                       std::int64_t dSmoothing);
};

}  // namespace brevants
