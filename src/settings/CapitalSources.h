#pragma once

#include <cstdint>
#include <optional>

#include "platform/Date.h"

namespace brevants {

// The capital rules read three stores of higher layers (the backtest compounding state, the
// deployed capital and the broker account snapshot). Each store installs itself here when its
// shared instance is made; until then the rules read what a fresh store holds.

class CompoundingStateSource {
 public:
  virtual ~CompoundingStateSource() = default;
  virtual bool runActive() const = 0;
  virtual int64_t capitalLimitUSD() const = 0;
  virtual int64_t tradeNotionalUSD() const = 0;
};

class DeployedCapitalSource {
 public:
  virtual ~DeployedCapitalSource() = default;
  // The capital deployed by all cards, read under the store's lock.
  virtual double totalDeployed() const = 0;
};

struct BrokerCashReading {
  Date fetchedAt;
  std::optional<double> usableCash;
};

class BrokerCashSource {
 public:
  virtual ~BrokerCashSource() = default;
  // Absent when no broker snapshot is held.
  virtual std::optional<BrokerCashReading> brokerCash(int64_t tradeNotionalUSD, Date now) const = 0;
};

// Thread-safe; the sources must live as long as the process (nullptr uninstalls).
void installCompoundingStateSource(const CompoundingStateSource* source);
void installDeployedCapitalSource(const DeployedCapitalSource* source);
void installBrokerCashSource(const BrokerCashSource* source);
const CompoundingStateSource* compoundingStateSource();
const DeployedCapitalSource* deployedCapitalSource();
const BrokerCashSource* brokerCashSource();

}  // namespace brevants
