#pragma once

#include <mutex>
#include <unordered_map>
#include <utility>

#include "trading/DeployedCapitalStore.h"

namespace brevants::testing {

// What the tests may see of a deployed-capital store's reservations, under its lock.
struct CapitalReservationsAccess {
  using Reservations = std::unordered_map<RecordId, double, RecordIdHash>;
  static Reservations held(const DeployedCapitalStore& store) {
    std::lock_guard guard(store.reservationLock);
    return store.reservations_;
  }
  static void replace(DeployedCapitalStore& store, Reservations held) {
    std::lock_guard guard(store.reservationLock);
    store.reservations_ = std::move(held);
  }
};

// Puts the shared store's capital reservations back as they were when it was made: an entry left
// out by a test that stopped half-way (its claim never released) holds no dollars in the next test.
class ScopedCapitalReservations {
 public:
  ScopedCapitalReservations() : saved_(CapitalReservationsAccess::held(DeployedCapitalStore::shared())) {}
  ~ScopedCapitalReservations() {
    CapitalReservationsAccess::replace(DeployedCapitalStore::shared(), std::move(saved_));
  }
  ScopedCapitalReservations(const ScopedCapitalReservations&) = delete;
  ScopedCapitalReservations& operator=(const ScopedCapitalReservations&) = delete;

 private:
  CapitalReservationsAccess::Reservations saved_;
};

}  // namespace brevants::testing
