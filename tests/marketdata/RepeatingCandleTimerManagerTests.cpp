/*
 * Checks the timer that runs a callback at each candle boundary, shifted by an offset, and the
 * price text refresh. Times are driven by the test main queue's virtual clock, while callbacks run
 * on the manager's fetch queue, so a test moves the clock and then syncs that queue before it
 * counts calls. The offset is subtracted from the boundary: -3.13 fires 3.13 s after it, 60 fires
 * a minute before.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "marketdata/RepeatingCandleTimerManager.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::testMainQueue;

// Wall-clock times of the worked examples, in the user's zone (New York here).
Date at(int hour, int minute, double seconds) {
  return TimeZone::newYork().date(2026, 3, 2, hour, minute, 0).adding(seconds);
}

// The local zone is shared by the whole process, so it is set for each test and cleared again
// afterwards.
class CandleTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { TimeZone::installLocal("America/New_York"); }
  void TearDown() override { TimeZone::installLocal(std::nullopt); }
};

TEST_F(CandleTimerTest, FirstFiringOfTheWorkedExamples) {
  // The expected times follow the minute of the hour: the wait is the period less the remainder.
  // For 45 minutes at 10:50 the remainder is 5, so the boundary lies 40 minutes on, at 11:30.
  struct Case {
    int64_t minutes;
    Date now;
    Date first;
  } cases[] = {
      {5, at(10, 12, 40), at(10, 15, 3.13)},
      {5, at(10, 15, 2), at(10, 20, 3.13)},  // inside a boundary minute: a whole period on
      {5, at(10, 14, 59.5), at(10, 15, 3.13)},
      {60, at(10, 30, 0), at(11, 0, 3.13)},
      {45, at(10, 50, 0), at(11, 30, 3.13)},
      {1, at(10, 50, 30), at(10, 51, 3.13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_NEAR(firstAlignedFiring(c.now, c.minutes, -3.13).epoch(), c.first.epoch(), 1e-6);
  }
}

TEST_F(CandleTimerTest, FiresAtTheBoundaryPlusOffsetThenEveryPeriodOncePerSlot) {
  testMainQueue().setNow(at(10, 12, 40));
  std::atomic<int> calls{0};
  RepeatingCandleTimerManager timer;
  timer.startAlignedTimer(5, -3.13, [&] { ++calls; });
  // An empty sync returns once the work queued before it is done, so calls is settled when it is
  // compared.
  auto settle = [&] { timer.fetchQueue().sync([] {}); };

  testMainQueue().advance(143.12);  // 10:15:03.12
  settle();
  EXPECT_EQ(calls, 0);
  testMainQueue().advance(0.02);
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(timer.fetchQueue().sync([&] { return timer.lastFetchedSlot(); }),
            candleSlot(at(10, 15, 3.13), 5));

  // Reaches 10:20:03.04, just short of the second firing.
  testMainQueue().advance(299.9);
  settle();
  EXPECT_EQ(calls, 1);
  testMainQueue().advance(0.2);  // 10:20:03.2
  settle();
  EXPECT_EQ(calls, 2);

  // A replacement timer whose first firing lands in the slot already served calls nothing then.
  testMainQueue().setNow(at(10, 21, 0));
  timer.startAlignedTimer(5, 60, [&] { calls += 100; });  // fires at 10:24:00, slot 10:20
  testMainQueue().advance(180);
  settle();
  EXPECT_EQ(calls, 2);
  testMainQueue().advance(300);  // 10:29:00, slot 10:25
  settle();
  EXPECT_EQ(calls, 102);
  testMainQueue().advance(3);  // the replaced timer's 10:25:03.13 is gone
  settle();
  EXPECT_EQ(calls, 102);
}

TEST_F(CandleTimerTest, ALateWakeUpFiresOnceAndKeepsTheAlignment) {
  testMainQueue().setNow(at(9, 0, 30));
  std::atomic<int> calls{0};
  RepeatingCandleTimerManager timer;
  timer.startAlignedTimer(5, -3.13, [&] { ++calls; });
  // The first firing was due at 9:05:03.13. The boundaries at 9:05, 9:10 and 9:15 have passed, yet
  // they give one call together, and the next stays on 9:20:03.13.
  testMainQueue().setNow(at(9, 17, 0));  // the clock jumps past several boundaries
  testMainQueue().runDue();
  timer.fetchQueue().sync([] {});
  EXPECT_EQ(calls, 1);
  testMainQueue().advance(183.12);  // 9:20:03.12
  timer.fetchQueue().sync([] {});
  EXPECT_EQ(calls, 1);
  testMainQueue().advance(0.02);
  timer.fetchQueue().sync([] {});
  EXPECT_EQ(calls, 2);
}

TEST_F(CandleTimerTest, NothingFiresAfterTheManagerIsGone) {
  testMainQueue().setNow(at(10, 12, 40));
  testMainQueue().runDue();
  const int pendingBefore = testMainQueue().pendingTimers();  // other tests' live timers
  std::atomic<int> calls{0};
  {
    RepeatingCandleTimerManager timer;
    timer.startAlignedTimer(5, -3.13, [&] { ++calls; });
    // The manager owns this timer as well, so destroying it must cancel both. The 7000 s below go
    // past the due time of either.
    timer.priceTimer = testMainQueue().repeat(6796.22, [&] { calls += 1000; });
  }
  EXPECT_EQ(testMainQueue().pendingTimers(), pendingBefore);
  testMainQueue().advance(7000);
  EXPECT_EQ(calls, 0);
}

TEST_F(CandleTimerTest, PriceTextUsesTheDecimalsAndReachesTheMainQueue) {
  struct Case {
    std::optional<double> price;
    int decimals;
    const char* text;
  } cases[] = {{187.456, 2, "187.46"},
               {12.3, 2, "12.30"},
               {std::nullopt, 2, "0.00"},
               {7.5, 0, "8"},
               {1.23456, 4, "1.2346"}};
  for (const auto& c : cases) {
    std::optional<std::string> received;
    // The receiver answers at once, yet the text must not arrive before the main queue runs. A
    // missing price is shown as zero with the same decimals.
    refreshPriceText([&](auto receiver) { receiver(c.price); }, [&] { return c.decimals; },
                     [&](std::string text) { received = std::move(text); });
    EXPECT_FALSE(received.has_value()) << "delivered through the main queue";
    testMainQueue().runDue();
    EXPECT_EQ(received, c.text);
  }
}

}  // namespace
}  // namespace brevants
