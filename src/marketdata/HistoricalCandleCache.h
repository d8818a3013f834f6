#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Published.h"
#include "platform/SerialQueue.h"
#include "signals/Candlestick.h"

namespace brevants {

// First and last candle time of one cache file.
struct CandleCacheCoverage {
  Date first;
  Date last;
  bool operator==(const CandleCacheCoverage&) const = default;
};

// What the summary of the cache folder publishes.
struct CandleCacheSummary {
  int64_t entryCount = 0;
  std::string formattedSize = "0 B";
  std::optional<Date> latestCandleAt;
};

// Read-only candle histories kept as "<SYMBOL>_<granularity>_<months>M.json" in the
// "CandleCache" folder. Nothing in this product writes them.
class HistoricalCandleCache {
 public:
  static HistoricalCandleCache& shared();

  // Starts one summary refresh of `folder` on the cache's queue.
  explicit HistoricalCandleCache(std::filesystem::path folder);
  ~HistoricalCandleCache();
  HistoricalCandleCache(const HistoricalCandleCache&) = delete;
  HistoricalCandleCache& operator=(const HistoricalCandleCache&) = delete;

  // The history of exactly `months` months, or one cut from the shortest longer history;
  // absent when neither serves. Blocks the caller while it reads.
  std::optional<std::vector<Candlestick>> loadCandles(std::string_view symbol, std::string_view granularity,
                                                      int64_t months) const;

  Published<int64_t> entryCount{0};
  Published<std::string> formattedSize{"0 B"};
  Published<std::optional<Date>> latestCandleAt;

  const std::filesystem::path& folder() const { return folder_; }
  // The queue that computes the summary; tests wait on it.
  SerialQueue& queue() { return queue_; }

 private:
  void refreshSummary();
  void publish(CandleCacheSummary summary);
  std::optional<std::vector<Candlestick>> readFile(const std::string& symbol, std::string_view granularity,
                                                   int64_t months) const;
  std::vector<int64_t> cachedMonths(const std::string& symbol, std::string_view granularity) const;

  std::filesystem::path folder_;
  std::mutex coverageLock_;
  std::map<std::string, CandleCacheCoverage> coverageCache_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  SerialQueue queue_{"HistoricalCandleCache"};  // last: joined before the fields it uses go
};

// The pieces of the cache, usable on their own (tests, benchmarks, fuzzing).
namespace candlecache {

// "AAPL_5m_6M.json"; absent when the symbol is not a ticker or the granularity is not a count
// followed by "m" or "h", so outside text never names a path.
std::optional<std::string> fileName(std::string_view symbol, std::string_view granularity, int64_t months);
bool isCacheGranularity(std::string_view granularity);

// The candles of a cache document when it decodes, names `months` and holds at least 100
// candles; absent otherwise.
std::optional<std::vector<Candlestick>> decode(std::string_view json, int64_t months);

// The candles at or after now − months × 30 days, oldest first.
std::vector<Candlestick> trimToMonths(std::vector<Candlestick> candles, int64_t months, Date now);

// The lengths named by the listed file names for one symbol and granularity, in listing order.
std::vector<int64_t> monthsInNames(const std::vector<std::string>& names, std::string_view upperSymbol,
                                   std::string_view granularity);

// The newest candle time in the last bytes of a cache file: the number after the last
// "timestampMs": key, in milliseconds.
std::optional<Date> probeLatestCandleTime(std::string_view tail);
std::optional<Date> probeLatestCandleTime(const std::filesystem::path& file);

CandleCacheSummary summarize(const std::filesystem::path& folder);

// The file-size style of the byte-count formatter: "Zero KB", "512 bytes", "12 KB", "1.5 MB".
std::string byteCountText(uint64_t bytes);

}  // namespace candlecache

}  // namespace brevants
