// A live entry as a broker bracket: the order, the broker's answer read on whatever thread it
// comes, and its settlement on the main queue into the position the trade manager holds.

#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/MainQueue.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "trading/CardBotLink.h"
#include "trading/TradeFlowOutlets.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

// Turns an entry into a broker bracket and the broker's answer into a held position. placeBracket
// derives the deltas from the settings, opens the trade directly in a backtest, and otherwise
// keeps the order's details in a PlacementInFlight before it calls the executor. Refusals made
// here and answers from the broker share one path: readPlacementAnswer makes an outcome of them,
// and answerPlacement posts it to the main queue, where the first answer settles the placement.
// settlePlacement then gives the stake back or lets saveBracket record and store the position, and
// the entry claim is released last.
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

}  // namespace

void TradeManager::placeLongBracket(double entry) {
  placeBracket(true, entry);
}

void TradeManager::placeShortBracket(double entry) {
  placeBracket(false, entry);
}

// Both deltas are fractions of the price, a settings base times the pattern's average delta. A
// base of 2 and an average of 0.01 give 0.02, which puts the take-profit of a long filled at 100
// at 102.
void TradeManager::placeBracket(bool isLong, double entry) {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  const double average =
      isLong ? tradingLogicBull.averageDeltaOfPatternBull : tradingLogicBear.averageDeltaOfPatternBear;
  const double takeProfitDelta =
      (isLong ? settings.longTakeProfitBase.get() : settings.shortTakeProfitBase.get()) * average;
  const double stopLossDelta =
      (isLong ? settings.longStopLossBase.get() : settings.shortStopLossBase.get()) * average;
  if (!consoleSilent()) {
    gatedPrint((isLong ? "🧾 BUY ORDER: Entry at " : "🧾 SHORT ORDER: Entry at ") + swiftDouble(entry) +
               ", TP delta: " + swiftDouble(takeProfitDelta) + ", SL delta: " + swiftDouble(stopLossDelta) +
               " AvgDelta: " + swiftDouble(average));
  }
  // A backtest leaves before any pending placement, timer or executor is involved.
  if (isBacktestMode) {
    openTrade(isLong, entry, takeProfitDelta, stopLossDelta);
    return;
  }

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
  // Only the timer of the earlier placement ends here. Its broker callback keeps its own
  // reference, so a later answer is still settled, but it no longer owns this manager's claim.
  if (pendingPlacement_) pendingPlacement_->timeout.cancel();
  // The stake is moved out of debitedStake_, so this placement alone can give it back. The card's
  // symbol, pattern and parameters are copied because the answer may have to be settled after this
  // manager is gone.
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
  const std::shared_ptr<PlacementInFlight> placement = pendingPlacement_;

  // A price that is not a number never becomes an order, nor the figures of the latest trade.
  if (!std::isfinite(entry) || !std::isfinite(amount)) {
    gatedPrint("⚠️ Entry price is not a number — no bracket placed");
    // Takes the same route as a broker refusal, so the stake and the claim go back on the main
    // queue. No timer has been armed yet.
    answerPlacement(this, flowAlive_, placement, readPlacementAnswer(false, std::nullopt, entry, amount));
    return;
  }
  // Whole shares only: a sized amount of 1000 at an entry of 300 gives 3 shares and 900 of
  // capital. A zero or negative entry or amount gives 0 shares. saveBracket replaces both figures
  // with those of the answer.
  const double q = entry > 0 && amount > 0 ? std::floor(optionSizedAmount(amount) / entry) : 0;
  positionSize = q;
  capitalPerTrade = q * entry;

  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) {
    gatedPrint("❌ No order executor configured — cannot place bracket");
    answerPlacement(this, flowAlive_, placement, readPlacementAnswer(false, std::nullopt, entry, amount));
    return;
  }
  // The timer refers to the placement weakly because the placement itself holds the timer, and a
  // strong reference would keep the two alive together. The broker callback holds it strongly, so
  // the details last until the answer comes.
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
        answerPlacement(this, alive, placement, readPlacementAnswer(success, answer, entry, amount));
      });
}

// A success that comes without bracket ids counts as a failure, since no key could be made for the
// position.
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
  // The price is the reported fill, then the fallback price, then the entry asked for. Zero,
  // negative, infinite and not-a-number values are passed over.
  const double p = placement->fillPrice > 0 && std::isfinite(placement->fillPrice) ? placement->fillPrice
                   : placement->fallbackPrice > 0 && std::isfinite(placement->fallbackPrice)
                       ? placement->fallbackPrice
                       : entry;
  // A reported quantity below one share is not used; the shares are then worked out again from the
  // price chosen above. A sized amount of 1000 at 250 gives 4.
  const double q = placement->shareQuantity >= 1 && std::isfinite(placement->shareQuantity)
                       ? placement->shareQuantity
                   : p > 0 && amount > 0 ? std::floor(optionSizedAmount(amount) / p)
                                         : 0;
  return {true, makeBracketKey(placement->parentId, placement->takeProfitId, placement->stopLossId), q, p};
}

// self may point to a destroyed manager, so it is used only after alive has been tested.
void TradeManager::answerPlacement(TradeManager* self, const std::weak_ptr<int>& alive,
                                   std::shared_ptr<PlacementInFlight> placement, PlacementOutcome outcome) {
  // The stake and the claim go back on the main thread, where the card's bankroll is also settled.
  // Whether the placing manager is still there is asked only when the card lets the answer in.
  mainQueue().post([self, alive, placement = std::move(placement), outcome = std::move(outcome)] {
    // Marked as settled before the card is asked to let the answer in, so a second answer counts
    // as a repeat even if the first is still held back. The flag is tested and set on the main
    // queue, which is why it needs no lock here.
    if (std::exchange(placement->settled, true)) {
      reportRepeatedAnswer(*placement, outcome);
      return;
    }
    cardBotLink(placement->assetSymbol, placement->granularity).settleOutsideReplay([=] {
      if (!alive.expired()) {
        self->settlePlacement(placement, outcome);
      } else if (placement->orphaned) {
        settleOrphanedPlacement(placement, outcome);
      }
    });
  });
}

void TradeManager::settlePlacement(const std::shared_ptr<PlacementInFlight>& placement,
                                   const PlacementOutcome& outcome) {
  // A placement this manager does not wait for (one answered twice, or another manager's that the
  // card handed over) leaves alone the claim this manager holds now.
  const bool ownsClaim = takePendingPlacement(placement);
  if (!outcome.placed) {
    // Exchanged for nothing, so the same stake can't be credited twice.
    creditStake(std::exchange(placement->stake, std::nullopt));
    if (ownsClaim) releaseLiveEntryClaim(false);
    return;
  }
  saveBracket(placement->isLong, outcome.key, outcome.quantity, outcome.price, placement->takeProfitDelta,
              placement->stopLossDelta, placement->entryTime, ownsClaim);
}

// The timer is cancelled whoever owns the placement. True comes back at most once for each pending
// placement, because the match clears pendingPlacement_, and that result decides who may release
// the claim.
bool TradeManager::takePendingPlacement(const std::shared_ptr<PlacementInFlight>& placement) {
  placement->timeout.cancel();
  if (pendingPlacement_ != placement) return false;
  pendingPlacement_.reset();
  return true;
}

void TradeManager::saveBracket(bool isLong, const std::string& key, double q, double p,
                               double takeProfitDelta, double stopLossDelta, std::optional<Date> entryTime,
                               bool releasesClaim) {
  positionSize = q;
  capitalPerTrade = q * p;
  // The targets follow the price in the answer, not the entry asked for. At 100 with deltas of
  // 0.02 and 0.01, a long gets 102 and 99 and a short gets 98 and 101. With hold-until-profit on,
  // the stop is stored as 0, meaning there is none.
  const double tp = isLong ? p * (1 + takeProfitDelta) : p * (1 - takeProfitDelta);
  const double sl = TradingSettingsStore::shared().holdUntilProfit.get()
                        ? 0
                        : (isLong ? p * (1 - stopLossDelta) : p * (1 + stopLossDelta));
  if (!recordPosition(isLong, key, p, q, tp, sl, entryTime)) {
    // Already held (adopted from the broker, or answered before): one bracket, one position.
    gatedPrint("⚠️ Bracket already held — not recorded twice: " + key);
    // The claim is still released as filled, since the position does exist; keeping it would leave
    // the claim held after its placement was settled.
    if (releasesClaim) releaseLiveEntryClaim(true);
    return;
  }
  // The position is already recorded at this point, so what is stored includes it.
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
  if (entryTime) stampLastCardEntry(*entryTime);
  cardBot().refreshStatusSummaries(p);
  // Released only after the position is recorded, stored and stamped on the card, so the claim
  // covers the whole time until the entry is in the books.
  if (releasesClaim) releaseLiveEntryClaim(true);
  tradeflow::sendPhoneText((isLong ? "🟢 LONG " : "🔴 SHORT ") + assetSymbol + " · " + granularity +
                           "\nFilled " + formatShareQuantity(q) + " @ " + fmt::format("${:.2f}", p) +
                           " · TP " + fmt::format("${:.2f}", tp));
}

}  // namespace brevants
