/*
 * Replays one pattern candle by candle and leaves a list of trades and running totals that can be
 * compared. The caller hands processCandle the history ending at the current candle, once per
 * candle and in time order. An open position goes through closeSimulated, which picks the exit
 * price, and then close, which books the result. With nothing open, a detected pattern goes
 * through entry, which confirms it, and then open, which sizes and stores it. The keys in longs_
 * and shorts_ refer to positions_, so open and close change both together. Entries require both
 * lists empty, so at most one position exists.
 */
#pragma once

// A plain, step-by-step rendering of the backtest trade flow of one trade manager: body
// statistics, exits of open simulated positions, detection, RSI and Stochastic confirmation, the
// volume and trading-hours gates, the simulated opening and the close accounting. It keeps its
// own maps and recomputes every series in full, exactly as the steps read. The tests and the
// benchmark run it beside the trade manager: both must make the same trades.
//
// Scope: backtest mode during a card replay, stock-sized positions (no options hold), no capital
// limit, no card bankroll, no other trade manager on the card.

#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "marketdata/SplitWatch.h"
#include "platform/Calendar.h"
#include "settings/CalendarMath.h"
#include "settings/MinimumHold.h"
#include "settings/NewYorkClock.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Granularity.h"
#include "signals/Pattern.h"
#include "signals/PatternDispatch.h"
#include "signals/TradingLogic.h"

namespace brevants::testing {

// One opening or closing of a trade, as the trade-date ledger keeps it, with the close's profit.
struct PlainTradeRecord {
  bool opening = false;
  Date time;
  bool win = false;
  // Set only on a closing, like profit; an opening leaves both empty and win false.
  std::optional<Date> entryTime;
  std::string side;
  // Net of the closing fee only; the opening fee goes straight into the totals. The defaulted
  // comparison is exact, so even reordering floating-point steps can make two records differ.
  std::optional<double> profit;
  bool operator==(const PlainTradeRecord&) const = default;
};

class PlainTradeReplay {
 public:
  PlainTradeReplay(std::string symbol, std::string granularity, Pattern pattern)
      : symbol_(std::move(symbol)), granularity_(std::move(granularity)), pattern_(pattern) {}

  std::vector<PlainTradeRecord> records;
  double totalProfit = 0;
  double totalFees = 0;
  // An entry takes its full amount and fee from here and the close returns them with the result.
  // No balance check exists: a $1,000 entry with a 0.20 fee takes 888 to -112.20.
  double capital = 888;
  int64_t totalTrades = 0;
  int64_t wins = 0;
  int64_t losses = 0;
  int64_t candlesRead = 0;
  double totalDelta = 0;

  // The span must not be empty, since back() is read before the size check. entriesBlocked holds
  // back new positions only; exits still run.
  void processCandle(std::span<const Candlestick> candles, bool entriesBlocked) {
    const TradingSettingsStore& s = TradingSettingsStore::shared();
    const Candlestick& candle = candles.back();
    candlesRead += 1;
    // Added before the length check, so the first 39 candles count too. An open of zero is skipped
    // because it is the divisor.
    if (candle.open > 0) totalDelta += std::fabs(candle.close - candle.open) / candle.open;
    if (candles.size() < 40) return;

    if (!longs_.empty()) {
      // The loop runs over a copy because close erases from longs_ while it still uses the key
      // passed by reference.
      const auto keys = longs_;
      for (const auto& key : keys) closeSimulated(key, candle, true);
    } else if (shorts_.empty() && !entriesBlocked && pattern_ != Pattern::testerSmoke &&
               checkForBullishPattern(bull_, candles, pattern_)) {
      // A trading-hours refusal of a long ends the candle, so no bearish pattern is looked for.
      // The other refusals return true and let the short check run.
      if (!entry(candles, true)) return;
    }

    // Also reached after a long was closed above, so a short can open on the candle that ended the
    // long. The return inside keeps a new short from being tested for exit on its own entry
    // candle.
    if (s.allowShorts.get() && shorts_.empty() && longs_.empty() && !entriesBlocked) {
      if (checkForBearishPattern(bear_, candles, pattern_)) entry(candles, false);
      return;
    }
    const auto keys = shorts_;
    for (const auto& key : keys) closeSimulated(key, candle, false);
  }

 private:
  // The target and stop are prices fixed at opening, so later changes to the base settings do not
  // move them. A stop of zero or less means no stop.
  struct Position {
    double entry = 0;
    double qty = 0;
    double tp = 0;
    double sl = 0;
    Date entryTime;
  };

  // Raw values 5 to 21 double into the period, so 7 gives 14 and 10 gives 20; a value outside that
  // range, such as 101, gets 14.
  static int64_t rsiPeriod(Pattern p) {
    const int64_t raw = rawValue(p);
    return raw >= 5 && raw <= 21 ? 2 * raw : 14;
  }
  // Compares the mean of the newest 3 volumes with the mean of the 20 before them. With a baseline
  // of 1000 and a multiplier of 1.5, volumes 1000, 1000 and 4000 average 2000 and pass; exactly
  // 1500 would not.
  static bool volumeOK(std::span<const Candlestick> candles) {
    const TradingSettingsStore& s = TradingSettingsStore::shared();
    if (!s.volumeFilterEnabled.get()) return true;
    if (candles.size() < 23) return false;
    std::vector<Candlestick> last(candles.end() - 23, candles.end());
    double sma = 0;
    for (int i = 0; i < 20; ++i) sma += last[i].volume;
    sma /= 20;
    double recent = 0;
    for (int i = 20; i < 23; ++i) recent += last[i].volume;
    recent /= 3;
    if (!(sma > 0)) return false;
    return recent > sma * s.volumeMultiplier.get();
  }

  // The timestamp is the candle's start, so the market is judged at its end: a 5-minute candle
  // stamped 10:00 is judged at 10:05. That check holds even with the hours filter off; with it on,
  // both start and end must lie in the window.
  bool tradingHoursOK(Date candleTime) const {
    const TradingSettingsStore& s = TradingSettingsStore::shared();
    const Date reference = candleTime.adding(static_cast<double>(granularityMinutes(granularity_)) * 60);
    if (!isUSMarketOpen(reference)) return false;
    if (!s.tradingHoursEnabled.get()) return true;
    return isWithinEntryWindow(candleTime, s.tradingHoursStartMinutes.get(),
                               s.tradingHoursEndMinutes.get()) &&
           isWithinEntryWindow(reference, s.tradingHoursStartMinutes.get(), s.tradingHoursEndMinutes.get());
  }

  // Returns false when the call ends here (the trading-hours refusal).
  bool entry(std::span<const Candlestick> candles, bool isLong) {
    const TradingSettingsStore& s = TradingSettingsStore::shared();
    const Candlestick& candle = candles.back();
    std::vector<double> closes;
    for (std::size_t i = candles.size() >= 40 ? candles.size() - 40 : 0; i < candles.size(); ++i)
      closes.push_back(candles[i].close);
    const auto rsi = TradingLogic::calculateRSI(rsiPeriod(pattern_), closes);
    const auto sto = TradingLogic::calculateStochastic(candles, 14, 3, 3);
    if (rsi.empty() || sto.empty()) return true;
    const double r = rsi.back(), k = sto.back().percentK, d = sto.back().percentD;
    // All comparisons are strict. With a down offset of 5, a long needs an RSI below 30, and
    // exactly 30 is refused.
    const bool confirmed =
        isLong ? r < s.rsiDownOffset.get() + 25 && k < s.stoDownOffset.get() + 15 &&
                     d < s.stoDownOffset.get() + 15
               : r > s.rsiUpOffset.get() + 75 && k > s.stoUpOffset.get() + 85 && d > s.stoUpOffset.get() + 85;
    if (!confirmed) return true;
    if (!volumeOK(candles)) return true;
    if (!tradingHoursOK(candle.timestamp)) return false;
    const int64_t n = patternCandleCount(pattern_);
    double sum = 0;
    int64_t used = 0;
    // The pattern's candle count must not exceed the history, or the unsigned subtraction wraps
    // around.
    for (std::size_t i = candles.size() - static_cast<std::size_t>(n); i < candles.size(); ++i) {
      if (!(candles[i].open > 0)) continue;
      ++used;
      sum += std::fabs(candles[i].open - candles[i].close) / candles[i].open;
    }
    // Bodies of 0.2% and 0.4% average 0.003. A target base of 32 then gives 0.096 and a stop base
    // of 13 gives 0.039, so a long at 100 gets 109.60 and 96.10.
    const double average = used > 0 ? sum / static_cast<double>(used) : 0;
    // Must be set before open, which takes the entry time, the key and the split lookup from it.
    lastTradedTime_ = candle.timestamp;
    const double tpDelta = (isLong ? s.longTakeProfitBase.get() : s.shortTakeProfitBase.get()) * average;
    const double slDelta = (isLong ? s.longStopLossBase.get() : s.shortStopLossBase.get()) * average;
    open(candle.close, tpDelta, slDelta, isLong);
    records.push_back({true, candle.timestamp, false, std::nullopt, isLong ? "long" : "short", std::nullopt});
    return true;
  }

  void open(double p, double tpDelta, double slDelta, bool isLong) {
    const TradingSettingsStore& s = TradingSettingsStore::shared();
    const double a = effectiveTradeNotionalUSD() * scaleInMultiplier(0);
    const Date t = lastTradedTime_;
    double q = 0;
    if (p > 0 && a > 0) {
      const double f = SplitWatch::shared().splitFactorAfter(symbol_, t);
      // Whole shares are counted at the price before the later split. For $1,000, a price of 50
      // and a factor of 3, that is floor(1000 / 150) = 6 shares, kept as 18 adjusted ones, where
      // plain rounding would give 20.
      q = f > 0 && std::fabs(f - 1) > 1e-9 ? std::floor(a / (p * f)) * f : std::floor(a / p);
    }
    if (!(p > 0) || !(a > 0) || q <= 1e-9 || !std::isfinite(p)) return;
    const std::string key = "sim_" + symbol_ + "_" + granularity_ + "_" + std::to_string(rawValue(pattern_)) +
                            "_" + std::to_string(static_cast<int64_t>(t.epoch()));
    Position pos;
    pos.entry = p;
    pos.qty = q;
    pos.tp = isLong ? (1 + tpDelta) * p : (1 - tpDelta) * p;
    pos.sl = s.holdUntilProfit.get() ? 0 : (isLong ? (1 - slDelta) * p : (1 + slDelta) * p);
    pos.entryTime = t;
    (isLong ? longs_ : shorts_).push_back(key);
    positions_[key] = pos;
    const double amount = p * q;
    capital -= amount;
    const double fee = 0.0002 * amount;
    capital -= fee;
    totalFees += fee;
    totalProfit -= fee;
  }

  void closeSimulated(const std::string& key, const Candlestick& candle, bool isLong) {
    const TradingSettingsStore& s = TradingSettingsStore::shared();
    auto it = positions_.find(key);
    if (it == positions_.end()) return;
    const Position pos = it->second;
    const double o = candle.open, h = candle.high, l = candle.low, c = candle.close;
    const Date ts = candle.timestamp;
    const int64_t m = granularityMinutes(granularity_);
    const bool hup = s.holdUntilProfit.get();
    const bool timeExit = s.timeBasedExitEnabled.get();
    const int64_t timeCandles = s.timeExitCandles.get();
    const auto holdEnd = minimumHoldEndDate(s.minimumHold.get(), pos.entryTime);
    const bool allowTP = s.minimumHoldAllowsTakeProfit.get();
    const bool hitTP = isLong ? h >= pos.tp : l <= pos.tp;
    const double tpPrice = isLong ? std::max(pos.tp, o) : std::min(pos.tp, o);

    // During the minimum hold neither the stop nor the time exit applies; only the target can
    // close, and only if the setting allows it. A candle stamped exactly at the hold's end is past
    // it.
    if (holdEnd && ts < *holdEnd) {
      if (allowTP && hitTP) close(key, isLong, ts, tpPrice);
      return;
    }
    if (hup) {
      if (hitTP) close(key, isLong, ts, tpPrice);
      return;
    }
    if (timeExit && m > 0) {
      // Counts whole candle lengths since entry: entered at 10:00 on 5 minutes with a limit of 3,
      // the candle stamped 10:15 closes at its close price, before target or stop is looked at.
      const double k = std::floor((ts.epoch() - pos.entryTime.epoch()) / static_cast<double>(m * 60));
      if (k >= static_cast<double>(timeCandles)) return close(key, isLong, ts, c);
    }
    if (isLong) {
      // The order decides the price. A gap past the target or stop fills at the open; within the
      // candle the stop is tested before the target, so a candle touching both counts as stopped.
      if (o >= pos.tp) return close(key, isLong, ts, tpPrice);
      if (pos.sl > 0 && pos.sl >= o) return close(key, isLong, ts, o);
      if (pos.sl > 0 && pos.sl >= l) return close(key, isLong, ts, pos.sl);
      if (h >= pos.tp) return close(key, isLong, ts, tpPrice);
    } else {
      if (o <= pos.tp) return close(key, isLong, ts, tpPrice);
      if (pos.sl > 0 && o >= pos.sl) return close(key, isLong, ts, o);
      if (pos.sl > 0 && h >= pos.sl) return close(key, isLong, ts, pos.sl);
      if (l <= pos.tp) return close(key, isLong, ts, tpPrice);
    }
  }

  void close(const std::string& key, bool isLong, Date ts, double x) {
    // Copied because the entry time is still needed for the record after the map entry is erased.
    const Position pos = positions_[key];
    const double amount = pos.entry * pos.qty;
    const double fee = 0.0002 * amount;
    // The fee is based on the entry amount, not the exit. Buying 10 at 100 and selling at 110
    // gives 100 - 0.20 = 99.80, while an exit at the entry price is a loss of 0.20.
    const double r = (isLong ? (x - pos.entry) : (pos.entry - x)) * pos.qty - fee;
    const bool win = r >= 0;
    totalFees += fee;
    totalProfit += r;
    capital += amount + r;
    auto& side = isLong ? longs_ : shorts_;
    std::erase(side, key);
    totalTrades += 1;
    (win ? wins : losses) += 1;
    positions_.erase(key);
    records.push_back({false, ts, win, pos.entryTime, isLong ? "long" : "short", r});
  }

  std::string symbol_;
  std::string granularity_;
  Pattern pattern_;
  TradingLogic bull_;
  TradingLogic bear_;
  Date lastTradedTime_;
  std::vector<std::string> longs_;
  std::vector<std::string> shorts_;
  std::map<std::string, Position> positions_;
};

}  // namespace brevants::testing
