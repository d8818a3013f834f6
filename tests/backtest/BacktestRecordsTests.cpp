/*
 * Checks how a compounding snapshot and its steps are turned into JSON and back. A filled sample
 * is encoded, altered key by key and decoded again, which separates the keys a record must have
 * from those that fall back to a default or to a figure derived from the rest of the record.
 * Decoding gives either a value or an error, and one bad step fails the whole snapshot. Numbers
 * that are not finite are dropped on encoding and reported by path.
 */
#include <gtest/gtest.h>

#include "backtest/BacktestCompoundingSnapshot.h"
#include "backtest/DistantDates.h"

namespace brevants {
namespace {

// The three fixed amounts are the same in every step, so tests tell steps apart by time, cap, tax
// and withdrawal.
CompoundCapStep step(double at, int64_t cap, int64_t tax = 0, int64_t withdrawn = 0) {
  return CompoundCapStep{Date::fromEpoch(at), cap, 1700, 900, 900, tax, withdrawn};
}

// The values differ from the decoder's fallbacks, for example 90 against 100 for the aggression,
// so a fallback cannot pass for a decoded value.
BacktestCompoundingSnapshot sample() {
  BacktestCompoundingSnapshot c;
  c.period = BacktestCompoundingPeriod::quarterly;
  c.taxMode = BacktestCompoundTaxMode::businessIncome;
  c.allocation = BacktestCompoundingAllocation::perCard;
  c.initialCapitalLimitUSD = 50000;
  c.finalCapitalLimitUSD = 51800;
  c.initialTradeNotionalUSD = 1600;
  c.finalTradeNotionalUSD = 1700;
  c.compoundStepCount = 2;
  c.totalProfitReinvested = 1800.25;
  c.totalAfterTaxReinvested = 1800;
  c.steps = {step(1711929600, 50900, 0, 100), step(1719792000, 51800, 40, 10)};
  c.aggressionPercent = 90;
  c.totalCashWithdrawn = 110;
  // Not the steps' sum, which is 0 + 40 = 40, so a round trip that recomputed the total would be
  // noticed.
  c.totalTaxPaid = 40.5;
  return c;
}

TEST(CompoundCapStep, IdentityIsTimeAndCap) {
  EXPECT_EQ(step(1711929600, 50900).id(), "1711929600.0-50900");
  EXPECT_EQ(step(1711929600.5, 50900).id(), "1711929600.5-50900");
  // The tax is not part of the id, so two unequal steps can share one.
  EXPECT_EQ(step(1711929600, 50900, 5).id(), step(1711929600, 50900).id());  // same time, same cap
  EXPECT_NE(step(1711929600, 50900, 5), step(1711929600, 50900));
  EXPECT_EQ(CompoundCapStep{kDistantPast}.id(), "-62135769600.0-0");
}

TEST(BacktestCompoundingSnapshot, RoundTripsWithEveryKey) {
  const RecordJson json = toJson(sample());
  EXPECT_EQ(json.size(), 14u);
  EXPECT_EQ(json["period"], "quarterly");
  EXPECT_EQ(json["allocation"], "perCard");
  EXPECT_EQ(json["steps"][0]["timestamp"], "2024-04-01T00:00:00Z");
  EXPECT_EQ(json["steps"][0].size(), 7u);
  EXPECT_EQ(decodeCompoundingSnapshot(json), sample());
  // Going through text as well shows that the written form, not just the object in memory, keeps
  // every value.
  EXPECT_EQ(decodeCompoundingSnapshot(RecordJson::parse(json.dump())), sample());
}

TEST(BacktestCompoundingSnapshot, OlderRecordsTakeTheDefaults) {
  RecordJson json = toJson(sample());
  for (const char* key : {"taxMode", "allocation", "totalAfterTaxReinvested", "aggressionPercent",
                          "totalCashWithdrawn", "totalTaxPaid"})
    json.erase(key);
  json["steps"][0].erase("afterTaxReinvestedUSD");
  // Moved away from the 900 in the sample, so the after-tax fallback can be seen to come from this
  // step's profit.
  json["steps"][0]["profitReinvestedUSD"] = 777;
  json["steps"][1].erase("taxPaidUSD");
  json["steps"][1].erase("cashWithdrawnUSD");
  const auto decoded = decodeCompoundingSnapshot(json);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->taxMode, BacktestCompoundTaxMode::off);
  EXPECT_EQ(decoded->allocation, BacktestCompoundingAllocation::sharedEqual);
  EXPECT_EQ(decoded->totalAfterTaxReinvested, 1800.25);  // the profit reinvested
  EXPECT_EQ(decoded->aggressionPercent, 100);
  EXPECT_EQ(decoded->steps[0].afterTaxReinvestedUSD, 777);
  EXPECT_EQ(decoded->steps[1].taxPaidUSD, 0);
  EXPECT_EQ(decoded->steps[1].cashWithdrawnUSD, 0);
  EXPECT_EQ(decoded->totalCashWithdrawn, 100);  // the steps' sums
  EXPECT_EQ(decoded->totalTaxPaid, 0);
}

TEST(BacktestCompoundingSnapshot, MissingRequiredKeysOrWrongValuesFailTheRecord) {
  for (const char* key :
       {"period", "initialCapitalLimitUSD", "finalCapitalLimitUSD", "initialTradeNotionalUSD",
        "finalTradeNotionalUSD", "compoundStepCount", "totalProfitReinvested", "steps"}) {
    // A fresh record each round, so exactly one key is missing and the failure belongs to it.
    RecordJson json = toJson(sample());
    json.erase(key);
    EXPECT_FALSE(decodeCompoundingSnapshot(json)) << key;
  }
  for (const char* key : {"timestamp", "capitalLimitUSD", "tradeNotionalUSD", "profitReinvestedUSD"}) {
    RecordJson json = toJson(sample());
    // Damages the second step, so a decoder that looked only at the first would not pass.
    json["steps"][1].erase(key);
    EXPECT_FALSE(decodeCompoundingSnapshot(json)) << key;
    EXPECT_FALSE(decodeCompoundCapStep(json["steps"][1])) << key;
  }
  RecordJson json = toJson(sample());
  json["period"] = "weekly";
  EXPECT_FALSE(decodeCompoundingSnapshot(json));
  json = toJson(sample());
  // A number written as text is refused, not converted.
  json["compoundStepCount"] = "2";
  EXPECT_FALSE(decodeCompoundingSnapshot(json));
  json = toJson(sample());
  json["steps"][0]["timestamp"] = "yesterday";
  EXPECT_FALSE(decodeCompoundingSnapshot(json));
}

TEST(BacktestCompoundingSnapshot, NonFiniteTotalsAreLeftOutAndNamed) {
  BacktestCompoundingSnapshot c = sample();
  c.totalTaxPaid = std::numeric_limits<double>::infinity();
  RecordJson json = RecordJson::object();
  std::vector<std::string> nonFinite;
  // The prefix given to the writer is joined to the key with a dot to make the reported path.
  encodeCompoundingSnapshot(c, RecordJsonWriter(json, "compounding", &nonFinite));
  EXPECT_FALSE(json.contains("totalTaxPaid"));
  EXPECT_EQ(nonFinite, std::vector<std::string>{"compounding.totalTaxPaid"});
}

}  // namespace
}  // namespace brevants
