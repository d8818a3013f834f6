#pragma once

#include <cstdint>
#include <vector>

#include "backtest/BacktestPortfolioCapitalTracker.h"
#include "backtest/BacktestPositionRegistry.h"
#include "platform/Console.h"
#include "trading/TradeActivityEvent.h"

namespace brevants {

// What one card replay records apart from any other replay running at the same time: its trade
// activity events, the entry prices and exposures of its positions (which its run log marks to
// market) and the capital its positions hold (for the capital-limit test). A run-all's cards test
// their capital together, in the shared tracker. Written on the replay's thread while it runs, and
// handed on whole when it ends.
struct CardReplayRecords {
  explicit CardReplayRecords(bool sharesPortfolioCapital = false)
      : sharesPortfolioCapital(sharesPortfolioCapital) {}

  std::vector<TradeActivityEvent> events;  // in the order recorded
  BacktestPositionRegistry positions;
  BacktestPortfolioCapitalTracker capital;
  const bool sharesPortfolioCapital;

  BacktestPortfolioCapitalTracker& capitalTracker() {
    return sharesPortfolioCapital ? BacktestPortfolioCapitalTracker::shared() : capital;
  }
  const BacktestPortfolioCapitalTracker& capitalTracker() const {
    return sharesPortfolioCapital ? BacktestPortfolioCapitalTracker::shared() : capital;
  }
};

// Marks a card backtest replay as running for as long as it lives, made and dropped on the
// replay's thread. Several cards may replay at once, so the process-wide `isReplayingCardBacktest`
// flag (which silences the console and diverts backtest activity) stays set until the last running
// replay ends: one replay finishing never turns it off under another. What the replay decides
// (trade size, capital cap, split check, audit records) follows its own thread's mark instead, so
// a card trading live beside it decides as it would alone.
class CardBacktestReplayScope {
 public:
  CardBacktestReplayScope();
  ~CardBacktestReplayScope();
  CardBacktestReplayScope(const CardBacktestReplayScope&) = delete;
  CardBacktestReplayScope& operator=(const CardBacktestReplayScope&) = delete;

 private:
  ReplayingThreadMark thisThread_;
};

// Any thread: whether any card backtest replays now.
bool isReplayingCardBacktestNow();
// Any thread: how many replays run now.
int64_t runningCardBacktestReplays();

}  // namespace brevants
