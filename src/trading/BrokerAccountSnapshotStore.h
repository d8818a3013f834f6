#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/Published.h"
#include "settings/CapitalSources.h"
#include "trading/BrokerAccountSnapshot.h"

namespace brevants {

// The last broker account snapshot. Nothing in this product fetches one, so it stays absent.
class BrokerAccountSnapshotStore final : public BrokerCashSource {
 public:
  // Made on first use and installed as the capital rules' broker source.
  static BrokerAccountSnapshotStore& shared();

  // Any thread.
  std::optional<BrokerAccountSnapshot> snapshot() const;
  // Main thread: keeps the snapshot and publishes it.
  void setSnapshot(std::optional<BrokerAccountSnapshot> snapshot);
  Published<std::optional<BrokerAccountSnapshot>> published;
  // The reason the last fetch failed; set by a product that fetches snapshots.
  Published<std::optional<std::string>> lastFetchError;

  std::optional<BrokerCashReading> brokerCash(int64_t tradeNotionalUSD, Date now) const override;

 private:
  mutable std::mutex mutex_;
  std::optional<BrokerAccountSnapshot> snapshot_;
};

}  // namespace brevants
