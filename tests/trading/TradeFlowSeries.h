#pragma once

// A long generated series for replays: 5-minute candles of a seeded random walk, only inside
// regular New York market hours on weekdays, with volumes that now and then spike so that the
// volume filter passes. Prices keep whole cents.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/Calendar.h"
#include "settings/NewYorkClock.h"
#include "signals/Candlestick.h"
#include "trading/TradeFlowFixtures.h"

namespace brevants::testing {

inline std::vector<Candlestick> generatedSession(int count, uint32_t seed = 7, Date start = kSessionOpen) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0.0, 0.35);
  std::uniform_real_distribution<double> wick(0.0, 0.25);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto cents = [](double x) { return std::round(x * 100) / 100; };
  std::vector<Candlestick> out;
  out.reserve(static_cast<std::size_t>(count));
  double price = 100;
  Date time = start;
  while (static_cast<int>(out.size()) < count) {
    if (isUSMarketOpen(time) && isUSMarketOpen(time.adding(kFiveMinutes - 1))) {
      // A slow drift that changes sign keeps runs of one colour long enough for the patterns.
      const double drift = 0.12 * std::sin(static_cast<double>(out.size()) / 40.0);
      const double open = cents(price);
      const double close = cents(std::max(1.0, open + drift + step(random)));
      const double high = cents(std::max(open, close) + wick(random));
      const double low = cents(std::max(0.5, std::min(open, close) - wick(random)));
      const double volume = unit(random) < 0.1 ? 4000 : 1000 + std::round(unit(random) * 400);
      out.emplace_back(open, high, low, close, time, volume);
      price = close;
    }
    time = time.adding(kFiveMinutes);
  }
  return out;
}

}  // namespace brevants::testing
