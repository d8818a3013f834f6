/*
 * Holds one broker account snapshot behind a mutex and turns it into a cash reading for the
 * capital rules. setSnapshot stores before it publishes, and brokerCash works on a copy taken
 * under the lock, so usableCash runs with the mutex free.
 */
#include "trading/BrokerAccountSnapshotStore.h"

namespace brevants {

BrokerAccountSnapshotStore& BrokerAccountSnapshotStore::shared() {
  // Allocated once and not deleted, so the pointer handed to installBrokerCashSource stays valid
  // until the process ends.
  static BrokerAccountSnapshotStore* store = [] {
    auto* created = new BrokerAccountSnapshotStore();
    installBrokerCashSource(created);
    return created;
  }();
  return *store;
}

std::optional<BrokerAccountSnapshot> BrokerAccountSnapshotStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

void BrokerAccountSnapshotStore::setSnapshot(std::optional<BrokerAccountSnapshot> snapshot) {
  {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
  }
  // Done after the lock is released: the mutex is not recursive, so anything reached from set()
  // that called snapshot() would otherwise deadlock.
  published.set(std::move(snapshot));
}

std::optional<BrokerCashReading> BrokerAccountSnapshotStore::brokerCash(int64_t tradeNotionalUSD,
                                                                        Date now) const {
  const auto held = snapshot();
  if (!held) return std::nullopt;
  return BrokerCashReading{held->fetchedAt, usableCash(*held, now, tradeNotionalUSD)};
}

}  // namespace brevants
