/*
 * Builds the trade events, candles and New York times that the run log tests feed to the code
 * under test. opened and closed both go through activity, which sets the 15m granularity and the
 * hammer pattern, so a position key meant to match such an event must be built from those same
 * values.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backtest/BacktestSummary.h"
#include "backtest/runlog/BacktestRunLog.h"
#include "platform/Calendar.h"
#include "signals/Candlestick.h"
#include "trading/TradeActivityEvent.h"

namespace brevants::testing {

inline Date nyTime(int y, int m, int d, int h, int min = 0) {
  return TimeZone::newYork().date(y, m, d, h, min);
}

inline TradeActivityEvent activity(TradeActivityEvent::Kind kind, Date time, std::string side,
                                   std::optional<double> profit = std::nullopt,
                                   std::optional<Date> entryTime = std::nullopt,
                                   std::string symbol = "AAPL") {
  TradeActivityEvent e;
  e.kind = kind;
  e.time = time;
  e.symbol = std::move(symbol);
  e.granularity = "15m";
  e.pattern = Pattern::hammer;
  e.side = std::move(side);
  e.profit = profit;
  // A missing profit counts as 0, and 0 is not above 0, so neither an opened event nor a
  // break-even close is a win.
  e.isWin = profit.value_or(0) > 0;
  e.entryTime = entryTime;
  return e;
}

inline TradeActivityEvent opened(Date time, std::string side, std::string symbol = "AAPL") {
  return activity(TradeActivityEvent::Kind::opened, time, std::move(side), std::nullopt, std::nullopt,
                  std::move(symbol));
}

inline TradeActivityEvent closed(Date time, Date entry, std::string side, double profit,
                                 std::string symbol = "AAPL") {
  return activity(TradeActivityEvent::Kind::closed, time, std::move(side), profit, entry, std::move(symbol));
}

// A candle at a New York hour with its close.
inline Candlestick candleAt(Date time, double close) {
  // All four prices are the close, so the high and low add no extreme of their own.
  return Candlestick(close, close, close, close, time, 1000);
}

}  // namespace brevants::testing
