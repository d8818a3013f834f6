// Live positions as broker brackets: placement, the check of every candle, flattening for a
// time exit or a hold expiry, and the hand-off of every closed bracket to the close accounting.
// Broker answers may arrive on any thread: they only log and compute there and hop to the main
// queue before they touch the trade manager.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/MainQueue.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "trading/CardBotLink.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeFlowOutlets.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

// Wording for the console line only. Periods other than 3, 6 and 12 read "No expiry", so a new
// period needs its own case.
std::string holdPeriodText(int64_t months) {
  switch (months) {
    case 3:
      return "3 months";
    case 6:
      return "6 months";
    case 12:
      return "1 year";
    default:
      return "No expiry";
  }
}

constexpr const char* kPlacementUnansweredTitle = "Order unanswered";
constexpr const char* kCloseUnansweredTitle = "Close unanswered";
constexpr const char* kCloseAfterExitTitle = "Close filled after exit";

// Turns a NaN or infinite price into an absent one, so callers need a single test before they fall
// back to the candle close.
std::optional<double> usablePrice(std::optional<double> price) {
  if (price && std::isfinite(*price)) return price;
  return std::nullopt;
}

// The account may now hold an opposite position that no card tracks.
void reportCloseFilledAfterExit(const std::string& symbol, const std::string& granularity, bool isLong,
                                const std::string& key, const std::string& reason, double exitPrice) {
  const std::string side = isLong ? "long" : "short";
  // Goes to the audit log as well as to the alert, with the exit price as a number, so the extra
  // fill can be matched to the broker's records. Example: a stop sells 100 long shares, then the
  // close order sells 100 more, which leaves the account 100 short.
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

void TradeManager::placeLongBracket(double entry) {
  placeBracket(true, entry);
}

void TradeManager::placeShortBracket(double entry) {
  placeBracket(false, entry);
}

// Computes the bracket distances, then either opens a simulated trade or sends a broker order and
// waits for its answer. Live, each way out below ends in answerPlacement, which is what gives back
// the stake and the entry claim after a failure; a new early return has to go through it too.
void TradeManager::placeBracket(bool isLong, double entry) {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  const double average =
      isLong ? tradingLogicBull.averageDeltaOfPatternBull : tradingLogicBear.averageDeltaOfPatternBear;
  // The deltas are fractions of the price, not dollars. A base of 2 with an average of 0.01 gives
  // 0.02, so a long filled at 100 gets its take profit at 102.
  const double takeProfitDelta =
      (isLong ? settings.longTakeProfitBase.get() : settings.shortTakeProfitBase.get()) * average;
  const double stopLossDelta =
      (isLong ? settings.longStopLossBase.get() : settings.shortStopLossBase.get()) * average;
  // Spares building the long line when the console is silent, as it is during a replay.
  if (!consoleSilent()) {
    gatedPrint((isLong ? "🧾 BUY ORDER: Entry at " : "🧾 SHORT ORDER: Entry at ") + swiftDouble(entry) +
               ", TP delta: " + swiftDouble(takeProfitDelta) + ", SL delta: " + swiftDouble(stopLossDelta) +
               " AvgDelta: " + swiftDouble(average));
  }
  // A backtest stops here: it has no broker answer to wait for, so it leaves no pending placement
  // and arms no timer.
  if (isBacktestMode) {
    openTrade(isLong, entry, takeProfitDelta, stopLossDelta);
    return;
  }

  // This branch only shapes the console text. The request below carries stopLossDelta in either
  // mode; saveBracket is where hold mode stores a stop of 0.
  if (settings.holdUntilProfit.get()) {
    std::string line = isLong ? "   Hold-until-profit: no stop-loss — ride until TP"
                              : "   Hold-until-profit: no stop-loss — will not cover at a loss";
    const int64_t months = settings.holdExpiryMonths.get();
    if (isBacktestEdition() && months > 0) {
      line += isLong ? " or " + holdPeriodText(months) +
                           fmt::format(" expiry (Ω≈{:.1f}×)", holdExpirySizingFactor(months))
                     : " until " + holdPeriodText(months) + " expiry";
    }
    gatedPrint(line);
  } else if (settings.timeBasedExitEnabled.get()) {
    gatedPrint("   Bracket mode + time exit after " + std::to_string(settings.timeExitCandles.get()) +
               " candles");
  }

  const double amount = entryAmount();
  announceScaleIn(amount);
  // Only the timer of an earlier placement is stopped. Its callback still holds that placement, so
  // a late answer is still settled, but settlePlacement then finds it is no longer the pending one
  // and leaves the new claim alone.
  if (pendingPlacement_) pendingPlacement_->timeout.cancel();
  // Copies what settling needs into the placement, so the answer can be recorded after this
  // manager is gone. The exchange moves the stake out of debitedStake_, which leaves the placement
  // as the one place it can be refunded from.
  pendingPlacement_ = std::make_shared<PlacementInFlight>(PlacementInFlight{
      .isLong = isLong,
      .takeProfitDelta = takeProfitDelta,
      .stopLossDelta = stopLossDelta,
      .entryTime = lastTradedTime,
      .stake = std::exchange(debitedStake_, std::nullopt),
      .assetSymbol = assetSymbol,
      .granularity = granularity,
      .pattern = pattern,
      .stopLossParameter = stopLoss,
      .takeProfitParameter = takeProfit,
      .openLongsKey = openLongsKey,
      .accountSuffix = accountSuffix_,
  });
  // A reference of its own, shared with the broker callback, keeps this placement alive when
  // pendingPlacement_ is reset or replaced.
  const std::shared_ptr<PlacementInFlight> placement = pendingPlacement_;

  // A price that is not a number never becomes an order, nor the figures of the latest trade.
  if (!std::isfinite(entry) || !std::isfinite(amount)) {
    gatedPrint("⚠️ Entry price is not a number — no bracket placed");
    // Answered as a failure and not just dropped, so that the stake and the claim taken for this
    // entry come back.
    answerPlacement(this, flowAlive_, placement, readPlacementAnswer(false, std::nullopt, entry, amount));
    return;
  }
  // Whole shares only, rounded down: a sized amount of 1000 at an entry of 30 gives 33 shares and
  // a capital of 990. Both figures are estimates until saveBracket replaces them with the broker's
  // quantity and price.
  const double q = entry > 0 && amount > 0 ? std::floor(optionSizedAmount(amount) / entry) : 0;
  positionSize = q;
  capitalPerTrade = q * entry;

  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) {
    gatedPrint("❌ No order executor configured — cannot place bracket");
    answerPlacement(this, flowAlive_, placement, readPlacementAnswer(false, std::nullopt, entry, amount));
    return;
  }
  std::weak_ptr<int> alive = flowAlive_;
  // Armed before the request, which may answer at once.
  placement->timeout =
      mainQueue().postAfter(kPlacementAnswerTimeoutSeconds, [this, alive, late = std::weak_ptr(placement)] {
        if (alive.expired()) return;
        placementAnswerTimedOut(late.lock());
      });
  // The answer is kept even when this manager is gone by then: the bracket exists at the broker.
  executor->placeBracketOrder(
      isLong ? "BUY" : "SELL", entry, static_cast<int64_t>(std::llround(amount)), takeProfitDelta,
      stopLossDelta,
      [this, alive, placement, entry, amount](bool success, std::optional<BracketPlacement> answer) {
        // Unlike the timer, this does not stop when the manager has gone. It passes the pointer
        // and the token on, and answerPlacement decides on the main thread who records the
        // bracket.
        answerPlacement(this, alive, placement, readPlacementAnswer(success, answer, entry, amount));
      });
}

// Reduces the broker's answer to an outcome: placed or not, key, quantity and price. It touches no
// position, since the answer may arrive on another thread.
TradeManager::PlacementOutcome TradeManager::readPlacementAnswer(
    bool success, const std::optional<BracketPlacement>& placement, double entry, double amount) {
  if (!success || !placement) {
    gatedPrint("❌ Bracket failed");
    return {};
  }
  gatedPrint("📦 Bracket placed:");
  gatedPrint("Parent: " + std::to_string(placement->parentId));
  gatedPrint("TP: " + std::to_string(placement->takeProfitId));
  gatedPrint("SL: " + std::to_string(placement->stopLossId));
  // Takes the first usable price of fill, fallback and requested entry. Comparisons with NaN are
  // false, so NaN falls through by itself; isfinite is there to stop infinity.
  const double p = placement->fillPrice > 0 && std::isfinite(placement->fillPrice) ? placement->fillPrice
                   : placement->fallbackPrice > 0 && std::isfinite(placement->fallbackPrice)
                       ? placement->fallbackPrice
                       : entry;
  // Fewer than one share counts as no report, and the quantity is worked out from the price just
  // chosen. With no share count, a fallback price of 25 and a sized amount of 1010, the result is
  // 40 shares at 25.
  const double q = placement->shareQuantity >= 1 && std::isfinite(placement->shareQuantity)
                       ? placement->shareQuantity
                   : p > 0 && amount > 0 ? std::floor(optionSizedAmount(amount) / p)
                                         : 0;
  return {true, makeBracketKey(placement->parentId, placement->takeProfitId, placement->stopLossId), q, p};
}

// Settles each placement once, whichever thread the answer came on. The first answer goes to the
// placing manager if it still lives, otherwise to settleOrphanedPlacement when the placement is
// marked orphaned; later answers are only reported.
void TradeManager::answerPlacement(TradeManager* self, const std::weak_ptr<int>& alive,
                                   std::shared_ptr<PlacementInFlight> placement, PlacementOutcome outcome) {
  // The stake and the claim go back on the main thread, where the card's bankroll is also settled.
  // Whether the placing manager is still there is asked only when the card lets the answer in.
  mainQueue().post([self, alive, placement = std::move(placement), outcome = std::move(outcome)] {
    // Marked before the wait for a replay to end, not after it. Otherwise a second answer arriving
    // during that wait would be settled as well, and the timeout would report an order that has
    // been answered.
    if (std::exchange(placement->settled, true)) {
      reportRepeatedAnswer(*placement, outcome);
      return;
    }
    cardBotLink(placement->assetSymbol, placement->granularity).settleOutsideReplay([=] {
      // Tested inside the callback because the manager may be destroyed while a replay holds the
      // answer back; self must not be used before this test.
      if (!alive.expired()) {
        self->settlePlacement(placement, outcome);
      } else if (placement->orphaned) {
        settleOrphanedPlacement(placement, outcome);
      }
    });
  });
}

// Ends a placement on the main thread. A failure refunds the stake and frees the claim; a success
// leaves the stake spent and passes the claim on to saveBracket, which frees it once the position
// is held.
void TradeManager::settlePlacement(const std::shared_ptr<PlacementInFlight>& placement,
                                   const PlacementOutcome& outcome) {
  // A placement this manager does not wait for (one answered twice, or another manager's that the
  // card handed over) leaves alone the claim this manager holds now.
  const bool ownsClaim = takePendingPlacement(placement);
  if (!outcome.placed) {
    // The exchange empties the stake as it is credited, so the same placement cannot refund it
    // twice.
    creditStake(std::exchange(placement->stake, std::nullopt));
    if (ownsClaim) releaseLiveEntryClaim(false);
    return;
  }
  saveBracket(placement->isLong, outcome.key, outcome.quantity, outcome.price, placement->takeProfitDelta,
              placement->stopLossDelta, placement->entryTime, ownsClaim);
}

// Settles an answer whose placing manager is gone, using only what the placement copied at the
// start. Stake and claim go back through the card, since there is no manager left to hold them.
void TradeManager::settleOrphanedPlacement(const std::shared_ptr<PlacementInFlight>& answered,
                                           const PlacementOutcome& outcome) {
  const PlacementInFlight& placement = *answered;
  CardBotLink& card = cardBotLink(placement.assetSymbol, placement.granularity);
  const char* side = placement.isLong ? "long" : "short";
  if (!outcome.placed) {
    // Both are optional: a placement may carry no debited stake, and no claim may have been handed
    // over with it.
    if (placement.stake) card.returnCardStake(*placement.stake);
    if (placement.orphanedClaim) card.releaseLiveEntryClaim(*placement.orphanedClaim, false);
    logLiveAuditEvent("placement_answered_late", {{"symbol", placement.assetSymbol},
                                                  {"granularity", placement.granularity},
                                                  {"side", side},
                                                  {"outcome", "failed"}});
    return;
  }
  // The card's trade manager of this pattern records it now; without one, a stand-in stores it
  // where the next start restores it.
  std::shared_ptr<TradeManager> host = card.tradeManagerStoringUnder(placement.openLongsKey);
  // Built with the same symbol, granularity, pattern, parameters and account suffix as the manager
  // that placed the order, because these decide where the position is stored.
  if (!host) {
    host = std::make_shared<TradeManager>(placement.assetSymbol, placement.granularity, placement.pattern,
                                          placement.stopLossParameter, placement.takeProfitParameter,
                                          placement.accountSuffix);
  }
  gatedPrint("📦 Bracket answered after its trade manager closed — recording " + outcome.key);
  // The host did not place this order, so takePendingPlacement finds no match and saveBracket
  // releases no claim. Any claim the host holds for an entry of its own stays untouched.
  host->settlePlacement(answered, outcome);
  // Released here for the same reason, and only after the host has recorded the position, so the
  // card does not look free before the bracket is stored.
  if (placement.orphanedClaim) card.releaseLiveEntryClaim(*placement.orphanedClaim, true);
  logLiveAuditEvent("placement_answered_late", {{"symbol", placement.assetSymbol},
                                                {"granularity", placement.granularity},
                                                {"side", side},
                                                {"outcome", "recorded"},
                                                {"position", outcome.key}});
}

// Reports only: positions, stake and claim stay as the first answer left them, even if the two
// answers disagree. A second answer that names a bracket has its key shown, so that bracket can be
// looked up at the broker.
void TradeManager::reportRepeatedAnswer(const PlacementInFlight& placement, const PlacementOutcome& outcome) {
  const char* side = placement.isLong ? "long" : "short";
  const std::string candle = placement.entryTime ? placement.entryTime->iso8601() : std::string("?");
  // Said even while a card replays: a broker answering twice is worth knowing about.
  consolePrint(
      fmt::format("⚠️ Second broker answer to the {} bracket of {} {} ({} candle) — already settled, "
                  "ignored{}",
                  side, placement.assetSymbol, placement.granularity, candle,
                  outcome.placed ? ": " + outcome.key : std::string()));
  nlohmann::json fields = {{"symbol", placement.assetSymbol},
                           {"granularity", placement.granularity},
                           {"side", side},
                           {"candle", candle},
                           {"outcome", outcome.placed ? "placed" : "failed"}};
  // A failed outcome has no key, so the field is left out and not written empty.
  if (outcome.placed) fields["position"] = outcome.key;
  logLiveAuditEvent("placement_answered_twice", std::move(fields));
}

// Stops the placement's timer and tells whether it was the one this manager is waiting for, which
// is also whether its answer may release the current claim. The timer is stopped in both cases,
// since an answered placement must not raise the alert.
bool TradeManager::takePendingPlacement(const std::shared_ptr<PlacementInFlight>& placement) {
  placement->timeout.cancel();
  if (pendingPlacement_ != placement) return false;
  pendingPlacement_.reset();
  return true;
}

// Raises the alert and changes no state: pendingPlacement_, the stake and the claim all stay, so
// an answer that comes later is settled in the normal way. Nothing is reported for a placement
// that is gone, settled or replaced by a newer one.
void TradeManager::placementAnswerTimedOut(const std::shared_ptr<PlacementInFlight>& late) {
  // An answer that came, but waits for the card's replay to end before it is settled, is no
  // unanswered order.
  if (!late || late->settled || pendingPlacement_ != late) return;
  const PlacementInFlight& placement = *pendingPlacement_;
  const std::string side = placement.isLong ? "long" : "short";
  const std::string candle = placement.entryTime ? placement.entryTime->iso8601() : std::string("?");
  // Said even while another card's replay silences the trading console: the user must act on it.
  consolePrint(
      fmt::format("⚠️ No broker answer to the {} bracket of {} {} after {:.0f} s — entry claim kept "
                  "until the broker answers",
                  side, assetSymbol, granularity, kPlacementAnswerTimeoutSeconds));
  logLiveAuditEvent(
      "placement_unanswered",
      {{"symbol", assetSymbol},
       {"granularity", granularity},
       {"side", side},
       {"candle", candle},
       {"reason", fmt::format("no broker answer after {:.0f} s", kPlacementAnswerTimeoutSeconds)}});
  LiveErrorAlertCenter::shared().report(
      kPlacementUnansweredTitle,
      fmt::format("The broker has not answered the {} bracket of the {} candle after {:.0f} s. The card "
                  "keeps its entry slot until it answers; check the order at the broker.",
                  side, candle, kPlacementAnswerTimeoutSeconds),
      assetSymbol, granularity);
  // What the broker holds of the symbol now goes to the console beside the alert.
  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) return;
  // The lambda copies the symbol and granularity and uses no member, so it can run on any thread
  // and after this manager is gone. That is why it needs no alive check.
  executor->fetchWorkingExposures([symbol = assetSymbol,
                                   granularity = granularity](std::optional<WorkingExposure> exposure) {
    consolePrint(exposure
                     ? fmt::format("🔎 Broker position of {} while the {} bracket is unanswered: {} {} @ {} "
                                   "({})",
                                   symbol, granularity, exposure->side, swiftDouble(exposure->qty),
                                   swiftDouble(exposure->avgCost),
                                   makeBracketKey(exposure->parentId, exposure->tpId, exposure->slId))
                     : fmt::format("🔎 No working broker position of {} while the {} bracket is unanswered",
                                   symbol, granularity));
  });
}

// Turns an answered bracket into a held position: levels, record, storage, logs, then the claim.
// releasesClaim is false when the answer does not belong to the placement this manager waits for.
void TradeManager::saveBracket(bool isLong, const std::string& key, double q, double p,
                               double takeProfitDelta, double stopLossDelta, std::optional<Date> entryTime,
                               bool releasesClaim) {
  positionSize = q;
  capitalPerTrade = q * p;
  // Levels are measured from the price the answer gave, not from the requested entry. At 50 with
  // deltas of 0.04 and 0.02, a long gets 52 and 49, a short 48 and 51. In hold mode the stop is
  // stored as 0, meaning there is none.
  const double tp = isLong ? p * (1 + takeProfitDelta) : p * (1 - takeProfitDelta);
  const double sl = TradingSettingsStore::shared().holdUntilProfit.get()
                        ? 0
                        : (isLong ? p * (1 - stopLossDelta) : p * (1 + stopLossDelta));
  if (!recordPosition(isLong, key, p, q, tp, sl, entryTime)) {
    // Already held (adopted from the broker, or answered before): one bracket, one position.
    gatedPrint("⚠️ Bracket already held — not recorded twice: " + key);
    // The claim is still released, with the same true as after a new record, because the position
    // it was taken for exists.
    if (releasesClaim) releaseLiveEntryClaim(true);
    return;
  }
  if (!isBacktestMode) {
    writeOpenPositionsArray(isLong);
    persistOpenPositions();
  }
  gatedPrint((isLong ? "✅ Long bracket saved: " : "✅ Short bracket saved: ") + key + " entry " +
             swiftDouble(p) + " qty " + swiftDouble(q));
  if (isLong) {
    logLongEntry(now(), true);
  } else {
    logShortEntry(now(), true, key);
  }
  // Stamps the candle the order was placed on, which may be earlier than the moment the broker
  // answered.
  if (entryTime) stampLastCardEntry(*entryTime);
  cardBot().refreshStatusSummaries(p);
  // Comes after the position is recorded and stored, so the entry slot does not open while the
  // card still looks flat.
  if (releasesClaim) releaseLiveEntryClaim(true);
  tradeflow::sendPhoneText((isLong ? "🟢 LONG " : "🔴 SHORT ") + assetSymbol + " · " + granularity +
                           "\nFilled " + formatShareQuantity(q) + " @ " + fmt::format("${:.2f}", p) +
                           " · TP " + fmt::format("${:.2f}", tp));
}

// Starts one bracket check and returns before its result is known. While the manager lives, onDone
// runs exactly once whatever the answer; a caller that chains checks on it may get the call before
// this returns if the key is invalid.
void TradeManager::checkBracketStatus(const std::string& key, bool isLong, double candleClose,
                                      std::function<void()> onDone) {
  const auto ids = parseBracketKey(key);
  if (!ids) {
    gatedPrint("❌ Invalid bracket key: " + key);
    if (onDone) onDone();
    return;
  }
  // Entry and take profit are both optional here: a position restored without them is still
  // checked, and the executor is told that the figure is missing.
  const auto entry = entryPrice(key, isLong);
  const auto& tps = takeProfitPrices(isLong);
  const auto tp = tps.find(key);
  const std::optional<double> takeProfit = tp == tps.end() ? std::nullopt : std::optional<double>(tp->second);
  std::weak_ptr<int> alive = flowAlive_;
  auto handle = [this, alive, key, isLong, candleClose, onDone](BracketCheckResult result) {
    // The answer is moved onto the main queue because handleBracketCheck changes position maps
    // that have no lock of their own.
    mainQueue().post([this, alive, result = std::move(result), key, isLong, candleClose, onDone] {
      if (alive.expired()) return;
      handleBracketCheck(result, key, isLong, candleClose, onDone);
    });
  };
  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) {
    gatedPrint("❌ No order executor configured — cannot check bracket");
    handle(BracketCheckResult::noExecutor());
    return;
  }
  executor->checkBracket(ids->parentId, ids->takeProfitId, ids->stopLossId, entry, takeProfit,
                         std::move(handle));
}

// Guards every step that would settle or alter a position from a broker answer. The key list and
// the entry prices are both searched, so a position missing from one of them can still be settled.
bool TradeManager::answerFindsPosition(const std::string& key, bool isLong) {
  const auto& keys = positionKeys(isLong);
  if (std::find(keys.begin(), keys.end(), key) != keys.end() || entryPrices(isLong).contains(key))
    return true;
  gatedPrint("⚠️ Broker answer for a position no longer open — ignored: " + key);
  return false;
}

// Open, hold and error answers leave the position in place. A closed one passes three gates: a
// fill or a confirmed cause, a finite exit price, and, in removeClosedBracket, a position that is
// still open.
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
      unconfirmedCloses.erase(key);
      // The insert is reached only when the answer reports an inactive exit order, so a healthy
      // answer does not use up the single text per key.
      if (result.reportsInactiveExitOrder() && flaggedInactive.insert(key).second) {
        tradeflow::sendPhoneText("⚠️ " + assetSymbol + " · " + granularity +
                                 "\nIBKR exit order inactive. Check TWS and protect this position.");
      }
      adoptParentFill(result, key, isLong);
      return done();
    case BracketCheckResult::State::hold:
      gatedPrint("📦 Hold mode — waiting for profit: " + key);
      // Holding proves the bracket alive, so an earlier unconfirmed close is forgotten just as for
      // an open answer.
      unconfirmedCloses.erase(key);
      adoptParentFill(result, key, isLong);
      return done();
    case BracketCheckResult::State::error:
      gatedPrint("❌ Bracket check error (" + assetSymbol + " " + granularity + "): " + result.rawFirstLine);
      // unconfirmedCloses is left as it is: closed, error, closed settles at the third answer,
      // while closed, open, closed starts waiting again.
      return done();
    case BracketCheckResult::State::closed:
      break;
  }

  gatedPrint("📦 Bracket resolved: " + result.rawFirstLine);
  const std::string code = result.effectiveCloseType();
  const auto fill = usablePrice(result.fillPrice);
  const auto& keys = positionKeys(isLong);
  const bool held = std::find(keys.begin(), keys.end(), key) != keys.end();
  // The wait applies only to a key in the position list. One known by its entry price alone is
  // settled at the first answer, as is any close that brings a fill.
  if (!fill && (code == "UNKNOWN" || code == "CANCELLED") && held && !unconfirmedCloses.contains(key)) {
    unconfirmedCloses.insert(key);
    gatedPrint("⏳ Close without an IBKR fill — confirming on next check: " + key);
    return done();
  }
  const double exitPrice = fill ? *fill : candleClose;
  // Without a usable price the close is not accounted; the next check tries again.
  if (!std::isfinite(exitPrice)) {
    gatedPrint("⚠️ Exit price is not a number — close of " + key + " left for the next check");
    // Returns before the key leaves unconfirmedCloses, so the next check with a usable price
    // settles without another round of waiting.
    return done();
  }
  unconfirmedCloses.erase(key);
  // A fill proves the exit even when its cause is UNKNOWN, and any other code stands without a
  // fill.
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
  // Entry data is completed in this step because completeClose, in the next one, accounts the
  // exit.
  adoptParentFill(result, key, isLong);
  rehydrateEntryForSettle(key, isLong, result);
  std::weak_ptr<int> alive = flowAlive_;
  // Other queued work may run before this step, so it tests the token again and
  // removeClosedBracket looks the position up again.
  mainQueue().post([this, alive, isLong, key, exitPrice, brokerFill = fill.has_value(), confirmed, onDone] {
    if (alive.expired()) return;
    removeClosedBracket(isLong, key, exitPrice, brokerFill, confirmed, onDone);
  });
}

// Runs the removal in a fixed order: the key leaves the list, the shortened list is stored, the
// close is accounted, the entry time goes. Calling it for a position already gone changes nothing
// but still runs onDone, so a chain of checks goes on.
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
  entryTimes(isLong).erase(key);
  if (onDone) onDone();
}

// Sends a market exit for a time exit or a hold expiry. It returns without sending when the key is
// invalid, a close is already under way, the share count is unknown or there is no executor; the
// position then stays open and held.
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
  // Written as a negated comparison so that a NaN quantity is refused as well.
  if (!entry || !(q > kPresentQuantity)) {
    gatedPrint("⚠️ " + reason + " close skipped — no known share count for " + key);
    return;
  }
  std::weak_ptr<int> alive = flowAlive_;
  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) {
    gatedPrint("❌ No order executor configured — cannot close position");
    gatedPrint("⚠️ " + reason + " close failed — checking bracket status");
    // No close was sent, so nothing is in closesInFlight_ to clear. The check is queued and not
    // called directly, as it is after a failed close.
    mainQueue().post([this, alive, key, isLong, candleClose] {
      if (alive.expired()) return;
      checkBracketStatus(key, isLong, candleClose);
    });
    return;
  }
  // Registered before the request, because the executor may answer at once and the answer has to
  // find the entry. Its presence is also what makes a repeated call of this method return early.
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

void TradeManager::finishFlatten(const std::weak_ptr<int>& alive, bool isLong, const std::string& key,
                                 const std::string& reason, double candleClose, bool success,
                                 std::optional<double> fillPrice) {
  const auto fill = usablePrice(fillPrice);
  const double exitPrice = fill ? *fill : candleClose;
  if (success && fill) {
    gatedPrint("✅ " + reason + " IBKR fill @ " + swiftDouble(*fill));
  } else if (success) {
    gatedPrint("⚠️ " + reason + " fill price missing — using candle close " + swiftDouble(candleClose));
  }
  // A successful close with no finite price is treated as a failed one: it cannot be accounted, so
  // the bracket check is left to find out what happened.
  if (!success || !std::isfinite(exitPrice)) {
    gatedPrint("⚠️ " + reason + " close failed — checking bracket status");
    mainQueue().post([this, alive, key, isLong, candleClose] {
      if (alive.expired()) return;
      // Cleared before the check, so that if the position proves to be still open a later candle
      // can send a new close.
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

// Ends the wait for a close: the timer is stopped and flattenPosition may send again for this key.
// An unknown key is ignored. Call it on the main queue, where closesInFlight_ is changed.
void TradeManager::forgetCloseInFlight(const std::string& key) {
  auto it = closesInFlight_.find(key);
  if (it == closesInFlight_.end()) return;
  it->second.cancel();
  closesInFlight_.erase(it);
}

// The entry stays in closesInFlight_ after the alert, which is what keeps flattenPosition from
// sending a second close. Only an answer from the broker removes it, through forgetCloseInFlight.
void TradeManager::closeAnswerTimedOut(const std::string& key, bool isLong, const std::string& reason) {
  if (!closesInFlight_.contains(key)) return;
  const std::string side = isLong ? "long" : "short";
  // Said even while another card replays, as a placement's timeout is.
  consolePrint(
      fmt::format("⚠️ No broker answer to the {} close of {} after {:.0f} s — position still checked "
                  "every candle",
                  reason, key, kCloseAnswerTimeoutSeconds));
  logLiveAuditEvent("close_unanswered",
                    {{"symbol", assetSymbol},
                     {"granularity", granularity},
                     {"side", side},
                     {"position", key},
                     {"reason", fmt::format("no broker answer to the {} close after {:.0f} s", reason,
                                            kCloseAnswerTimeoutSeconds)}});
  LiveErrorAlertCenter::shared().report(
      kCloseUnansweredTitle,
      fmt::format("The broker has not answered the {} close of the {} position {} after {:.0f} s. No second "
                  "close is sent; check the position at the broker.",
                  reason, side, key, kCloseAnswerTimeoutSeconds),
      assetSymbol, granularity);
}

// Accounts a close this manager asked for, in the order removeClosedBracket uses. A missing
// position is not ignored here but reported, because this fill came on top of the bracket's own
// exit.
void TradeManager::settleFlattenedPosition(bool isLong, const std::string& key, const std::string& reason,
                                           double exitPrice, bool brokerFill) {
  // A check that reported the bracket closed meanwhile has accounted it already: the broker has
  // then closed the shares twice.
  if (!answerFindsPosition(key, isLong))
    return reportCloseFilledAfterExit(assetSymbol, granularity, isLong, key, reason, exitPrice);
  std::erase(positionKeys(isLong), key);
  if (!isBacktestMode) {
    writeOpenPositionsArray(isLong);
    persistOpenPositions();
  }
  // Always passed as confirmed, since the broker reported the close as successful; brokerFill
  // still tells whether the price is its own or the candle's. Only the reason EXPIRED sets the
  // expiry flag, so a time exit passes false.
  completeClose(isLong, key, false, now(), brokerFill, reason == "EXPIRED", true, exitPrice);
  entryTimes(isLong).erase(key);
  takeProfitPrices(isLong).erase(key);
}

}  // namespace brevants
