#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "signals/Candlestick.h"

namespace brevants {

// The identity of a trade record, an activity event, a capital sample or a reservation: a random
// version-4 UUID, the same generator that names candles.
using RecordId = CandleId;

// Reads the hyphenated 8-4-4-4-12 hex form in either case; nothing for any other text.
std::optional<RecordId> parseRecordId(std::string_view text);

struct RecordIdHash {
  std::size_t operator()(const RecordId& id) const noexcept {
    std::uint64_t h = id.high * 0x9E3779B97F4A7C15ULL ^ id.low;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// A set of ids for de-duplicating long lists (a replay's events): open addressing in one array,
// so a membership test costs no allocation.
class RecordIdSet {
 public:
  explicit RecordIdSet(std::size_t expected = 0);
  // True when the id was not yet in the set.
  bool insert(const RecordId& id);

 private:
  void grow();
  std::vector<RecordId> slots_;  // the all-zero id marks an empty slot
  bool holdsZero_ = false;
  std::size_t size_ = 0;
};

}  // namespace brevants
