#pragma once

#include "support/TestEnvironment.h"
#include "trading/TradingStats.h"

namespace brevants::testing {

// The process-wide trading stats, set aside for one test and put back after it: the test's
// lookups make fresh instances from its own preferences, and the totals it adds neither show in
// other tests (nor in a repetition of itself) nor are lost to them. The main queue runs first, so
// no trade of an instance made here is still queued when it goes.
class TradingStatsSetAside {
 public:
  TradingStatsSetAside() : saved_(TradingStats::takeInstances()) {}
  ~TradingStatsSetAside() {
    testMainQueue().runDue();
    TradingStats::restoreInstances(std::move(saved_));
  }
  TradingStatsSetAside(const TradingStatsSetAside&) = delete;
  TradingStatsSetAside& operator=(const TradingStatsSetAside&) = delete;

 private:
  TradingStats::Instances saved_;
};

}  // namespace brevants::testing
