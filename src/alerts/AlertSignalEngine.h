#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "alerts/AlertSettings.h"
#include "alerts/Brevant.h"
#include "signals/Candlestick.h"
#include "signals/Pattern.h"
#include "signals/TradingLogic.h"

namespace brevants {

// Turns one card's candles into new alerts: every enabled pattern in each allowed direction on the
// newest candles, confirmed by RSI, Stochastic and the optional volume filter. It remembers the ids
// it raised, so one candle raises a pattern and side at most once for the run of the application.
// Used from the series queue only.
class AlertSignalEngine {
 public:
  static constexpr size_t kMinimumCandles = 42;
  static constexpr size_t kWindow = 126;
  static constexpr size_t kRSICloses = 40;
  static constexpr int64_t kTraditionalRSIPeriod = 14;
  static constexpr size_t kRememberedIdsLimit = 4000;
  static constexpr size_t kRememberedIdsKept = 2000;

  explicit AlertSignalEngine(const AlertSettings& settings);

  // Candles oldest first; the last one is the candle the alerts are about.
  std::vector<Brevant> evaluate(std::string_view symbol, std::string_view granularity,
                                std::span<const Candlestick> candles);
  // The 23 evaluable patterns in declaration order, limited to the enabled ones (all when none is).
  std::vector<Pattern> enabledPatterns() const;
  bool passesVolumeFilter(std::span<const Candlestick> candles) const;

  bool hasFired(const std::string& id) const { return firedKeys_.count(id) > 0; }
  size_t firedKeyCount() const { return firedKeys_.size(); }
  // Records an id as raised (also what evaluate does once an alert passes every gate).
  void remember(std::string id);
  // The ids raised so far, taken out so that they may be raised again, and put back in place of
  // those raised since. For tests that keep a shared coordinator's state their own; never while an
  // evaluation runs.
  struct RememberedIds {
    std::unordered_set<std::string> keys;
    std::deque<std::string> order;
  };
  RememberedIds takeRememberedIds();
  void restoreRememberedIds(RememberedIds ids);

 private:
  const AlertSettings& settings_;
  TradingLogic logic_;
  std::unordered_set<std::string> firedKeys_;
  std::deque<std::string> firedOrder_;  // oldest first, so that a cut keeps the newest ids
};

}  // namespace brevants
