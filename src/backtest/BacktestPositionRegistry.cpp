/*
 * Builds the text key of a position and keeps a lock-guarded map from key to entry, where lookUp
 * finds an entry only under exactly the key that set was given.
 */
#include "backtest/BacktestPositionRegistry.h"

#include "platform/AsciiCase.h"

#include <cmath>

#include <fmt/format.h>

namespace brevants {

std::string backtestPositionKey(std::string_view symbol, std::string_view granularity,
                                int64_t patternRawValue, std::string_view side, Date openTime) {
  std::string key;
  key.reserve(symbol.size() + granularity.size() + side.size() + 24);
  // Only the symbol is folded: "aapl" and "AAPL" meet in one key, while "5m" and "5M" stay apart.
  for (char c : symbol) key.push_back(asciiUpper(c));
  // Truncation goes toward zero, so 1767628800.9 gives 1767628800. The range test has to come
  // before the cast, because converting a double that does not fit int64_t is undefined.
  const double seconds = std::trunc(openTime.epoch());
  // A time outside the integer range has no whole-second form; 0 keeps the key well formed.
  const int64_t whole =
      std::isfinite(seconds) && std::abs(seconds) < 9.2e18 ? static_cast<int64_t>(seconds) : 0;
  fmt::format_to(std::back_inserter(key), "|{}|{}|{}|{}", granularity, patternRawValue, side, whole);
  return key;
}

BacktestPositionRegistry& BacktestPositionRegistry::shared() {
  static auto* registry = new BacktestPositionRegistry();
  return *registry;
}

void BacktestPositionRegistry::set(const std::string& key, Entry entry) {
  std::lock_guard lock(lock_);
  entries_[key] = entry;
}

std::optional<BacktestPositionRegistry::Entry> BacktestPositionRegistry::lookUp(
    const std::string& key) const {
  std::lock_guard lock(lock_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Returned as a copy, which outlives the lock and a later clear.
  return it->second;
}

void BacktestPositionRegistry::clear() {
  std::lock_guard lock(lock_);
  entries_.clear();
}

std::unordered_map<std::string, BacktestPositionRegistry::Entry> BacktestPositionRegistry::entries() const {
  std::lock_guard lock(lock_);
  return entries_;
}

}  // namespace brevants
