#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "settings/BacktestEnums.h"
#include "backtest/RecordJson.h"
#include "platform/Date.h"

namespace brevants {

// One applied compound step: the cap and the per-trade amount after it, and where the period's
// money went (whole dollars).
struct CompoundCapStep {
  Date timestamp;
  int64_t capitalLimitUSD = 0;
  int64_t tradeNotionalUSD = 0;
  int64_t profitReinvestedUSD = 0;
  int64_t afterTaxReinvestedUSD = 0;
  int64_t taxPaidUSD = 0;
  int64_t cashWithdrawnUSD = 0;

  // "<seconds since 1970 with a decimal point>-<cap>": a tax step and a period step share a time
  // but not, as a rule, a cap.
  std::string id() const;
  bool operator==(const CompoundCapStep&) const = default;
};

// The compounding outcome of one run.
struct BacktestCompoundingSnapshot {
  BacktestCompoundingPeriod period = BacktestCompoundingPeriod::off;
  BacktestCompoundTaxMode taxMode = BacktestCompoundTaxMode::off;
  BacktestCompoundingAllocation allocation = BacktestCompoundingAllocation::sharedEqual;
  int64_t initialCapitalLimitUSD = 0;
  int64_t finalCapitalLimitUSD = 0;
  int64_t initialTradeNotionalUSD = 0;
  int64_t finalTradeNotionalUSD = 0;
  int64_t compoundStepCount = 0;
  double totalProfitReinvested = 0;
  double totalAfterTaxReinvested = 0;
  std::vector<CompoundCapStep> steps;
  int64_t aggressionPercent = 100;
  double totalCashWithdrawn = 0;
  double totalTaxPaid = 0;

  bool operator==(const BacktestCompoundingSnapshot&) const = default;
};

void encodeCompoundCapStep(const CompoundCapStep& step, RecordJsonWriter out);
void encodeCompoundingSnapshot(const BacktestCompoundingSnapshot& snapshot, RecordJsonWriter out);
RecordJson toJson(const CompoundCapStep& step);
RecordJson toJson(const BacktestCompoundingSnapshot& snapshot);

// Older records lack later keys: those take the documented defaults. A missing required key or a
// value of the wrong type fails the record as a whole.
std::expected<CompoundCapStep, std::string> decodeCompoundCapStep(const RecordJson& json);
std::expected<BacktestCompoundingSnapshot, std::string> decodeCompoundingSnapshot(const RecordJson& json);

}  // namespace brevants
