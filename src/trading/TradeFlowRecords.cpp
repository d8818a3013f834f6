// What a trade leaves behind outside the trade manager: trade dates and activity events, and the
// backtest engine's records of simulated positions.

#include "backtest/BacktestPortfolioCapitalTracker.h"
#include "backtest/BacktestPositionRegistry.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "trading/CardBacktestReplay.h"
#include "trading/SessionActivityStore.h"
#include "trading/TradeManager.h"

namespace brevants {

// Builds one record and files it by mode. A replay adds it to its ledger and puts the activity
// event in its own books, or in the shared ones when it has none; a live trade goes through
// recordLiveTradeDate instead.
void TradeManager::recordTradeDate(bool opening, Date time, bool win, std::optional<Date> entryTime,
                                   bool isLong, std::optional<double> profit) {
  // A backtest without a ledger of its own records nothing.
  if (isBacktestMode && !tradeDateLedger) return;
  TradeDates record;
  record.isOpeningTrade = opening;
  record.time = time;
  record.pattern = pattern;
  record.asset = assetSymbol;
  record.isWin = win;
  record.entryTime = entryTime;
  record.side = isLong ? "long" : "short";
  if (isBacktestMode) {
    // Copied, not moved, because the activity event below is built from the same record and needs
    // its id.
    tradeDateLedger->dates.push_back(record);
    if (backtestRecords)
      backtestRecords->events.push_back(TradeActivityEvent::fromTradeDates(record, granularity, profit));
    else
      recordBacktestTradeDate(record, granularity, profit);
  } else {
    recordLiveTradeDate(record, granularity, profit);
  }
}

void TradeManager::recordForgoneEntry(const std::string& side, Date at,
                                      TradeActivityEvent::ForgoneReason reason) {
  auto event = TradeActivityEvent::forgone(at, assetSymbol, granularity, pattern, reason, side);
  // Only a replay with books of its own keeps the event there; otherwise the shared store gets it,
  // with the mode passed along.
  if (isBacktestMode && backtestRecords)
    backtestRecords->events.push_back(std::move(event));
  else
    SessionActivityStore::shared().record(std::move(event), isBacktestMode);
}

// A card replay's own books, or the shared ones for a replay that keeps none.
BacktestPortfolioCapitalTracker& TradeManager::portfolioCapitalTracker() const {
  return backtestRecords ? backtestRecords->capitalTracker() : BacktestPortfolioCapitalTracker::shared();
}

void TradeManager::registerBacktestPosition(const std::string& key, Date openTime, double notional) {
  // Written as !(notional > 0) so that NaN is turned away too; `notional <= 0` would let it
  // through.
  if (!isBacktestMode || !(notional > 0) || !backtestCardId ||
      !TradingSettingsStore::shared().capitalLimitEnabled.get()) {
    return;
  }
  // Appended without a close time; closeBacktestPosition supplies it later under the same key.
  portfolioCapitalTracker().append({key, *backtestCardId, notional, openTime, std::nullopt});
}

void TradeManager::closeBacktestPosition(const std::string& key, Date closeTime, double notional) {
  // The notional is only tested here, as at registration; the tracker gets just the key and the
  // time.
  if (!isBacktestMode || !(notional > 0) || !TradingSettingsStore::shared().capitalLimitEnabled.get()) return;
  portfolioCapitalTracker().recordClose(key, closeTime);
}

void TradeManager::writeBacktestRegistryEntry(bool isLong, Date entryTime, double entry, double quantity) {
  // With an entry of 50 and a quantity of 4 the exposure is 200; a sizing factor of 2 makes the
  // third stored value 100.
  const double exposure = entry * quantity;
  (backtestRecords ? backtestRecords->positions : BacktestPositionRegistry::shared())
      .set(backtestPositionKey(assetSymbol, granularity, rawValue(pattern), isLong ? "long" : "short",
                               entryTime),
           {entry, exposure, exposure / optionSizingFactor()});
}

double TradeManager::backtestPortfolioDeployedByOthers(Date at) const {
  // Dereferences backtestCardId, so callers must make sure that the card id is set.
  return portfolioCapitalTracker().capitalHeldByOtherCards(*backtestCardId, at);
}

}  // namespace brevants
