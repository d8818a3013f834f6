/*
 * Keeps backtest status in two forms: Published fields for observers on the main thread, and
 * atomics or mutex-guarded copies for the getters that other threads call. The four public writers
 * go through runOnMain and update the copy before the Published field, so an observer that calls a
 * getter from its callback already sees the new value. Changes to the card count also refresh the
 * process-activity reason.
 */
#include "backtest/BacktestRunAllCoordinator.h"

#include <algorithm>

#include "settings/TradingSettingsStore.h"
#include "storage/ProcessActivityReasons.h"

namespace brevants {

namespace {
// Null until shared() first runs, so isBacktestRunAllRunning() can answer false without creating
// the coordinator or reading the settings store.
std::atomic<const BacktestRunAllCoordinator*> sharedCoordinator{nullptr};
}

bool isBacktestRunAllRunning() {
  const BacktestRunAllCoordinator* coordinator = sharedCoordinator.load(std::memory_order_acquire);
  return coordinator && coordinator->isRunningNow();
}

BacktestRunAllCoordinator& BacktestRunAllCoordinator::shared() {
  // Allocated once and never deleted, so the pointer stored above stays valid for threads still
  // polling during shutdown.
  static BacktestRunAllCoordinator* coordinator = [] {
    auto* created = new BacktestRunAllCoordinator(TradingSettingsStore::shared().backtestMonths.get());
    sharedCoordinator.store(created, std::memory_order_release);
    return created;
  }();
  return *coordinator;
}

BacktestRunAllCoordinator::BacktestRunAllCoordinator(int64_t months) : months(months) {
  isRunningMirroring_ = isRunning.subscribe(
      [this](const bool& running) { isRunningMirror_.store(running, std::memory_order_release); });
}

std::optional<BacktestCompoundingSnapshot> BacktestRunAllCoordinator::lastCompoundingSnapshotNow() const {
  std::lock_guard lock(mirrorMutex_);
  return lastCompoundingSnapshotMirror_;
}

std::optional<BacktestPass1Stats> BacktestRunAllCoordinator::pass1StatsNow() const {
  std::lock_guard lock(mirrorMutex_);
  return pass1StatsMirror_;
}

// The busy reason follows the count before the count's observers hear of it: one that throws
// leaves neither behind.
void BacktestRunAllCoordinator::setRunningCardCount(int64_t count) {
  runningCardCountMirror_.store(count, std::memory_order_release);
  updateBusyReason();
  runningCardCount.set(count);
}

void BacktestRunAllCoordinator::incrementRunningCardCount() {
  runOnMain([this] { setRunningCardCount(runningCardCount.get() + 1); });
}

void BacktestRunAllCoordinator::decrementRunningCardCount() {
  // Floors at 0: a decrement at 0 leaves 0, so the next increment gives 1 and sets the busy reason
  // again.
  runOnMain([this] { setRunningCardCount(std::max<int64_t>(runningCardCount.get() - 1, 0)); });
}

void BacktestRunAllCoordinator::publishCompoundingSnapshot(BacktestCompoundingSnapshot snapshot) {
  runOnMain([this, snapshot = std::move(snapshot)] {
    {
      std::lock_guard lock(mirrorMutex_);
      lastCompoundingSnapshotMirror_ = snapshot;
    }
    lastCompoundingSnapshot.set(snapshot);
  });
}

void BacktestRunAllCoordinator::setPass1Stats(std::optional<BacktestPass1Stats> stats) {
  runOnMain([this, stats] {
    {
      std::lock_guard lock(mirrorMutex_);
      pass1StatsMirror_ = stats;
    }
    pass1Stats.set(stats);
  });
}

void BacktestRunAllCoordinator::updateBusyReason() {
  // Reads the mirror because setRunningCardCount() calls this before runningCardCount changes;
  // going from 0 to 1, the Published field would still say 0.
  const bool busy = isRunning.get() || runningCardCountMirror_.load(std::memory_order_acquire) > 0;
  setProcessActivityReason(kProcessActivityReason, busy);
}

}  // namespace brevants
