#pragma once

#include "trading/DeployedCapitalStore.h"

namespace brevants::testing {

// Puts the shared store's capital reservations back as they were when it was made: an entry left
// out by a test that stopped half-way (its claim never released) holds no dollars in the next test.
class ScopedCapitalReservations {
 public:
  ScopedCapitalReservations() : saved_(DeployedCapitalStore::shared().heldReservations()) {}
  ~ScopedCapitalReservations() { DeployedCapitalStore::shared().replaceReservations(std::move(saved_)); }
  ScopedCapitalReservations(const ScopedCapitalReservations&) = delete;
  ScopedCapitalReservations& operator=(const ScopedCapitalReservations&) = delete;

 private:
  DeployedCapitalStore::Reservations saved_;
};

}  // namespace brevants::testing
