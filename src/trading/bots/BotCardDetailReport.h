#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backtest/BacktestSummary.h"
#include "signals/IndicatorSnapshot.h"
#include "trading/PatternDetailSection.h"

namespace brevants {

// One card described in one value: price, mode, status lines, totals over its trade managers,
// its last backtest and a section per pattern that has something to show.
struct BotCardDetailReport {
  std::string symbol;
  std::string granularity;
  std::optional<double> currentPrice;
  std::string tradingMode;
  double sessionPL = 0;
  IndicatorSnapshot indicators;
  std::string holdSummary;
  std::string deployedSummary;
  std::string tpTargetSummary;
  std::string exitDistanceSummary;
  int64_t totalTrades = 0;
  int64_t totalWins = 0;
  int64_t totalLosses = 0;
  double combinedProfit = 0;
  int64_t openPositionCount = 0;
  double deployedNotional = 0;
  std::optional<BacktestSummary> backtestSummary;
  std::vector<PatternDetailSection> patternSections;
};

// The whole text as a finite decimal number ("187.42", "-3", "1e3"); none for blanks anywhere,
// an empty text, "nan", "inf" or anything else.
std::optional<double> parseStrictDecimal(std::string_view text);

}  // namespace brevants
