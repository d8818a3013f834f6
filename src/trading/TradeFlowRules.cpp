/*
 * Answers what the trade flow asks around an entry or an exit: whether volume is high enough,
 * whether an amount would pass the capital cap, whether a hold has ended, and at what price a
 * simulated position leaves. wouldExceedCapitalCap builds on capitalCapInForce, and
 * decideSimulatedExit on the hold and time tests. The functions keep no state between calls. The
 * exit decision reads no settings itself; its caller passes them in with the position.
 */
#include "trading/TradeFlowRules.h"

#include <cmath>

#include <fmt/format.h>

#include "backtest/BacktestCompoundingState.h"
#include "backtest/DistantDates.h"
#include "platform/Calendar.h"
#include "platform/Console.h"
#include "settings/CalendarMath.h"
#include "settings/TradingSettingsStore.h"

namespace brevants {

int64_t confirmationRSIPeriod(Pattern pattern) {
  return isProPattern(pattern) ? 2 * rawValue(pattern) : 14;
}

bool passesVolumeFilter(std::span<const Candlestick> candles) {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  if (!settings.volumeFilterEnabled.get()) return true;
  // Twenty bars for the average plus the three recent ones; a shorter window fails the filter.
  if (candles.size() < 23) return false;
  const auto last = candles.last(23);
  double smaSum = 0;
  for (std::size_t i = 0; i < 20; ++i) smaSum += last[i].volume;
  double recentSum = 0;
  for (std::size_t i = 20; i < 23; ++i) recentSum += last[i].volume;
  const double sma = smaSum / 20;
  const double recent = recentSum / 3;
  // A zero or NaN average gives nothing to compare with, so the entry is refused.
  if (!(sma > 0)) return false;
  const double multiplier = settings.volumeMultiplier.get();
  // With an average of 1000 and a multiplier of 1.5, a recent average of 1500 fails and 1501
  // passes.
  if (recent > sma * multiplier) return true;
  if (!consoleSilent()) {
    gatedPrint(
        fmt::format("Volume {}-bar avg {:.0f} ≤ SMA{} {:.0f} × {:.2f}", 3, recent, 20, sma, multiplier));
  }
  return false;
}

std::optional<double> capitalCapInForce(double deployed, std::optional<Date> at) {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  if (isReplayingCardBacktestOnThisThread()) {
    if (!settings.capitalLimitEnabled.get()) return std::nullopt;
    if (settings.backtestCompoundingPeriod.get() != BacktestCompoundingPeriod::off) {
      // The distant future stands in for a missing time: the newest compounding step applies.
      return static_cast<double>(
          BacktestCompoundingState::shared().lookUpCapitalLimit(at.value_or(kDistantFuture)));
    }
    return static_cast<double>(settings.capitalLimitUSD.get());
  }
  const auto cap = settings.effectiveLiveCapitalCap(deployed);
  if (!cap) return std::nullopt;
  return static_cast<double>(*cap);
}

bool wouldExceedCapitalCap(std::optional<Date> at, double deployed, double amount) {
  const auto cap = capitalCapInForce(deployed, at);
  // No cap means nothing is exceeded. With 900 deployed under a cap of 1000, an amount of 100
  // still fits and 101 does not.
  return cap && deployed + amount > *cap;
}

std::optional<double> usableFillPrice(std::optional<double> price) {
  if (price && std::isfinite(*price)) return price;
  return std::nullopt;
}

std::string formatShareQuantity(double quantity) {
  const bool whole = std::round(quantity) == quantity;
  // Zero is whole but below one share, so it prints as "0.0000".
  return whole && quantity >= 1 ? fmt::format("{:.0f}", quantity) : fmt::format("{:.4f}", quantity);
}

std::string consoleDateText(Date date) {
  return TimeZone::utc().format(date, "yyyy-MM-dd HH:mm:ss") + " +0000";
}

std::string candleMarkerLine(std::span<const Candlestick> candles, int64_t count) {
  // Clamped at both ends: a negative count becomes 0 and a large one shrinks to the window,
  // because last(n) requires n to be at most the size.
  const std::size_t n =
      std::min<std::size_t>(candles.size(), static_cast<std::size_t>(std::max<int64_t>(count, 0)));
  std::string line;
  for (const Candlestick& c : candles.last(n)) {
    if (!line.empty()) line += ' ';
    line += c.open < c.close ? "🟢" : c.open > c.close ? "🔴" : "🔵";
  }
  return line;
}

std::optional<Date> holdExpiryDate(Date entryTime, int64_t months) {
  // The upper bound also keeps the conversion to int below from losing digits.
  if (months <= 0 || months > 1200) return std::nullopt;
  return addingCalendarMonths(entryTime, static_cast<int>(months), TimeZone::local());
}

bool holdExpired(Date entryTime, Date time, int64_t months) {
  const auto expiry = holdExpiryDate(entryTime, months);
  return expiry && time >= *expiry;
}

bool timeExitReached(Date entryTime, Date time, int64_t granularityMinutes, int64_t candles) {
  if (granularityMinutes <= 0) return false;
  // With 5-minute candles, 899 seconds are 2 whole candles and 900 are 3, so a limit of 3 is
  // reached at 900.
  return std::floor(time.secondsSince(entryTime) / static_cast<double>(granularityMinutes * 60)) >=
         static_cast<double>(candles);
}

namespace {

bool finite(const Candlestick& c) {
  return std::isfinite(c.open) && std::isfinite(c.high) && std::isfinite(c.low) && std::isfinite(c.close);
}

SimulatedExitDecision takeProfitAt(double price) {
  return {SimulatedExitDecision::Kind::takeProfit, "TP", price};
}

SimulatedExitDecision exitAt(const char* reason, double price) {
  return {SimulatedExitDecision::Kind::exit, reason, price};
}

}  // namespace

SimulatedExitDecision decideSimulatedExit(const SimulatedExitInputs& in, const Candlestick& candle) {
  if (!finite(candle)) return {};
  const double o = candle.open, h = candle.high, l = candle.low, c = candle.close;
  const double tp = in.takeProfit;
  const Date ts = candle.timestamp;
  // The take-profit fills at its level, or at the open when the candle opens beyond it.
  const auto takeProfit = [&] { return takeProfitAt(in.isLong ? std::max(tp, o) : std::min(tp, o)); };
  const bool reachesTakeProfit = in.isLong ? h >= tp : l <= tp;

  // Until the minimum hold ends, neither the stop-loss nor the time exit is looked at.
  if (in.minimumHoldEnd && ts < *in.minimumHoldEnd) {
    if (in.minimumHoldAllowsTakeProfit && reachesTakeProfit) return takeProfit();
    return {};
  }
  // Each path in this block returns, so a position held until profit never meets the time exit or
  // the stop-loss below.
  if (in.holdUntilProfit) {
    if (reachesTakeProfit) return takeProfit();
    if (holdExpired(in.entryTime, ts, in.holdExpiryMonths)) return exitAt("EXPIRED", c);
    return {};
  }
  if (in.timeBasedExitEnabled && timeExitReached(in.entryTime, ts, in.granularityMinutes, in.timeExitCandles))
    return exitAt("TIME", c);
  const bool opensBeyondTakeProfit = in.isLong ? o >= tp : o <= tp;
  if (opensBeyondTakeProfit) return takeProfit();
  if (in.stopLoss && *in.stopLoss > 0) {
    const double sl = *in.stopLoss;
    // For a long with a stop of 95, an open of 93 fills at 93, while an open of 97 with a low of
    // 94 fills at 95.
    if (in.isLong ? sl >= o : o >= sl) return exitAt("SL", o);
    if (in.isLong ? sl >= l : h >= sl) return exitAt("SL", sl);
  }
  // Comes after the stop-loss: a candle that touches both levels does not tell which came first,
  // and it counts as the loss.
  if (reachesTakeProfit) return takeProfit();
  return {};
}

}  // namespace brevants
