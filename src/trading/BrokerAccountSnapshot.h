#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Date.h"

namespace brevants {

// The broker's position in one symbol.
struct BrokerSymbolExposure {
  std::string symbol;
  std::string side;
  double quantity = 0;
  double avgCost = 0;
  double marketValue = 0;
  double unrealizedPnL = 0;
  std::optional<double> returnPct;
  int64_t workingOrderCount = 0;

  bool operator==(const BrokerSymbolExposure&) const = default;
};

// One fetch of the broker account. The fields the capital rules read come first.
struct BrokerAccountSnapshot {
  Date fetchedAt;
  std::optional<double> moneyLeft;
  std::optional<double> netLiquidation;
  int64_t openPositionCount = 0;
  std::string accountId;
  std::string currency;
  bool isPaper = false;
  std::optional<double> dayPnL;
  std::optional<double> dayReturnPct;
  std::optional<double> moneyUsed;
  int64_t openOrderCount = 0;
  std::map<std::string, BrokerSymbolExposure> bySymbol;

  bool operator==(const BrokerAccountSnapshot&) const = default;
};

// The cash that new trades may use: nothing once the snapshot is older than two hours or without
// positive, finite cash; nothing either for a flat account whose cash is below the larger of one
// trade and 5% of its net liquidation.
std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot, Date now, int64_t tradeNotionalUSD);
// The same with the shared settings' trade amount and the current time.
std::optional<double> usableCash(const BrokerAccountSnapshot& snapshot);

// How old the snapshot is: "just now", "12m ago", "1.5h ago", "3d ago".
std::string ageText(const BrokerAccountSnapshot& snapshot, Date now);
std::string ageText(const BrokerAccountSnapshot& snapshot);

}  // namespace brevants
