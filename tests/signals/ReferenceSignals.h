#pragma once

// A plain, line-by-line transcription of the signal engine's algorithms: intermediate lists, maps and
// library sorts, no shortcuts. The fast forms in src/signals must agree with it bit for bit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signals/Candlestick.h"
#include "signals/Pattern.h"
#include "signals/TradingLogic.h"

namespace brevants::reference {

std::int64_t granularityMinutes(std::string_view text);
std::vector<Candlestick> resampleCandles(const std::vector<Candlestick>& candles, std::string_view from,
                                         std::string_view to);
std::vector<double> calculateRSI(std::int64_t period, const std::vector<double>& closes);
std::vector<TradingLogic::StochasticValue> calculateStochastic(const std::vector<Candlestick>& candles,
                                                               std::int64_t lookback, std::int64_t k,
                                                               std::int64_t d);

// The detector object's only state that detectors touch.
struct ReferenceLogic {
  std::string latestPattern;
};
bool checkForBullishPattern(ReferenceLogic& logic, const std::vector<Candlestick>& candles, Pattern pattern);
bool checkForBearishPattern(ReferenceLogic& logic, const std::vector<Candlestick>& candles, Pattern pattern);

}  // namespace brevants::reference
