#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "signals/IndicatorSnapshot.h"

namespace brevants {

// The trading settings that an alert session reads, each at its point of use and from the series
// queue as well as the main thread: every read returns one whole value, the old or the new.
class AlertSettings {
 public:
  virtual ~AlertSettings() = default;

  virtual std::set<int64_t> enabledPatterns() const = 0;
  virtual bool allowShorts() const = 0;
  virtual IndicatorGateOffsets gateOffsets() const = 0;
  virtual bool volumeFilterEnabled() const = 0;
  virtual double volumeMultiplier() const = 0;
  // Coarsest first: "1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m".
  virtual std::vector<std::string> orderedEnabledGranularities() const = 0;

  // The process's trading settings store.
  static AlertSettings& tradingSettings();
};

}  // namespace brevants
