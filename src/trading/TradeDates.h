#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brevants {

// One entry or exit of any card; a second entry on the same candle time is refused.
struct TradeDates {
  Date time;
  int64_t pattern = 0;
  std::string asset;
  bool win = false;
  Date entryTime;
  std::string side;
};

// The process-wide list of trade dates of the live session. Thread-safe.
class TradeDateList {
 public:
  static TradeDateList& shared();
  void append(TradeDates dates);
  std::vector<TradeDates> all() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<TradeDates> dates_;
};

}  // namespace brevants
