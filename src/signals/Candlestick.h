#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/Date.h"

namespace brevants {

// A 128-bit random identifier in the layout of a version-4 UUID. Candles only need ids that do not
// collide within a process, so a fast per-thread generator stands in for the system's UUID source.
struct CandleId {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  static CandleId fresh();
  // "6F1C2A9E-3B7D-4C21-9A55-0E8F4B2D7C13": upper-case hex, 8-4-4-4-12.
  std::string uuidString() const;

  constexpr bool operator==(const CandleId&) const = default;
};

// One bar. Every candle gets a fresh id when it is built; the id names the candle in lists and
// charts and takes no part in equality, so a rebuilt candle with the same values equals the old.
struct Candlestick {
  CandleId id = CandleId::fresh();
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  Date timestamp;
  double volume = 0;

  Candlestick() = default;
  Candlestick(double open, double high, double low, double close, Date timestamp, double volume)
      : open(open), high(high), low(low), close(close), timestamp(timestamp), volume(volume) {}

  // Floating-point fields compare as numbers: a NaN never equals anything.
  bool operator==(const Candlestick& other) const {
    return timestamp == other.timestamp && open == other.open && high == other.high && low == other.low &&
           close == other.close && volume == other.volume;
  }

  bool isBullish() const { return close > open; }
  bool isBearish() const { return close < open; }
  double body() const { return std::fabs(open - close); }
};

}  // namespace brevants
