/*
 * Checks the object that counts running card backtests and publishes their compounding snapshot.
 * While the count is above zero the process holds a busy reason named backtest, and it is let go
 * when the count returns to zero. Calls on the test's own thread act at once, whereas calls from
 * another thread wait until the main queue is run. The tests therefore join the worker, look at
 * the unchanged state, run the queue and look again.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "backtest/BacktestRunAllCoordinator.h"
#include "storage/ProcessActivityReasons.h"
#include "support/FakeProcessActivity.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

class RunAllCoordinatorTest : public ::testing::Test {
 protected:
  // The reason is held for the whole process, so a test that stops halfway must not leave it set
  // for the next.
  void TearDown() override { setProcessActivityReason("backtest", false); }
  static bool busy() { return processActivityReasons().count("backtest") > 0; }
  // Declared before the coordinator, so it is in place first and is destroyed last.
  testing::FakeProcessActivity activity;
  BacktestRunAllCoordinator coordinator{6};
};

TEST_F(RunAllCoordinatorTest, CountsCardsAndHoldsTheBusyReason) {
  EXPECT_EQ(coordinator.months, 6);
  coordinator.decrementRunningCardCount();  // at 0 it stays 0
  EXPECT_EQ(coordinator.runningCardCount.get(), 0);
  EXPECT_FALSE(busy());
  coordinator.incrementRunningCardCount();
  coordinator.incrementRunningCardCount();
  coordinator.decrementRunningCardCount();
  EXPECT_EQ(coordinator.runningCardCount.get(), 1);
  EXPECT_EQ(coordinator.runningCardCountNow(), 1);
  EXPECT_TRUE(busy());
  EXPECT_EQ(activity.held(), 1);
  coordinator.decrementRunningCardCount();
  EXPECT_FALSE(busy());
  EXPECT_EQ(activity.held(), 0);
  EXPECT_FALSE(coordinator.isRunning.get());  // nothing in this product starts a run-all
}

TEST_F(RunAllCoordinatorTest, BackgroundCallsTakeEffectOnTheMainQueueInOrder) {
  std::thread([&] {
    coordinator.incrementRunningCardCount();
    coordinator.incrementRunningCardCount();
    coordinator.decrementRunningCardCount();
  }).join();
  EXPECT_EQ(coordinator.runningCardCount.get(), 0);  // not yet visible
  EXPECT_FALSE(busy());
  // The final count of 1 proves the order as well: a decrement run first would stay at 0, and the
  // two increments would then give 2.
  testing::testMainQueue().runDue();
  EXPECT_EQ(coordinator.runningCardCount.get(), 1);
  EXPECT_TRUE(busy());
  // Brings the count back to 0, so the busy reason is let go.
  coordinator.decrementRunningCardCount();
}

TEST_F(RunAllCoordinatorTest, PublishingASnapshotTouchesNeitherCountNorReason) {
  coordinator.incrementRunningCardCount();
  int notified = 0;
  // The subscription must be kept alive to be notified. Subscribing does not itself call the
  // observer, since the total after one publication is 1.
  auto sub = coordinator.lastCompoundingSnapshot.subscribe([&](const auto&) { ++notified; });
  BacktestCompoundingSnapshot snapshot;
  snapshot.compoundStepCount = 3;
  std::thread([&] { coordinator.publishCompoundingSnapshot(snapshot); }).join();
  EXPECT_EQ(coordinator.lastCompoundingSnapshotNow(), std::nullopt);
  testing::testMainQueue().runDue();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(coordinator.lastCompoundingSnapshot.get(), snapshot);
  EXPECT_EQ(coordinator.lastCompoundingSnapshotNow(), snapshot);
  EXPECT_EQ(coordinator.runningCardCount.get(), 1);
  EXPECT_TRUE(busy());
  coordinator.setPass1Stats(BacktestPass1Stats{4, 3, 90.0});
  coordinator.setPass1Stats(std::nullopt);  // a card backtest's start
  EXPECT_EQ(coordinator.pass1StatsNow(), std::nullopt);
  coordinator.decrementRunningCardCount();
}

// A view of the count that throws as the count changes (the exception goes on to the caller) still
// leaves the process's busy reason as the count says: held at 1, let go at 0.
TEST_F(RunAllCoordinatorTest, ACountObserverThatThrowsLeavesTheBusyReasonRight) {
  auto view = coordinator.runningCardCount.subscribe(
      [](const int64_t&) { throw std::runtime_error("count view failed"); });
  // The exception arrives only after the new count is stored, and the busy reason is still brought
  // into line with it.
  EXPECT_THROW(coordinator.incrementRunningCardCount(), std::runtime_error);
  EXPECT_EQ(coordinator.runningCardCountNow(), 1);
  EXPECT_TRUE(busy());
  EXPECT_THROW(coordinator.decrementRunningCardCount(), std::runtime_error);
  EXPECT_EQ(coordinator.runningCardCount.get(), 0);
  EXPECT_EQ(coordinator.runningCardCountNow(), 0);
  EXPECT_FALSE(busy());
  EXPECT_EQ(activity.held(), 0);
}

// Uses the process-wide instance, not a fixture's own, so it relies on other tests leaving that
// one idle.
TEST(BacktestRunAllStatus, SharedCoordinatorIsIdle) {
  EXPECT_FALSE(BacktestRunAllCoordinator::shared().isRunningNow());
  EXPECT_FALSE(isBacktestRunAllRunning());
}

}  // namespace
}  // namespace brevants
