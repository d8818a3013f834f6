#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "backtest/BacktestPositionRegistry.h"
#include "backtest/runlog/EquityCurve.h"
#include "signals/Candlestick.h"
#include "trading/TradeActivityEvent.h"

namespace brevants {

struct MarkToMarketResult {
  std::vector<EquityCurvePoint> points;
  int64_t pricedPositions = 0;  // positions that could be valued
  int64_t totalPositions = 0;   // opened trades in the input
  double worstOpenLoss = 0;     // 0 or negative
  std::optional<Date> worstOpenLossAt;
};

// The marked curve of a backtest: once per New York trading day, the realized P/L so far plus the
// paper gain or loss of every position still open at the day's last cached price.
namespace BacktestMarkToMarket {

// The last candle of each New York day: (yyyymmdd, its time, its close).
struct DailyMark {
  int32_t dayKey = 0;
  Date time;
  double close = 0;
  bool operator==(const DailyMark&) const = default;
};

// The cached history of a symbol at a granularity over `months` months; absent or empty when none.
using CandleSource = std::function<std::optional<std::vector<Candlestick>>(
    std::string_view symbol, std::string_view granularity, int64_t months)>;

// The granularities tried for daily marks, first found wins.
inline constexpr std::string_view kMarkGranularities[] = {"1h", "30m", "15m", "20m", "10m", "5m", "3m", "1m"};

std::optional<std::vector<DailyMark>> makeDailyMarkDates(std::string_view symbol, int64_t months,
                                                         const CandleSource& candles);
std::optional<MarkToMarketResult> compute(std::span<const TradeActivityEvent> events, int64_t months,
                                          const BacktestPositionRegistry& registry,
                                          const CandleSource& candles);

// The same on the shared registry and the historical candle cache.
std::optional<std::vector<DailyMark>> makeDailyMarkDates(std::string_view symbol, int64_t months);
std::optional<MarkToMarketResult> compute(std::span<const TradeActivityEvent> events, int64_t months);

}  // namespace BacktestMarkToMarket

}  // namespace brevants
