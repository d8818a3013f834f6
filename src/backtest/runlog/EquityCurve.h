#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "trading/RecordId.h"
#include "trading/TradeActivityEvent.h"

namespace brevants {

struct EquityCurvePoint {
  RecordId id = RecordId::fresh();
  Date timestamp;
  double cumulativePnL = 0;  // dollars since the start of the run
  bool includesUnrealized = false;
  bool operator==(const EquityCurvePoint&) const = default;
};

// The realized curve: a point at the first trade, then one at every close; with an unrealized
// figure above half a cent, a last point that includes it.
std::vector<EquityCurvePoint> buildEquityCurvePoints(std::span<const TradeActivityEvent> events,
                                                     std::optional<Date> endTime, double unrealizedPnL);

// The capital that turns the curve's dollars into percentages, with its caption.
struct EquityCurveCapitalBasis {
  double basis = 0;
  std::string caption;
  bool operator==(const EquityCurveCapitalBasis&) const = default;
};
// The capital cap when the limit is on (none for a cap of 0), else the peak deployed capital.
std::optional<EquityCurveCapitalBasis> resolveEquityCurveCapitalBasis(bool capitalLimitEnabled,
                                                                      int64_t capitalLimitUSD,
                                                                      double peakDeployed);
// The same from the shared settings and the capital timelines (the backtest's peak or the live one).
std::optional<EquityCurveCapitalBasis> resolveEquityCurveCapitalBasis(bool isBacktest);

// The deepest fall from a running peak and the lowest point of a curve on a capital basis.
struct EquityCurveRiskSummary {
  double capitalBasis = 0;
  double maxDrawdownPercent = 0;  // 0 or negative
  double maxDrawdownDollars = 0;  // the dollars at the deepest percentage
  std::optional<Date> maxDrawdownAt;
  double troughPnL = 0;
  double troughEquity = 0;
  double troughReturnPercent = 0;
  std::optional<Date> troughAt;
  bool operator==(const EquityCurveRiskSummary&) const = default;

  static std::optional<EquityCurveRiskSummary> compute(std::span<const EquityCurvePoint> points,
                                                       double capitalBasis);
};

}  // namespace brevants
