#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Published.h"
#include "signals/Candlestick.h"

namespace brevants {

class AlertSessionCoordinator;

// What the card views read of the alert session: whether it runs, and a card's candles read
// synchronously on its series queue.
struct AlertSessionPort {
  Published<bool>* isRunning = nullptr;
  std::function<std::vector<Candlestick>(const std::string& symbol, const std::string& granularity,
                                         int64_t count)>
      candles;

  static AlertSessionPort of(AlertSessionCoordinator& session);
  static AlertSessionPort shared();
};

}  // namespace brevants
