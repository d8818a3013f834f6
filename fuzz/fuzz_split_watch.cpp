// Corporate-actions replies and "splits.json": any bytes read or are refused without a crash,
// and a split cache that reads is written so that reading it again gives the same calendar.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "marketdata/SplitWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (long status : {200L, 403L}) (void)splitwatch::parsePage(status, text);
  const auto cache = splitwatch::decodeCache(text);
  if (!cache) return 0;
  const auto again = splitwatch::decodeCache(splitwatch::encodeCache(*cache));
  if (!again || again->splits != cache->splits || again->fetchedAt.size() != cache->fetchedAt.size()) std::abort();
  // Fetch times are stored against 2001-01-01, so the last bits of a time may move.
  for (const auto& [symbol, date] : cache->fetchedAt) {
    const auto it = again->fetchedAt.find(symbol);
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(date.epoch())) + 1e-3;
    if (it == again->fetchedAt.end() || !(std::fabs(it->second.secondsSince(date)) <= tolerance)) std::abort();
  }
  return 0;
}
