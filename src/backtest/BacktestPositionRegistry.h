#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Date.h"

namespace brevants {

// The key of a backtest position, shared by the trade manager that books a position and the
// mark-to-market that finds it again from the trade records: the upper-cased symbol, the
// granularity as written, the pattern's raw value, "long" or "short", and the open time in whole
// seconds since 1970 (the fraction dropped), joined by "|": "AAPL|5m|101|long|1767628800".
std::string backtestPositionKey(std::string_view symbol, std::string_view granularity,
                                int64_t patternRawValue, std::string_view side, Date openTime);

// The entry price and exposure of every position simulated trading opens during a backtest, so
// that the run log can value open positions day by day. Emptied when a backtest session begins;
// its entries stay after the replay for the run log.
class BacktestPositionRegistry {
 public:
  struct Entry {
    double entryPrice = 0;
    double exposure = 0;  // entry price × quantity
    double notional = 0;  // the exposure over the option sizing factor
    bool operator==(const Entry&) const = default;
  };

  static BacktestPositionRegistry& shared();
  BacktestPositionRegistry() = default;
  // A registry holding a copy taken earlier (a run log marks its run's positions on its own queue,
  // after a new session may have emptied the live one).
  explicit BacktestPositionRegistry(std::unordered_map<std::string, Entry> entries)
      : entries_(std::move(entries)) {}
  BacktestPositionRegistry(const BacktestPositionRegistry&) = delete;
  BacktestPositionRegistry& operator=(const BacktestPositionRegistry&) = delete;

  // A second open under the same key replaces the first.
  void set(const std::string& key, Entry entry);
  std::optional<Entry> lookUp(const std::string& key) const;
  void clear();
  std::unordered_map<std::string, Entry> entries() const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace brevants
