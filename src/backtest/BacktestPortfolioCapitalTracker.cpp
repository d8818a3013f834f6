/*
 * Keeps one lock-guarded list of positions: append adds an entry, recordClose stamps its close
 * time, and capitalHeldByOtherCards sums over the list for a given moment, which is why closed
 * entries stay until clear.
 */
#include "backtest/BacktestPortfolioCapitalTracker.h"

namespace brevants {

BacktestPortfolioCapitalTracker& BacktestPortfolioCapitalTracker::shared() {
  // Allocated and never deleted, so threads still running at process exit can use it.
  static auto* tracker = new BacktestPortfolioCapitalTracker();
  return *tracker;
}

void BacktestPortfolioCapitalTracker::append(Position position) {
  std::lock_guard lock(lock_);
  positions_.push_back(std::move(position));
}

void BacktestPortfolioCapitalTracker::recordClose(const std::string& id, Date closeTime) {
  std::lock_guard lock(lock_);
  for (auto it = positions_.rbegin(); it != positions_.rend(); ++it) {
    if (it->id == id && !it->closeTime) {
      it->closeTime = closeTime;
      return;
    }
  }
}

void BacktestPortfolioCapitalTracker::clear() {
  std::lock_guard lock(lock_);
  positions_.clear();
}

double BacktestPortfolioCapitalTracker::capitalHeldByOtherCards(const std::string& cardId, Date t) const {
  std::lock_guard lock(lock_);
  double held = 0;
  // A position held from 10:00 to 10:05 counts at 10:00 but no longer at 10:05.
  for (const auto& p : positions_)
    if (p.cardId != cardId && p.openTime <= t && (!p.closeTime || *p.closeTime > t)) held += p.notional;
  return held;
}

std::vector<BacktestPortfolioCapitalTracker::Position> BacktestPortfolioCapitalTracker::positions() const {
  std::lock_guard lock(lock_);
  return positions_;
}

}  // namespace brevants
