/*
 * Builds a candle from plain numbers, converting only the time.
 */
#include "marketdata/CandleCacheSupport.h"

#include <cstdint>

namespace brevants {

Candlestick makeCachedCandle(double timestampMs, double open, double high, double low, double close,
                             double volume) {
  Candlestick candle;
  candle.open = open;
  candle.high = high;
  candle.low = low;
  candle.close = close;
  // Dividing as double keeps the milliseconds: 1500 becomes 1.5 seconds.
  candle.timestamp = Date::fromEpoch(timestampMs / 1000);
  candle.volume = volume;
  return candle;
}

}  // namespace brevants
