/*
 * Keeps one exposure line per card, sums the lines, and hands the picture to the main thread. A
 * change goes into the line map under `lock`, recomputeLines refreshes the total the gates read,
 * and publish carries the lines and sums to the published fields, with a live sample when asked.
 * Reservations sit apart under their own lock, and reserveCapital weighs them together with the
 * lines.
 */
#include "trading/DeployedCapitalStore.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "platform/MainQueue.h"
#include "trading/CapitalTimelineStore.h"

namespace brevants {

// Installed inside the static initializer, so no caller gets the store from here before it has
// been installed as the capital source.
DeployedCapitalStore& DeployedCapitalStore::shared() {
  static DeployedCapitalStore* store = [] {
    auto* created = new DeployedCapitalStore();
    installDeployedCapitalSource(created);
    return created;
  }();
  return *store;
}

DeployedCapitalStore::DeployedCapitalStore(CapitalTimelineStore* timelines) : timelines_(timelines) {}

DeployedCapitalStore::~DeployedCapitalStore() = default;

double DeployedCapitalStore::totalDeployed() const {
  std::lock_guard guard(lock);
  return total_;
}

DeployedCapitalStore::Totals DeployedCapitalStore::recomputeLines() {
  Totals totals;
  totals.lines.reserve(perBot_.size());
  for (const auto& [key, line] : perBot_) totals.lines.push_back(line);
  // The map orders by the joined key, where `AB_1m` comes before `A_1m` because `B` sorts before
  // `_`; comparing the symbols first puts A ahead of AB.
  std::stable_sort(totals.lines.begin(), totals.lines.end(), [](const auto& a, const auto& b) {
    return std::tie(a.symbol, a.granularity) < std::tie(b.symbol, b.granularity);
  });
  for (const auto& line : totals.lines) {
    totals.deployed += line.deployed;
    totals.openPositions += line.openCount;
    totals.unrealizedPnL += line.unrealizedPnL;
  }
  total_ = totals.deployed;
  return totals;
}

void DeployedCapitalStore::publish(Totals totals, bool recordSample) {
  // `alive_` goes away with the store, so a closure that runs after that returns before it touches
  // a member.
  runOnMain([this, alive = std::weak_ptr(alive_), totals = std::move(totals), recordSample]() mutable {
    if (alive.expired()) return;
    const double deployed = totals.deployed;
    const int64_t openPositions = totals.openPositions;
    lines.set(std::move(totals.lines));
    totalDeployedPublished.set(deployed);
    totalOpenPositions.set(openPositions);
    totalUnrealizedPnL.set(totals.unrealizedPnL);
    if (recordSample)
      (timelines_ ? *timelines_ : CapitalTimelineStore::shared()).recordLiveSample(deployed, openPositions);
  });
}

void DeployedCapitalStore::recomputeAndPublish(bool recordSample) {
  Totals totals;
  {
    std::lock_guard guard(lock);
    totals = recomputeLines();
  }
  publish(std::move(totals), recordSample);
}

// Changes the line only; `total_` keeps its value until recomputeLines runs, so a recompute has to
// follow.
void DeployedCapitalStore::storeLine(const std::string& symbol, const std::string& granularity,
                                     double deployed, int64_t openCount, double unrealizedPnL) {
  const std::string key = tradingCardKey(symbol, granularity);
  std::lock_guard guard(lock);
  if (openCount > 0 && deployed > 0)
    perBot_[key] = ExposureLine{key, symbol, granularity, deployed, openCount, unrealizedPnL};
  else
    perBot_.erase(key);
}

void DeployedCapitalStore::updateLine(const std::string& symbol, const std::string& granularity,
                                      double deployed, int64_t openCount, double unrealizedPnL) {
  storeLine(symbol, granularity, deployed, openCount, unrealizedPnL);
  recomputeAndPublish(true);
}

void DeployedCapitalStore::setDeployed(const std::string& cardKey, double amount) {
  const TradingCard card = tradingCardOfKey(cardKey);
  updateLine(card.symbol, card.granularity, amount, amount > 0 ? 1 : 0, 0);
}

void DeployedCapitalStore::updateLineDeferringPublish(const std::string& symbol,
                                                      const std::string& granularity, double deployed,
                                                      int64_t openCount, double unrealizedPnL) {
  storeLine(symbol, granularity, deployed, openCount, unrealizedPnL);
  if (publishPending_) return;
  publishPending_ = true;
  mainQueue().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    // Cleared before the recompute, so a line changed while the picture goes out posts another
    // pass instead of staying unpublished.
    publishPending_ = false;
    recomputeAndPublish(true);
  });
}

void DeployedCapitalStore::replaceLines(const std::vector<ExposureLine>& atEnd) {
  Totals totals;
  {
    std::lock_guard guard(lock);
    std::map<std::string, ExposureLine> rebuilt;
    for (const auto& line : atEnd)
      if (line.openCount >= 1) rebuilt[line.id] = line;
    perBot_ = std::move(rebuilt);
    totals = recomputeLines();
  }
  // No live sample is recorded, since these lines come from the ends of backtests.
  publish(std::move(totals), false);
}

// `reservationLock` stays held from the sums to the insert, so the next caller counts this
// promise. `breachesCap` gets the dollars taken so far without `amount`: lines of 300 and 200 with
// 100 reserved give 600, and the callback has to allow for the new amount itself. It must not call
// the reservation methods, because the mutex is not recursive.
std::optional<RecordId> DeployedCapitalStore::reserveCapital(double amount,
                                                             const std::function<bool(double)>& breachesCap) {
  std::lock_guard reservationGuard(reservationLock);
  double deployed = 0;
  {
    std::lock_guard guard(lock);
    // Summed from the lines themselves, so a line whose deferred recompute is still waiting counts
    // too.
    for (const auto& [key, line] : perBot_) deployed += line.deployed;
  }
  double reserved = 0;
  for (const auto& [id, held] : reservations_) reserved += held;
  if (breachesCap(deployed + reserved)) return std::nullopt;
  const auto id = RecordId::fresh();
  reservations_[id] = amount;
  return id;
}

// An id that is no longer held erases nothing.
void DeployedCapitalStore::releaseReservation(const RecordId& id) {
  std::lock_guard guard(reservationLock);
  reservations_.erase(id);
}

double DeployedCapitalStore::reservedTotal() const {
  std::lock_guard guard(reservationLock);
  double reserved = 0;
  for (const auto& [id, held] : reservations_) reserved += held;
  return reserved;
}

}  // namespace brevants
