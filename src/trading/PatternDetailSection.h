#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "trading/RecordId.h"

namespace brevants {

// One open position of a trade manager as the card detail report shows it.
struct OpenPositionDetail {
  RecordId id = RecordId::fresh();  // a fresh random identifier per build
  std::string side;                 // "LONG" or "SHORT"
  double entry = 0;
  std::optional<double> takeProfit;
  std::optional<double> stopLoss;
  double quantity = 0;
  double notional = 0;
  std::optional<double> unrealizedPnL;
  std::optional<double> progressToTP;
  std::optional<std::string> exitDistanceLabel;
};

// What one trade manager has done, for the card detail report.
struct PatternDetailSection {
  int64_t id = 0;
  std::string symbol;
  std::string granularity;
  int64_t patternNumber = 0;
  int64_t totalTrades = 0;
  int64_t wins = 0;
  int64_t losses = 0;
  double winRate = 0;
  double totalProfit = 0;
  double totalFees = 0;
  double maxProfit = 0;
  double maxLoss = 0;
  double averageDelta = 0;
  int64_t bullishEntries = 0;
  int64_t bearishEntries = 0;
  std::optional<Date> lastTradeTime;
  std::vector<OpenPositionDetail> openPositions;
  std::vector<std::string> recentOutcomes;
  std::string liveDetailText;
};

}  // namespace brevants
