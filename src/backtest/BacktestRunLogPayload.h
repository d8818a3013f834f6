#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backtest/BacktestCompoundingSnapshot.h"
#include "backtest/BacktestEnums.h"

namespace brevants {

// The record of one backtest run, as the run log saves it and the analytics event reads it.

struct BacktestRunLogMeta {
  std::string kind = "single_card";
  bool cancelled = false;
  int64_t backtestMonths = 0;
  int64_t symbolCount = 0;
  int64_t cardCount = 0;
  int64_t completedCards = 0;
  bool twoPassCapitalCap = false;
  std::string accountMode;  // the process-wide account mode when the log was made
};

// The fields the run log records beyond these (scale-in step, entry spacing, minimum hold) belong
// to the backtest engine.
struct BacktestRunLogSettings {
  bool holdUntilProfit = false;
  bool allowShorts = false;
  bool widenStopLoss = false;
  bool timeBasedExitEnabled = false;
  int64_t timeExitCandles = 0;
  int64_t holdExpiryMonths = 0;
  double longStopLossBase = 0;
  double longTakeProfitBase = 0;
  double shortStopLossBase = 0;
  double shortTakeProfitBase = 0;
  int64_t maxOpenPositionsPerCard = 0;
  int64_t tradeNotionalUSD = 0;
  bool capitalLimitEnabled = false;
  int64_t capitalLimitUSD = 0;
  bool perCardBankrollEnabled = false;
  int64_t perCardBankrollUSD = 0;
  bool restrictToBrokerCashEnabled = false;
  BacktestCompoundingPeriod backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
  BacktestCompoundingAllocation backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
  BacktestCompoundTaxMode backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
  int64_t backtestCompoundingAggressionPercent = 0;
  std::vector<std::string> enabledGranularities;
  std::vector<int> enabledPatterns;  // pattern raw values
  std::string modeSummary;
  double rsiUpOffset = 0;
  double rsiDownOffset = 0;
  double stoUpOffset = 0;
  double stoDownOffset = 0;
  bool volumeFilterEnabled = false;
  double volumeMultiplier = 0;
  bool tradingHoursEnabled = false;
  int64_t tradingHoursStartMinutes = 0;
  int64_t tradingHoursEndMinutes = 0;
};

struct BacktestRunLogPortfolio {
  double totalNetPnL = 0;
  double peakDeployed = 0;
  double sumOfCardPeaks = 0;
  double winRate = 0;
  double grossProfit = 0;
  double grossLoss = 0;
  int64_t closedTrades = 0;
  int64_t forgoneCapitalLimit = 0;
  std::optional<double> discoveryPassPnL;
  std::optional<double> capitalReturnPercent;
  std::optional<double> compoundedCapitalReturnPercent;
  std::optional<double> discoveryPassReturnPercent;
  std::optional<double> equityCapitalBasis;
  std::optional<double> maxDrawdownPercent;
  std::optional<double> maxDrawdownDollars;
  std::optional<double> troughPnL;
  std::optional<double> troughEquity;
  std::optional<double> troughReturnPercent;
  std::optional<int64_t> approvedOpenCount;
};

struct BacktestRunLogCard {
  std::string symbol;
  std::string granularity;
  double netPnL = 0;
  int64_t totalTrades = 0;
  double winRate = 0;
};

struct BacktestRunLogPayload {
  BacktestRunLogMeta meta;
  BacktestRunLogSettings settings;
  BacktestRunLogPortfolio portfolio;
  std::optional<BacktestCompoundingSnapshot> compounding;
  std::vector<BacktestRunLogCard> cards;  // in run order
};

}  // namespace brevants
