#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backtest/BacktestCompoundingSnapshot.h"
#include "platform/Published.h"

namespace brevants {

// The statistics of a run-all's first pass.
struct BacktestPass1Stats {
  int64_t closedTrades = 0;
  int64_t wins = 0;
  std::optional<double> averageHoldMinutes;
  bool operator==(const BacktestPass1Stats&) const = default;
};

// The result of a run-all's capped pass. Its records belong to the trading layer, above this one:
// the type is defined with them (trading/bots/PriorRunAllSnapshot.h). Nothing builds one.
struct CappedBacktestBatchResult;

// True while the shared coordinator runs a multi-card run-all; any thread. Nothing in this
// product starts one, so it reads false.
bool isBacktestRunAllRunning();

// The observable run status of the backtest engine: how many card backtests are in flight, whether
// a run-all is in progress and the compounding outcome of the last finished backtest. While any
// backtest runs it holds the process-activity reason "backtest" so the system does not idle the
// application. Published fields are written on the main thread; a call from another thread is
// posted there.
class BacktestRunAllCoordinator {
 public:
  static BacktestRunAllCoordinator& shared();
  static constexpr const char* kProcessActivityReason = "backtest";

  // `months`: the backtest months setting when the coordinator is made.
  explicit BacktestRunAllCoordinator(int64_t months);
  BacktestRunAllCoordinator(const BacktestRunAllCoordinator&) = delete;
  BacktestRunAllCoordinator& operator=(const BacktestRunAllCoordinator&) = delete;

  // Published; observers are called on the main thread.
  Published<bool> isRunning{false};
  Published<bool> hasStarted{false};
  Published<double> totalNetPnL{0};
  Published<double> discoveryPassPnL{0};
  Published<int64_t> completedCount{0};
  Published<int64_t> failedCount{0};
  Published<int64_t> totalCount{0};
  Published<std::string> currentLabel;
  Published<std::string> currentCardID;
  Published<std::string> statusMessage;
  Published<std::string> lastCardError;
  Published<double> portfolioPeakDeployed{0};
  Published<double> pass2ProgressFraction{0};
  Published<std::string> pass2DetailLine;
  Published<int64_t> runningCardCount{0};
  Published<std::optional<BacktestCompoundingSnapshot>> lastCompoundingSnapshot;
  Published<std::optional<BacktestPass1Stats>> pass1Stats;

  // The run-all's working state (main thread); nothing in this product drives a run-all.
  bool cancelRequested = false;
  std::vector<std::pair<std::string, std::string>> pendingJobs;  // (symbol, granularity)
  const int64_t months;
  bool usingCapitalCapPass = false;
  bool capitalEnforcementPass = false;
  int64_t lastApprovedOpenCount = 0;
  int64_t lastForgoneOpenCount = 0;
  // A previous run-all, kept whole. Its records belong to the trading layer and the card bots,
  // above this one, so it is defined with them (trading/bots/PriorRunAllSnapshot.h) and held here
  // by pointer; none (null) until a run-all keeps one, which nothing in this product does.
  struct PriorRunAllSnapshot;
  std::shared_ptr<const CappedBacktestBatchResult> lastCappedBatchResult;
  std::shared_ptr<const PriorRunAllSnapshot> priorRunSnapshot;

  // Any thread: the last values written on the main thread.
  bool isRunningNow() const { return isRunningMirror_.load(std::memory_order_acquire); }
  int64_t runningCardCountNow() const { return runningCardCountMirror_.load(std::memory_order_acquire); }
  std::optional<BacktestCompoundingSnapshot> lastCompoundingSnapshotNow() const;
  std::optional<BacktestPass1Stats> pass1StatsNow() const;

  // Any thread; takes effect on the main thread, in submission order.
  void incrementRunningCardCount();
  void decrementRunningCardCount();
  void publishCompoundingSnapshot(BacktestCompoundingSnapshot snapshot);
  void setPass1Stats(std::optional<BacktestPass1Stats> stats);

 private:
  void updateBusyReason();
  void setRunningCardCount(int64_t count);

  std::atomic<bool> isRunningMirror_{false};
  std::atomic<int64_t> runningCardCountMirror_{0};
  mutable std::mutex mirrorMutex_;
  std::optional<BacktestCompoundingSnapshot> lastCompoundingSnapshotMirror_;
  std::optional<BacktestPass1Stats> pass1StatsMirror_;
  Subscription isRunningMirroring_;
};

}  // namespace brevants
