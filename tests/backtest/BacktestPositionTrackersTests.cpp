/*
 * Exercises two books of backtest positions: a tracker that keeps every appended position with its
 * open and close times, and a registry that keeps one entry per key. Both are addressed by the
 * text from backtestPositionKey, so the same position must always yield the same key. The
 * single-threaded tests fix the rules for closing, counting held capital and replacing entries.
 * The last test runs writers and readers together and then compares totals, which come out exact
 * only if no write was lost and no two keys were equal.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "backtest/BacktestPortfolioCapitalTracker.h"
#include "backtest/BacktestPositionRegistry.h"

namespace brevants {
namespace {

// A whole second, so the key's dropping of fractions changes nothing for times built from it.
const Date t0 = Date::fromEpoch(1'767'628'800.0);

TEST(BacktestPositionKey, OneKeyForTheTradeManagerAndTheMarks) {
  struct Case {
    const char* symbol;
    const char* granularity;
    int64_t pattern;
    const char* side;
    double open;
    const char* key;
  };
  const Case cases[] = {
      {"AAPL", "5m", 101, "long", 1767628800.0, "AAPL|5m|101|long|1767628800"},
      {"aapl", "5m", 101, "long", 1767628800.0, "AAPL|5m|101|long|1767628800"},
      {"brk.b", "1h", 5, "short", 1767628800.7, "BRK.B|1h|5|short|1767628800"},    // fraction dropped
      {"SPY", "15M", 21, "short", 1767628800.999, "SPY|15M|21|short|1767628800"},  // granularity as written
      {"SPY", "1m", 1, "long", -1.5, "SPY|1m|1|long|-1"},                          // toward zero
  };
  // The symbol is upper-cased but the granularity is not, so 5m and 5M would be different keys.
  // The open time is cut toward zero, not floored: -1.5 becomes -1, and 1767628800.999 stays in
  // its own second.
  for (const auto& c : cases)
    EXPECT_EQ(backtestPositionKey(c.symbol, c.granularity, c.pattern, c.side, Date::fromEpoch(c.open)),
              c.key);
}

TEST(BacktestPortfolioCapitalTracker, RecordCloseClosesTheNewestOpenPositionFirst) {
  BacktestPortfolioCapitalTracker tracker;
  tracker.append({"k", "AAPL_5m", 100, t0, std::nullopt});
  tracker.append({"k", "AAPL_5m", 200, t0.adding(60), std::nullopt});
  // Both positions share the id k, so the id alone cannot choose. The one opened 60 seconds later
  // takes this close, and the next close falls to the older one.
  tracker.recordClose("k", t0.adding(120));
  auto positions = tracker.positions();
  EXPECT_EQ(positions[0].closeTime, std::nullopt);
  EXPECT_EQ(positions[1].closeTime, t0.adding(120));
  tracker.recordClose("k", t0.adding(180));
  EXPECT_EQ(tracker.positions()[0].closeTime, t0.adding(180));
  tracker.recordClose("k", t0.adding(240));      // none open: nothing changes
  tracker.recordClose("other", t0.adding(240));  // unknown id: ignored
  positions = tracker.positions();
  EXPECT_EQ(positions[0].closeTime, t0.adding(180));
  EXPECT_EQ(positions[1].closeTime, t0.adding(120));
  tracker.clear();
  EXPECT_TRUE(tracker.positions().empty());
}

TEST(BacktestPortfolioCapitalTracker, CapitalHeldByOtherCardsAtAMoment) {
  BacktestPortfolioCapitalTracker tracker;
  tracker.append({"a", "AAPL_5m", 1000, t0, t0.adding(600)});
  tracker.append({"b", "MSFT_5m", 2000, t0.adding(300), std::nullopt});
  tracker.append({"c", "SPY_5m", 4000, t0, t0.adding(300)});
  struct Case {
    const char* card;
    double at;
    double held;
  };
  const Case cases[] = {
      {"QQQ_5m", -1, 0},            // before everything
      {"QQQ_5m", 0, 5000},          // opened exactly at t counts
      {"QQQ_5m", 300, 3000},        // closed exactly at t does not; opened at t does
      {"QQQ_5m", 600, 2000},        //
      {"AAPL_5m", 0, 4000},         // the asking card's own positions never count
      {"MSFT_5m", 400, 1000},       //
      {"SPY_5m", 1'000'000, 2000},  // still open
  };
  // A position counts from its open time up to, but not including, its close time. At 300, a gives
  // 1000 and b, just opened, gives 2000, while c has just ended: 3000 in all.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.card << " @" << c.at);
    EXPECT_DOUBLE_EQ(tracker.capitalHeldByOtherCards(c.card, t0.adding(c.at)), c.held);
  }
}

TEST(BacktestPositionRegistry, SetReplacesLookUpAndClear) {
  BacktestPositionRegistry registry;
  const std::string key = backtestPositionKey("aapl", "5m", 101, "long", t0);
  EXPECT_EQ(registry.lookUp(key), std::nullopt);
  registry.set(key, {100, 1000, 1000});
  // The second set overwrites all three numbers under the key, leaving one entry and not a sum.
  registry.set(key, {101, 2020, 2020});
  EXPECT_EQ(registry.lookUp(key), (BacktestPositionRegistry::Entry{101, 2020, 2020}));
  EXPECT_EQ(registry.entries().size(), 1u);
  registry.clear();
  EXPECT_EQ(registry.lookUp(key), std::nullopt);
}

// Card replays write both books from worker threads while capital tests and the run log read.
TEST(BacktestPositionTrackers, ConcurrentWritersAndReaders) {
  BacktestPortfolioCapitalTracker tracker;
  BacktestPositionRegistry registry;
  constexpr int kWriters = 4, kPositions = 400;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      const std::string card = "CARD" + std::to_string(w) + "_5m";
      for (int i = 0; i < kPositions; ++i) {
        const Date open = t0.adding(i * 60.0);
        // Card name and minute-spaced open time make all 1600 keys distinct, so the registry must
        // end up as large as the tracker.
        const std::string id = backtestPositionKey(card, "5m", 101, "long", open);
        tracker.append({id, card, 100, open, std::nullopt});
        registry.set(id, {10, 100, 100});
        // Closes the even-numbered half, 200 positions per card, each 30 seconds after it opened.
        if (i % 2 == 0) tracker.recordClose(id, open.adding(30));
        (void)tracker.capitalHeldByOtherCards(card, open);
        (void)registry.lookUp(id);
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 500; ++i) {
      (void)tracker.positions();
      (void)registry.entries();
    }
  });
  // The threads use the local books by reference, so they must finish before the totals are read
  // and the books go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(tracker.positions().size(), size_t(kWriters * kPositions));
  // The final check asks for a card that holds nothing, at a time after every open: 1600 / 2 * 100
  // gives 80,000.
  EXPECT_EQ(registry.entries().size(), size_t(kWriters * kPositions));
  // Half of every card's positions are still open at the end.
  EXPECT_DOUBLE_EQ(tracker.capitalHeldByOtherCards("none", t0.adding(1e7)),
                   kWriters * kPositions / 2 * 100.0);
}

}  // namespace
}  // namespace brevants
