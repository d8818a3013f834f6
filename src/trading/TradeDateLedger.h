#pragma once

#include <vector>

#include "trading/TradeDates.h"

namespace brevants {

// A shared box of trade dates: a card backtest hands one to all of its trade managers for the
// replay, and the live pass of a card wraps the process-wide list in one. Used from one thread at
// a time.
class TradeDateLedger {
 public:
  TradeDateLedger() = default;
  explicit TradeDateLedger(std::vector<TradeDates> dates) : dates(std::move(dates)) {}
  std::vector<TradeDates> dates;
};

}  // namespace brevants
