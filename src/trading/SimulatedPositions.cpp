// Simulated positions of a trade manager in backtest mode: opening, the exit test of every
// candle, the end-of-replay flattening, marking to a price, and the adoption of a broker position.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "marketdata/SplitWatch.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "settings/MinimumHold.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeManager.h"
#include "trading/TradingCardKey.h"

namespace brevants {

void TradeManager::openLongTrade(double entry, double takeProfitDelta, double stopLossDelta) {
  openTrade(true, entry, takeProfitDelta, stopLossDelta);
}

void TradeManager::openShortTrade(double entry, double takeProfitDelta, double stopLossDelta) {
  openTrade(false, entry, takeProfitDelta, stopLossDelta);
}

// Both directions share this path. Unusable input or a duplicate entry gives the stake back and
// leaves the books untouched; otherwise the position is recorded first, then registered, then
// booked against the capital.
void TradeManager::openTrade(bool isLong, double p, double takeProfitDelta, double stopLossDelta) {
  const double amount = entryAmount();
  // The time of the last traded candle dates the entry, and the clock steps in only when there is
  // none. The position key is derived from it.
  const Date t = lastTradedTime.value_or(now());
  double q = 0;
  const bool priced = std::isfinite(p) && p > 0 && std::isfinite(amount) && amount > 0;
  if (priced) {
    // After a later split the replayed prices are split-adjusted: buy whole shares at the real
    // price and count them in adjusted shares.
    const double f = SplitWatch::shared().splitFactorAfter(assetSymbol, t);
    // With p = 50, f = 2 and a sized amount of 1,050, the real price is 100, so 10 whole shares
    // are bought and counted as 20 adjusted ones. Without a split the same amount buys 21.
    q = f > 0 && std::fabs(f - 1) > 1e-9 ? std::floor(optionSizedAmount(amount) / (p * f)) * f
                                         : std::floor(optionSizedAmount(amount) / p);
  }
  // A delta is a fraction of the entry price: at 100 with 0.03, a long takes profit at 103 and a
  // short at 97.
  const double tp = isLong ? (1 + takeProfitDelta) * p : (1 - takeProfitDelta) * p;
  // Holding until profit stores a stop of 0 for either side, which still passes the finite check
  // below.
  const double sl = TradingSettingsStore::shared().holdUntilProfit.get()
                        ? 0
                        : (isLong ? (1 - stopLossDelta) * p : (1 + stopLossDelta) * p);
  // A level that is not a number would never close the position.
  if (!priced || !(q > kPresentQuantity) || !std::isfinite(q) || !std::isfinite(tp) || !std::isfinite(sl)) {
    // The quantity stays 0 for unusable input and rounds down to 0 when the amount buys less than
    // one share, so both cases end here.
    refundCardStake();
    logSkippedEntry(isLong ? "long" : "short", p, amount, t);
    return;
  }
  announceScaleIn(amount);
  // Repeated calls with the same t build the same key, which is how recordPosition recognises a
  // second entry on one candle.
  const std::string key = simulatedPositionKey(t);
  if (!recordPosition(isLong, key, p, q, tp, sl, t)) {
    // The pattern holds a position of this candle already: one entry, one stake.
    refundCardStake();
    gatedPrint("⚠️ Position already open — not entered twice: " + key);
    return;
  }
  // The position holds the stake from here on; it is settled at the close.
  debitedStake_.reset();
  // Both fields must be set before the entry is logged, because logEntry takes capitalPerTrade out
  // of the capital and computes the fee from it.
  positionSize = q;
  capitalPerTrade = p * q;
  // The registered amount is the notional divided by the sizing factor, the same formula
  // positionCapital applies when the position closes.
  registerBacktestPosition(key, t, p * q / optionSizingFactor());
  if (p * q > 0) writeBacktestRegistryEntry(isLong, t, p, q);
  if (isLong) {
    logLongEntry(t, true);
  } else {
    logShortEntry(t, true, key);
  }
  stampLastCardEntry(t);
}

// The key list decides whether a position exists, so it is checked before any map is written. A
// duplicate returns false and leaves the first entry's price, quantity and levels as they were.
bool TradeManager::recordPosition(bool isLong, const std::string& key, double entry, double quantity,
                                  double takeProfit, double stopLoss, std::optional<Date> entryTime) {
  auto& keys = positionKeys(isLong);
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
  keys.push_back(key);
  entryPrices(isLong)[key] = entry;
  quantities(isLong)[key] = quantity;
  takeProfitPrices(isLong)[key] = takeProfit;
  stopLossPrices(isLong)[key] = stopLoss;
  entryTimes(isLong)[key] = entryTime;
  recordEntryVolatility(key);
  return true;
}

// The epoch value is cut to a whole number, so two entries of one card and pattern within the same
// unit collide on purpose: 1700000000.2 and 1700000000.9 give one key.
std::string TradeManager::simulatedPositionKey(Date entryTime) const {
  const std::string card = backtestCardId ? *backtestCardId : tradingCardKey(assetSymbol, granularity);
  return "sim_" + card + "_" + std::to_string(rawValue(pattern)) + "_" +
         std::to_string(static_cast<int64_t>(entryTime.epoch()));
}

void TradeManager::logSkippedEntry(const std::string& side, double entry, double amount, Date entryTime) {
  const double f = SplitWatch::shared().splitFactorAfter(assetSymbol, entryTime);
  const std::string note =
      std::fabs(f - 1) > 1e-9 ? fmt::format(" (real ${:.2f} before later splits)", f * entry) : std::string();
  // Converting an infinite or NaN amount to an integer is undefined in C++, so such a value is
  // printed as a double.
  const std::string whole =
      std::isfinite(amount) ? std::to_string(static_cast<int64_t>(amount)) : swiftDouble(amount);
  gatedPrint("⚠️ Skip " + side + " " + assetSymbol + ": 1 share at $" + fmt::format("{:.2f}", entry) +
             note + " exceeds $" + whole + " notional");
}

void TradeManager::closeSimulatedLong(const std::string& key, const Candlestick& candle) {
  closeSimulated(true, key, candle);
}

void TradeManager::closeSimulatedShort(const std::string& key, const Candlestick& candle) {
  closeSimulated(false, key, candle);
}

// Tests one candle against one position. Without an entry price, a take-profit level or an entry
// time it does nothing, while a missing stop is simply left unset in the inputs.
void TradeManager::closeSimulated(bool isLong, const std::string& key, const Candlestick& candle) {
  const auto& entries = entryPrices(isLong);
  const auto entry = entries.find(key);
  if (entry == entries.end() || !entry->second) return;
  const auto& tps = takeProfitPrices(isLong);
  const auto tp = tps.find(key);
  if (tp == tps.end()) return;
  const auto& times = entryTimes(isLong);
  const auto entryTime = times.find(key);
  if (entryTime == times.end() || !entryTime->second) return;
  const auto& sls = stopLossPrices(isLong);
  const auto sl = sls.find(key);

  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  SimulatedExitInputs in;
  in.isLong = isLong;
  in.takeProfit = tp->second;
  if (sl != sls.end()) in.stopLoss = sl->second;
  in.entryTime = *entryTime->second;
  in.granularityMinutes = cachedGranularityMinutes();
  in.holdUntilProfit = settings.holdUntilProfit.get();
  in.timeBasedExitEnabled = settings.timeBasedExitEnabled.get();
  in.timeExitCandles = settings.timeExitCandles.get();
  // Expiry applies to options only, so share positions pass 0 months.
  in.holdExpiryMonths = isOptionsModeEnabled() ? settings.holdExpiryMonths.get() : 0;
  in.minimumHoldEnd = minimumHoldEndDate(settings.minimumHold.get(), in.entryTime);
  in.minimumHoldAllowsTakeProfit = settings.minimumHoldAllowsTakeProfit.get();

  const SimulatedExitDecision decision = decideSimulatedExit(in, candle);
  switch (decision.kind) {
    case SimulatedExitDecision::Kind::none:
      return;
    case SimulatedExitDecision::Kind::exit:
      // A plain exit brings its own reason and price and skips the option checks that a
      // take-profit has to pass below.
      closeSimulatedAt(isLong, key, candle.timestamp, decision.reason, decision.price);
      return;
    case SimulatedExitDecision::Kind::takeProfit:
      break;
  }
  double price = decision.price;
  if (!isOptionsModeEnabled()) {
    closeSimulatedAt(isLong, key, candle.timestamp, "TP", price);
    return;
  }
  // The option only sells its take-profit once it is in profit; a held take-profit takes the
  // better of its level and the close.
  if (optionTakeProfitDeferred.contains(key)) {
    // A long with its level at 103 and a close of 105 sells at 105; a short with its level at 97
    // and a close of 95 covers at 95.
    price = isLong ? std::max(price, candle.close) : std::min(price, candle.close);
  }
  // A refused take-profit leaves the position open for later candles, unless its holding period
  // has run out, in which case it closes at the candle's close as expired.
  if (optionTakeProfitAllowed(key, isLong, candle.timestamp, price)) {
    closeSimulatedAt(isLong, key, candle.timestamp, "TP", price);
  } else if (isHoldExpiryDue(key, candle.timestamp, isLong)) {
    closeSimulatedAt(isLong, key, candle.timestamp, "EXPIRED", candle.close);
  }
}

void TradeManager::closeSimulatedAt(bool isLong, const std::string& key, Date time, const std::string& reason,
                                    double price) {
  if (!std::isfinite(price)) return;
  // The capital has to be read first, since completeClose erases the entry price and quantity it
  // is computed from.
  const double amount = positionCapital(key, isLong);
  closeBacktestPosition(key, time, amount);
  // The flags mean maker fee, broker fill, expired or not, and confirmed. The entry time is erased
  // only afterwards because completeClose still reads it for the option's remaining days and the
  // trade record.
  completeClose(isLong, key, true, time, true, reason == "EXPIRED", true, price);
  entryTimes(isLong).erase(key);
  stopLossPrices(isLong).erase(key);
  if (!consoleSilent()) {
    gatedPrint((isLong ? "🧪 Sim LONG closed (" : "🧪 Sim SHORT closed (") + reason + ") @ " +
               swiftDouble(price));
  }
}

// Holding until profit switches the time exit off altogether, and a minimum hold postpones it; a
// candle exactly at the end of the hold may already exit.
bool TradeManager::isTimeExitDue(const std::string& key, Date time, bool isLong) const {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  if (!settings.timeBasedExitEnabled.get() || settings.holdUntilProfit.get()) return false;
  const auto& times = entryTimes(isLong);
  const auto entry = times.find(key);
  if (entry == times.end() || !entry->second) return false;
  const auto holdEnd = minimumHoldEndDate(settings.minimumHold.get(), *entry->second);
  if (holdEnd && time < *holdEnd) return false;
  return timeExitReached(*entry->second, time, cachedGranularityMinutes(), settings.timeExitCandles.get());
}

bool TradeManager::isHoldExpiryDue(const std::string& key, Date time, bool isLong) const {
  const auto& times = entryTimes(isLong);
  const auto entry = times.find(key);
  if (entry == times.end() || !entry->second) return false;
  if (!isOptionsModeEnabled()) return false;
  return holdExpired(*entry->second, time, TradingSettingsStore::shared().holdExpiryMonths.get());
}

// Closes whatever is still open on both sides at one price. The expired reason is more than a
// label: completeClose then values the option without remaining time and counts a loss.
void TradeManager::flattenSimulatedPositions(Date time, double price) {
  if (!isBacktestMode || !std::isfinite(price)) return;
  for (bool isLong : {true, false}) {
    // Each close removes its key from positionKeys, so the loop walks a copy. The copy also keeps
    // the key reference valid for the erasures after completeClose.
    const std::vector<std::string> keys = positionKeys(isLong);
    for (const std::string& key : keys) {
      closeSimulatedAt(isLong, key, time, isHoldExpiryDue(key, time, isLong) ? "EXPIRED" : "EOD", price);
    }
  }
}

// Sums the unrealised result of both sides without fees. With 10 shares entered at 100 and a mark
// of 103, a long adds 30 and a short subtracts 30; options are valued by optionPositionValue
// instead.
double TradeManager::openPositionsValue(Date time, double mark) const {
  // A mark that is not a number values nothing.
  if (!std::isfinite(mark)) return 0;
  const bool options = isOptionsModeEnabled();
  double total = 0;
  for (bool isLong : {true, false}) {
    for (const std::string& key : positionKeys(isLong)) {
      const auto e = entryPrice(key, isLong);
      if (!e) continue;
      const double q = positionQuantity(key, isLong, *e);
      if (!(q > kPresentQuantity)) continue;
      if (options) {
        total += optionPositionValue(key, isLong, time, *e, q, mark);
      } else {
        total += isLong ? (mark - *e) * q : (*e - mark) * q;
      }
    }
  }
  return total;
}

// A missing entry counts as price 0 and so yields 0. An entry at 50 with 20 shares and a sizing
// factor of 2 ties up 500.
double TradeManager::positionCapital(const std::string& key, bool isLong) const {
  const double e = entryPrice(key, isLong).value_or(0);
  const double q = positionQuantity(key, isLong, e);
  if (!(q > kPresentQuantity)) return 0;
  return e * q / optionSizingFactor();
}

// Takes over a position without booking an entry, so capital, fees and trade counts stay
// unchanged. It refuses less than one share, unusable costs, and a side that already holds a
// position.
bool TradeManager::adoptWorkingExposure(const WorkingExposure& exposure) {
  if (!(exposure.qty >= 1) || !(exposure.avgCost > 0) || !std::isfinite(exposure.qty) ||
      !std::isfinite(exposure.avgCost)) {
    return false;
  }
  // completeClose parses this key back into the three order ids to tell the executor which bracket
  // has closed.
  const std::string key = makeBracketKey(exposure.parentId, exposure.tpId, exposure.slId);
  const bool isLong = !exposure.isShort();
  auto& keys = positionKeys(isLong);
  if (!keys.empty()) return false;
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  keys.push_back(key);
  entryPrices(isLong)[key] = exposure.avgCost;
  quantities(isLong)[key] = exposure.qty;
  const bool reportedTakeProfit =
      exposure.tpPrice && *exposure.tpPrice > 0 && std::isfinite(*exposure.tpPrice);
  // Without a usable reported level, each point of the base setting is worth 0.3 percent: a base
  // of 10 at an average cost of 100 gives 103 for a long and 97 for a short.
  takeProfitPrices(isLong)[key] = reportedTakeProfit ? *exposure.tpPrice
                                  : isLong
                                      ? (1 + settings.longTakeProfitBase.get() * 0.003) * exposure.avgCost
                                      : (1 - settings.shortTakeProfitBase.get() * 0.003) * exposure.avgCost;
  // Holding periods of an adopted position are measured from the moment of adoption.
  entryTimes(isLong)[key] = now();
  positionSize = exposure.qty;
  capitalPerTrade = exposure.avgCost * exposure.qty;
  if (isBacktestMode) return true;
  writeOpenPositionsArray(isLong);
  persistOpenPositions();
  return true;
}

}  // namespace brevants
