#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trading/TradeActivityEvent.h"

namespace brevants {

// The statistics of a list of activity events, as the backtest run log prints them for a card.
struct SessionActivitySummary {
  int64_t closedTrades = 0;
  int64_t wins = 0;
  int64_t losses = 0;
  double winRate = 0;  // percent
  double netPnL = 0;
  double grossProfit = 0;
  double grossLoss = 0;  // zero or negative
  std::optional<double> averageHoldMinutes;
  std::optional<double> medianHoldMinutes;
  std::optional<double> longestHoldMinutes;
  std::optional<std::string> mostActiveSymbol;
  int64_t openEvents = 0;
  int64_t forgoneEvents = 0;
  int64_t forgoneCapitalLimit = 0;
  double unrealizedPnL = 0;

  SessionActivitySummary() = default;
  // The events need not be sorted; `unrealizedPnL` is kept as given.
  SessionActivitySummary(std::span<const TradeActivityEvent> events, double unrealizedPnL);

  bool operator==(const SessionActivitySummary&) const = default;
};

}  // namespace brevants
