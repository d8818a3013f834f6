#include "trading/BrokerAccountSnapshot.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "settings/TradingSettingsStore.h"

namespace brevants {

std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot, Date now, int64_t tradeNotionalUSD) {
  if (now.secondsSince(snapshot.fetchedAt) > 7200) return std::nullopt;
  if (!snapshot.moneyLeft || !std::isfinite(*snapshot.moneyLeft) || *snapshot.moneyLeft <= 0)
    return std::nullopt;
  const double cash = *snapshot.moneyLeft;
  if (snapshot.openPositionCount == 0 && snapshot.netLiquidation && *snapshot.netLiquidation > 0 &&
      cash < std::max(static_cast<double>(tradeNotionalUSD), 0.05 * *snapshot.netLiquidation))
    return std::nullopt;
  return cash;
}

std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot) {
  return usableCash(snapshot, now(), TradingSettingsStore::shared().tradeNotionalUSD.get());
}

}  // namespace brevants
