/*
 * Turns trade events into a running profit curve, picks the capital it is measured against, and
 * derives the deepest drawdown and the low point from the two. The risk pass walks the points once
 * in the order given, so they must be in time order, which the builder ensures for closes by
 * sorting them.
 */
#include "backtest/runlog/EquityCurve.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "settings/TradingSettingsStore.h"
#include "trading/CapitalTimelineStore.h"

namespace brevants {

std::vector<EquityCurvePoint> buildEquityCurvePoints(std::span<const TradeActivityEvent> events,
                                                     std::optional<Date> endTime, double unrealizedPnL) {
  std::optional<Date> start;
  std::vector<const TradeActivityEvent*> closes;
  for (const auto& e : events) {
    if (e.kind == TradeActivityEvent::Kind::forgone) continue;
    // The start is the earliest event of a kind other than forgone, so it is never later than the
    // first close and is set whenever closes is not empty.
    if (!start || e.time < *start) start = e.time;
    if (e.kind == TradeActivityEvent::Kind::closed) closes.push_back(&e);
  }
  if (closes.empty()) return {};
  // The sort is stable, so closes with the same time keep the order of the events.
  std::stable_sort(closes.begin(), closes.end(), [](auto* a, auto* b) { return a->time < b->time; });
  std::vector<EquityCurvePoint> points;
  points.reserve(closes.size() + 2);
  points.push_back({RecordId::fresh(), *start, 0, false});
  double cumulative = 0;
  for (const auto* close : closes) {
    // A close without a profit adds 0 but still gets its point.
    cumulative += close->profit.value_or(0);
    points.push_back({RecordId::fresh(), close->time, cumulative, false});
  }
  if (std::abs(unrealizedPnL) > 0.005)
    points.push_back(
        {RecordId::fresh(), endTime.value_or(closes.back()->time), cumulative + unrealizedPnL, true});
  return points;
}

std::optional<EquityCurveCapitalBasis> resolveEquityCurveCapitalBasis(bool capitalLimitEnabled,
                                                                      int64_t capitalLimitUSD,
                                                                      double peakDeployed) {
  if (capitalLimitEnabled) {
    if (capitalLimitUSD <= 0) return std::nullopt;
    const double cap = static_cast<double>(capitalLimitUSD);
    return EquityCurveCapitalBasis{cap, fmt::format("${:.0f}k starting capital", cap / 1000.0)};
  }
  if (peakDeployed > 0) return EquityCurveCapitalBasis{peakDeployed, "peak deployed capital"};
  return std::nullopt;
}

std::optional<EquityCurveCapitalBasis> resolveEquityCurveCapitalBasis(bool isBacktest) {
  const TradingSettingsStore& s = TradingSettingsStore::shared();
  const CapitalTimelineStore& timelines = CapitalTimelineStore::shared();
  const double peak = isBacktest ? timelines.backtestPortfolioPeak.get() : timelines.livePeakDeployed.get();
  return resolveEquityCurveCapitalBasis(s.capitalLimitEnabled.get(), s.capitalLimitUSD.get(), peak);
}

std::optional<EquityCurveRiskSummary> EquityCurveRiskSummary::compute(
    std::span<const EquityCurvePoint> points, double basis) {
  // Written as a negation so that a NaN basis is refused along with zero and negative ones.
  if (!(basis > 0) || points.empty()) return std::nullopt;
  EquityCurveRiskSummary r;
  r.capitalBasis = basis;
  double peak = basis;
  r.troughEquity = basis;
  for (const auto& point : points) {
    const double equity = basis + point.cumulativePnL;
    // The equality case dates the low point of a curve that starts at the basis and never falls
    // below it.
    if (equity < r.troughEquity || (equity == r.troughEquity && !r.troughAt)) {
      r.troughEquity = equity;
      r.troughPnL = point.cumulativePnL;
      r.troughAt = point.timestamp;
    }
    peak = std::max(peak, equity);
    if (peak > 0) {
      const double dollars = equity - peak;
      const double percent = dollars / peak * 100.0;
      // Depth is judged by percentage: on a basis of 1000, P/L of 0, 200 and -100 gives a peak of
      // 1200 and a fall of 300, or -25%. Strictly less keeps the earliest of equal falls.
      if (percent < r.maxDrawdownPercent) {
        r.maxDrawdownPercent = percent;
        r.maxDrawdownDollars = dollars;
        r.maxDrawdownAt = point.timestamp;
      }
    }
  }
  r.troughReturnPercent = r.troughPnL / basis * 100.0;
  return r;
}

}  // namespace brevants
