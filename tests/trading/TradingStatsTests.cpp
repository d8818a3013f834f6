/*
 * Checks the running profit and fee totals kept for each symbol and timeframe, and the wording of
 * an account snapshot's age. A trade added to the stats changes nothing until the main queue runs,
 * which then updates the totals and the preferences, so the tests run the queue before they read
 * either.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/BrokerAccountSnapshot.h"
#include "trading/TradingStats.h"
#include "trading/TradingStatsSetAside.h"

namespace brevants::testing {
namespace {

TEST(TradingStats, AccumulatesClosedTradesIntoThePreferences) {
  ScopedPreferences prefs(std::map<std::string, PlistValue>{{"stockBot_TXT_15m_profit", "lots"}});
  // Declared after the preferences so that it is destroyed before them: its destructor still runs
  // queued trades, which write there.
  TradingStatsSetAside setAside;
  auto& fresh = TradingStats::instance("ZZTS", "15m");
  EXPECT_EQ(fresh.totalRealProfit.get(), 0);
  EXPECT_EQ(fresh.totalFeesCharged.get(), 0);
  // Looking up an instance only reads; the first write comes with a trade.
  EXPECT_EQ(prefs->writeCount(), 0);

  fresh.addTrade(25.5, 1.2);
  fresh.addTrade(25.5, 1.2);
  EXPECT_EQ(fresh.totalRealProfit.get(), 0);  // applied on the main queue
  testMainQueue().runDue();
  // 25.5 + 25.5 is exact in binary, so plain equality works; the fees, summed from 1.2, are
  // compared with a tolerance.
  EXPECT_EQ(prefs->object("stockBot_ZZTS_15m_profit"), 51.0);
  EXPECT_DOUBLE_EQ(prefs->object("stockBot_ZZTS_15m_fees")->get<double>(), 2.4);

  EXPECT_EQ(&TradingStats::instance("ZZTS", "15m"), &fresh);
  EXPECT_NE(&TradingStats::instance("ZZTS", "1h"), &fresh);
  EXPECT_EQ(TradingStats::instance("TXT", "15m").totalRealProfit.get(), 0);  // a text is no number
}

// A figure that is not a number is left out with one console line; the stored lifetime totals
// keep their values (a NaN would have erased the stored profit).
TEST(TradingStats, AFigureThatIsNotANumberLeavesTheStoredTotalsAlone) {
  ScopedPreferences prefs(std::map<std::string, PlistValue>{{"stockBot_NANS_15m_profit", 120.5},
                                                            {"stockBot_NANS_15m_fees", 3.0}});
  TradingStatsSetAside setAside;
  auto& stats = TradingStats::instance("NANS", "15m");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double profit, fees;
    double storedProfit, storedFees;
  };
  // The rows build on each other, and each figure is judged by itself. Row one skips the profit
  // and adds the fee, 3.0 + 1.0 = 4.0; row two adds the profit, 120.5 + 2.0 = 122.5, and skips the
  // infinite fee; row three skips both, still with a single console line.
  const Case cases[] = {{nan, 1.0, 120.5, 4.0}, {2.0, inf, 122.5, 4.0}, {nan, -inf, 122.5, 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.profit << " " << c.fees);
    ConsoleCapture console;
    stats.addTrade(c.profit, c.fees);
    testMainQueue().runDue();
    EXPECT_EQ(prefs->object("stockBot_NANS_15m_profit"), c.storedProfit);
    EXPECT_EQ(prefs->object("stockBot_NANS_15m_fees"), c.storedFees);
    EXPECT_EQ(stats.totalRealProfit.get(), c.storedProfit);
    EXPECT_EQ(console.lines().size(), 1u);
  }
}

// Minutes and days are cut to whole numbers (90 s is 1m, 90000 s is 1d), but hours are rounded to
// one decimal, so 86399 s shows as 24.0h. A fetch time in the future reads "just now".
TEST(BrokerAccountSnapshot, AgeText) {
  const Date fetched = Date::fromEpoch(1'700'000'000);
  const std::pair<double, const char*> cases[] = {
      {-5, "just now"},   {59, "just now"},   {90, "1m ago"},       {3599, "59m ago"},
      {3600, "1.0h ago"}, {5400, "1.5h ago"}, {86399, "24.0h ago"}, {90000, "1d ago"}};
  for (const auto& [elapsed, text] : cases)
    EXPECT_EQ(ageText(BrokerAccountSnapshot{.fetchedAt = fetched}, fetched.adding(elapsed)), text) << elapsed;
}

}  // namespace
}  // namespace brevants::testing
