#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevants {

// A granularity is kept as its text ("1m", "3m", "5m", "10m", "15m", "20m", "30m", "1h") everywhere;
// its length is read with granularityMinutes whenever a number is needed.

// Minutes of a granularity text: the first "<digits>m" or "<digits>h" anywhere in the text, read
// case-insensitively ("15M" is 15, "1h30m" is 60, "10min" is 10). 5 when the text cannot be read,
// also when the count overflows 64 bits.
std::int64_t granularityMinutes(std::string_view granularity);

// How many candles a card bot loads: 126 for a granularity it can load directly (5, 10, 15, 20, 30
// or 60 minutes, or any length that is not a multiple of 3); otherwise the 3-minute candles of 126
// target candles plus 20 + the target minutes.
// Whether a card bot loads candles of this granularity as they are (5, 10, 15, 20, 30 or 60
// minutes, or any length that is not a multiple of 3) rather than as 3-minute candles it merges.
bool isFetchedDirectly(std::string_view granularity);
std::int64_t candlesToFetch(std::string_view granularity,
                            std::optional<std::string_view> targetGranularity = std::nullopt);

// "AAPL_5m": the upper-cased symbol, an underscore and the granularity text unchanged.
std::string cardKey(std::string_view symbol, std::string_view granularity);

}  // namespace brevants
