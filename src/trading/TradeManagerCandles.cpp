// The trade manager's per-candle flow: body statistics, the open positions of both sides, and
// the detection, confirmation and gating of a new entry.

#include <cmath>

#include <fmt/format.h>

#include "platform/Console.h"
#include "platform/Format.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Granularity.h"
#include "signals/Pattern.h"
#include "signals/PatternDispatch.h"
#include "trading/TradeFlowOutlets.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

bool isFinitePrice(double value) {
  return std::isfinite(value);
}

// Every pro pattern ends in its reversal candles, so its detector can only fire when the newest
// candle has the reversal colour (green for a long, red for a short). A detector that does not fire
// records and prints nothing, so skipping it on the other candles changes nothing but the time.
bool mayComplete(Pattern pattern, const Candlestick& newest, bool bullish) {
  if (!isProPattern(pattern)) return true;
  return bullish ? newest.close > newest.open : newest.close < newest.open;
}

}  // namespace

int64_t TradeManager::cachedGranularityMinutes() const {
  if (granularityMinutesCache_ < 0 || granularityMinutesText_ != granularity) {
    granularityMinutesText_ = granularity;
    granularityMinutesCache_ = granularityMinutes(granularity);
  }
  return granularityMinutesCache_;
}

void TradeManager::processCandle(std::span<const Candlestick> candles, bool entriesBlocked) {
  // The card bots never pass an empty window; one is ignored.
  if (candles.empty()) return;
  const Candlestick& candle = candles.back();

  // A candle whose open is not a positive number has no body ratio; it still counts as read.
  candlesRead += 1;
  if (candle.open > 0 && isFinitePrice(candle.open) && isFinitePrice(candle.close)) {
    totalDelta += std::fabs(candle.close - candle.open) / candle.open;
  }
  averageDelta = totalDelta / static_cast<double>(candlesRead);

  if (candles.size() < 40) {
    gatedPrint("Not Enough Data");
    return;
  }
  if (isOptionsModeEnabled()) rollingVolatility.update(candles);

  if (!openPositions.empty()) {
    manageOpenPositions(true, candle);
  } else if (openPositionsShort.empty() && !entriesBlocked && pattern != Pattern::testerSmoke &&
             mayComplete(pattern, candle, true) &&
             checkForBullishPattern(tradingLogicBull, candles, pattern)) {
    if (runEntry(candles, true) == EntryOutcome::endCall) return;
  }

  if (TradingSettingsStore::shared().allowShorts.get() && openPositionsShort.empty() &&
      openPositions.empty() && !entriesBlocked) {
    if (mayComplete(pattern, candle, false) && checkForBearishPattern(tradingLogicBear, candles, pattern)) {
      runEntry(candles, false);
    }
    return;
  }
  manageOpenPositions(false, candle);
}

void TradeManager::manageOpenPositions(bool isLong, const Candlestick& candle) {
  const std::vector<std::string> keys = positionKeys(isLong);
  for (const std::string& key : keys) {
    if (isBacktestMode) {
      closeSimulated(isLong, key, candle);
      continue;
    }
    gatedPrint((isLong ? "Checking On Open Position (Long) : " : "Checking On Open Position (Short) : ") +
               key);
    // A position whose close waits for the broker is still checked: a take-profit or stop-loss
    // filled meanwhile is accounted, and the close's answer then finds it gone.
    if (closesInFlight_.contains(key)) {
      checkBracketStatus(key, isLong, candle.close);
    } else if (isHoldExpiryDue(key, candle.timestamp, isLong)) {
      flattenPosition(key, isLong, "EXPIRED", candle.close);
    } else if (isTimeExitDue(key, candle.timestamp, isLong)) {
      flattenPosition(key, isLong, "TIME", candle.close);
    } else {
      checkBracketStatus(key, isLong, candle.close);
    }
  }
}

TradeManager::EntryOutcome TradeManager::runEntry(std::span<const Candlestick> candles, bool isLong) {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  const Candlestick& candle = candles.back();
  const std::string side = isLong ? "long" : "short";
  // Every outcome of the short entry ends the call; the long one goes on to the short side
  // unless a gate of the session (hours, split, capital, slot, bankroll) refused it.
  const EntryOutcome giveUp = isLong ? EntryOutcome::goOn : EntryOutcome::endCall;

  // The RSI runs over the closes of the newest 40 candles only, as the alert signals do: the
  // periods of `twenty` and `twentyOne` (40 and 42) never give a value there.
  const auto closes = candles.last(std::min<std::size_t>(candles.size(), 40));
  const auto rsi = TradingLogic::lastRSI(confirmationRSIPeriod(pattern), closes);
  const auto sto = TradingLogic::lastStochastic(candles, 14, 3, 3);
  if (!consoleSilent()) {
    gatedPrint("RSI: " + swiftDouble(rsi.value_or(0)));
    gatedPrint("STO: " + swiftDouble(sto ? sto->percentD : 0) + " & " + swiftDouble(sto ? sto->percentK : 0));
  }
  if (!rsi || !sto) {
    gatedPrint("SHIT Check...");
    return giveUp;
  }
  const bool confirmed = isLong ? *rsi < settings.rsiDownOffset.get() + 25 &&
                                      sto->percentK < settings.stoDownOffset.get() + 15 &&
                                      sto->percentD < settings.stoDownOffset.get() + 15
                                : *rsi > settings.rsiUpOffset.get() + 75 &&
                                      sto->percentK > settings.stoUpOffset.get() + 85 &&
                                      sto->percentD > settings.stoUpOffset.get() + 85;
  if (!confirmed) return giveUp;
  if (!passesVolumeFilter(candles)) {
    if (!consoleSilent()) {
      gatedPrint((isLong ? "Volume filter blocked long (" : "Volume filter blocked short (") + assetSymbol +
                 " " + granularity + ")");
    }
    return giveUp;
  }
  if (!passesTradingHours(candle.timestamp) || !passesSplitCheck(candle.timestamp))
    return EntryOutcome::endCall;

  // The pattern's mean body ratio sets the bracket's distances. A candle without a positive open
  // has no ratio and is left out of the mean.
  const auto count = static_cast<std::size_t>(std::min<int64_t>(patternCandleCount(pattern), candles.size()));
  double sum = 0;
  int64_t used = 0;
  for (const Candlestick& c : candles.last(count)) {
    if (!(c.open > 0) || !isFinitePrice(c.open) || !isFinitePrice(c.close)) continue;
    sum += std::fabs(c.open - c.close) / c.open;
    ++used;
  }
  const double average = used > 0 ? sum / static_cast<double>(used) : 0;
  (isLong ? tradingLogicBull.averageDeltaOfPatternBull : tradingLogicBear.averageDeltaOfPatternBear) =
      average;

  gatedPrint(isLong ? "Entry signal confirmed. Consider placing a trade."
                    : "Entry signal for short confirmed. Consider placing a short trade.");
  if (isBlockedByCapitalLimit(candle.timestamp, side)) return EntryOutcome::endCall;
  if (claimEntrySlot(candle.timestamp, side)) return EntryOutcome::endCall;
  if (isCardBankrollBroke(candle.timestamp, side)) {
    releaseLiveEntryClaim(false);
    return EntryOutcome::endCall;
  }
  if (!isBacktestMode) tradeflow::announceEntrySignal(assetSymbol, granularity, isLong);
  if (!consoleSilent()) {
    gatedPrint((isLong ? "Opening Trade at " : "Opening Short Trade at ") +
               consoleDateText(candle.timestamp));
  }
  lastTradedTime = candle.timestamp;
  if (isLong) {
    placeLongBracket(candle.close);
  } else {
    placeShortBracket(candle.close);
  }
  recordTradeDate(true, candle.timestamp, false, std::nullopt, isLong, std::nullopt);
  if (!consoleSilent()) gatedPrint(candleMarkerLine(candles, patternCandleCount(pattern)));
  return isLong ? EntryOutcome::goOn : EntryOutcome::endCall;
}

void TradeManager::openTesterSmokeLong(const Candlestick& candle) {
  tradingLogicBull.averageDeltaOfPatternBull =
      std::max(std::fabs((candle.open - candle.close) / std::max(candle.open, 1e-9)), 0.003);
  gatedPrint("🧪 TESTER SMOKE long — skipping RSI/Stoch @ " + consoleDateText(candle.timestamp));
  if (!passesTradingHours(candle.timestamp) || !passesSplitCheck(candle.timestamp)) return;
  if (isBlockedByCapitalLimit(candle.timestamp, "long")) return;
  if (claimEntrySlot(candle.timestamp, "long")) return;
  if (isCardBankrollBroke(candle.timestamp, "long")) {
    releaseLiveEntryClaim(false);
    return;
  }
  if (!isBacktestMode) tradeflow::playSmokeEntrySound();
  lastTradedTime = candle.timestamp;
  placeLongBracket(candle.close);
  // Like the pattern entries, a backtest smoke entry goes into the card's ledger when it has one.
  recordTradeDate(true, candle.timestamp, false, std::nullopt, true, std::nullopt);
}

}  // namespace brevants
