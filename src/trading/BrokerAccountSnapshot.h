#pragma once

#include <cstdint>
#include <optional>

#include "platform/Date.h"

namespace brevants {

// One fetch of the broker account.
struct BrokerAccountSnapshot {
  Date fetchedAt;
  std::optional<double> moneyLeft;
  std::optional<double> netLiquidation;
  int64_t openPositionCount = 0;
};

// The cash that new trades may use: nothing once the snapshot is older than two hours or without
// positive, finite cash; nothing either for a flat account whose cash is below the larger of one
// trade and 5% of its net liquidation.
std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot, Date now, int64_t tradeNotionalUSD);
// The same with the shared settings' trade amount and the current time.
std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot);

}  // namespace brevants
