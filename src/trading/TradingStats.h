#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Published.h"
#include "trading/TradingCardKey.h"

namespace brevants {

// The realised profit and fees of one card's closed trades, kept in the preferences under
// "stockBot_<symbol>_<gran>_profit" / "_fees" so they accumulate across runs.
class TradingStats {
 public:
  // Main thread: the card's one instance, made on first use (which reads the preferences).
  static TradingStats& instance(const std::string& symbol, const std::string& gran);

  // Loads both totals; a missing key or one that holds no number gives 0.
  TradingStats(std::string symbol, std::string gran);
  TradingStats(const TradingStats&) = delete;
  TradingStats& operator=(const TradingStats&) = delete;

  const std::string symbol;
  const std::string gran;
  Published<double> totalRealProfit;
  Published<double> totalFeesCharged;

  // Any thread: adds one closed trade on the main queue, storing each total as it changes.
  void addTrade(double profit, double fees);

  // The instances made so far, taken out so that the next lookups read the preferences afresh, and
  // put back in place of those made since. For tests, which keep process-wide state their own;
  // main thread, with no trade of the instances dropped still queued.
  using Instances = std::map<std::string, std::unique_ptr<TradingStats>>;
  static Instances takeInstances();
  static void restoreInstances(Instances instances);

  std::string profitKey() const { return "stockBot_" + tradingCardKey(symbol, gran) + "_profit"; }
  std::string feesKey() const { return "stockBot_" + tradingCardKey(symbol, gran) + "_fees"; }
};

}  // namespace brevants
