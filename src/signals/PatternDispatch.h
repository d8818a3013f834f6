#pragma once

#include <span>

#include "signals/Candlestick.h"
#include "signals/Pattern.h"
#include "signals/TradingLogic.h"

namespace brevants {

// The only way the rest of the system runs a detector: the pattern case and the direction pick one
// detector (a pro detector of `logic` with its allowed exceptions, or a traditional detector over
// the newest one, two or three candles). `testerSmoke` never runs a detector and gives false.
// Candles are oldest first.
bool checkForBullishPattern(TradingLogic& logic, std::span<const Candlestick> candles, Pattern pattern);
bool checkForBearishPattern(TradingLogic& logic, std::span<const Candlestick> candles, Pattern pattern);

}  // namespace brevants
