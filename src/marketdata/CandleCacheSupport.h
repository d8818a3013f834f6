#pragma once

// Small helpers shared by the candle caches and the split watch.

#include "signals/Candlestick.h"

namespace brevants {

// A candle read from a cache file: its time is given in milliseconds since 1970.
Candlestick makeCachedCandle(double timestampMs, double open, double high, double low, double close,
                             double volume);

}  // namespace brevants
