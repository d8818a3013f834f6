#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "backtest/BacktestCompoundingSnapshot.h"
#include "settings/BacktestEnums.h"
#include "backtest/RecordJson.h"
#include "platform/Date.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"

namespace brevants {

// The record of one backtest run, as the run log saves it and the analytics event reads it.

struct BacktestRunLogMeta {
  std::string kind = "single_card";
  Date savedAt;
  bool cancelled = false;
  int64_t backtestMonths = 0;
  int64_t symbolCount = 0;
  int64_t cardCount = 0;
  int64_t completedCards = 0;
  bool twoPassCapitalCap = false;
  std::string accountMode;  // the process-wide account mode when the log was made
  bool operator==(const BacktestRunLogMeta&) const = default;
};

// The settings the run ran with (37 of them; the months go to the meta record).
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
  int64_t scaleInStepPercent = 0;
  EntrySpacing entrySpacing = EntrySpacing::week;
  MinimumHold minimumHold = MinimumHold::off;
  bool minimumHoldAllowsTakeProfit = false;
  bool capitalLimitEnabled = false;
  int64_t capitalLimitUSD = 0;
  bool perCardBankrollEnabled = false;
  int64_t perCardBankrollUSD = 0;
  bool restrictToBrokerCashEnabled = false;
  BacktestCompoundingPeriod backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
  BacktestCompoundingAllocation backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
  BacktestCompoundTaxMode backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
  int64_t backtestCompoundingAggressionPercent = 100;
  std::vector<std::string> enabledGranularities;  // coarsest first
  std::vector<int64_t> enabledPatterns;           // pattern raw values, in case order
  std::string modeSummary;
  double rsiUpOffset = 0;
  double rsiDownOffset = 0;
  double stoUpOffset = 0;
  double stoDownOffset = 0;
  bool volumeFilterEnabled = false;
  double volumeMultiplier = 0;
  bool tradingHoursEnabled = false;
  int64_t tradingHoursStartMinutes = 570;
  int64_t tradingHoursEndMinutes = 945;
  bool operator==(const BacktestRunLogSettings&) const = default;
};

// The run's money figures. Those from `maxDrawdownPercent` on are completed by the daily
// mark-to-market once the run log's queue has valued the open positions.
struct BacktestRunLogPortfolio {
  double totalNetPnL = 0;
  std::optional<double> discoveryPassPnL;
  double peakDeployed = 0;
  std::optional<Date> peakDeployedAt;
  double sumOfCardPeaks = 0;
  std::optional<double> capitalReturnPercent;
  std::optional<double> compoundedCapitalReturnPercent;
  std::optional<double> discoveryPassReturnPercent;
  std::optional<int64_t> approvedOpenCount;
  int64_t forgoneCapitalLimit = 0;
  int64_t closedTrades = 0;
  double winRate = 0;
  double grossProfit = 0;
  double grossLoss = 0;
  std::optional<double> equityCapitalBasis;
  std::optional<double> maxDrawdownPercent;
  std::optional<double> maxDrawdownDollars;
  std::optional<Date> maxDrawdownAt;
  std::optional<double> troughPnL;
  std::optional<double> troughEquity;
  std::optional<double> troughReturnPercent;
  std::optional<Date> troughAt;
  std::optional<bool> drawdownMarkToMarket;
  std::optional<double> closedTradeMaxDrawdownPercent;
  std::optional<double> closedTradeMaxDrawdownDollars;
  std::optional<Date> closedTradeMaxDrawdownAt;
  std::optional<double> worstOpenLoss;
  std::optional<Date> worstOpenLossAt;
  std::optional<int64_t> markedPositions;
  std::optional<int64_t> totalPositions;
  std::optional<int64_t> pass1ClosedTrades;
  std::optional<double> pass1WinRate;
  std::optional<double> pass1AverageHoldMinutes;
  bool operator==(const BacktestRunLogPortfolio&) const = default;
};

struct BacktestRunLogCard {
  std::string symbol;
  std::string granularity;
  double netPnL = 0;
  int64_t totalTrades = 0;
  int64_t wins = 0;
  int64_t losses = 0;
  double winRate = 0;
  double maxDeployedPeak = 0;
  std::optional<Date> peakDeployedAt;
  int64_t openPositionsAtEnd = 0;
  double deployedAtEnd = 0;
  double unrealizedPnL = 0;
  int64_t candleCount = 0;
  bool operator==(const BacktestRunLogCard&) const = default;
};

struct BacktestRunLogTradeEvent {
  Date time;
  std::string symbol;
  std::string granularity;
  std::string kind;  // "opened", "closed" or "forgone"
  int64_t pattern = 0;
  bool isWin = false;
  std::optional<double> profit;
  std::optional<std::string> forgoneReason;  // "capitalLimit" or "cardBankroll"
  std::optional<std::string> side;
  bool operator==(const BacktestRunLogTradeEvent&) const = default;
};

struct BacktestRunLogDeploymentPoint {
  Date timestamp;
  double deployed = 0;
  bool operator==(const BacktestRunLogDeploymentPoint&) const = default;
};

struct BacktestRunLogPayload {
  BacktestRunLogMeta meta;
  BacktestRunLogSettings settings;
  BacktestRunLogPortfolio portfolio;
  std::optional<BacktestCompoundingSnapshot> compounding;
  std::vector<BacktestRunLogCard> cards;  // in run order
  std::vector<BacktestRunLogTradeEvent> tradeEvents;
  std::vector<BacktestRunLogDeploymentPoint> deploymentTimeline;
  bool operator==(const BacktestRunLogPayload&) const = default;
};

// The JSON form. A number that is not finite has no JSON form: it is left out and its path added
// to `nonFinite`, so one bad figure never costs the whole record.
RecordJson toJson(const BacktestRunLogPayload& payload, std::vector<std::string>* nonFinite = nullptr);
RecordJson toJson(const BacktestRunLogSettings& settings, std::vector<std::string>* nonFinite = nullptr);

// The decoders read every declared field, optional ones when present; the settings decoder gives
// keys that older files lack their defaults.
std::expected<BacktestRunLogPayload, std::string> decodeRunLogPayload(const RecordJson& json);
std::expected<BacktestRunLogSettings, std::string> decodeRunLogSettings(const RecordJson& json);

}  // namespace brevants
