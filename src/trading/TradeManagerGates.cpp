// The entry gates of the trade manager and the bookkeeping around an entry attempt: the card's
// stake, claim and last-entry stamp.

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "marketdata/SplitWatch.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "settings/EntrySpacing.h"
#include "settings/NewYorkClock.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsTexts.h"
#include "settings/TradingSettingsStore.h"
#include "trading/CardBotLink.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeManager.h"

namespace brevants {

// The link is looked up by symbol and granularity on every call instead of being held, so a change
// to either field reaches the matching card on the next use.
CardBotLink& TradeManager::cardBot() {
  return cardBotLink(assetSymbol, granularity);
}

// The backtest hook, when set, replaces the card link's count. Scale-in sizing and its
// announcement both go through here, so they work from the same source.
int64_t TradeManager::cardOpenCount() {
  return backtestCardOpenCount ? backtestCardOpenCount() : cardBot().openPositionCount();
}

// Recomputed on every call from the current open count, so the result can change as soon as a
// position opens or closes. Code that needs one figure across several steps must keep it in a
// local.
double TradeManager::entryAmount() {
  return effectiveTradeNotionalUSD() * scaleInMultiplier(cardOpenCount());
}

// Returns true when the entry may go on. In a backtest a 5-minute candle stamped 10:00 is judged
// at 10:05.
bool TradeManager::passesTradingHours(Date candleTime) {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  // A backtest judges the candle by its close; live trading by the moment of the decision.
  const Date reference =
      isBacktestMode ? candleTime.adding(static_cast<double>(cachedGranularityMinutes()) * 60) : now();
  std::string reason;
  // This test and the session test below come before the settings switch, so they refuse entries
  // even when trading hours are turned off.
  if (!isUSMarketOpen(reference)) {
    reason = "US market closed at entry";
  } else if (!isBacktestMode && !isSameNewYorkDay(candleTime, reference)) {
    reason = "candle is from a previous session";
  } else if (!settings.tradingHoursEnabled.get()) {
    return true;
  } else {
    const int64_t start = settings.tradingHoursStartMinutes.get();
    const int64_t end = settings.tradingHoursEndMinutes.get();
    // Both the candle's stamp and the reference must lie inside the window. With a start of 9:40,
    // a backtested 15-minute candle stamped 9:30 is refused although its close at 9:45 is inside.
    if (isWithinEntryWindow(candleTime, start, end) && isWithinEntryWindow(reference, start, end))
      return true;
    reason = "Outside trading hours (" + entryWindowLabel(start, end) + ")";
  }
  gatedPrint("⏰ " + reason + " — skip entry on " + assetSymbol + " " + granularity);
  if (!isBacktestMode) {
    logLiveAuditEvent("entry_blocked", {{"symbol", assetSymbol},
                                        {"granularity", granularity},
                                        {"reason", reason},
                                        {"candle", candleTime.iso8601()}});
  }
  return false;
}

bool TradeManager::passesSplitCheck(Date candleTime) {
  // Replayed candles are split-adjusted already.
  if (isReplayingCardBacktestOnThisThread()) return true;
  const auto split = SplitWatch::shared().splitNear(assetSymbol, candleTime);
  if (!split) return true;
  // More old shares than new ones means a reverse split: 10 old for 1 new prints "Reverse split",
  // 1 old for 10 new prints "Split".
  gatedPrint("✂️ " + std::string(split->oldRate > split->newRate ? "Reverse split" : "Split") + " " +
             splitRatioText(split->oldRate, split->newRate) + " ex " + split->exDate + " — skip entry");
  return false;
}

// True means the entry would exceed the cap, not that there is room for it. A backtest without a
// time or a card id is never limited.
bool TradeManager::checkCapitalCapacity(std::optional<Date> at) {
  if (!isBacktestMode) {
    if (!isCapitalCapActive()) return false;
    const double deployed = DeployedCapitalStore::shared().totalDeployed();
    return wouldExceedCapitalCap(at, deployed, entryAmount());
  }
  if (!TradingSettingsStore::shared().capitalLimitEnabled.get()) return false;
  if (!at || !backtestCardId) return false;
  // The card's own deployed sum and that of the other cards are fetched separately and must be
  // added before the cap is tested.
  const double own = backtestCardDeployedTotal ? backtestCardDeployedTotal() : deployedCapital();
  const double others = backtestPortfolioDeployedByOthers(*at);
  return wouldExceedCapitalCap(at, own + others, entryAmount());
}

bool TradeManager::isBlockedByCapitalLimit(std::optional<Date> at, const std::string& side) {
  if (!checkCapitalCapacity(at)) return false;
  // Without a candle time the forgone entry is dated by the last trade, and failing that by the
  // current time.
  recordForgoneEntry(side, at.value_or(lastTradedTime.value_or(now())),
                     TradeActivityEvent::ForgoneReason::capitalLimit);
  std::string capText;
  if (isBacktestMode) {
    capText = "$" + std::to_string(currentCapitalCapUSD());
  } else {
    const double deployed = DeployedCapitalStore::shared().totalDeployed();
    capText = TradingSettingsStore::shared().capitalCapDescription(deployed) +
              fmt::format(" · deployed ${:.0f}", deployed);
  }
  gatedPrint("🚫 Capital limit (" + capText + ") — skipping " + side + " entry");
  return true;
}

// Returns true when the entry is refused. A backtest only checks the spacing and holds nothing; a
// live pass leaves a claim in `liveEntryClaim`, which every later exit has to give back through
// `releaseLiveEntryClaim`.
bool TradeManager::claimEntrySlot(Date at, const std::string& side) {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  CardBotLink& bot = cardBot();
  if (isBacktestMode) {
    if (!bot.isEntrySpacingActive(at)) return false;
    gatedPrint("🚫 Entry spacing " + std::string(entrySpacingLabel(settings.entrySpacing.get())) +
               " (max open " + std::to_string(settings.maxOpenPositionsPerCard.get()) + ") — skipping " +
               side + " on " + assetSymbol + " " + granularity);
    return true;
  }
  if (liveEntryClaim) {
    gatedPrint("🚫 previous entry still being placed — skipping " + side + " on " + assetSymbol + " " +
               granularity);
    return true;
  }
  auto claim = bot.claimLiveEntry(at, side);
  if (!claim) return true;
  if (isCapitalCapActive()) {
    const double amount = entryAmount();
    // The earlier capital gate only reads the deployed total. Here the cap is tested again on the
    // total the store supplies, as part of reserving the amount.
    const auto reservation = DeployedCapitalStore::shared().reserveCapital(
        amount, [at, amount](double total) { return wouldExceedCapitalCap(at, total, amount); });
    if (!reservation) {
      // The claim is still local at this point, so the member release would not find it; it must
      // be handed back directly.
      bot.releaseLiveEntryClaim(*claim, false);
      recordForgoneEntry(side, at, TradeActivityEvent::ForgoneReason::capitalLimit);
      gatedPrint("🚫 Capital limit incl. entries being placed — skipping " + side + " entry");
      return true;
    }
    claim->capitalReservation = *reservation;
  }
  liveEntryClaim = std::move(claim);
  return false;
}

// Besides answering, this debits the stake when the card can pay, so a pass must be followed by an
// entry or a refund. On true nothing was debited, and the caller releases the claim.
bool TradeManager::isCardBankrollBroke(Date at, const std::string& side) {
  if (!TradingSettingsStore::shared().perCardBankrollEnabled.get() || !isOptionsModeEnabled()) return false;
  CardBotLink& bot = cardBot();
  const double stake = entryAmount();
  if (auto taken = bot.takeCardStake(stake)) {
    debitedStake_ = *taken;
    return false;
  }
  const double cash = bot.availableCardBankroll().value_or(0);
  gatedPrint(fmt::format("🚫 Starting bankroll broke (cash ${:.0f} < ${:.0f} premium) — skipping {} on {} {}",
                         cash, stake, side, assetSymbol, granularity));
  recordForgoneEntry(side, at, TradeActivityEvent::ForgoneReason::cardBankroll);
  return true;
}

// The stake goes back exactly as it was debited: the entry amount may have moved since (a
// scale-in step after another position opened), and the bankroll setting may have changed.
void TradeManager::refundCardStake() {
  // The exchange empties the field, so a second call refunds nothing.
  creditStake(std::exchange(debitedStake_, std::nullopt));
}

void TradeManager::creditStake(std::optional<CardBotLink::Stake> stake) {
  if (stake) cardBot().returnCardStake(*stake);
}

void TradeManager::announceScaleIn(double amount) {
  const int64_t open = cardOpenCount();
  const int64_t step = TradingSettingsStore::shared().scaleInStepPercent.get();
  // A first trade has no step to announce. With 2 positions open the message names trade #3, so
  // this belongs before the new position is counted.
  if (open < 1 || step <= 0) return;
  gatedPrint("📈 Scale-in: trade #" + std::to_string(open + 1) + " on " + assetSymbol + " " + granularity +
             " — $" + fmt::format("{:.0f}", std::round(amount)) + " (+" + std::to_string(step) +
             "% per step)");
}

void TradeManager::releaseCardDeployment(double stake, double result) {
  if (!TradingSettingsStore::shared().perCardBankrollEnabled.get() || !isOptionsModeEnabled()) return;
  CardBotLink& bot = cardBot();
  bot.settleCardBankroll(stake, result);
  bot.refreshStatusSummaries(std::nullopt);
}

void TradeManager::stampLastCardEntry(Date at) {
  cardBot().stampLastCardEntry(at);
}

void TradeManager::releaseLiveEntryClaim(bool entered) {
  if (!liveEntryClaim) return;
  // The claim is copied and the member cleared before the bot is called, so a nested or repeated
  // release finds nothing to give back.
  const LiveEntryClaim claim = *liveEntryClaim;
  liveEntryClaim.reset();
  cardBot().releaseLiveEntryClaim(claim, entered);
}

}  // namespace brevants
