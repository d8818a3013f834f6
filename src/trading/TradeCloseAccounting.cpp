// The two accounting steps of every trade, simulated or at the broker: the entry log with its fee,
// and the close accounting (valuation, capital, fees, counters, per-key cleanup, announcements,
// trade date, statistics, and the executor's notice).

#include <cmath>

#include <fmt/format.h>

#include "platform/Console.h"
#include "platform/Format.h"
#include "settings/Money.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "trading/TradeFlowOutlets.h"
#include "trading/TradeManager.h"
#include "trading/TradingStats.h"

namespace brevants {

namespace {

// Fractions of the traded amount: on 10,000 the maker rate charges 2 and the taker rate 6.
constexpr double kMakerRate = 0.0002;
constexpr double kTakerRate = 0.0006;

// Shares and options fill this in different ways; the bookkeeping after the valuation is then the
// same for both.
struct CloseValuation {
  double fee = 0;
  double profit = 0;
  bool win = false;
  std::string line;  // the console line; empty while the console is silent
};

// A long is modelled as a call and a short as a put, so in both cases the option gains when the
// position's direction is right.
double optionPrice(bool isLong, double spot, double strike, double years, double volatility) {
  return isLong ? blackScholesCall(spot, strike, years, volatility)
                : blackScholesPut(spot, strike, years, volatility);
}

}  // namespace

void TradeManager::completeCloseTrade(const std::string& key, bool maker, Date closedAt, bool brokerFill,
                                      bool expired, bool confirmed, double exitPrice) {
  completeClose(true, key, maker, closedAt, brokerFill, expired, confirmed, exitPrice);
}

void TradeManager::completeCloseShortTrade(const std::string& key, bool maker, Date closedAt, bool brokerFill,
                                           bool expired, bool confirmed, double exitPrice) {
  completeClose(false, key, maker, closedAt, brokerFill, expired, confirmed, exitPrice);
}

// Values the position first, then books the result, and only then erases the entry. A second call
// for the same key finds no entry price and returns, so a close is not booked twice.
void TradeManager::completeClose(bool isLong, const std::string& key, bool maker, Date closedAt,
                                 bool brokerFill, bool expired, bool confirmed, double x) {
  const auto entry = entryPrice(key, isLong);
  if (!entry) {
    gatedPrint(std::string(isLong ? "❌ completeCloseTrade skipped — no entry for "
                                  : "❌ completeCloseShortTrade skipped — no entry for ") +
               key + " (Account Refresh / detached settle needs parent avg from IBKR check)");
    return;
  }
  // An exit price that is not a number never closes a position.
  if (!std::isfinite(x)) {
    gatedPrint("❌ Close of " + key + " skipped — exit price is not a number");
    return;
  }
  const double e = *entry;
  const double q = positionQuantity(key, isLong, e);
  if (!(q > kPresentQuantity)) return;
  const double f = optionSizingFactor();
  const bool options = isOptionsModeEnabled();
  const auto& times = entryTimes(isLong);
  const auto entryTimeIt = times.find(key);
  const std::optional<Date> entryTime = entryTimeIt == times.end() ? std::nullopt : entryTimeIt->second;
  const double amount = e * q;
  // The stake is the money actually put into the option, the notional divided by the sizing
  // factor; share profits use the full amount instead.
  const double stake = amount / f;
  const char* fillText = brokerFill ? "true" : "false";

  CloseValuation v;
  if (!options) {
    // A long of 10 shares from 100 to 103 at the maker rate pays 0.20 on an amount of 1,000 and
    // earns 29.80. The fee is based on the entry amount, not the exit.
    v.fee = (maker ? kMakerRate : kTakerRate) * amount;
    v.profit = (isLong ? x - e : e - x) * q - v.fee;
    v.win = v.profit >= 0;
    if (!consoleSilent()) {
      v.line = "💰 Profit: " + swiftDouble(v.profit) + " | Fees: " + swiftDouble(v.fee) + " | entry " +
               swiftDouble(e) + " exit " + swiftDouble(x) + " qty " + swiftDouble(q) +
               " ibkrFill=" + fillText;
    }
  } else {
    optionTakeProfitDeferred.erase(key);
    double sigma;
    // The volatility recorded at entry is preferred, so both ends of the trade are priced with the
    // same figure. It is used up here; without one, a current estimate is taken.
    if (auto recorded = entryVolatilitySmart.find(key); recorded != entryVolatilitySmart.end()) {
      sigma = recorded->second;
      entryVolatilitySmart.erase(recorded);
    } else {
      sigma = optionRepricingVolatility(rollingVolatility.annualizedVolatility(), assetSymbol);
    }
    const double tenor = holdExpiryTenorDays(TradingSettingsStore::shared().holdExpiryMonths.get());
    const double elapsed = entryTime ? std::max(0.0, closedAt.secondsSince(*entryTime) / 86'400) : 0;
    // A tenor of 90 days closed after 30 leaves 60. Expiry forces 0, and a position held past its
    // tenor does not go negative.
    const double daysLeft = expired ? 0 : std::max(0.0, tenor - elapsed);
    const bool usableSigma = std::isfinite(sigma) && sigma > 0;
    // The strike is the entry price, so the option is bought at the money with its full tenor.
    const double premium =
        e > 0 && tenor > 0 && usableSigma ? optionPrice(isLong, e, e, tenor / 365, sigma) : 0;
    double value = 0;
    if (e > 0 && x > 0) {
      // With no time left, or no usable volatility, only the intrinsic value counts: a call struck
      // at 100 is worth 8 at 108 and nothing at 95.
      value = daysLeft > 0 && usableSigma ? optionPrice(isLong, x, e, daysLeft / 365, sigma)
                                          : (isLong ? std::max(0.0, x - e) : std::max(0.0, e - x));
    }
    // A stake of 500 at a premium of 5 buys 100 units; the check avoids dividing by a zero
    // premium.
    const double units = premium > 0 ? stake / premium : 0;
    const double worth = value * units;
    // One percent is charged on the stake and another on the proceeds unless these are 0.5 or
    // less. With 100 units bought for 500 and now worth 8 each, the fee is 5 + 8 = 13 and the
    // profit 287.
    v.fee = 0.01 * stake + (worth > 0.5 ? 0.01 * worth : 0);
    v.profit = worth - stake - v.fee;
    // For options the win flag follows expiry, not the sign of the profit.
    v.win = !expired;
    if (!consoleSilent()) {
      v.line = fmt::format(
          "{} {} — BS σ {:.0f}% · option ${:.2f} → ${:.2f}/sh × {:.1f} sh ({:.0f}d left) · value {} − "
          "premium {} − "
          "spread {} | entry {:.4f} exit {:.4f} ibkrFill={}",
          expired ? "📆 EXPIRED" : "💰 Profit", formatSignedDollars(v.profit), sigma * 100, premium, value,
          units, daysLeft, "~" + formatWholeDollars(worth), "~" + formatWholeDollars(stake),
          "~" + formatWholeDollars(v.fee), e, x, fillText);
    }
  }
  const double r = v.profit;

  releaseCardDeployment(stake, r);
  if (!v.line.empty()) gatedPrint(v.line);
  // Replays and unconfirmed closes stay silent; only a confirmed live close sends a message.
  if (confirmed && !isBacktestMode) {
    tradeflow::sendPhoneText(std::string(r >= 0 ? "🟢" : "🔴") + (isLong ? " LONG " : " SHORT ") +
                             assetSymbol + " · " + granularity + " closed\nP/L " + formatSignedDollars(r) +
                             " @ " + fmt::format("${:.2f}", x));
    tradeflow::announceTradeClosed(assetSymbol, r, isLong);
  }

  totalFees += v.fee;
  totalProfit += r;
  // Returns the amount that logEntry took out at entry, plus the result: 1,000 went out and
  // 1,029.80 comes back. The entry fee was charged separately and is not returned.
  capital += amount + r;
  totalVolumeTraded += amount;
  maxLoss = std::min(maxLoss, totalProfit);
  maxProfit = std::max(maxProfit, totalProfit);
  std::erase(positionKeys(isLong), key);

  // Three tallies exist: a replay trusts the win flag, an expired live option is a loss, and other
  // live closes are judged by reportOutcome.
  if (isBacktestMode) {
    totalTrades += 1;
    (v.win ? wins : losses) += 1;
  } else if (options && expired) {
    totalTrades += 1;
    losses += 1;
  } else {
    reportOutcome(isLong, e, x, q, amount);
  }

  summarizeBacktest();
  positionSize = 0;
  if (isLong) {
    tradingLogicBull.hasHitHalfOfTargetProfitLong = false;
  } else {
    tradingLogicBear.hasHitHalfOfTargetProfitShort = false;
  }
  // These go last because the valuation needed them. For simulated closes, closeSimulatedAt drops
  // the entry time and the stop level once this returns.
  entryPrices(isLong).erase(key);
  takeProfitPrices(isLong).erase(key);
  quantities(isLong).erase(key);

  recordTradeDate(false, closedAt, v.win, entryTime, isLong, r);

  if (!isBacktestMode) {
    TradingStats::instance(assetSymbol, granularity).addTrade(r, v.fee);
    tradeflow::refreshLiveSessionTotals();
    // Only keys that parse as a bracket carry order ids; for others the executor is not notified.
    const auto ids = parseBracketKey(key);
    if (ids && orderExecutor())
      orderExecutor()->markBracketClosed(ids->parentId, ids->takeProfitId, ids->stopLossId);
  }
}

// The live win/loss tally. It estimates the result of the closing position itself (its own
// quantity and amount, with a fee on both sides at the taker rate); the close accounting's profit
// stays the figure of record.
void TradeManager::reportOutcome(bool isLong, double e, double x, double quantity, double amount) {
  totalTrades += 1;
  // A long of 10 shares from 100 to 100.10 gains 1.00 but is charged 1.20 here, so it tallies as a
  // loss although the maker-rate accounting shows a profit of 0.80.
  const double estimate = (isLong ? x - e : e - x) * quantity - 2 * kTakerRate * amount;
  const char* sideText = isLong ? "Long" : "Short";
  if (estimate > 0) {
    wins += 1;
    gatedPrint(fmt::format("{} trade was a win. Profit ~ ", sideText) + swiftDouble(estimate));
  } else {
    losses += 1;
    gatedPrint(fmt::format("{} trade was a loss. Loss ~ ", sideText) + swiftDouble(estimate));
  }
  actualSLTPs.push_back(
      fmt::format("{} {:.4f} : {:.4f}", estimate > 0 ? "✅" : "⛔️", stopLoss, takeProfit));
}

void TradeManager::logLongEntry(Date at, bool maker) {
  logEntry(true, at, maker);
}

void TradeManager::logShortEntry(Date at, bool maker, const std::string&) {
  logEntry(false, at, maker);
}

// Relies on capitalPerTrade being set by the caller. An entry of 1,000 at the maker rate lowers
// the capital by 1,000.20 and the total profit by 0.20, so the entry fee is booked before any
// close.
void TradeManager::logEntry(bool isLong, Date at, bool maker) {
  const bool silent = consoleSilent();
  capital -= capitalPerTrade;
  if (!silent) {
    gatedPrint("💰 Remaining Capital: " + swiftDouble(capital));
    gatedPrint((isLong ? "🔹 Entered Trade with: " : "🔹 Entered Short Trade with: ") +
               swiftDouble(capitalPerTrade) + ", Remaining: " + swiftDouble(capital));
  }
  const double fee = (maker ? kMakerRate : kTakerRate) * capitalPerTrade;
  capital -= fee;
  totalFees += fee;
  totalProfit -= fee;
  if (!silent) gatedPrint("💸 Fees Applied: " + swiftDouble(fee) + (maker ? " (Maker)" : " (Taker)"));
  tradeTimestamps.push_back(at);
  (isLong ? bullishTrades : bearishTrades) += 1;
  // The chime and the entry banner belong to live trading, so a replay does not trigger them.
  if (!isBacktestMode) {
    tradeflow::playTradeEntryChime();
    tradeflow::announceTradeEntered(assetSymbol, isLong, granularity);
  }
}

}  // namespace brevants
