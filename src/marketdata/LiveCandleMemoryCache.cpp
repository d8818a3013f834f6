/*
 * Keeps a bounded list of recent candles per symbol and granularity in memory. A series can be
 * seeded from the disk cache while it is empty, and fetched candles are then merged into it. Both
 * operations must run on the cache's queue, which guards the map in place of a lock.
 */
#include "marketdata/LiveCandleMemoryCache.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "marketdata/HistoricalCandleCache.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Granularity.h"

namespace brevants {

namespace {

// A negative limit counts as 0 and empties the list. Keeping the tail keeps the newest candles
// because both callers pass lists sorted oldest first.
std::vector<Candlestick> lastCandles(std::vector<Candlestick> candles, int64_t keepLast) {
  const auto keep = size_t(std::max<int64_t>(keepLast, 0));
  if (candles.size() > keep) candles.erase(candles.begin(), candles.end() - std::ptrdiff_t(keep));
  return candles;
}

}  // namespace

std::vector<Candlestick> mergeCandles(const std::vector<Candlestick>& existing,
                                      const std::vector<Candlestick>& incoming) {
  // The map both sorts by time and removes duplicates; inserting the incoming list second is what
  // lets it win.
  std::map<double, Candlestick> byTime;
  for (const auto& candle : existing) byTime.insert_or_assign(candle.timestamp.epoch(), candle);
  for (const auto& candle : incoming) byTime.insert_or_assign(candle.timestamp.epoch(), candle);
  std::vector<Candlestick> merged;
  merged.reserve(byTime.size());
  for (auto& [time, candle] : byTime) merged.push_back(std::move(candle));
  return merged;
}

LiveCandleMemoryCache& LiveCandleMemoryCache::shared() {
  static auto* cache = new LiveCandleMemoryCache(
      HistoricalCandleCache::shared(), [] { return TradingSettingsStore::shared().backtestMonths.get(); });
  return *cache;
}

// The disk cache is held by reference and must outlive this object.
LiveCandleMemoryCache::LiveCandleMemoryCache(HistoricalCandleCache& disk,
                                             std::function<int64_t()> backtestMonths)
    : disk_(disk), backtestMonths_(std::move(backtestMonths)) {}

void LiveCandleMemoryCache::assertOnQueue() const {
  // An explicit abort, unlike assert, also stops builds that define NDEBUG.
  if (!queue_.isCurrent()) {
    std::fprintf(stderr, "brevants: LiveCandleMemoryCache used off its queue\n");
    std::abort();
  }
}

std::vector<Candlestick> LiveCandleMemoryCache::appendCandles(std::string_view symbol,
                                                              const std::string& granularity,
                                                              const std::vector<Candlestick>& candles,
                                                              int64_t keepLast) {
  assertOnQueue();
  auto& series = store_[cardKey(symbol, granularity)];
  // The trimmed list is what gets stored, so a small limit also shortens what later calls see.
  // With 300 stored, 5 incoming of which 2 share a time, and a limit of 300, the merge gives 303
  // and the oldest 3 go.
  series = lastCandles(mergeCandles(series, candles), keepLast);
  return series;
}

void LiveCandleMemoryCache::warmFromDisk(std::string_view symbol, const std::string& granularity,
                                         int64_t keepLast) {
  assertOnQueue();
  const std::string key = cardKey(symbol, granularity);
  // Live candles already held are not overwritten by older disk data.
  if (auto it = store_.find(key); it != store_.end() && !it->second.empty()) return;
  auto loaded = disk_.loadCandles(symbol, granularity, backtestMonths_());
  // Nothing is stored on a failed or empty load, so the next call tries the disk again.
  if (!loaded || loaded->empty()) return;
  store_[key] = lastCandles(std::move(*loaded), keepLast);
}

}  // namespace brevants
