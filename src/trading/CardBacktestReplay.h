#pragma once

#include <cstdint>

namespace brevants {

// Marks a card backtest replay as running for as long as it lives. Several cards may replay at
// once, so the process-wide `isReplayingCardBacktest` flag (which silences the console, the order
// audit log and diverts backtest activity) stays set until the last running replay ends: one
// replay finishing never turns it off under another.
class CardBacktestReplayScope {
 public:
  CardBacktestReplayScope();
  ~CardBacktestReplayScope();
  CardBacktestReplayScope(const CardBacktestReplayScope&) = delete;
  CardBacktestReplayScope& operator=(const CardBacktestReplayScope&) = delete;
};

// Any thread: whether a card backtest replays now.
bool isReplayingCardBacktestNow();
// Any thread: how many replays run now.
int64_t runningCardBacktestReplays();

}  // namespace brevants
