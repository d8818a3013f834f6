#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brevants {

// How far one open position is from its exits at a price.
struct ExitDistanceSnapshot {
  std::optional<double> progressToTP;  // 1 at take-profit, negative on the losing side of entry
  std::optional<double> dollarsToTP;
  std::optional<double> dollarsToSL;  // none without a stop-loss
  std::string label;

  bool operator==(const ExitDistanceSnapshot&) const = default;
};

// The snapshot of a position with a take-profit on its winning side (tp − entry > 0 for a long,
// entry − tp > 0 for a short); none otherwise, or without a positive price or entry.
// A stop-loss of 0 or less counts as none.
std::optional<ExitDistanceSnapshot> makeExitDistanceSnapshot(bool isLong, double entry, double price,
                                                             double quantity, double takeProfit,
                                                             std::optional<double> stopLoss);

// Highest progress first; a missing progress counts as −1; equal ones keep their order.
void sortExitDistanceSnapshots(std::vector<ExitDistanceSnapshot>& snapshots);
// "" for none; the one label; or the nearest label + " · nearest of " + count.
std::string exitDistanceSummaryText(std::vector<ExitDistanceSnapshot> snapshots);
// "" for none; "TP target ~$100.00"; or "TP target ~$smallest–$largest".
std::string tpTargetSummaryText(std::vector<double> amounts);

}  // namespace brevants
