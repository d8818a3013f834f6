#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Published.h"
#include "signals/Candlestick.h"

namespace brevants {

class AlertSessionCoordinator;

// What the card views read of the alert session: whether it runs, and the candles of the cards a
// chart follows as the session last published them (the window never waits for the session's
// queue).
struct AlertSessionPort {
  using ChartCandles = std::map<std::string, std::vector<Candlestick>>;  // by card key

  Published<bool>* isRunning = nullptr;
  Published<ChartCandles>* chartCandles = nullptr;
  // Keeps the card's newest `count` candles published in chartCandles while the subscription lives.
  std::function<Subscription(const std::string& symbol, const std::string& granularity, int64_t count)>
      followCandles;

  static AlertSessionPort of(AlertSessionCoordinator& session);
  static AlertSessionPort shared();
};

}  // namespace brevants
