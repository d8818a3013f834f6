// The check of a live bracket at every candle: the broker's answer read on the main queue, and a
// closed bracket removed and handed to the close accounting.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/MainQueue.h"
#include "trading/TradeFlowOutlets.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeManager.h"

namespace brevants {

// Asks the executor about one bracket and passes the answer to handleBracketCheck on the main
// queue. An invalid key runs onDone at once, before this returns; otherwise onDone runs later from
// a main-queue step, and not at all if the manager has gone by then.
void TradeManager::checkBracketStatus(const std::string& key, bool isLong, double candleClose,
                                      std::function<void()> onDone) {
  const auto ids = parseBracketKey(key);
  if (!ids) {
    gatedPrint("❌ Invalid bracket key: " + key);
    if (onDone) onDone();
    return;
  }
  const auto entry = entryPrice(key, isLong);
  const auto& tps = takeProfitPrices(isLong);
  const auto tp = tps.find(key);
  const std::optional<double> takeProfit = tp == tps.end() ? std::nullopt : std::optional<double>(tp->second);
  // The token is tested inside the queued step, because the manager may be destroyed between the
  // broker's answer and its turn on the queue.
  std::weak_ptr<int> alive = flowAlive_;
  auto handle = [this, alive, key, isLong, candleClose, onDone](BracketCheckResult result) {
    mainQueue().post([this, alive, result = std::move(result), key, isLong, candleClose, onDone] {
      if (alive.expired()) return;
      handleBracketCheck(result, key, isLong, candleClose, onDone);
    });
  };
  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) {
    gatedPrint("❌ No order executor configured — cannot check bracket");
    // Sent through the same handler as a real answer, so the caller's onDone still runs and still
    // runs asynchronously.
    handle(BracketCheckResult::noExecutor());
    return;
  }
  executor->checkBracket(ids->parentId, ids->takeProfitId, ids->stopLossId, entry, takeProfit,
                         std::move(handle));
}

// A key counts as open while it is in the key list or still has an entry price; either one is
// enough.
bool TradeManager::answerFindsPosition(const std::string& key, bool isLong) {
  const auto& keys = positionKeys(isLong);
  if (std::find(keys.begin(), keys.end(), key) != keys.end() || entryPrices(isLong).contains(key))
    return true;
  gatedPrint("⚠️ Broker answer for a position no longer open — ignored: " + key);
  return false;
}

void TradeManager::handleBracketCheck(const BracketCheckResult& result, const std::string& key, bool isLong,
                                      double candleClose, std::function<void()> onDone) {
  const auto done = [&] {
    if (onDone) onDone();
  };
  // A late answer to an earlier check of a position closed since would otherwise bring its entry
  // price back through the parent fill and have the close accounted a second time.
  if (!answerFindsPosition(key, isLong)) return done();
  switch (result.state) {
    case BracketCheckResult::State::open:
      gatedPrint("📦 Trade still on: " + result.rawFirstLine);
      // An open answer wipes an earlier fill-less close, so the two-check confirmation below
      // starts over.
      unconfirmedCloses.erase(key);
      // insert().second is true only the first time, so a position whose exit order stays inactive
      // causes one text and not one per candle.
      if (result.reportsInactiveExitOrder() && flaggedInactive.insert(key).second) {
        tradeflow::sendPhoneText("⚠️ " + assetSymbol + " · " + granularity +
                                 "\nIBKR exit order inactive. Check TWS and protect this position.");
      }
      adoptParentFill(result, key, isLong);
      return done();
    case BracketCheckResult::State::hold:
      gatedPrint("📦 Hold mode — waiting for profit: " + key);
      unconfirmedCloses.erase(key);
      adoptParentFill(result, key, isLong);
      return done();
    case BracketCheckResult::State::error:
      gatedPrint("❌ Bracket check error (" + assetSymbol + " " + granularity + "): " + result.rawFirstLine);
      // An error says nothing about the position, so a close already awaiting confirmation stays
      // remembered.
      return done();
    case BracketCheckResult::State::closed:
      break;
  }

  gatedPrint("📦 Bracket resolved: " + result.rawFirstLine);
  const std::string code = result.effectiveCloseType();
  const auto fill = usableFillPrice(result.fillPrice);
  const auto& keys = positionKeys(isLong);
  const bool held = std::find(keys.begin(), keys.end(), key) != keys.end();
  // A close with neither a fill nor a clear cause must be reported twice before it counts. For
  // example, UNKNOWN without a fill at a candle close of 101 is only noted; the same answer at 102
  // settles at 102. A fill, or a code such as TP, settles at the first answer.
  if (!fill && (code == "UNKNOWN" || code == "CANCELLED") && held && !unconfirmedCloses.contains(key)) {
    unconfirmedCloses.insert(key);
    gatedPrint("⏳ Close without an IBKR fill — confirming on next check: " + key);
    return done();
  }
  const double exitPrice = fill ? *fill : candleClose;
  // Without a usable price the close is not accounted; the next check tries again.
  if (!std::isfinite(exitPrice)) {
    gatedPrint("⚠️ Exit price is not a number — close of " + key + " left for the next check");
    return done();
  }
  unconfirmedCloses.erase(key);
  // Only UNKNOWN without a fill is passed on as unconfirmed; a second CANCELLED without a fill
  // counts as confirmed.
  const bool confirmed = code != "UNKNOWN" || fill.has_value();
  gatedPrint(code == "TP"     ? "🎯 Take profit hit"
             : code == "SL"   ? "🛑 Stop loss hit"
             : code == "TIME" ? "⏱️ Time-based exit"
                              : "⚠️ Closed (manual/unknown)");
  if (fill) {
    gatedPrint("✅ IBKR exit fill @ " + swiftDouble(*fill));
  } else {
    gatedPrint("⚠️ Exit fill price missing — using candle close " + swiftDouble(candleClose));
  }
  adoptParentFill(result, key, isLong);
  rehydrateEntryForSettle(key, isLong, result);
  std::weak_ptr<int> alive = flowAlive_;
  // brokerFill travels beside the price because exitPrice alone does not show whether it came from
  // the broker or from the candle.
  mainQueue().post([this, alive, isLong, key, exitPrice, brokerFill = fill.has_value(), confirmed, onDone] {
    if (alive.expired()) return;
    removeClosedBracket(isLong, key, exitPrice, brokerFill, confirmed, onDone);
  });
}

// Second main-queue step of a close: takes the key off the open list, stores the shortened list,
// then has completeClose account the exit. onDone also runs when the position turns out to be
// gone.
void TradeManager::removeClosedBracket(bool isLong, const std::string& key, double exitPrice, bool brokerFill,
                                       bool confirmed, std::function<void()> onDone) {
  // Another answer may have closed the position between this answer's two main-queue steps.
  if (!answerFindsPosition(key, isLong)) {
    if (onDone) onDone();
    return;
  }
  std::erase(positionKeys(isLong), key);
  if (!isBacktestMode) {
    writeOpenPositionsArray(isLong);
    persistOpenPositions();
  }
  gatedPrint((isLong ? "🧹 Removed closed LONG bracket: " : "🧹 Removed closed SHORT bracket: ") + key);
  completeClose(isLong, key, true, now(), brokerFill, false, confirmed, exitPrice);
  // The entry time is still stored while completeClose runs and is dropped afterwards.
  entryTimes(isLong).erase(key);
  if (onDone) onDone();
}

}  // namespace brevants
