// The readers of candle-cache files and corporate-actions replies take whatever bytes they get.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SplitWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  // A view of the fuzzer's own buffer with no terminating zero, so the readers must keep to its
  // length.
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The date is a constant, not the clock, so an input that once failed takes the same path when
  // replayed.
  if (auto candles = candlecache::decode(text, 6))
    (void)candlecache::trimToMonths(std::move(*candles), 6, Date::fromEpoch(1767628800.0));
  (void)candlecache::probeLatestCandleTime(text);

  std::vector<std::string> names;
  // The bound includes size, so text after the last newline counts even when empty: "a\n" gives
  // "a" and "", and empty input gives one empty name.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    names.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  (void)candlecache::monthsInNames(names, "AAPL", "5m");
  if (!names.empty()) (void)candlecache::fileName(names.front(), "5m", 6);

  if (auto page = splitwatch::parsePage(200, text))
    for (const auto& split : page->splits) (void)splitRatioText(split.oldRate, split.newRate);
  if (auto cache = splitwatch::decodeCache(text)) (void)splitwatch::encodeCache(*cache);
  (void)splitwatch::dayDistance(Date::fromEpoch(1767628800.0), text);
  return 0;
}
