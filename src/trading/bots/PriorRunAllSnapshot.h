#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backtest/BacktestCompoundingSnapshot.h"
#include "backtest/BacktestRunAllCoordinator.h"
#include "backtest/BacktestSummary.h"
#include "trading/CapitalTimelineStore.h"
#include "trading/SessionActivityStore.h"
#include "trading/TradeActivityEvent.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

// The outcome of a run-all's capped pass: the first pass's trades filtered against the capital
// cap. Nothing in this product runs one.
struct CappedBacktestBatchResult {
  double totalNetPnL = 0;
  int64_t forgoneCapitalLimit = 0;
  int64_t approvedOpenCount = 0;
  std::vector<TradeActivityEvent> forgoneEvents;       // the opens the cap turned away
  std::vector<TradeActivityEvent> approvedTrades;      // the opens and closes it let through
  std::map<std::string, BacktestSummary> cardResults;  // by card key
  bool operator==(const CappedBacktestBatchResult&) const = default;
};

// Everything a finished run-all showed, kept so that a later run can be compared with it or
// its results shown again. Nothing in this product builds one.
struct BacktestRunAllCoordinator::PriorRunAllSnapshot {
  std::vector<BotStarter::CardBacktestSnapshot> cardSummaries;
  SessionActivityStore::BacktestActivitySnapshot activity;
  BacktestTimelineSnapshot timeline;
  std::optional<BacktestCompoundingSnapshot> compoundingSnapshot;
  double totalNetPnL = 0;
  double discoveryPassPnL = 0;
  double portfolioPeakDeployed = 0;
  int64_t completedCount = 0;
  int64_t totalCount = 0;
  int64_t failedCount = 0;
  int64_t lastApprovedOpenCount = 0;
  int64_t lastForgoneOpenCount = 0;
  std::optional<CappedBacktestBatchResult> lastCappedBatchResult;
  std::optional<BacktestPass1Stats> pass1Stats;
  std::string statusMessage;
  bool hasStarted = false;
};

}  // namespace brevants
