/*
 * Drives one DeployedCapitalStore wired to a CapitalTimelineStore and checks what each card's line
 * adds to the totals. An update changes the live total under a lock at once, while the published
 * values follow on the main thread, so tests that update from another thread run the main queue
 * before reading them. Live updates also leave samples in the timeline; rebuilding from backtest
 * ends does not. Reservations are claimed through a callback that sees dollars already committed,
 * deployed and reserved together, and they count until released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/TestEnvironment.h"
#include "trading/CapitalTimelineStore.h"
#include "trading/DeployedCapitalStore.h"

namespace brevants::testing {
namespace {

// Local to this test, so rebuildPerBotLines has to accept it as a template argument: the field
// names must match those that function reads.
struct CardEnd {
  std::string symbol;
  std::string granularity;
  int64_t openPositionsAtEnd = 0;
  double deployedAtEnd = 0;
  double unrealizedPnL = 0;
};

class DeployedCapitalStoreTest : public ::testing::Test {
 protected:
  DeployedCapitalStoreTest() { timelines.liveRecordingEnabled = true; }

  std::vector<std::string> lineIds() const {
    std::vector<std::string> ids;
    for (const auto& line : store.lines.get()) ids.push_back(line.id);
    return ids;
  }

  // The store keeps a pointer to timelines, so timelines is declared first and destroyed last.
  CapitalTimelineStore timelines;
  DeployedCapitalStore store{&timelines};
};

TEST_F(DeployedCapitalStoreTest, LinesAreSortedAndCardsWithoutPositionsOrDollarsDrop) {
  store.updateLine("TSLA", "5m", 1000, 1, 10);
  store.updateLine("AAPL", "1h", 2000, 2, -5);
  store.updateLine("AAPL", "15m", 500, 1, 1);
  EXPECT_EQ(lineIds(), (std::vector<std::string>{"AAPL_15m", "AAPL_1h", "TSLA_5m"}));
  EXPECT_EQ(store.totalDeployed(), 3500);
  EXPECT_EQ(store.totalDeployedPublished.get(), 3500);
  EXPECT_EQ(store.totalOpenPositions.get(), 4);
  EXPECT_EQ(store.totalUnrealizedPnL.get(), 6);

  store.updateLine("AAPL", "1h", 2000, 0, 0);  // no open position left
  store.updateLine("TSLA", "5m", 0, 1, 0);     // no dollars left
  EXPECT_EQ(lineIds(), std::vector<std::string>{"AAPL_15m"});
  EXPECT_EQ(store.totalDeployed(), 500);
  EXPECT_EQ(store.totalOpenPositions.get(), 1);

  // Each change of the live total became one sample.
  EXPECT_EQ(timelines.liveSamples.get().size(), 5u);
  // The total ran 1000, 3000, 3500, 1500, 500; the peak keeps the highest of these after the cards
  // drop out.
  EXPECT_EQ(timelines.livePeakDeployed.get(), 3500);
}

TEST_F(DeployedCapitalStoreTest, BacktestSummariesReplaceEveryLine) {
  store.updateLine("MSFT", "5m", 900, 1, 0);
  // The last entry for a card wins, so AAPL_5m holds 300 and not 400. NVDA has 700 dollars but no
  // open position and gets no line; MSFT is gone because the summaries do not name it.
  store.rebuildPerBotLines(
      std::vector<CardEnd>{{"AAPL", "5m", 1, 100, 1}, {"AAPL", "5m", 2, 300, 2}, {"NVDA", "1h", 0, 700, 0}});
  ASSERT_EQ(lineIds(), std::vector<std::string>{"AAPL_5m"});
  EXPECT_EQ(store.lines.get()[0].deployed, 300);
  EXPECT_EQ(store.totalOpenPositions.get(), 2);
  const auto samples = timelines.liveSamples.get().size();

  store.rebuildPerBotLines(std::vector<CardEnd>{{"AAPL", "5m", 0, 0, 0}});
  EXPECT_TRUE(store.lines.get().empty());
  EXPECT_EQ(store.totalDeployed(), 0);
  EXPECT_EQ(store.totalDeployedPublished.get(), 0);
  EXPECT_EQ(store.totalUnrealizedPnL.get(), 0);
  EXPECT_EQ(timelines.liveSamples.get().size(), samples);  // backtest ends take no live sample
}

TEST_F(DeployedCapitalStoreTest, AReservationCountsAgainstTheCapUntilReleased) {
  store.updateLine("AAPL", "5m", 3000, 1, 0);
  // Returning true refuses the claim. With 3000 deployed and 1000 held, another 1000 makes 5000
  // and is refused; after the release it makes 4000 and fits.
  const auto refusesAbove4500 = [](double committed) { return committed + 1000 > 4500; };
  const auto held = store.reserveCapital(1000, [](double) { return false; });
  ASSERT_TRUE(held);
  EXPECT_FALSE(store.reserveCapital(1000, refusesAbove4500));
  EXPECT_EQ(store.reservedTotal(), 1000);
  store.releaseReservation(*held);
  EXPECT_TRUE(store.reserveCapital(1000, refusesAbove4500));
}

TEST_F(DeployedCapitalStoreTest, ConcurrentClaimersNeverReserveBeyondTheLimit) {
  // Room for two reservations and four claimers: only the lock keeps a third one out.
  constexpr double kLimit = 200, kAmount = 100;
  // The test's own tally, kept apart from the store's so that a fault in the store's sum cannot
  // hide itself.
  std::atomic<double> held{0};
  std::atomic<int> granted{0};
  std::atomic<double> mostHeld{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> claimers;
  for (int t = 0; t < 4; ++t)
    claimers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto id =
            store.reserveCapital(kAmount, [&](double committed) { return committed + kAmount > kLimit; });
        if (!id) continue;
        ++granted;
        const double now = held.fetch_add(kAmount) + kAmount;
        // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
        // once now is no longer larger.
        for (double seen = mostHeld.load(); now > seen && !mostHeld.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::yield();  // hold it a moment so claims overlap
        // Subtract before releasing. In the other order a new claimer could be granted and counted
        // first, showing 300 although the store held only 200.
        held.fetch_sub(kAmount);
        store.releaseReservation(*id);
      }
    });
  // Meanwhile a card publishes its line and a gate reads the total: both take `lock` alone.
  std::thread card([&] {
    // Zero dollars removes the line and 100 brings it back, so the deployed total keeps switching
    // between 0 and 100.
    for (int i = 0; i < 2000 && !stop; ++i) store.updateLine("AAPL", "5m", i % 2 ? 100.0 : 0.0, 1, 0);
  });
  std::thread reader([&] {
    for (int i = 0; i < 20000 && !stop; ++i) EXPECT_LE(store.totalDeployed(), 100);
  });
  for (auto& thread : claimers) thread.join();
  stop = true;
  card.join();
  reader.join();
  testMainQueue().runDue();
  // Without a single grant the limit check below would pass while proving nothing.
  EXPECT_GT(granted.load(), 0);
  EXPECT_LE(mostHeld.load(), kLimit);
  EXPECT_EQ(store.reservedTotal(), 0);
}

TEST_F(DeployedCapitalStoreTest, UpdatesFromWorkerThreadsPublishOnTheMainThread) {
  std::thread card([&] { store.updateLine("AAPL", "5m", 250, 1, 0); });
  card.join();
  EXPECT_EQ(store.totalDeployed(), 250);  // readable at once under the lock
  EXPECT_EQ(store.totalDeployedPublished.get(), 0);
  testMainQueue().runDue();
  EXPECT_EQ(store.totalDeployedPublished.get(), 250);
}

}  // namespace
}  // namespace brevants::testing
