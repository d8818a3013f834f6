#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Date.h"
#include "signals/Candlestick.h"
#include "signals/Pattern.h"

namespace brevants {

// The rules of the trade flow that need no trade manager. All read the shared settings store at
// the moment of use and are callable from any thread.

// RSI period of the confirmation: 2 × the candle count for a pro pattern, 14 for a traditional one.
int64_t confirmationRSIPeriod(Pattern pattern);

// The volume filter: the newest three volumes against the twenty before them.
bool passesVolumeFilter(std::span<const Candlestick> candles);

// The cap on deployed capital for an entry at `at` when `deployed` is deployed; none when no cap
// applies. During a card replay the compounding state decides, otherwise the live cap.
std::optional<double> capitalCapInForce(double deployed, std::optional<Date> at);
// Whether adding `amount` to `deployed` would pass the cap in force (strictly greater).
bool wouldExceedCapitalCap(std::optional<Date> at, double deployed, double amount);

// A price the broker reported, when it is a number.
std::optional<double> usableFillPrice(std::optional<double> price);

// "12" for a whole count of at least one share, "0.5000" and "12.2500" otherwise.
std::string formatShareQuantity(double quantity);
// A date as the console prints one: "2024-01-02 15:30:00 +0000".
std::string consoleDateText(Date date);
// 🟢 / 🔴 / 🔵 for each of the newest `count` candles, oldest first, one space apart.
std::string candleMarkerLine(std::span<const Candlestick> candles, int64_t count);

// The exit a simulated position takes on one candle, before the options hold has its say.
struct SimulatedExitInputs {
  bool isLong = true;
  double takeProfit = 0;
  std::optional<double> stopLoss;  // absent: no stop-loss test (adopted positions)
  Date entryTime;
  // The settings, read once per test in the order the rule reads them.
  bool holdUntilProfit = false;
  bool timeBasedExitEnabled = false;
  int64_t timeExitCandles = 0;
  int64_t holdExpiryMonths = 0;  // 0 outside the backtesting edition
  std::optional<Date> minimumHoldEnd;
  bool minimumHoldAllowsTakeProfit = false;
  int64_t granularityMinutes = 5;
};

struct SimulatedExitDecision {
  enum class Kind { none, takeProfit, exit };
  Kind kind = Kind::none;
  // takeProfit: the price the take-profit would fill at (the options hold may still wait).
  // exit: the reason ("SL", "TIME", "EXPIRED") and its price.
  std::string reason;
  double price = 0;
};

// Minimum hold → hold until profit → time exit → price levels (open first, so a gap fills at the
// open), from the candle's open, high, low and close. A candle with a price that is not a finite
// number decides nothing.
SimulatedExitDecision decideSimulatedExit(const SimulatedExitInputs& in, const Candlestick& candle);

// The end of an options-style hold: entry + months calendar months; absent when it cannot be formed.
std::optional<Date> holdExpiryDate(Date entryTime, int64_t months);
// Whether an options-style hold of `months` entered at `entryTime` has ended at `time`.
bool holdExpired(Date entryTime, Date time, int64_t months);
// Whether a position entered at `entryTime` has been open `candles` whole candles of
// `granularityMinutes` at `time`; never for a granularity without minutes.
bool timeExitReached(Date entryTime, Date time, int64_t granularityMinutes, int64_t candles);

}  // namespace brevants
