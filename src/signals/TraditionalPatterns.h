#pragma once

#include <span>

#include "signals/Candlestick.h"

namespace brevants {

// The twelve classic one-, two- and three-candle detectors. Every test is a strict comparison of
// prices, so a candle holding a NaN never completes a pattern. A detector that finds its pattern
// writes its console line through gatedPrint before it returns true.

// Lower shadow > 2 × body and body > upper shadow, with a body; colour is not looked at.
bool isHammer(const Candlestick& candle);
// Upper shadow > 2 × body and body > lower shadow, with a body.
bool isShootingStar(const Candlestick& candle);

// prev is the older candle, last the newer.
bool isBullishEngulfing(const Candlestick& prev, const Candlestick& last);
bool isBearishEngulfing(const Candlestick& prev, const Candlestick& last);
bool isBullishHarami(const Candlestick& prev, const Candlestick& last);
bool isBearishHarami(const Candlestick& prev, const Candlestick& last);
bool isPiercingLine(const Candlestick& prev, const Candlestick& last);
bool isDarkCloudCover(const Candlestick& prev, const Candlestick& last);

// Read the FIRST three candles of the list (the dispatch hands exactly the newest three); false for
// fewer than three.
bool isMorningStar(std::span<const Candlestick> candles);
bool isEveningStar(std::span<const Candlestick> candles);

// Read the LAST three candles of the list; false for fewer than three.
bool isThreeWhiteSoldiers(std::span<const Candlestick> candles);
bool isThreeBlackCrows(std::span<const Candlestick> candles);

}  // namespace brevants
