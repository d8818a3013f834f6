#pragma once

// Cache documents for the candle-cache tests and benchmarks.

#include <cstdint>
#include <string>

#include <fmt/format.h>

// The documents are written with designated initializers that leave most members at their
// defaults, which g++ 12 reports although it is well defined.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace brevants::testing {

struct CacheDocument {
  std::string symbol = "AAPL";
  std::string granularity = "5m";
  int64_t months = 6;
  double newestMs = 0;  // time of the last candle, ms since 1970
  int count = 100;
  double stepSeconds = 300;  // candles going back from the newest
  double close = 101;        // the close of every candle
  std::string separator;     // between "timestampMs": and the number
};

// Compact JSON, candles oldest first.
inline std::string cacheJSON(const CacheDocument& doc) {
  std::string out =
      fmt::format(R"({{"symbol":"{}","granularity":"{}","months":{},"savedAt":757382400.5,"candles":[)",
                  doc.symbol, doc.granularity, doc.months);
  for (int i = 0; i < doc.count; ++i) {
    const double ms = doc.newestMs - double(doc.count - 1 - i) * doc.stepSeconds * 1000;
    if (i) out += ',';
    out += fmt::format(
        R"({{"timestampMs":{}{:.0f},"open":100.5,"high":102.25,"low":99.75,"close":{},"volume":12345}})",
        doc.separator, ms, doc.close);
  }
  out += "]}";
  return out;
}

}  // namespace brevants::testing
