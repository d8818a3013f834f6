#pragma once

// Hand-made candle series for the trade-flow tests. Every series is on 5-minute candles from
// Monday 2026-01-05 09:30 New York time (14:30 UTC), inside market hours and the default entry
// window.

#include <vector>

#include "platform/Date.h"
#include "signals/Candlestick.h"

namespace brevants::testing {

inline constexpr double kFiveMinutes = 300;
// Monday 2026-01-05 09:30 New York.
inline const Date kSessionOpen = Date::fromEpoch(1767623400.0);

// 39 trend candles falling (long) or rising (short) half a dollar each from 100, then the two
// last trend candles and three small reversal candles of pattern `five`: RSI(10) and the
// Stochastic end deep oversold (long) or overbought (short). The three newest candles carry twice
// the volume of the rest, so the volume filter passes. The signal candle is the last one; its
// close is the entry price.
inline std::vector<Candlestick> fiveSignalSeries(bool isLong, Date start = kSessionOpen) {
  std::vector<Candlestick> out;
  const double step = isLong ? -0.5 : 0.5;
  double price = 100;
  for (int i = 0; i < 39; ++i) {
    const double open = price;
    const double close = price + step;
    out.emplace_back(open, std::max(open, close) + 0.1, std::min(open, close) - 0.1, close,
                     start.adding(kFiveMinutes * i), 1000);
    price = close;
  }
  for (int i = 39; i < 42; ++i) {
    const double open = price;
    const double close = price - step / 10;  // a small candle of the other colour
    out.emplace_back(open, std::max(open, close) + 0.01, std::min(open, close) - 0.01, close,
                     start.adding(kFiveMinutes * i), 2000);
    price = close;
  }
  return out;
}

// A flat series of doji-free alternating candles around 100 that no pro pattern and no indicator
// confirmation can turn into an entry.
inline std::vector<Candlestick> quietSeries(int count, Date start = kSessionOpen) {
  std::vector<Candlestick> out;
  for (int i = 0; i < count; ++i) {
    const bool up = i % 2 == 0;
    const double open = up ? 100 : 100.2;
    const double close = up ? 100.2 : 100;
    out.emplace_back(open, 100.3, 99.9, close, start.adding(kFiveMinutes * i), 1000);
  }
  return out;
}

// The series with one more candle, five minutes after its last one (or at `at`).
inline std::vector<Candlestick> withCandle(std::vector<Candlestick> series, double open, double high,
                                           double low, double close, std::optional<Date> at = std::nullopt) {
  const Date time = at.value_or(series.back().timestamp.adding(kFiveMinutes));
  series.emplace_back(open, high, low, close, time, 1000);
  return series;
}

}  // namespace brevants::testing
