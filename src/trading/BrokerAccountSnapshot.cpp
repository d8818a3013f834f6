/*
 * Decides how much of a fetched account's cash may be traded and words the snapshot's age; the
 * overloads without a time fill in the current one.
 */
#include "trading/BrokerAccountSnapshot.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "settings/TradingSettingsStore.h"

namespace brevants {

std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot, Date now, int64_t tradeNotionalUSD) {
  if (now.secondsSince(snapshot.fetchedAt) > 7200) return std::nullopt;
  if (!snapshot.moneyLeft || !std::isfinite(*snapshot.moneyLeft) || *snapshot.moneyLeft <= 0)
    return std::nullopt;
  const double cash = *snapshot.moneyLeft;
  // Take a net liquidation of 100000 and a trade of 1000: the floor is 5000, so a flat account
  // with 4000 gets nothing and one with 5000 passes.
  if (snapshot.openPositionCount == 0 && snapshot.netLiquidation && *snapshot.netLiquidation > 0 &&
      cash < std::max(static_cast<double>(tradeNotionalUSD), 0.05 * *snapshot.netLiquidation))
    return std::nullopt;
  return cash;
}

std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot) {
  return usableCash(snapshot, now(), TradingSettingsStore::shared().tradeNotionalUSD.get());
}

std::string ageText(const BrokerAccountSnapshot& snapshot, Date now) {
  const double elapsed = now.secondsSince(snapshot.fetchedAt);
  // Written as a negation so that NaN, like a fetch time ahead of now, also reads "just now".
  if (!(elapsed >= 60)) return "just now";
  if (elapsed < 3600) return fmt::format("{:.0f}m ago", std::floor(elapsed / 60));
  if (elapsed < 86400) return fmt::format("{:.1f}h ago", elapsed / 3600);
  return fmt::format("{:.0f}d ago", std::floor(elapsed / 86400));
}

std::string ageText(const BrokerAccountSnapshot& snapshot) {
  return ageText(snapshot, now());
}

}  // namespace brevants
