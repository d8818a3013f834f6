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
  candle.timestamp = Date::fromEpoch(timestampMs / 1000);
  candle.volume = volume;
  return candle;
}

std::string upperCasedSymbol(std::string_view symbol) {
  std::string out(symbol);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool isValidUTF8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    p += length;
  }
  return true;
}

}  // namespace brevants
