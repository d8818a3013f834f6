/*
 * Condenses a candle series into its latest RSI and stochastic values, computed by TradingLogic.
 */
#include "signals/IndicatorSnapshot.h"

#include <algorithm>

#include "signals/TradingLogic.h"

namespace brevants {

IndicatorSnapshot makeIndicatorSnapshot(std::span<const Candlestick> candles, std::int64_t period) {
  IndicatorSnapshot snapshot;
  // Negatives are rejected first: -1 cast to unsigned, plus 1, wraps to 0 and would pass.
  if (period < 0 || static_cast<std::uint64_t>(candles.size()) < static_cast<std::uint64_t>(period) + 1) {
    return snapshot;
  }
  // The RSI never looks at more than the newest 40 closes.
  snapshot.rsi = TradingLogic::lastRSI(period, candles.last(std::min<std::size_t>(40, candles.size())));
  // %K and %D are set together or stay absent, which fails both gates.
  if (const auto stochastic = TradingLogic::lastStochastic(candles, 14, 3, 3)) {
    snapshot.stoK = stochastic->percentK;
    snapshot.stoD = stochastic->percentD;
  }
  return snapshot;
}

}  // namespace brevants
