// Granularity texts and candle series built from arbitrary bytes: nothing may crash, and the fast
// resampling must keep exactly the newest candles of the full one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "signals/Granularity.h"
#include "signals/IndicatorSnapshot.h"
#include "signals/PatternDispatch.h"
#include "platform/Console.h"
#include "signals/Resampling.h"

namespace {

// Copies the next eight bytes out as a double and moves the cursor past them; with fewer left it
// returns 0 and moves nothing. memcpy is used because the input has no alignment. The bits may
// form NaN or an infinity, so callers must accept those.
double take(const std::uint8_t*& data, std::size_t& size) {
  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevants;
  installConsoleSink([](std::string_view) {});
  const std::size_t textLength = size > 0 ? data[0] % 16 : 0;
  ++data;
  size = size > 0 ? size - 1 : 0;
  // The text stops where the input does: a length of 9 with 4 bytes left gives 4.
  const std::size_t used = textLength < size ? textLength : size;
  const std::string_view granularity(reinterpret_cast<const char*>(data), used);
  data += used;
  size -= used;
  (void)granularityMinutes(granularity);
  (void)candlesToFetch(granularity);

  std::vector<Candlestick> candles;
  while (size >= 6 * sizeof(double)) {
    // Separate statements fix the order of the reads; as arguments of one call their order would
    // be unspecified.
    const double open = take(data, size);
    const double high = take(data, size);
    const double low = take(data, size);
    const double close = take(data, size);
    const double time = take(data, size);
    const double volume = take(data, size);
    candles.emplace_back(open, high, low, close, Date::fromEpoch(time), volume);
  }
  const auto all = resampleCandles(candles, "1m", granularity);
  const auto tail = resampleCandlesTail(candles, "1m", granularity, 5);
  if (tail.size() != (all.size() < 5 ? all.size() : 5)) std::abort();
  // Both series are lined up at their newest end: with 12 full candles and 5 in the tail, tail[0]
  // is held against all[7]. Bytes are compared because a NaN price never equals itself.
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (std::memcmp(&tail[i].open, &all[all.size() - tail.size() + i].open, 5 * sizeof(double) + sizeof(Date)) != 0) {
      std::abort();
    }
  }
  TradingLogic logic;
  for (Pattern pattern : allPatternCases) {
    (void)checkForBullishPattern(logic, candles, pattern);
    (void)checkForBearishPattern(logic, candles, pattern);
  }
  (void)makeIndicatorSnapshot(candles, 14);
  (void)TradingLogic::calculateStochastic(candles, 3, 2, 2);
  installConsoleSink({});
  return 0;
}
