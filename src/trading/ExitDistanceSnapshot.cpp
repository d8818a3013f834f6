/*
 * Measures how far a position has moved from entry towards its take-profit, what that distance and
 * the one to the stop are worth in dollars, and words both as a label. The summaries build on
 * those snapshots: they sort by progress and show the label of the nearest position.
 */
#include "trading/ExitDistanceSnapshot.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "settings/Money.h"

namespace brevants {

std::optional<ExitDistanceSnapshot> makeExitDistanceSnapshot(bool isLong, double entry, double price,
                                                             double quantity, double takeProfit,
                                                             std::optional<double> stopLoss) {
  // The sign lets one formula serve both sides. A long of 2 from 100 with target 110 and stop 95,
  // priced at 105, has room 10, progress 0.5, $10 to the target and $20 to the stop; a short from
  // 100 to 90 priced at 95 also gives 0.5.
  const double sign = isLong ? 1.0 : -1.0;
  const double room = sign * (takeProfit - entry);
  // Written as negated comparisons so that NaN fails them too; the positive room also keeps the
  // division below from dividing by zero.
  if (!(price > 0) || !(entry > 0) || !(quantity > 1e-9) || !(takeProfit > 0) || !(room > 0))
    return std::nullopt;
  ExitDistanceSnapshot snapshot;
  const double progress = sign * (price - entry) / room;
  snapshot.progressToTP = progress;
  snapshot.dollarsToTP = sign * quantity * (takeProfit - price);
  const bool hasStop = stopLoss && *stopLoss > 0;
  if (hasStop) snapshot.dollarsToSL = sign * (price - *stopLoss) * quantity;
  if (progress >= 1) {
    snapshot.label = "At TP · fill pending";
    return snapshot;
  }
  const std::string tpText = formatDollars(std::max(0.0, *snapshot.dollarsToTP));
  if (progress < 0) {
    snapshot.label = fmt::format("{:.1f}% {} entry · {} to TP", std::abs(price - entry) / entry * 100,
                                 isLong ? "below" : "above", tpText);
    return snapshot;
  }
  // A short priced exactly at entry has a progress of −0.0, which would print as "-0%" without the
  // zero case.
  const double pct = progress == 0 ? 0 : std::round(std::min(progress, 0.999) * 100);
  snapshot.label = fmt::format("{:.0f}% to TP · {} left", pct, tpText);
  if (hasStop)
    snapshot.label += *snapshot.dollarsToSL > 0 ? " · " + formatDollars(*snapshot.dollarsToSL) + " to SL"
                                                : std::string(" · at/past SL");
  return snapshot;
}

void sortExitDistanceSnapshots(std::vector<ExitDistanceSnapshot>& snapshots) {
  std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
    // A snapshot without progress therefore sorts ahead of one at −1.5.
    return a.progressToTP.value_or(-1) > b.progressToTP.value_or(-1);
  });
}

std::string exitDistanceSummaryText(std::vector<ExitDistanceSnapshot> snapshots) {
  if (snapshots.empty()) return "";
  sortExitDistanceSnapshots(snapshots);
  if (snapshots.size() == 1) return snapshots.front().label;
  return fmt::format("{} · nearest of {}", snapshots.front().label, snapshots.size());
}

std::string tpTargetSummaryText(std::vector<double> amounts) {
  if (amounts.empty()) return "";
  std::sort(amounts.begin(), amounts.end());
  if (amounts.size() == 1) return "TP target ~" + formatDollars(amounts.front());
  return "TP target ~" + formatDollars(amounts.front()) + "–" + formatDollars(amounts.back());
}

}  // namespace brevants
