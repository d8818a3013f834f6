#pragma once

#include <bit>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "signals/Candlestick.h"

namespace brevants::testing {

// 2024-03-01 14:30:00 UTC: a market-hours minute that starts an hour's half.
inline constexpr double kSessionStart = 1709303400.0;

inline Candlestick bar(double open, double close, double minute = 0, double volume = 100) {
  const double high = (open > close ? open : close) + 0.1;
  const double low = (open < close ? open : close) - 0.1;
  return Candlestick(open, high, low, close, Date::fromEpoch(kSessionStart + minute * 60), volume);
}

// One candle per letter, one minute apart: 'U' bullish, 'D' bearish (body 1), 'u' and 'd' the same
// colours with a body of 0.1, 'B' and 'S' with a body of 3, '-' a doji.
inline std::vector<Candlestick> candlesFromColours(std::string_view colours) {
  std::vector<Candlestick> out;
  double minute = 0;
  for (char c : colours) {
    const double open = 100;
    double close = open;
    switch (c) {
      case 'U':
        close = open + 1;
        break;
      case 'D':
        close = open - 1;
        break;
      case 'u':
        close = open + 0.1;
        break;
      case 'd':
        close = open - 0.1;
        break;
      case 'B':
        close = open + 3;
        break;
      case 'S':
        close = open - 3;
        break;
      default:
        break;
    }
    out.push_back(bar(open, close, minute++));
  }
  return out;
}

inline bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool sameBits(const Candlestick& a, const Candlestick& b) {
  return sameBits(a.open, b.open) && sameBits(a.high, b.high) && sameBits(a.low, b.low) &&
         sameBits(a.close, b.close) && sameBits(a.volume, b.volume) &&
         sameBits(a.timestamp.epoch(), b.timestamp.epoch());
}

}  // namespace brevants::testing
