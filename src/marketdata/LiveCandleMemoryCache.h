#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialQueue.h"
#include "signals/Candlestick.h"

namespace brevants {

class HistoricalCandleCache;

// Every candle of both lists once per exact time (an incoming candle replaces an existing one
// of the same time; of two incoming ones the later stays), oldest first.
std::vector<Candlestick> mergeCandles(const std::vector<Candlestick>& existing,
                                      const std::vector<Candlestick>& incoming);

// The recent candles of each card, accumulated across fetches. Callers run the operations
// synchronously on queue().
class LiveCandleMemoryCache {
 public:
  static LiveCandleMemoryCache& shared();

  // `backtestMonths` reads the current backtest length setting, the history warmed from disk.
  LiveCandleMemoryCache(HistoricalCandleCache& disk, std::function<int64_t()> backtestMonths);
  LiveCandleMemoryCache(const LiveCandleMemoryCache&) = delete;
  LiveCandleMemoryCache& operator=(const LiveCandleMemoryCache&) = delete;

  std::vector<Candlestick> appendCandles(std::string_view symbol, const std::string& granularity,
                                         const std::vector<Candlestick>& candles, int64_t keepLast);
  void warmFromDisk(std::string_view symbol, const std::string& granularity, int64_t keepLast);

  SerialQueue& queue() { return queue_; }

 private:
  void assertOnQueue() const;

  HistoricalCandleCache& disk_;
  std::function<int64_t()> backtestMonths_;
  std::map<std::string, std::vector<Candlestick>> store_;
  SerialQueue queue_{"LiveCandleMemoryCache"};
};

}  // namespace brevants
