#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "signals/Candlestick.h"

namespace brevants {

// The identity of a trade record, an activity event, a capital sample or a reservation: a random
// version-4 UUID, the same generator that names candles.
using RecordId = CandleId;

// Reads the hyphenated 8-4-4-4-12 hex form in either case; nothing for any other text.
std::optional<RecordId> parseRecordId(std::string_view text);

struct RecordIdHash {
  std::size_t operator()(const RecordId& id) const noexcept {
    return static_cast<std::size_t>(id.high ^ (id.low * 0x9E3779B97F4A7C15ULL));
  }
};

}  // namespace brevants
