#pragma once

#include <atomic>
#include <cstdint>

#include "settings/CapitalSources.h"

namespace brevants {

// The compounding state of a card backtest replay: the capital cap and the per-trade amount in
// force while a replay with compounding runs. The capital rules read it from any thread without
// a lock, so each field is atomic.
class BacktestCompoundingState final : public CompoundingStateSource {
 public:
  // Made on first use and installed as the capital rules' compounding source.
  static BacktestCompoundingState& shared();

  BacktestCompoundingState() = default;

  std::atomic<bool> runActiveFlag{false};
  std::atomic<int64_t> capitalLimitUSDValue{50'000};
  std::atomic<int64_t> tradeNotionalUSDValue{1'600};

  bool runActive() const override { return runActiveFlag.load(std::memory_order_acquire); }
  int64_t capitalLimitUSD() const override { return capitalLimitUSDValue.load(std::memory_order_acquire); }
  int64_t tradeNotionalUSD() const override { return tradeNotionalUSDValue.load(std::memory_order_acquire); }
};

}  // namespace brevants
