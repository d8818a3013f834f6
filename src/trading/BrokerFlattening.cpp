// Flattening a live position for a time exit or a hold expiry: one close order at a time, its
// answer settled on the main queue, and a close filled after the bracket had closed reported.

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/MainQueue.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

// Closes a position at the broker and books the result once the broker has answered. A request for
// a key already in closesInFlight_ is turned away; otherwise the order goes to the executor, and
// its answer becomes an exit price that is posted to the main queue. There the in-flight entry is
// dropped first, and then the position is settled or, after a failed close, the bracket status is
// checked. A position no longer held at settlement is reported instead of being accounted a second
// time.
constexpr const char* kCloseAfterExitTitle = "Close filled after exit";

// The account may now hold an opposite position that no card tracks.
void reportCloseFilledAfterExit(const std::string& symbol, const std::string& granularity, bool isLong,
                                const std::string& key, const std::string& reason, double exitPrice) {
  const std::string side = isLong ? "long" : "short";
  logLiveAuditEvent("close_filled_after_exit",
                    {{"symbol", symbol},
                     {"granularity", granularity},
                     {"side", side},
                     {"position", key},
                     {"reason", reason + " close filled after the bracket had closed"},
                     {"exit_price", exitPrice}});
  LiveErrorAlertCenter::shared().report(
      kCloseAfterExitTitle,
      fmt::format("The broker filled the {} close of the {} position {} after its bracket had closed "
                  "already. The account may hold a position no card tracks; check it at the broker.",
                  reason, side, key),
      symbol, granularity);
}

}  // namespace

// The key carries the three order ids of the bracket, and one that doesn't parse ends the call
// without a message. candleClose sets no limit on the order: it is carried along as the fallback
// exit price and for the bracket status check.
void TradeManager::flattenPosition(const std::string& key, bool isLong, const std::string& reason,
                                   double candleClose) {
  const auto ids = parseBracketKey(key);
  if (!ids) return;
  // One close at a time: a second request before the broker answers the first would sell twice.
  if (closesInFlight_.contains(key)) {
    gatedPrint("⏳ " + reason + " close of " + key + " sent — waiting for the broker's answer");
    return;
  }
  gatedPrint((reason == "EXPIRED" ? "📆 Hold expiry — flattening " : "⏱️ Time exit — flattening ") +
             std::string(isLong ? "LONG:" : "SHORT:") + " " + key);
  const auto entry = entryPrice(key, isLong);
  const double q = entry ? positionQuantity(key, isLong, *entry) : 0;
  // Written as a negated "greater than" so that a quantity that is not a number is refused too; a
  // plain "less or equal" would let it through to the broker.
  if (!entry || !(q > kPresentQuantity)) {
    gatedPrint("⚠️ " + reason + " close skipped — no known share count for " + key);
    return;
  }
  std::weak_ptr<int> alive = flowAlive_;
  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) {
    gatedPrint("❌ No order executor configured — cannot close position");
    gatedPrint("⚠️ " + reason + " close failed — checking bracket status");
    // Nothing has been entered in closesInFlight_ on this path, so there is nothing to forget
    // before the check.
    mainQueue().post([this, alive, key, isLong, candleClose] {
      if (alive.expired()) return;
      checkBracketStatus(key, isLong, candleClose);
    });
    return;
  }
  // The entry does two jobs: its presence blocks a second request, and its value is the handle
  // that cancels the timeout.
  closesInFlight_[key] =
      mainQueue().postAfter(kCloseAnswerTimeoutSeconds, [this, alive, key, isLong, reason] {
        if (alive.expired()) return;
        closeAnswerTimedOut(key, isLong, reason);
      });
  executor->closePosition(
      ids->parentId, ids->takeProfitId, ids->stopLossId, isLong, q,
      [this, alive, isLong, key, reason, candleClose](bool success, std::optional<double> fill) {
        if (alive.expired()) return;
        finishFlatten(alive, isLong, key, reason, candleClose, success, fill);
      });
}

// A usable broker fill wins over the candle close: with a fill of 101.5 and a candle close of 100
// the exit is booked at 101.5, and without a fill at 100 with brokerFill false.
void TradeManager::finishFlatten(const std::weak_ptr<int>& alive, bool isLong, const std::string& key,
                                 const std::string& reason, double candleClose, bool success,
                                 std::optional<double> fillPrice) {
  const auto fill = usableFillPrice(fillPrice);
  const double exitPrice = fill ? *fill : candleClose;
  if (success && fill) {
    gatedPrint("✅ " + reason + " IBKR fill @ " + swiftDouble(*fill));
  } else if (success) {
    gatedPrint("⚠️ " + reason + " fill price missing — using candle close " + swiftDouble(candleClose));
  }
  // A successful close also lands here when neither the fill nor the candle close gives a finite
  // price, because there is no figure to book the exit at.
  if (!success || !std::isfinite(exitPrice)) {
    gatedPrint("⚠️ " + reason + " close failed — checking bracket status");
    mainQueue().post([this, alive, key, isLong, candleClose] {
      if (alive.expired()) return;
      // Dropped before the check, so that a new close request for this key is no longer turned
      // away.
      forgetCloseInFlight(key);
      checkBracketStatus(key, isLong, candleClose);
    });
    return;
  }
  mainQueue().post([this, alive, isLong, key, reason, exitPrice, brokerFill = fill.has_value()] {
    if (alive.expired()) return;
    forgetCloseInFlight(key);
    settleFlattenedPosition(isLong, key, reason, exitPrice, brokerFill);
  });
}

// Cancels the timeout along with the entry, so it can't fire for a close that was answered. A key
// that isn't in flight is left alone, which makes repeated calls harmless.
void TradeManager::forgetCloseInFlight(const std::string& key) {
  auto it = closesInFlight_.find(key);
  if (it == closesInFlight_.end()) return;
  it->second.cancel();
  closesInFlight_.erase(it);
}

void TradeManager::settleFlattenedPosition(bool isLong, const std::string& key, const std::string& reason,
                                           double exitPrice, bool brokerFill) {
  // A check that reported the bracket closed meanwhile has accounted it already: the broker has
  // then closed the shares twice.
  if (!answerFindsPosition(key, isLong))
    return reportCloseFilledAfterExit(assetSymbol, granularity, isLong, key, reason, exitPrice);
  // The key leaves the list before the list is written out, otherwise the closed position would be
  // stored as still open.
  std::erase(positionKeys(isLong), key);
  if (!isBacktestMode) {
    writeOpenPositionsArray(isLong);
    persistOpenPositions();
  }
  // The entry time and the take-profit price are still held while the close is completed; they are
  // erased only afterwards.
  completeClose(isLong, key, false, now(), brokerFill, reason == "EXPIRED", true, exitPrice);
  entryTimes(isLong).erase(key);
  takeProfitPrices(isLong).erase(key);
}

}  // namespace brevants
