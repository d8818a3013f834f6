/*
 * Checks usableCash with a table of account figures, each row giving the time of the question and
 * the expected amount, or nullopt when no cash may be used. The minimum passed in is 1600
 * throughout.
 */
#include "trading/BrokerAccountSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevants {
namespace {

// The figures the capital rules read, in the snapshot's order; the rest keep their defaults.
struct AccountFigures {
  Date fetchedAt;
  std::optional<double> moneyLeft;
  std::optional<double> netLiquidation;
  int64_t openPositionCount = 0;

  BrokerAccountSnapshot snapshot() const {
    BrokerAccountSnapshot out;
    out.fetchedAt = fetchedAt;
    out.moneyLeft = moneyLeft;
    out.netLiquidation = netLiquidation;
    out.openPositionCount = openPositionCount;
    return out;
  }
};

TEST(BrokerAccountSnapshot, UsableCashRules) {
  const Date t = Date::fromEpoch(1'800'000'000);
  struct Case {
    const char* name;
    AccountFigures snapshot;
    Date now;
    std::optional<double> expected;
  };
  // Age counts as stale only past 7200 seconds. With no open positions, 4000 fails against 5% of
  // 100000, which is 5000, while 1500 passes 5% of 10000 but is under 1600. With two positions
  // open, the same 1500 is returned although it is below both limits.
  const Case cases[] = {
      {"fresh", {t, 5000.0, std::nullopt, 0}, t, 5000.0},
      {"stale", {t, 5000.0, std::nullopt, 0}, t.adding(7201), std::nullopt},
      {"twoHoursExactly", {t, 5000.0, std::nullopt, 0}, t.adding(7200), 5000.0},
      {"noCash", {t, std::nullopt, 90000.0, 0}, t, std::nullopt},
      {"zeroCash", {t, 0.0, std::nullopt, 0}, t, std::nullopt},
      {"nanCash", {t, std::nan(""), std::nullopt, 0}, t, std::nullopt},
      {"flatBelowFivePercent", {t, 4000.0, 100000.0, 0}, t, std::nullopt},
      {"flatBelowOneTrade", {t, 1500.0, 10000.0, 0}, t, std::nullopt},
      {"flatAboveBoth", {t, 6000.0, 100000.0, 0}, t, 6000.0},
      {"withPositions", {t, 1500.0, 100000.0, 2}, t, 1500.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usableCash(c.snapshot.snapshot(), c.now, 1600), c.expected);
  }
}

}  // namespace
}  // namespace brevants
