#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "signals/Pattern.h"
#include "trading/RecordId.h"

namespace brevants {

// One entry or close of a trade. The card bots read these so that no card enters twice on the
// same candle; the id becomes the id of the matching activity event.
struct TradeDates {
  RecordId id = RecordId::fresh();
  bool isOpeningTrade = false;
  Date time;  // the candle on which the trade opened or closed
  Pattern pattern = Pattern::testerSmoke;
  std::string asset;
  bool isWin = false;               // closes only
  std::optional<Date> entryTime;    // closes only: entry of the closed position
  std::optional<std::string> side;  // "long" or "short"

  bool operator==(const TradeDates&) const = default;
};

// A list of trade dates shared between a card and its trade managers for one pass or one
// backtest replay. A replay gives each card a fresh ledger; a live pass wraps the process-wide list.
struct TradeDateLedger {
  std::vector<TradeDates> dates;
};

// The process-wide trade dates of the live session (`tradeDates`): appended by live entries and
// closes, emptied when a live session starts. Thread-safe, because a started card's candle loop
// and the main thread may both reach it.
class TradeDateList {
 public:
  static TradeDateList& shared();
  void append(TradeDates dates);
  std::vector<TradeDates> all() const;
  void clear();
  // Replaces the whole list (the end of a live pass that worked on a copy).
  void assign(std::vector<TradeDates> dates);

 private:
  mutable std::mutex mutex_;
  std::vector<TradeDates> dates_;
};

}  // namespace brevants
