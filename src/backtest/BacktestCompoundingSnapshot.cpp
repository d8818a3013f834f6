/*
 * Turns compounding steps and snapshots into JSON and back, field by field under fixed keys. The
 * toJson functions start an empty object and hand a writer on it to the encode functions, and a
 * snapshot encodes its steps one by one into an array. The decode functions run the other way
 * through a reader, whose state is checked once at the end. Keys must match in both directions,
 * and a key that records may lack needs a default on the reading side.
 */
#include "backtest/BacktestCompoundingSnapshot.h"

#include <fmt/format.h>

#include "platform/Format.h"

namespace brevants {

// A step at 1700000000 s with a cap of 25000 gives "1700000000.0-25000". Two steps with the same
// time and the same cap share an id.
std::string CompoundCapStep::id() const {
  return fmt::format("{}-{}", swiftDouble(timestamp.epoch()), capitalLimitUSD);
}

void encodeCompoundCapStep(const CompoundCapStep& s, RecordJsonWriter out) {
  out.date("timestamp", s.timestamp);
  out.value("capitalLimitUSD", s.capitalLimitUSD);
  out.value("tradeNotionalUSD", s.tradeNotionalUSD);
  out.value("profitReinvestedUSD", s.profitReinvestedUSD);
  out.value("afterTaxReinvestedUSD", s.afterTaxReinvestedUSD);
  out.value("taxPaidUSD", s.taxPaidUSD);
  out.value("cashWithdrawnUSD", s.cashWithdrawnUSD);
}

void encodeCompoundingSnapshot(const BacktestCompoundingSnapshot& c, RecordJsonWriter out) {
  out.raw("period", c.period);
  out.raw("taxMode", c.taxMode);
  out.raw("allocation", c.allocation);
  out.value("initialCapitalLimitUSD", c.initialCapitalLimitUSD);
  out.value("finalCapitalLimitUSD", c.finalCapitalLimitUSD);
  out.value("initialTradeNotionalUSD", c.initialTradeNotionalUSD);
  out.value("finalTradeNotionalUSD", c.finalTradeNotionalUSD);
  out.value("compoundStepCount", c.compoundStepCount);
  out.number("totalProfitReinvested", c.totalProfitReinvested);
  out.number("totalAfterTaxReinvested", c.totalAfterTaxReinvested);
  RecordJson steps = RecordJson::array();
  // Each step is written into an object of its own, through a writer that is given its place, such
  // as steps[2], and then moved into the array. The array keeps the order of the steps.
  for (size_t i = 0; i < c.steps.size(); ++i) {
    RecordJson step = RecordJson::object();
    encodeCompoundCapStep(c.steps[i], out.nested(step, fmt::format("steps[{}]", i)));
    steps.push_back(std::move(step));
  }
  out.value("steps", steps);
  out.value("aggressionPercent", c.aggressionPercent);
  out.number("totalCashWithdrawn", c.totalCashWithdrawn);
  out.number("totalTaxPaid", c.totalTaxPaid);
}

RecordJson toJson(const CompoundCapStep& step) {
  RecordJson json = RecordJson::object();
  encodeCompoundCapStep(step, RecordJsonWriter(json, "", nullptr));
  return json;
}

RecordJson toJson(const BacktestCompoundingSnapshot& snapshot) {
  RecordJson json = RecordJson::object();
  encodeCompoundingSnapshot(snapshot, RecordJsonWriter(json, "", nullptr));
  return json;
}

// The reads carry on past a bad key. The check at the end turns the failure into the returned
// error, so a half-read step never reaches the caller.
std::expected<CompoundCapStep, std::string> decodeCompoundCapStep(const RecordJson& json) {
  RecordJsonReader in(json);
  CompoundCapStep s;
  s.timestamp = in.date("timestamp");
  s.capitalLimitUSD = in.integer("capitalLimitUSD");
  s.tradeNotionalUSD = in.integer("tradeNotionalUSD");
  s.profitReinvestedUSD = in.integer("profitReinvestedUSD");
  // The default is the profit read on the line before, so that read must stay first. A record with
  // 500 reinvested and no after-tax key counts as untaxed: 500 after tax as well.
  s.afterTaxReinvestedUSD = in.integer("afterTaxReinvestedUSD", s.profitReinvestedUSD);
  s.taxPaidUSD = in.integer("taxPaidUSD", 0);
  s.cashWithdrawnUSD = in.integer("cashWithdrawnUSD", 0);
  if (!in.ok()) return std::unexpected(in.error());
  return s;
}

std::expected<BacktestCompoundingSnapshot, std::string> decodeCompoundingSnapshot(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestCompoundingSnapshot c;
  c.period = in.raw<BacktestCompoundingPeriod>("period");
  c.taxMode = in.raw<BacktestCompoundTaxMode>("taxMode", BacktestCompoundTaxMode::off);
  c.allocation =
      in.raw<BacktestCompoundingAllocation>("allocation", BacktestCompoundingAllocation::sharedEqual);
  c.initialCapitalLimitUSD = in.integer("initialCapitalLimitUSD");
  c.finalCapitalLimitUSD = in.integer("finalCapitalLimitUSD");
  c.initialTradeNotionalUSD = in.integer("initialTradeNotionalUSD");
  c.finalTradeNotionalUSD = in.integer("finalTradeNotionalUSD");
  c.compoundStepCount = in.integer("compoundStepCount");
  c.totalProfitReinvested = in.number("totalProfitReinvested");
  c.totalAfterTaxReinvested = in.number("totalAfterTaxReinvested", c.totalProfitReinvested);
  for (const auto& element : in.array("steps")) {
    auto step = decodeCompoundCapStep(element);
    if (!step) {
      // One bad step fails the whole snapshot, and the steps after it are not read.
      in.fail("steps: " + step.error());
      break;
    }
    c.steps.push_back(*step);
  }
  c.aggressionPercent = in.integer("aggressionPercent", 100);
  // Sums for records without the two totals: steps that withdrew 500 and 250 give 750. The steps
  // must be decoded by now. They hold whole dollars, so a rebuilt total can differ by rounding
  // from one that was stored.
  double withdrawn = 0, tax = 0;
  for (const auto& step : c.steps) {
    withdrawn += static_cast<double>(step.cashWithdrawnUSD);
    tax += static_cast<double>(step.taxPaidUSD);
  }
  c.totalCashWithdrawn = in.number("totalCashWithdrawn", withdrawn);
  c.totalTaxPaid = in.number("totalTaxPaid", tax);
  if (!in.ok()) return std::unexpected(in.error());
  return c;
}

}  // namespace brevants
