#pragma once

// Small helpers shared by the candle caches and the split watch.

#include <string>
#include <string_view>

#include "signals/Candlestick.h"

namespace brevants {

// A candle read from a cache file: its time is given in milliseconds since 1970.
Candlestick makeCachedCandle(double timestampMs, double open, double high, double low, double close,
                             double volume);

// Symbols are upper-cased before they key a calendar or name a file.
std::string upperCasedSymbol(std::string_view symbol);

// Strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUTF8(std::string_view text);

}  // namespace brevants
