#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brevants {

// The dollar notional of every position the cards open during a backtest with its open and close
// times, so that one card's capital test can ask how much capital the other cards held at a moment.
class BacktestPortfolioCapitalTracker {
 public:
  struct Position {
    std::string id;      // the trade manager's position key
    std::string cardId;  // the replayed card's key: symbol, "_", granularity
    double notional = 0;
    Date openTime;
    std::optional<Date> closeTime;
    bool operator==(const Position&) const = default;
  };

  static BacktestPortfolioCapitalTracker& shared();
  BacktestPortfolioCapitalTracker() = default;
  BacktestPortfolioCapitalTracker(const BacktestPortfolioCapitalTracker&) = delete;
  BacktestPortfolioCapitalTracker& operator=(const BacktestPortfolioCapitalTracker&) = delete;

  void append(Position position);
  // Closes the newest open position with this id; an id with none open is ignored.
  void recordClose(const std::string& id, Date closeTime);
  void clear();
  // The notional of other cards' positions open at t: opened at or before t, not closed by t.
  double capitalHeldByOtherCards(const std::string& cardId, Date t) const;
  std::vector<Position> positions() const;

 private:
  mutable std::mutex lock_;
  std::vector<Position> positions_;
};

}  // namespace brevants
