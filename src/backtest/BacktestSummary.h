#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backtest/DeploymentEvent.h"
#include "platform/Date.h"

namespace brevants {

// The summary of one finished card backtest, built by the card's backtest when its replay ends.
struct BacktestSummary {
  std::string symbol;
  std::string granularity;
  int64_t months = 0;
  int64_t candleCount = 0;
  int64_t totalTrades = 0;  // closed trades of all the card's pattern trade managers
  int64_t wins = 0;
  int64_t losses = 0;
  double netPnL = 0;   // realized, dollars
  double winRate = 0;  // wins / totalTrades × 100; 0 without trades
  int64_t openPositionsAtEnd = 0;
  double deployedAtEnd = 0;
  double unrealizedPnL = 0;
  double maxDeployedPeak = 0;
  std::optional<Date> peakDeployedAt;
  std::vector<DeploymentEvent> deploymentEvents;

  bool operator==(const BacktestSummary&) const = default;
};

}  // namespace brevants
